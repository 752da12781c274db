#pragma once
// ScoreSpecificWallpaperEntity: the picture a chart names as its wallpaper, read from the chart's folder and
// stretched over the whole screen below everything else.
#include <filesystem>
#include <optional>

#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/panel_outside_picture.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class ScoreSpecificWallpaperEntity final : public PlayScreenEntity {
 public:
  /// Starts loading the picture the loaded chart names when its path differs from the one loaded last (it shows
  /// once a frame finds it decoded); a chart that names none keeps what is shown. Needs the entity active;
  /// without a chart it stops the program, except in a viewer play.
  vxk::Result<void> reload(AppContext& context);

  /// The path of the picture loaded last (empty after construction and deactivation).
  const std::filesystem::path& wallpaper_path() const { return wallpaper_path_; }
  bool has_wallpaper() const { return wallpaper_image_.texture().has_value(); }
  /// The picture is still being read.
  bool loading_wallpaper() const { return wallpaper_image_.loading(); }

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::filesystem::path wallpaper_path_;
  panel_form::OutsidePicture wallpaper_image_;
};

}  // namespace zorvan_stages::stage07_play
