/*
 * Runs one judgement display per lane as a small state machine that goes from Idle to Requested to
 * Animating and back. show() only stores the judgement and marks the lane Requested; the next
 * update() builds fresh variables and storyboards, schedules them and marks the lane Animating,
 * and a later update() returns it to Idle once they have finished. layout() reads the variables'
 * current values for the Animating lanes and turns them into word and digit entries, which draw()
 * sends out. activate() has to come first, because its reset() fills the lane table that the other
 * methods work on.
 */
#include "stage07_play/judge_entity.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <vxk/src/core/panic.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

namespace zorvan_stages::stage07_play {

namespace {

using vxk::animation::StoryboardStatus;
using L = 表示レーン種別;
// The beam's angle is animated in degrees; layout() multiplies by this to get radians.
constexpr float kDegree = 3.1415927f / 180.0f;

/// Schedules a storyboard at the animation timer's time (0 when the time cannot be read).
vxk::Result<void> schedule_now(const zorvan_core::animation::AnimationSystem& animation,
                               const StoryboardRef& storyboard) {
  const auto time = animation.timer()->get_time();
  return storyboard->schedule(time ? *time : 0.0);
}

/// Whether a storyboard has finished; one whose status cannot be read counts as finished.
bool finished(const StoryboardRef& storyboard) {
  // A null storyboard counts as finished too, so it cannot hold a lane in Animating.
  if (!storyboard) return true;
  const auto status = storyboard->get_status();
  return !status || *status == StoryboardStatus::Ready;
}

// A null variable reads as 0, which layout() turns into no offset, zero size or zero opacity.
float value_of(const AnimationVariableRef& variable) {
  return variable ? static_cast<float>(variable->get_value()) : 0.0f;
}

/// Adds the transitions to a variable in order; `nullopt` final values are constant transitions.
struct Segment {
  // A duration of 0.0 makes a step: the after-image uses one to jump to opacity 0.5.
  double duration;
  std::optional<double> to;
};

// The first transition that cannot be created or added ends the loop and its error is returned;
// those added before it stay in the storyboard.
vxk::Result<void> add_segments(const vxk::animation::TransitionLibrary& library, vxk::animation::Storyboard& storyboard,
                               const AnimationVariableRef& variable, std::initializer_list<Segment> segments) {
  for (const Segment& s : segments) {
    auto transition =
        s.to ? library.create_linear_transition(s.duration, *s.to) : library.create_constant_transition(s.duration);
    if (!transition) return std::unexpected(transition.error());
    if (auto added = storyboard.add_transition(variable, *transition); !added) return added;
  }
  return {};
}

}  // namespace

const std::unordered_map<Gamersレーンレイアウト種別, std::unordered_map<表示レーン種別, float>>& JudgeCenterYTable() {
  using T = Gamersレーンレイアウト種別;
  static const std::unordered_map<T, std::unordered_map<L, float>> table = [] {
    // Only these five lanes change height between layouts, so they are the parameters; the other
    // lanes are fixed. In TypeB, for example, the left foot is level with the hi-hat at 597 and
    // the snare moves up to 561.
    const auto layout = [](float hihat, float left_foot, float snare, float bass, float tom1) {
      return std::unordered_map<L, float>{
          {L::Unknown, 0.0f}, {L::LeftCymbal, 530.0f},  {L::HiHat, hihat}, {L::LeftFoot, left_foot},
          {L::Snare, snare},  {L::Bass, bass},          {L::Tom1, tom1},   {L::Tom2, 561.0f},
          {L::Tom3, 600.0f},  {L::RightCymbal, 533.0f},
      };
    };
    return std::unordered_map<T, std::unordered_map<L, float>>{
        {T::TypeA, layout(597, 636, 597, 635, 561)},
        {T::TypeB, layout(597, 597, 561, 635, 533)},
        {T::TypeC, layout(597, 636, 597, 635, 533)},
        {T::TypeD, layout(561, 636, 597, 600, 561)},
    };
  }();
  return table;
}

// The suffix depends on the Perfect window and the label on a fixed 10 ms, so the two are
// independent. With a window of 0.0498 (49 ms after truncation), +0.0205 s gives "20" in yellow
// with "Slow", while -0.0605 s gives "-60" in blue with "Fast".
TimingText timing_text(double time_difference, double perfect_window) {
  // Milliseconds truncated towards zero, saturated to 32 bits; not a number shows as 0.
  std::int64_t ms = 0;
  if (!std::isnan(time_difference)) {
    const double scaled = std::trunc(time_difference * 1000.0);
    // Converting a double beyond the integer's range is undefined behaviour, so the limits are
    // tested before the cast.
    if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
      ms = std::numeric_limits<std::int32_t>::max();
    } else if (scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
      ms = std::numeric_limits<std::int32_t>::min();
    } else {
      ms = static_cast<std::int64_t>(scaled);
    }
  }
  double window = perfect_window * 1000.0;
  // The negated test also catches a window that is not a number. A window of 0 leaves nothing
  // yellow, and a difference of 0 ms then becomes red.
  if (!(window > 0.0)) window = 0.0;
  window = std::trunc(std::min(window, 4294967295.0));
  const auto w = static_cast<std::int64_t>(window);
  // The comparison is strict: with a 49 ms window, 48 is yellow and 49 already red.
  const std::string_view suffix = std::llabs(ms) < w ? "_yellow" : (ms < 0 ? "_blue" : "_red");
  TimingText text;
  for (const char c : std::to_string(ms)) {
    std::string glyph(1, c);
    glyph += suffix;
    text.glyphs.push_back(std::move(glyph));
  }
  // Exactly -10 and 10 get no label.
  if (ms < -10) {
    text.label = "Fast";
  } else if (ms > 10) {
    text.label = "Slow";
  }
  return text;
}

