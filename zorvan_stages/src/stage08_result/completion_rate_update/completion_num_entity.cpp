/*
 * Runs one storyboard of six variables and turns their values into a two-part number or the MAX
 * picture. activate loads the pictures, start schedules the timeline and publishes the variables,
 * update turns the rate into texts and draw places them, so update must run before draw for the
 * texts to match the rate. draw also writes the animated offset back into the offset field, which
 * is where the next start takes its first values from.
 */
#include "stage08_result/completion_rate_update/completion_num_entity.hpp"

#include <algorithm>
#include <cmath>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

using zorvan_stages_common::camera_of;

void CompletionNumEntity::release() {
  storyboard_.reset();
  slide.reset();
  opacity.reset();
  rate.reset();
  offset_x.reset();
  offset_y.reset();
  scale.reset();
}

vxk::Result<void> CompletionNumEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  sprite_text.reset();
  if (context.graphics_system) {
    auto sheet =
        vxk::graphics::SpriteText::create(*context.graphics_system, zorvan_stages_common::builtin(assets::kDigits),
                                          zorvan_stages_common::builtin(assets::kDigitsMap));
    // A sheet that fails to load leaves sprite_text empty while activation still succeeds; draw
    // then shows nothing, the MAX picture included.
    if (sheet) {
      sprite_text = std::move(*sheet);
      sprite_text->spacing = -2.0f;
    }
  }
  max_texture.reset();
  max_texture = zorvan_stages_common::load_texture(context, assets::kMax);
  release();
  // Nothing runs between activation and start, so the part counts as finished until then.
  animation_finished_ = true;
  return {};
}

vxk::Result<void> CompletionNumEntity::deactivate(AppContext&) {
  check();
  sprite_text.reset();
  max_texture.reset();
  release();
  return {};
}

void CompletionNumEntity::dispose() {
  check();
  sprite_text.reset();
  max_texture.reset();
  release();
  dispose_children_and_finish();
}

vxk::Result<void> CompletionNumEntity::start(const AnimationSystem& animation, double previous_rate, double new_rate) {
  check();
  // Clamping makes a rate of 100.3 count to 100.0, the value draw compares with, and a previous
  // best of -0.2 start from 0.
  const double from = std::clamp(previous_rate, 0.0, 100.0);
  const double to = std::clamp(new_rate, 0.0, 100.0);
  Timeline timeline(animation, speed());
  const auto g = timeline.variable(200.0);
  const auto o = timeline.variable(0.0);
  const auto r = timeline.variable(from);
  const auto x = timeline.variable(static_cast<double>(offset.x));
  const auto y = timeline.variable(static_cast<double>(offset.y));
  const auto s = timeline.variable(1.3);
  const std::initializer_list<const VariablePtr*> all{&g, &o, &r, &x, &y, &s};
  const auto rest = [&](double seconds) {
    return add_segment(timeline, all, seconds, {hold(), hold(), hold(), hold(), hold(), hold()});
  };
  // At speed 1 the slide starts at 1.0 s, the count runs from 1.75 to 2.75 s and the glide from
  // 4.75 to 5.25 s. The gauge's segments add up to the same glide times, so a change here needs
  // one there.
  if (auto e = rest(1.0); !e) return e;
  if (auto e = add_segment(timeline, all, 0.25, {ease(0.0, 0.2, 0.8), linear(1.0), hold(), hold(), hold(), hold()});
      !e) {
    return e;
  }
  if (auto e = rest(0.5); !e) return e;
  if (auto e = add_segment(timeline, all, 1.0, {hold(), hold(), linear(to), hold(), hold(), hold()}); !e) return e;
  if (auto e = rest(2.0); !e) return e;
  if (auto e = add_segment(timeline, all, 0.5,
                           {hold(), hold(), hold(), ease(202.0, 0.9, 0.1), ease(-20.0, 0.9, 0.1), ease(1.0, 0.9, 0.1)});
      !e) {
    return e;
  }
  if (auto e = timeline.schedule_now(); !e) return e;
  started(timeline.storyboard());
  // The fields are set only once scheduling has succeeded, so a failed start publishes none of the
  // new variables.
  slide = g;
  opacity = o;
  rate = r;
  offset_x = x;
  offset_y = y;
  scale = s;
  return {};
}

