/*
 * Turns the play's combo count into one batch of sprites and runs the animations that move them.
 * Each update copies the count into combo_value and may start the milestone animation; each draw
 * calls prepare_frame, which compares the new text with the last one, restarts the digits that
 * differ and builds the entries. The two sides meet in previous_combo_, which prepare_frame writes
 * and update reads. The animations and the sheet come from reset, which activate runs, so it has
 * to come before both.
 */
#include "stage07_play/combo_entity.hpp"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/play_info.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

namespace {

using vxk::animation::AnimationVariable;
using vxk::animation::Transition;
using zorvan_core::stored::config::ComboPositionType;
using TransitionResult = vxk::Result<std::shared_ptr<Transition>>;

struct Sheet {
  std::string_view image;
  std::string_view map;
  float scale_x;
  float scale_y;
};

// Variants 0 and 1 differ only in the picture and share one map. The factors are multiplied into
// the display's scale in prepare_frame.
Sheet sheet_of(std::uint8_t variant) {
  if (variant == 0) return {"play/combo_large_0.png", "play/combo_large.yaml", 0.6f, 0.5f};
  if (variant == 1) return {"play/combo_large_1.png", "play/combo_large.yaml", 0.6f, 0.5f};
  return {"play/combo_small.png", "play/combo_small.yaml", 1.0f, 0.7f};
}

/// Appends the transitions to `variable`'s sequence; the first failure is returned.
vxk::Result<void> add_all(vxk::animation::Storyboard& storyboard, const std::shared_ptr<AnimationVariable>& variable,
                          std::initializer_list<TransitionResult> transitions) {
  // The caller has already created all the transitions, so a failed creation only shows up here.
  // Transitions before the failing one stay in the storyboard, which is why callers schedule it
  // only on success.
  for (const auto& t : transitions) {
    if (!t) return vxk::fail(t.error());
    if (auto r = storyboard.add_transition(variable, *t); !r) return r;
  }
  return {};
}

vxk::Result<void> schedule_now(const zorvan_core::animation::AnimationSystem& animation,
                               vxk::animation::Storyboard& storyboard) {
  auto now = animation.timer()->get_time();
  if (!now) return vxk::fail(now.error());
  return storyboard.schedule(*now);
}

}  // namespace

ComboLayout combo_layout_of(ComboPositionType position) {
  switch (position) {
    case ComboPositionType::RightOfLane: return {{1534.0f, 446.0f}, {1.0f, 1.0f}, 1.0f};
    case ComboPositionType::LeftOfLane: return {{324.0f, 400.0f}, {1.25f, 1.25f}, 1.0f};
    case ComboPositionType::OnLane: return {{930.0f, 690.0f}, {1.0f, 1.0f}, 0.5f};
    // Leaves the switch for the final return, which also covers a value outside the enumeration.
    case ComboPositionType::OnExciteGauge: break;
  }
  return {{930.0f, 54.0f}, {1.0f, 1.0f}, 1.0f};
}

// The length is always four, so a character's index is also the index of its animation slot. The
// filler is a letter, which prepare_frame can tell from a digit and skip.
std::string combo_text(std::uint32_t combo) {
  std::string text = fmt::format("{:>4}", std::min(combo, 9999u));
  std::replace(text.begin(), text.end(), ' ', 'o');
  return text;
}

ComboEntity::ComboEntity() : random_(std::random_device{}()) {}

void ComboEntity::set_layout(ComboPositionType where) {
  const ComboLayout layout = combo_layout_of(where);
  position = layout.position;
  scale = layout.scale;
  opacity = layout.opacity;
}

vxk::Result<void> ComboEntity::reset(AppContext& context) {
  require_active();
  *combo_value->write() = 0;
  previous_combo_ = 0;
  // Blanks match no digit, so every digit of the first number shown counts as changed and falls
  // in.
  digit_text_ = "    ";
  {
    const auto animation = context.animation_system->read();
    const auto& manager = animation->manager();
    digit_slots_.clear();
    for (int i = 0; i < 4; ++i) {
      // The second variable is the fade: at 0 a slot is invisible until restart_fall or
      // restart_hop replaces it with one whose fade is 1.
      digit_slots_.push_back({manager->create_storyboard(), manager->create_animation_variable(0.0),
                              manager->create_animation_variable(0.0)});
    }
    milestone_ = ComboMilestoneAnimation{manager->create_storyboard(), manager->create_animation_variable(1.0),
                                         manager->create_animation_variable(0.0)};
  }
  const Sheet sheet = sheet_of(image_variant);
  image_ = load_picture(context, sheet.image);
  sprites_ = load_rectangles(sheet.map);
  return {};
}

