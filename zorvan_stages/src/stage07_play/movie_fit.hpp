#pragma once
// How a movie of one size is fitted into a box: whole and letter-boxed, or stretched to fill it.
#include <cmath>
#include <utility>

#include <vxk/src/graphics/device.hpp>
#include <zorvan_core/src/stored/config/config_types.hpp>

namespace zorvan_stages::stage07_play::panel_form {

/// The scale (sx, sy) that fits a movie of `movie` pixels into a box of `box` pixels.
inline std::pair<float, float> fit_scale(vxk::graphics::SizeF movie, vxk::graphics::SizeF box,
                                         zorvan_core::stored::config::BackgroundMovieFillType fill) {
  const float sx = box.width / movie.width;
  const float sy = box.height / movie.height;
  if (fill == zorvan_core::stored::config::BackgroundMovieFillType::Stretch) return {sx, sy};
  const float s = std::isnan(sx) ? sy : std::fmin(sx, sy);
  return {s, s};
}

}  // namespace zorvan_stages::stage07_play::panel_form
