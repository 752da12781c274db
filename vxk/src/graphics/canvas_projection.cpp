/*
 * Draws a bitmap in perspective by working backwards from the screen. It bounds the device pixels
 * the picture may cover, maps each pixel centre through the inverse transform to a point of the
 * destination rectangle, and turns that into texel coordinates to sample. The results collect in a
 * temporary image, which is painted once through the Cairo context so that the clip, operator and
 * opacity apply to the picture as a whole.
 */
#include "graphics/canvas_projection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vxk::graphics {
namespace {

/// One premultiplied BGRA texel of `bitmap`, the nearest inside it (the edge repeats outward).
std::array<float, 4> texel_at(const CanvasBitmap& bitmap, std::int64_t x, std::int64_t y) {
  // The bitmap must have at least one texel each way, or the clamp's bounds cross. Positions
  // outside are expected: bilinear sampling asks for neighbours beyond the edge.
  x = std::clamp<std::int64_t>(x, 0, static_cast<std::int64_t>(bitmap.pixel_width()) - 1);
  y = std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(bitmap.pixel_height()) - 1);
  const std::uint8_t* t =
      bitmap.pixels().data() + (static_cast<std::size_t>(y) * bitmap.pixel_width() + static_cast<std::size_t>(x)) * 4;
  return {static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2]),
          bitmap.ignore_alpha() ? 255.0f : static_cast<float>(t[3])};
}

/// The bitmap sampled at texel coordinates (x, y), texel centres at half units.
std::array<float, 4> sample(const CanvasBitmap& bitmap, double x, double y, InterpolationMode mode) {
  if (mode == InterpolationMode::NearestNeighbor) {
    // Texel i spans i up to i + 1, so the floor is the texel that holds the point.
    return texel_at(bitmap, static_cast<std::int64_t>(std::floor(x)), static_cast<std::int64_t>(std::floor(y)));
  }
  // The half-texel shift puts whole numbers on texel centres. x = 2.25 gives fx = 1.75, so x0 = 1
  // and ax = 0.75: a quarter of texel 1 and three quarters of texel 2. Near the left edge fx is
  // negative, where the floor keeps ax within 0 to 1 and a plain cast would not.
  const double fx = x - 0.5;
  const double fy = y - 0.5;
  const auto x0 = static_cast<std::int64_t>(std::floor(fx));
  const auto y0 = static_cast<std::int64_t>(std::floor(fy));
  const auto ax = static_cast<float>(fx - static_cast<double>(x0));
  const auto ay = static_cast<float>(fy - static_cast<double>(y0));
  const auto a = texel_at(bitmap, x0, y0);
  const auto b = texel_at(bitmap, x0 + 1, y0);
  const auto c = texel_at(bitmap, x0, y0 + 1);
  const auto d = texel_at(bitmap, x0 + 1, y0 + 1);
  std::array<float, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const float top = a[i] + (b[i] - a[i]) * ax;
    const float bottom = c[i] + (d[i] - c[i]) * ax;
    out[i] = top + (bottom - top) * ay;
  }
  return out;
}

}  // namespace