void ComboEntity::restart_fall(AppContext& context, std::size_t slot) {
  const auto animation = context.animation_system->read();
  const auto& manager = animation->manager();
  const auto& library = *animation->transition_library();
  ComboDigitAnimation a{manager->create_storyboard(), manager->create_animation_variable(-70.0),
                        manager->create_animation_variable(1.0)};
  // The digit falls into place from 70 units above and bounces twice; a failure leaves it where it is.
  if (add_all(*a.storyboard, a.offset,
              {library.create_linear_transition(0.05, 0.0), library.create_reversal_transition(0.03),
               library.create_reversal_transition(0.05)})) {
    static_cast<void>(schedule_now(*animation, *a.storyboard));
  }
  digit_slots_.at(slot) = std::move(a);
}

// Waits for `delay` at rest, then rises 20 units and comes back. The slot gets a new storyboard
// and new variables, so whatever it was playing is dropped.
void ComboEntity::restart_hop(AppContext& context, std::size_t slot, double delay) {
  const auto animation = context.animation_system->read();
  const auto& manager = animation->manager();
  const auto& library = *animation->transition_library();
  ComboDigitAnimation a{manager->create_storyboard(), manager->create_animation_variable(0.0),
                        manager->create_animation_variable(1.0)};
  if (add_all(*a.storyboard, a.offset,
              {library.create_constant_transition(delay), library.create_linear_transition(0.05, -20.0),
               library.create_linear_transition(0.05, 0.0)})) {
    static_cast<void>(schedule_now(*animation, *a.storyboard));
  }
  digit_slots_.at(slot) = std::move(a);
}

// Keeps the top 24 bits, which a float holds exactly, so the largest result is 16777215/16777216
// and never rounds up to 1.
float ComboEntity::random_unit() { return static_cast<float>(random_() >> 8) / static_cast<float>(1u << 24); }

ComboEntity::Frame ComboEntity::prepare_frame(AppContext& context, SizeF target, const RectangleMap* sprites) {
  Frame frame;
  const std::uint32_t c = std::min(*combo_value->read(), 9999u);
  if (c < 10) return frame;
  frame.shown = true;
  const std::string text = combo_text(c);
  const std::string plain = std::to_string(c);
  if (sprites) {
    if (digit_slots_.size() != 4 || !milestone_) vxk::panic("バグ: コンボのアニメーションが初期化されていないぞ！");
    const Sheet sheet = sheet_of(image_variant);
    const float m = static_cast<float>(milestone_->swell->get_value());
    const float sx = scale.x * m * sheet.scale_x;
    const float sy = scale.y * m * sheet.scale_y;
    // Neighbouring digits overlap by 10 sheet units, so each advances by its width less 10. Half
    // the scaled sum, negated, is the left edge that centres the row: three digits 100 wide give
    // 270 and a start near -62.7. Blanks are left out by using `plain`.
    float left = 0.0f;
    for (const char ch : plain) left += sprites->get(std::string_view(&ch, 1)).width() - 10.0f;
    left *= -0.5f * kDigitScaleX;
    PointF p = position;
    const float shake = static_cast<float>(milestone_->shake->get_value());
    if (shake > 0.0f) {
      // Maps [0, 1) to [-1, 1), so at the full amplitude of 6 the number moves up to 6 pixels
      // either way on each axis, anew each frame.
      p.x += shake * (2.0f * random_unit() - 1.0f);
      p.y += shake * (2.0f * random_unit() - 1.0f);
    }
    for (std::size_t j = 0; j < text.size(); ++j) {
      if (text[j] == 'o') continue;
      if (text[j] != digit_text_[j]) {
        restart_fall(context, j);
        if (j + 1 != text.size()) {
          // Slots further left wait longer, 0.05 per place. From 119 to 120 the 2 falls in and
          // slot 1 hops after 0.05; the last digit also changes, but it starts no hops.
          for (std::size_t k = j; k-- > 0;) restart_hop(context, k, static_cast<double>(j - k) * 0.05);
        }
      }
      const RectF& rect = sprites->get(std::string_view(&text[j], 1));
      // Taken after the restarts above, so a changed digit already uses its new animation in this
      // frame.
      const auto& slot = digit_slots_[j];
      // Nothing of the number leaves the screen at the top: near the top edge (on the excite gauge) a digit
      // falls in from as high as the screen leaves room for, not from above it.
      const float rest_top = p.y - sy * 0.5f * kDigitScaleY * rect.height();
      // Dividing by sy turns screen pixels into local units. With p.y 54, sy 0.7 and a sprite 100
      // high, rest_top is about 27.9 and the offset stops near -39.9 instead of -70. A digit whose
      // top is already off the screen gets no upward offset at all.
      const float o = std::max(static_cast<float>(slot.offset->get_value()), -std::max(rest_top, 0.0f) / sy);
      const float fade = static_cast<float>(slot.fade->get_value());
      // The offset counts downwards but the local y axis points up, hence the minus sign; the word
      // below the digits sits at -70 for the same reason.
      Matrix4x4 local = scale_translate(kDigitScaleX, kDigitScaleY, left + 0.5f * kDigitScaleX * rect.width(), -o);
      frame.entries.push_back({local, opacity * fade, rect});
      left += kDigitScaleX * (rect.width() - 10.0f);
    }
    frame.entries.push_back(
        {scale_translate(kDigitScaleX, kDigitScaleY, 0.0f, -70.0f), opacity, sprites->get("Combo")});
    // One transform serves the whole batch, so swell and shake move the digits and the word
    // together.
    frame.world = sprite_at(p.x, p.y, sx, sy, target);
  }
  previous_combo_ = *combo_value->read();
  // Stored only after the loop, which needs the previous text to find the changed digits.
  digit_text_ = text;
  return frame;
}

