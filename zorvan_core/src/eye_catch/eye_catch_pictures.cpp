#include "eye_catch/eye_catch_pictures.hpp"

#include <string_view>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/picture_prefetch.hpp>
#include <zorvan_resources/src/assets.hpp>

#include "app_context/app_context.hpp"

namespace zorvan_core::eye_catch {

void prefetch_eye_catch_pictures() {
  // The shutter's and the half turn's logo (each kind loads its own); the curtain's logo and ground. Song start's atlas
  // is decoded once the player heads for song selection (`SongStartEyeCatch::prefetch`): no copy of it waits
  // in memory on the screens before.
  for (const std::string_view name :
       {std::string_view("common/title_logo.png"), std::string_view("common/title_logo.png"),
        std::string_view("core/logo.png"), std::string_view("transition/curtain_background.png")}) {
    vxk::graphics::prefetch_picture(zorvan_resources::asset_bytes(name));
  }
}

void StartPicture::arm(AppContext& context) {
  texture_.reset();
  pending_ = context.graphics_system != nullptr;
}

bool StartPicture::take(AppContext& context, std::string_view log_target) {
  if (!pending_ || !context.graphics_system) return false;
  pending_ = false;
  auto made = vxk::graphics::Texture2D::from_file_bytes(*context.graphics_system, zorvan_resources::asset_bytes(name_));
  if (!made) {
    vxk::log::error(log_target, "Texture2D::from_file_bytes に失敗しました。{}", made.error());
    return false;
  }
  texture_ = std::move(*made);
  return true;
}

void StartPicture::reset() {
  texture_.reset();
  pending_ = false;
}

}  // namespace zorvan_core::eye_catch
