#include "stage07_play/score_specific_wallpaper_entity.hpp"

#include <vxk/graphics/graphics_system.hpp>
#include <vxk/graphics/render_target_texture2d.hpp>
#include <zorvan_core/play_info.hpp>

#include "stage07_play/panel_outside_picture.hpp"
#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

vxk::Result<void> ScoreSpecificWallpaperEntity::reload(AppContext& context) {
  require_active();
  const auto play_info = context.play_info->read();
  if (!play_info->zscf_score) {
    if (viewer_play(context)) return {};
    vxk::panic("バグ: ZSCF譜面が None だぞ！");
  }
  const auto score = play_info->zscf_score->read();
  if (score->background_image.empty()) return {};
  // Charts written on Windows name files with `\` and any letter case: the chart resolves them on disk.
  const std::filesystem::path path = score->resolve_file(score->background_image);
  if (path == wallpaper_path_) return {};
  wallpaper_path_ = path;
  wallpaper_image_.reset();
  wallpaper_image_ = load_outside_picture(context, path);
  return {};
}

vxk::Result<void> ScoreSpecificWallpaperEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  return reload(context);
}

vxk::Result<void> ScoreSpecificWallpaperEntity::deactivate(AppContext&) {
  check();
  wallpaper_image_.reset();
  wallpaper_path_.clear();
  return {};
}

vxk::Result<void> ScoreSpecificWallpaperEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                                     const std::optional<Camera>& camera) {
  check();
  draw_marker("score_specific_wallpaper", "start");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (wallpaper_image_) {
    const SizeF size = wallpaper_image_->size;
    wallpaper_image_->transform.value =
        Matrix4x4::scaling(target->size.width / size.width, target->size.height / size.height, 1.0f);
    static_cast<void>(wallpaper_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  draw_marker("score_specific_wallpaper", "end");
  return {};
}

void ScoreSpecificWallpaperEntity::dispose() {
  check();
  wallpaper_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