double CompletionNumEntity::current_value() const {
  check();
  return value_or(rate, 0.0);
}

void CompletionNumEntity::set_texts(double value) {
  if (value < 100.0) {  // false for NaN too
    auto [a, b] = split_at(rate_text(value), 3);
    integer_text = std::move(a);
    decimal_text = std::move(b);
  } else {
    integer_text.clear();
    decimal_text.clear();
  }
}

vxk::Result<void> CompletionNumEntity::update(AppContext&, RenderTargetWeak) {
  check();
  if (!rate) {
    integer_text.clear();
    decimal_text.clear();
    return {};
  }
  set_texts(value_or(rate, 0.0));
  return {};
}

// Must run before pieces or max_transform, which both read offset. Without the variables it would
// overwrite offset with zero, so draw checks them first.
void CompletionNumEntity::take_offset() {
  offset = {static_cast<float>(value_or(offset_x, 0.0)), static_cast<float>(value_or(offset_y, 0.0))};
}

CompletionNumEntity::Pieces CompletionNumEntity::pieces(float slide_px, float s, vxk::graphics::SizeF a_size,
                                                        vxk::graphics::SizeF b_size,
                                                        vxk::graphics::SizeF target) const {
  // At s = 1 a piece A 100 pixels high is drawn 160 high. A piece B of the same height stays at
  // 100 and starts 60 below A's top, so both end at y + 160.
  const float a = 1.6f * s;
  const float x = position.x + offset.x + slide_px;
  const float y = position.y + offset.y;
  const float wa = a_size.width * a;
  const float ha = a_size.height * a;
  // Piece B stands on the bottom edge of piece A (equal for glyphs of one height).
  return {boxed(x, y, a_size.width, a_size.height, a, a, target),
          boxed(x + wa, y + ha - ha / 1.6f, b_size.width, b_size.height, s, s, target)};
}

vxk::math::Matrix4x4 CompletionNumEntity::max_transform(vxk::graphics::SizeF image, float s,
                                                        vxk::graphics::SizeF target) const {
  // A 200 × 100 picture at s = 1 is drawn 300 × 150 and moved in by 60 and 45 pixels. The slide
  // takes no part here.
  const float factor = 1.5f * s;
  const float w = image.width * factor;
  const float h = image.height * factor;
  return boxed(position.x + offset.x + 0.2f * w, position.y + offset.y + 0.3f * h, image.width, image.height, factor,
               factor, target);
}

vxk::Result<void> CompletionNumEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                            const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!sprite_text || !max_texture || !slide || !opacity || !rate || !offset_x || !offset_y || !scale) return {};
  take_offset();
  const float s = static_cast<float>(value_or(scale, 1.0));
  // The comparison is exact: just below 100 the digits are still shown, while at 100 set_texts
  // leaves no text to draw.
  if (value_or(rate, 0.0) == 100.0) {
    max_texture->opacity = static_cast<float>(value_or(opacity, 1.0));
    max_texture->transform.value = max_transform(max_texture->size, s, target->size);
    static_cast<void>(max_texture->draw(*context.graphics_system, target.get(), camera_of(camera)));
    return {};
  }
  sprite_text->opacity = std::clamp(static_cast<float>(value_or(opacity, 1.0)), 0.0f, 1.0f);
  const auto g = static_cast<float>(value_or(slide, 0.0));
  // One SpriteText serves both pieces and B's place depends on A's size, so both are measured
  // before either is drawn. Measuring A last leaves its text set for the first draw.
  sprite_text->set_text(std::string_view(decimal_text));
  const vxk::graphics::SizeF b{sprite_text->width(), sprite_text->height()};
  sprite_text->set_text(std::string_view(integer_text));
  const vxk::graphics::SizeF a{sprite_text->width(), sprite_text->height()};
  const Pieces placed = pieces(g, s, a, b, target->size);
  sprite_text->transform.value = placed.a;
  static_cast<void>(sprite_text->draw(*context.graphics_system, target.get(), camera_of(camera)));
  sprite_text->set_text(std::string_view(decimal_text));
  sprite_text->transform.value = placed.b;
  static_cast<void>(sprite_text->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

}  // namespace zorvan_stages::stage08_result::completion_rate_update