std::optional<RectF> draw_projected(cairo_t* cr, cairo_surface_t* target, const CanvasBitmap& bitmap, const RectF& dst,
                                    const RectF& src, std::array<double, 2> scale, const Homography& h, float opacity,
                                    InterpolationMode mode) {
  const auto inverse = h.inverse();
  const double dw = dst.right - dst.left;
  const double dh = dst.bottom - dst.top;
  // Both sizes are divisors further down, and without an inverse no pixel can be mapped back.
  if (!inverse || dw == 0.0 || dh == 0.0) return std::nullopt;
  const int width = cairo_image_surface_get_width(target);
  const int height = cairo_image_surface_get_height(target);
  double sx = 1.0;
  double sy = 1.0;
  cairo_surface_get_device_scale(target, &sx, &sy);

  // The device pixels to visit: the corners' box when all four lie in front of the viewer, else the whole
  // target (a corner behind it makes the picture unbounded). The paint below keeps to the clip.
  double left = 0.0;
  double top = 0.0;
  double right = width;
  double bottom = height;
  bool all_in_front = true;
  double box[4] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
  for (const auto& [u, v] : {std::pair{dst.left, dst.top}, std::pair{dst.right, dst.top},
                             std::pair{dst.right, dst.bottom}, std::pair{dst.left, dst.bottom}}) {
    const auto p = h.apply(u, v);
    // Written as a negation so that a NaN also counts as not in front.
    if (!(p[2] > 0.0)) {
      all_in_front = false;
      break;
    }
    double x = p[0] / p[2];
    double y = p[1] / p[2];
    cairo_user_to_device(cr, &x, &y);
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
  }
  if (all_in_front) {
    // Rounded outward and kept inside the target: a box from 10.3 to 20.6 gives left = 10 and
    // right = 21, eleven columns.
    left = std::max(left, std::floor(box[0]));
    top = std::max(top, std::floor(box[1]));
    right = std::min(right, std::ceil(box[2]));
    bottom = std::min(bottom, std::ceil(box[3]));
  }
  if (right <= left || bottom <= top) return std::nullopt;
  const int x0 = static_cast<int>(left);
  const int y0 = static_cast<int>(top);
  const int w = static_cast<int>(right) - x0;
  const int h_px = static_cast<int>(bottom) - y0;

  // Cairo creates the image cleared, so pixels the loop skips stay transparent.
  cairo_surface_t* patch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h_px);
  if (cairo_surface_status(patch) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(patch);
    return std::nullopt;
  }
  cairo_surface_flush(patch);
  auto* pixels = cairo_image_surface_get_data(patch);
  const int stride = cairo_image_surface_get_stride(patch);
  const double texels_x = (src.right - src.left) * scale[0] / dw;
  const double texels_y = (src.bottom - src.top) * scale[1] / dh;
  for (int py = 0; py < h_px; ++py) {
    auto* row = pixels + static_cast<std::ptrdiff_t>(py) * stride;
    for (int px = 0; px < w; ++px) {
      double x = x0 + px + 0.5;
      double y = y0 + py + 0.5;
      cairo_device_to_user(cr, &x, &y);
      const auto q = inverse->apply(x, y);
      if (q[2] == 0.0) continue;
      const double u = q[0] / q[2];
      const double v = q[1] / q[2];
      // Only the plane's side in front of the viewer shows.
      if (!(h.apply(u, v)[2] > 0.0)) continue;
      // The right and bottom edges are exclusive, so two pictures sharing an edge do not both
      // paint a pixel centred on it.
      if (u < dst.left || u >= dst.right || v < dst.top || v >= dst.bottom) continue;
      // With src from 10 to 30, a scale of 2 and dst from 0 to 80, texels_x is 20 * 2 / 80 = 0.5,
      // so u = 40 samples texel coordinate 20 + 40 * 0.5 = 40, the middle of src.
      const auto c = sample(bitmap, src.left * scale[0] + (u - dst.left) * texels_x,
                            src.top * scale[1] + (v - dst.top) * texels_y, mode);
      for (std::size_t i = 0; i < 4; ++i) {
        // Interpolation stays between the values of the texels it blends, so the rounded result
        // fits a byte.
        row[px * 4 + static_cast<int>(i)] = static_cast<std::uint8_t>(std::lround(c[i]));
      }
    }
  }
  cairo_surface_mark_dirty(patch);
  // The patch is in device pixels: painted without the user matrix, at the target's own device scale.
  cairo_surface_set_device_scale(patch, sx, sy);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // The offset is scaled by the device scale when painted, so it is divided by it first: x0 = 30
  // at scale 2 is given as 15 and lands on pixel 30.
  cairo_set_source_surface(cr, patch, x0 / sx, y0 / sy);
  cairo_paint_with_alpha(cr, std::clamp(opacity, 0.0f, 1.0f));
  cairo_restore(cr);
  cairo_surface_destroy(patch);
  return RectF{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x0 + w),
               static_cast<float>(y0 + h_px)};
}

}  // namespace vxk::graphics
