#include "eye_catch/eye_catch_pictures.hpp"

#include <string_view>

#include <vxk/graphics/picture_prefetch.hpp>
#include <zorvan_resources/assets.hpp>

#include "eye_catch/song_start_eye_catch.hpp"

namespace zorvan_core::eye_catch {

void prefetch_eye_catch_pictures() {
  // Song start's atlas; the shutter's and the half turn's logo (each kind loads its own); the curtain's ground.
  for (const std::string_view name :
       {SongStartEyeCatch::kAtlasName, std::string_view("common/title_logo.png"),
        std::string_view("common/title_logo.png"), std::string_view("transition/curtain_background.png")}) {
    vxk::graphics::prefetch_picture(zorvan_resources::asset_bytes(name));
  }
}

}  // namespace zorvan_core::eye_catch