JudgeEntity::JudgeEntity() = default;

// Pictures that could not be loaded do not fail the activation, since draw() checks for them; only
// an error from reset() is returned.
vxk::Result<void> JudgeEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  word_image_ = load_picture(context, kWords);
  digit_image_ = load_picture(context, kDigits);
  word_sprites_ = load_rectangles(kWordsMap);
  digit_sprites_ = load_rectangles(kDigitsMap);
  return reset(context);
}

// With the table empty, update() has no lane to work on and show() panics until the next
// activation.
vxk::Result<void> JudgeEntity::deactivate(AppContext&) {
  check();
  word_image_.reset();
  digit_image_.reset();
  lane_to_status_.clear();
  return {};
}

// Lane positions are taken from the configuration here and kept in each status, so a changed
// layout or play mode takes effect only at the next reset. The statuses are collected in a local
// table first and running judgements vanish when it replaces the old one.
vxk::Result<void> JudgeEntity::reset(AppContext& context) {
  require_active();
  const auto config = context.config->read();
  const auto animation = context.animation_system->read();
  auto& manager = *animation->manager();
  std::unordered_map<表示レーン種別, JudgeLaneStatus> statuses;
  for (const L lane : kAllLanes) {
    JudgeLaneStatus status;
    const auto& ys = JudgeCenterYTable();
    // The height follows the Gamers layout even when the play mode is not Gamers; only the x below
    // depends on the mode.
    const auto layout = ys.find(config->GamersLaneLayout);
    if (layout == ys.end()) vxk::panic("バグ: レーンto中央位置Y に未登録のレーンがあるぞ！");
    const auto y = layout->second.find(lane);
    if (y == layout->second.end()) vxk::panic("バグ: レーンto中央位置Y に未登録のレーンがあるぞ！");
    status.center_y = y->second;
    if (config->PlayMode == zorvan_core::stored::config::PlayMode::Gamers) {
      const LaneColumn column = gamers_lane_column(config->GamersLaneLayout, lane,
                                                   "バグ: レーン領域マップに未登録のレーンレイアウトがあるぞ！");
      // The column's x is its left edge, so half the width is added to reach the centre.
      status.center_x = column.x + column.width / 2.0f;
    } else {
      status.center_x = drummers_lane_center_x(lane, "バグ: レーン中央位置X に未登録のレーンがあるぞ！");
    }
    status.state = std::make_shared<vxk::RwLockEx<std::uint8_t>>(JudgeLaneStatus::Idle);
    status.kind = std::make_shared<vxk::RwLockEx<判定種別>>(判定種別::Perfect);
    status.time_difference = std::make_shared<vxk::RwLockEx<double>>(0.0);
    // All start at 0, so the beam has no size on a lane that has not had a Perfect since the
    // reset.
    for (AnimationVariableRef* v :
         {&status.offset_y, &status.opacity, &status.scale_x, &status.scale_y, &status.after_image_offset_y,
          &status.after_image_opacity, &status.glow_angle, &status.glow_scale_x, &status.glow_scale_y}) {
      *v = manager.create_animation_variable(0.0);
    }
    status.judgement_storyboard = manager.create_storyboard();
    status.after_image_storyboard = manager.create_storyboard();
    status.glow_storyboard = manager.create_storyboard();
    statuses.emplace(lane, std::move(status));
  }
  lane_to_status_ = std::move(statuses);
  return {};
}

