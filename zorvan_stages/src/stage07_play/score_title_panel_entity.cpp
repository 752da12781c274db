/*
 * Shows the chart's title and artist beside its preview picture on a panel. The two texts are
 * turned into images by refresh, which activation calls and which can be called again while the
 * entity is active; draw only places them. The preview is instead fetched from the current score
 * on each draw, with a default picture as the fallback. The texts come from zscf_score and the
 * preview from current_score, so the two can be present independently.
 */
#include "stage07_play/score_title_panel_entity.hpp"

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_trees/text_images.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

namespace {

constexpr std::string_view kLog = "zorvan_stages::stage07_play::score_title_panel_entity";

/// A text image of `text` with the panel's look, or none (logged with `failure`).
std::optional<vxk::graphics::TextTexture2D> text_image(const AppContext& context, const std::string& text, float size,
                                                       float outline, std::string_view failure) {
  // Without a graphics system there is no image and nothing is logged; draw then skips that text.
  if (!context.graphics_system) return std::nullopt;
  // A name of megabytes is shown cut: whole, its picture would be too wide to make.
  auto image = vxk::graphics::TextTexture2D::with_text(*context.graphics_system,
                                                       zorvan_core::song_trees::shown_title_text(text));
  if (!image) {
    vxk::log::error(kLog, "{}{}", failure, image.error());
    return std::nullopt;
  }
  image->set_font_family("HGMaruGothicMPRO");
  image->set_font_size(size);
  image->set_font_weight(700);
  image->set_font_style(0);
  image->set_effect(1);
  image->set_outline_width(outline);
  image->set_text_color({1.0f, 1.0f, 1.0f, 1.0f});
  image->set_effect_color({0.0f, 0.0f, 0.0f, 1.0f});
  return std::move(*image);
}

}  // namespace

vxk::Result<void> ScoreTitlePanelEntity::refresh(AppContext& context) {
  require_active();
  const auto play_info = context.play_info->read();
  if (!play_info->zscf_score) {
    // A viewer play may have no chart yet. The images stay as they are, which after activation
    // means none.
    if (viewer_play(context)) return {};
    vxk::panic("バグ: ZSCF譜面が None だぞ！");
  }
  const auto score = play_info->zscf_score->read();
  // The old image is released before its successor is made, and a failure leaves the line empty
  // instead of showing the previous chart's title.
  title_image_.reset();
  title_image_ = text_image(context, score->title, 26.0f, 3.0f, "曲名画像の生成に失敗しました。");
  artist_image_.reset();
  artist_image_ = text_image(context, score->artist, 18.0f, 2.0f, "アーティスト名画像の生成に失敗しました。");
  return {};
}

// Only the width is squeezed, and the left edge stays at the offset. With max_width 400, a text
// 800 wide gets 0.5 and covers 400, while one 300 wide keeps 1.0. An empty text of width 0 takes
// the first branch, so nothing is divided by zero.
Matrix4x4 ScoreTitlePanelEntity::text_placement(PointF offset, float max_width, SizeF text, SizeF target) const {
  const float sx = text.width <= max_width ? 1.0f : max_width / text.width;
  return picture_at_top_left(position.x + offset.x, position.y + offset.y, sx, 1.0f, text, target);
}

vxk::Result<void> ScoreTitlePanelEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  panel_image_ = load_picture(context, kPanel);
  default_preview_image_ = load_picture(context, kDefaultPreview);
  // Cleared here as well because refresh can return early in a viewer play and would leave older
  // images in place.
  title_image_.reset();
  artist_image_.reset();
  return refresh(context);
}

vxk::Result<void> ScoreTitlePanelEntity::deactivate(AppContext&) {
  check();
  panel_image_.reset();
  default_preview_image_.reset();
  title_image_.reset();
  artist_image_.reset();
  return {};
}

vxk::Result<void> ScoreTitlePanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check();
  draw_marker("score_title_panel", "start");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const SizeF screen = target->size;
  const auto& graphics = *context.graphics_system;
  if (panel_image_) {
    panel_image_->transform.value = picture_at_top_left(position.x, position.y, 1.0f, 1.0f, panel_image_->size, screen);
    static_cast<void>(panel_image_->draw(graphics, target.get(), camera_of(camera)));
  }
  // The preview is looked up every frame: the background updater may attach one during the play.
  std::optional<Texture2D> preview;
  {
    // The preview is cloned inside this scope so that the play info and score locks are gone
    // before drawing starts.
    const auto play_info = context.play_info->read();
    if (play_info->current_score) {
      // A current_score whose score no longer exists stops the program here; whoever sets it must
      // keep the score alive.
      const auto score_ref = vxk::upgrade_weak_or_panic(*play_info->current_score);
      const auto score = score_ref->read();
      if (score->preview_texture) preview = score->preview_texture->read()->clone();
    }
    // Used both when there is no current score and when the score has no preview yet.
    if (!preview && default_preview_image_) preview = default_preview_image_->clone();
  }
  if (preview) {
    const SizeF size = preview->size;
    // The picture is stretched to exactly preview_size, whatever its own proportions.
    preview->transform.value =
        picture_at_top_left(position.x + preview_offset.x, position.y + preview_offset.y,
                            preview_size.width / size.width, preview_size.height / size.height, size, screen);
    static_cast<void>(preview->draw(graphics, target.get(), camera_of(camera)));
  }
  const auto draw_text = [&](vxk::graphics::TextTexture2D& image, PointF offset, float max_width) {
    // The measured size is known once the layout is built.
    static_cast<void>(image.update_texture(graphics));
    image.transform.value = text_placement(offset, max_width, image.layout_size(), screen);
    static_cast<void>(image.draw(graphics, target.get(), camera_of(camera)));
  };
  if (title_image_) draw_text(*title_image_, title_offset, title_size.width);
  // The artist line is limited by the title's width too, so changing title_size.width affects both
  // texts.
  if (artist_image_) draw_text(*artist_image_, artist_offset, title_size.width);
  draw_marker("score_title_panel", "end");
  return {};
}

void ScoreTitlePanelEntity::dispose() {
  check();
  panel_image_.reset();
  default_preview_image_.reset();
  title_image_.reset();
  artist_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