vxk::Result<void> ComboEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  return reset(context);
}

// Position, scale, opacity and image_variant are kept; everything released here is built again by
// reset on the next activation.
vxk::Result<void> ComboEntity::deactivate(AppContext&) {
  check();
  image_.reset();
  sprites_.reset();
  digit_slots_.clear();
  milestone_.reset();
  return {};
}

vxk::Result<void> ComboEntity::update(AppContext& context, RenderTargetWeak) {
  check();
  const auto play_info = context.play_info->read();
  std::uint32_t combo = 0;
  {
    const auto result = play_info->play_result.read();
    combo = result->combo;
    *combo_value->write() = combo;
  }
  // Comparing remainders catches a hundred that was stepped over: 98 to 101 gives 98 > 1, while
  // 100 to 101 gives 0 > 1 and starts nothing. The earlier value is the one prepare_frame last
  // stored, not that of the previous update.
  if (previous_combo_ % 100 > combo % 100) {
    if (!milestone_) vxk::panic("バグ: コンボのアニメーションが初期化されていないぞ！");
    const auto animation = context.animation_system->read();
    const auto& manager = animation->manager();
    const auto& library = *animation->transition_library();
    ComboMilestoneAnimation a{manager->create_storyboard(), manager->create_animation_variable(1.0),
                              manager->create_animation_variable(0.0)};
    // Both sequences last 0.46 in total and end at their resting values, 1 and 0, so the number
    // returns to normal size and place together.
    const bool built = add_all(*a.storyboard, a.swell,
                               {library.create_linear_transition(0.08, 1.25), library.create_constant_transition(0.3),
                                library.create_linear_transition(0.08, 1.0)}) &&
                       add_all(*a.storyboard, a.shake,
                               {library.create_linear_transition(0.08, 6.0), library.create_constant_transition(0.3),
                                library.create_linear_transition(0.08, 0.0)});
    if (built) static_cast<void>(schedule_now(*animation, *a.storyboard));
    milestone_ = std::move(a);
  }
  return {};
}

vxk::Result<void> ComboEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                    const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // Without a complete sheet prepare_frame gets null and builds no sprites, but it still runs so
  // that the remembered value and text keep up with the combo.
  const Frame frame = prepare_frame(context, target->size, image_ && sprites_ ? &*sprites_ : nullptr);
  if (frame.shown && image_ && sprites_) {
    image_->transform.value = frame.world;
    static_cast<void>(image_->draw_batch(frame.entries, *context.graphics_system, target.get(), camera_of(camera)));
  }
  return {};
}

// Releases the same members as deactivate; doing so again after it has no effect, as they are then
// empty.
void ComboEntity::dispose() {
  check();
  image_.reset();
  sprites_.reset();
  digit_slots_.clear();
  milestone_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
