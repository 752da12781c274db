/*
 * Makes two text pictures on activation and, on each draw, fits them into their rectangles and
 * draws them. The setters work only between activation and deactivation, because they change the
 * pictures themselves and no name or size is kept apart from them. A new activation therefore
 * starts again with the placeholder text and the default sizes.
 */
#include "score_and_artist_names_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/song_trees/text_images.hpp>

namespace zorvan_stages_common {
namespace {

// Returns none when the text picture cannot be made; draw then skips that name, while the setters
// stop the program through check_images.
std::optional<vxk::graphics::TextTexture2D> make_name_image(const AppContext& context, float size, float outline) {
  auto image = vxk::graphics::TextTexture2D::with_text(*context.graphics_system, "(unknown)");
  if (!image) return std::nullopt;
  image->set_font_family("HGMaruGothicMPRO");
  image->set_font_size(size);
  image->set_font_weight(400);
  image->set_font_style(0);
  image->set_effect(1);
  image->set_text_color({0.0f, 0.0f, 0.0f, 1.0f});
  image->set_effect_color({1.0f, 1.0f, 1.0f, 1.0f});
  image->set_outline_width(outline);
  return std::move(*image);
}

}  // namespace

void ScoreAndArtistNamesEntity::check_images() const {
  check();
  if (!title_image_) vxk::panic("バグ: 曲名画像が生成されていないぞ！");
  if (!artist_image_) vxk::panic("バグ: アーティスト名画像が生成されていないぞ！");
}

void ScoreAndArtistNamesEntity::set_names(const std::string& title, const std::string& artist) {
  check_images();
  // A name of megabytes is shown cut: whole, its picture would be too wide to make.
  title_image_->set_text(zorvan_core::song_trees::shown_title_text(title));
  artist_image_->set_text(zorvan_core::song_trees::shown_title_text(artist));
}

void ScoreAndArtistNamesEntity::set_font_sizes(float title_size, float artist_size) {
  check_images();
  title_image_->set_font_size(title_size);
  artist_image_->set_font_size(artist_size);
}

vxk::Result<void> ScoreAndArtistNamesEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  title_image_ = make_name_image(context, 70.0f, 10.0f);
  artist_image_ = make_name_image(context, 45.0f, 7.0f);
  return {};
}

vxk::Result<void> ScoreAndArtistNamesEntity::deactivate(AppContext&) {
  check();
  title_image_.reset();
  artist_image_.reset();
  return {};
}

// The translation places the picture's centre, measured from the target's centre with y upwards,
// hence the half sizes. Only the width is squeezed, the height stays. With left 782, right 1920
// and reserve 20, 1118 pixels are available: a text 2236 wide gets k = 0.5 and, on a 1920 wide
// target, its centre at 782 + 559 - 960 = 381.
Matrix4x4 ScoreAndArtistNamesEntity::place(const RectF& rect, float reserve, SizeF text, SizeF target) {
  const float available = rect.right - rect.left - reserve;
  const float k = text.width <= available ? 1.0f : available / text.width;
  return scale_translate(k, 1.0f, rect.left + text.width * k / 2.0f - target.width / 2.0f,
                         target.height / 2.0f - (rect.top + text.height / 2.0f));
}

vxk::Result<void> ScoreAndArtistNamesEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                                  const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto draw_one = [&](vxk::graphics::TextTexture2D& image, const RectF& rect, float reserve) {
    // Worked out on every draw, so a changed text, font size, rectangle or target size takes
    // effect without further calls.
    image.transform.value = place(rect, reserve, image.layout_size(), target->size);
    static_cast<void>(image.draw(*context.graphics_system, target.get(), camera_of(camera)));
  };
  if (title_image_) draw_one(*title_image_, title_rect, 20.0f);
  if (artist_image_) draw_one(*artist_image_, artist_rect, 0.0f);
  return {};
}

void ScoreAndArtistNamesEntity::dispose() {
  check();
  title_image_.reset();
  artist_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