// Nothing is drawn until update() has run, as layout() skips Requested lanes. A second call before
// that update replaces the first judgement, and a call on an Animating lane makes the next
// update() start over with new storyboards.
void JudgeEntity::show(表示レーン種別 lane, 判定種別 kind, double time_difference) {
  check();
  const auto it = lane_to_status_.find(lane);
  if (it == lane_to_status_.end()) vxk::panic("バグ: レーンtoステータスに未登録の表示レーン種別があるぞ！");
  *it->second.kind->write() = kind;
  *it->second.time_difference->write() = time_difference;
  *it->second.state->write() = JudgeLaneStatus::Requested;
}

// The pointer refers into the lane table, so do not keep it across reset(), deactivate() or
// dispose().
const JudgeLaneStatus* JudgeEntity::status(表示レーン種別 lane) const {
  const auto it = lane_to_status_.find(lane);
  return it == lane_to_status_.end() ? nullptr : &it->second;
}

// If building a storyboard fails, the error is returned at once. That lane is still Requested, so
// the next call builds its animation again, and lanes not yet visited wait for that call as well.
vxk::Result<void> JudgeEntity::update(AppContext& context, RenderTargetWeak) {
  check();
  const auto animation = context.animation_system->read();
  const auto config = context.config->read();
  auto& manager = *animation->manager();
  const auto& library = *animation->transition_library();
  for (auto& [lane, status] : lane_to_status_) {
    const 判定種別 kind = *status.kind->read();
    const std::uint8_t state = *status.state->read();
    if (state == JudgeLaneStatus::Idle) continue;
    if (state == JudgeLaneStatus::Requested) {
      // The beam is rebuilt only for a Perfect. For other judgements the variables of the last
      // Perfect stay in place, and these end at a horizontal scale of 0.
      if (kind == 判定種別::Perfect) {
        status.glow_angle = manager.create_animation_variable(0.0);
        status.glow_scale_x = manager.create_animation_variable(1.2);
        status.glow_scale_y = manager.create_animation_variable(0.25);
        status.glow_storyboard = manager.create_storyboard();
        auto& sb = *status.glow_storyboard;
        if (auto r = add_segments(library, sb, status.glow_angle, {{0.03, -100.0}, {0.29, -140.0}}); !r) return r;
        if (auto r = add_segments(library, sb, status.glow_scale_x, {{0.03, 1.0}, {0.29, 0.0}}); !r) return r;
        // The constant tail keeps this track as long as the other two (0.32) while the beam closes
        // horizontally.
        if (auto r = add_segments(library, sb, status.glow_scale_y, {{0.03, 1.0}, {0.29, std::nullopt}}); !r) return r;
        if (auto r = schedule_now(*animation, status.glow_storyboard); !r) return r;
      }
      {
        // The after-image lasts 0.2: it is invisible for the first 0.05, jumps to half opacity,
        // and fades out during the last 0.15 while rising from -5 to -10.
        status.after_image_offset_y = manager.create_animation_variable(40.0);
        status.after_image_opacity = manager.create_animation_variable(0.0);
        status.after_image_storyboard = manager.create_storyboard();
        auto& sb = *status.after_image_storyboard;
        if (auto r = add_segments(library, sb, status.after_image_offset_y, {{0.05, -5.0}, {0.15, -10.0}}); !r) {
          return r;
        }
        if (auto r =
                add_segments(library, sb, status.after_image_opacity, {{0.05, std::nullopt}, {0.0, 0.5}, {0.15, 0.0}});
            !r) {
          return r;
        }
        if (auto r = schedule_now(*animation, status.after_image_storyboard); !r) return r;
      }
      {
        // A highlighted Miss starts at three times the size and holds it until the final squash.
        const double s = config->HighlightingMiss && kind == 判定種別::Miss ? 3.0 : 1.0;
        status.offset_y = manager.create_animation_variable(40.0);
        status.scale_x = manager.create_animation_variable(s);
        status.scale_y = manager.create_animation_variable(s);
        status.opacity = manager.create_animation_variable(0.0);
        status.judgement_storyboard = manager.create_storyboard();
        auto& sb = *status.judgement_storyboard;
        // The word's tracks share the same steps, three of 0.05, one of 0.15 and one of 0.05,
        // together 0.35. Change a duration in all of them, or the bounce, squash and fade drift
        // apart.
        if (auto r = add_segments(library, sb, status.offset_y,
                                  {{0.05, -5.0}, {0.05, 5.0}, {0.05, 0.0}, {0.15, std::nullopt}, {0.05, std::nullopt}});
            !r) {
          return r;
        }
        for (const auto* scale : {&status.scale_x, &status.scale_y}) {
          // During the last step the word goes to double width and no height, which gives the
          // squash.
          const double to = scale == &status.scale_x ? 2.0 : 0.0;
          if (auto r = add_segments(
                  library, sb, *scale,
                  {{0.05, std::nullopt}, {0.05, std::nullopt}, {0.05, std::nullopt}, {0.15, std::nullopt}, {0.05, to}});
              !r) {
            return r;
          }
        }
        // The fade-in takes the place of the first 0.05 step, so only four segments follow it.
        auto fade_in = library.create_accelerate_decelerate_transition(0.05, 1.0, 0.1, 0.9);
        if (!fade_in) return std::unexpected(fade_in.error());
        if (auto r = sb.add_transition(status.opacity, *fade_in); !r) return r;
        if (auto r = add_segments(library, sb, status.opacity,
                                  {{0.05, std::nullopt}, {0.05, std::nullopt}, {0.15, std::nullopt}, {0.05, 0.0}});
            !r) {
          return r;
        }
        if (auto r = schedule_now(*animation, status.judgement_storyboard); !r) return r;
      }
      *status.state->write() = JudgeLaneStatus::Animating;
    } else if (state == JudgeLaneStatus::Animating) {
      // The beam is waited for only on a Perfect, because after other judgements its storyboard
      // belongs to an earlier one.
      const bool done = finished(status.after_image_storyboard) && finished(status.judgement_storyboard) &&
                        (kind != 判定種別::Perfect || finished(status.glow_storyboard));
      if (done) *status.state->write() = JudgeLaneStatus::Idle;
    }
  }
  return {};
}

