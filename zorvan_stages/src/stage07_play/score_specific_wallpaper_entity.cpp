/*
 * Takes the wallpaper's name from the loaded chart, has the picture read in the background and
 * stretches it over the target when drawing. Activation goes through reload, which can also be
 * called later while the entity is active. The remembered path decides whether a reload has
 * anything to do.
 */
#include "stage07_play/score_specific_wallpaper_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zscformat/src/utils.hpp>

#include "stage07_play/panel_outside_picture.hpp"
#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

vxk::Result<void> ScoreSpecificWallpaperEntity::reload(AppContext& context) {
  require_active();
  std::filesystem::path folder;
  std::string name;
  {
    // Folder and name are copied out so that the play info and chart locks are released before the
    // load begins.
    const auto play_info = context.play_info->read();
    if (!play_info->zscf_score) {
      if (viewer_play(context)) return {};
      vxk::panic("バグ: ZSCF譜面が None だぞ！");
    }
    const auto score = play_info->zscf_score->read();
    if (score->background_image.empty()) return {};
    folder = score->base_folder();
    name = score->background_image;
  }
  const std::filesystem::path path = folder / name;
  if (path == wallpaper_path_) return {};
  // Stored when the load starts, not when it succeeds, so a picture that fails is not tried again
  // by reloads naming the same path.
  wallpaper_path_ = path;
  // Charts written on Windows name files with `\` and any letter case: the file is found on disk (which lists
  // folders) on the loading thread.
  wallpaper_image_.load(context, [folder, name] { return zscformat::resolve_chart_path(folder, name); });
  return {};
}

vxk::Result<void> ScoreSpecificWallpaperEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  return reload(context);
}

vxk::Result<void> ScoreSpecificWallpaperEntity::deactivate(AppContext&) {
  check();
  wallpaper_image_.reset();
  // Without this, activating again with the same chart would match the old path and load nothing.
  wallpaper_path_.clear();
  return {};
}

vxk::Result<void> ScoreSpecificWallpaperEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                                     const std::optional<Camera>& camera) {
  check();
  draw_marker("score_specific_wallpaper", "start");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  wallpaper_image_.take(context);
  if (auto& wallpaper = wallpaper_image_.texture()) {
    const SizeF size = wallpaper->size;
    // The axes scale independently: an 800 × 600 picture on a 1920 × 1080 target gets 2.4 and 1.8.
    wallpaper->transform.value =
        Matrix4x4::scaling(target->size.width / size.width, target->size.height / size.height, 1.0f);
    static_cast<void>(wallpaper->draw(*context.graphics_system, target.get(), camera_of(camera)));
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
