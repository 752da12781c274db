#pragma once
// The transitions' large built-in pictures: made into textures at each kind's first start rather than when the
// transitions are activated before the first frame, and decoded ahead once the first screens are up, so that
// neither the decodes nor the uploads hold those screens up and no start waits for a whole decode.
#include <optional>
#include <string_view>

#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_core/src/eye_catch/eye_catch.hpp>

namespace zorvan_core::eye_catch {

/// Starts decoding, on threads of their own, the large pictures the transition kinds load at their first start
/// (once for each kind that loads it), but for song start's (see `SongStartEyeCatch::prefetch`); call it once,
/// when the first screen after the start is up. A kind started earlier decodes its picture itself.
void prefetch_eye_catch_pictures();

/// One built-in picture of a kind, made into a texture at the first start after each activation.
class StartPicture {
 public:
  explicit StartPicture(std::string_view name) : name_(name) {}

  /// At activation: lets go of the last texture; with a graphics system the next start makes it again.
  void arm(AppContext& context);
  /// At a start: makes the texture (from the decode ahead when there is one), once after each activation. A
  /// picture that cannot be made is logged under `log_target` and left out (the kind draws without it). True
  /// when a texture was made now.
  bool take(AppContext& context, std::string_view log_target);
  /// Lets go of the texture and of a pending start's texture (deactivation, disposal).
  void reset();

  std::optional<vxk::graphics::Texture2D>& texture() noexcept { return texture_; }
  bool has_texture() const noexcept { return texture_.has_value(); }

 private:
  std::string_view name_;
  bool pending_ = false;
  std::optional<vxk::graphics::Texture2D> texture_;
};

}  // namespace zorvan_core::eye_catch