// Lanes come out in the hash table's order, which is unspecified. Within a lane the beam is pushed
// first, then the after-image, then the word.
std::pair<std::vector<TextureDrawParam>, std::vector<TextureDrawParam>> JudgeEntity::layout(const Config& config,
                                                                                            SizeF target) const {
  std::vector<TextureDrawParam> words;
  std::vector<TextureDrawParam> digits;
  const auto perfect = config.MaxRange.find(判定種別::Perfect);
  // This window in seconds is used when the configuration has no entry for Perfect.
  const double perfect_window = perfect == config.MaxRange.end() ? 0.0498 : perfect->second;
  for (const auto& [lane, status] : lane_to_status_) {
    const std::uint8_t state = *status.state->read();
    const 判定種別 kind = *status.kind->read();
    const double difference = *status.time_difference->read();
    // Skipping the lane here also drops its digits, so missing word sprites leave both lists
    // empty.
    if (state != JudgeLaneStatus::Animating || !word_sprites_) continue;
    const float x = status.center_x;
    const float y = status.center_y;
    const std::string_view word = judgement_name(kind);
    // The beam entry is pushed for every judgement; its animated scale decides whether anything
    // shows.
    words.push_back({sprite_rotated_at(x, y, value_of(status.glow_scale_x), value_of(status.glow_scale_y),
                                       value_of(status.glow_angle) * kDegree, target),
                     1.0f, word_sprites_->get("PERFECT光")});
    words.push_back({sprite_at(x, y + value_of(status.after_image_offset_y), 1.0f, 1.0f, target),
                     value_of(status.after_image_opacity), word_sprites_->get(word)});
    words.push_back(
        {sprite_at(x, y + value_of(status.offset_y), value_of(status.scale_x), value_of(status.scale_y), target),
         value_of(status.opacity), word_sprites_->get(word)});
    // A Miss has no digits or label, whatever the setting.
    if (!show_fast_slow || kind == 判定種別::Miss || !digit_sprites_) continue;
    const TimingText text = timing_text(difference, perfect_window);
    // The first glyph is centred on the lane and the rest run to the right, each step being the
    // drawn width of the glyph before: a cell 10 wide advances 15.
    float at_x = x;
    for (const std::string& glyph : text.glyphs) {
      const RectF& cell = digit_sprites_->get(glyph);
      digits.push_back({sprite_at(at_x, y + 85.0f, 1.5f, 1.5f, target), std::nullopt, cell});
      at_x += 1.5f * cell.width();
    }
    if (!text.label.empty()) {
      digits.push_back({sprite_at(x, y + 55.0f, 1.5f, 1.5f, target), 0.6f, digit_sprites_->get(text.label)});
    }
  }
  return {std::move(words), std::move(digits)};
}

vxk::Result<void> JudgeEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                    const std::optional<Camera>& camera) {
  check();
  const DrawEvent event(kEventName);
  const auto config = context.config->read();
  const auto target = upgrade_target(render_target);
  // Both pictures are needed; if either is absent, neither words nor digits are drawn.
  if (!word_image_ || !digit_image_) return {};
  const auto [words, digits] = layout(*config, target->size);
  draw_entries(context, *word_image_, words, *target, camera);
  draw_entries(context, *digit_image_, digits, *target, camera);
  return {};
}

void JudgeEntity::dispose() {
  check();
  word_image_.reset();
  digit_image_.reset();
  lane_to_status_.clear();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
