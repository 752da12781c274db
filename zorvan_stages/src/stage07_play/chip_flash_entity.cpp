/*
 * Shows a burst, a flash and optional sparks, waves and a cloud at a lane's hit position. A hit
 * passes through three steps: start only marks the lane as requested, update schedules its
 * storyboard and claims particles from the lane's fixed pools, and layout turns everything running
 * into draw entries for draw. Layout also moves the sparks and frees finished particles, keeping
 * the lane's live count equal to its active slots. The lane contexts must have been built by
 * reset, which activate calls, before a start.
 */
#include "stage07_play/chip_flash_entity.hpp"

#include <cmath>

#include <vxk/src/core/panic.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

namespace zorvan_stages::stage07_play {

namespace {

using L = 表示レーン種別;
using vxk::animation::StoryboardStatus;
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kRadian = kPi / 180.0f;
/// The lane pictures' second copies lie this far below the first.
constexpr float kSecondPictureOffset = 900.0f;

RectF moved_down(RectF r, float dy) {
  r.top += dy;
  r.bottom += dy;
  return r;
}

// Gives null when every slot is busy; callers then leave the new particle out, so a running one is
// not cut short and the pools do not grow.
template <class Slot>
Slot* first_free(std::vector<Slot>& slots) {
  for (Slot& slot : slots) {
    if (!slot.active) return &slot;
  }
  return nullptr;
}

/// Builds a lane's storyboard: the burst turns and swells then shrinks away, the flash grows while it fades.
vxk::Result<void> schedule_burst(const zorvan_core::animation::AnimationSystem& animation, DisplayLaneContext& lane) {
  // Each burst gets a new storyboard and new variables, so a second hit on the lane starts from
  // the initial values, and a retry after a failure does not build on a half-filled storyboard.
  auto& manager = *animation.manager();
  const auto& library = *animation.transition_library();
  lane.storyboard = manager.create_storyboard();
  lane.rotation = manager.create_animation_variable(0.0);
  lane.burst_scale = manager.create_animation_variable(1.0);
  auto& sb = *lane.storyboard;
  const auto linear = [&](const auto& variable, double duration, double to) -> vxk::Result<void> {
    auto t = library.create_linear_transition(duration, to);
    if (!t) return std::unexpected(t.error());
    return sb.add_transition(variable, *t);
  };
  const auto hold = [&](const auto& variable, double duration) -> vxk::Result<void> {
    auto t = library.create_constant_transition(duration);
    if (!t) return std::unexpected(t.error());
    return sb.add_transition(variable, *t);
  };
  // The steps of one variable follow each other in list order: burst_scale goes 1.0, 1.5, 0.7, 0.0
  // within 0.15 s while the rotation reaches 45 degrees in 0.1 s. The whole list is evaluated
  // before the first result is looked at.
  for (auto step : {linear(lane.rotation, 0.1, 45.0), linear(lane.burst_scale, 0.05, 1.5),
                    linear(lane.burst_scale, 0.05, 0.7), linear(lane.burst_scale, 0.05, 0.0)}) {
    if (!step) return step;
  }
  lane.flash_scale = manager.create_animation_variable(0.0);
  lane.flash_opacity = manager.create_animation_variable(1.0);
  // The opacity is held for 0.05 s so that its fade starts together with the slower growth from
  // 0.6 to 0.8; both end at 0.2 s.
  for (auto step : {linear(lane.flash_scale, 0.05, 0.6), hold(lane.flash_opacity, 0.05),
                    linear(lane.flash_scale, 0.15, 0.8), linear(lane.flash_opacity, 0.15, 0.0)}) {
    if (!step) return step;
  }
  const auto time = animation.timer()->get_time();
  if (!time) return std::unexpected(time.error());
  return sb.schedule(*time);
}

float value_or(const std::shared_ptr<vxk::animation::AnimationVariable>& v, float fallback) {
  return v ? static_cast<float>(v->get_value()) : fallback;
}

}  // namespace

// Two base angles in degrees per lane, between which add_waves alternates to turn successive
// particles to different sides.
ChipFlashEntity::ChipFlashEntity()
    : turn_table_a_{{L::LeftCymbal, -130.0f}, {L::HiHat, -126.0f}, {L::LeftFoot, -126.0f},
                    {L::Snare, -120.0f},      {L::Bass, -118.0f},  {L::Tom1, -110.0f},
                    {L::Tom2, -108.0f},       {L::Tom3, -103.0f},  {L::RightCymbal, -97.0f}},
      turn_table_b_{{L::LeftCymbal, 70.0f}, {L::HiHat, 72.0f}, {L::LeftFoot, 72.0f},
                    {L::Snare, 77.0f},      {L::Bass, 84.0f},  {L::Tom1, 89.0f},
                    {L::Tom2, 91.0f},       {L::Tom3, 99.0f},  {L::RightCymbal, 107.0f}} {}

vxk::Result<void> ChipFlashEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  image_ = load_picture(context, kImage);
  sprites_ = load_rectangles(kSprites);
  return reset(context);
}

vxk::Result<void> ChipFlashEntity::deactivate(AppContext&) {
  check();
  lane_contexts_.clear();
  image_.reset();
  return {};
}

// Rebuilds every lane for the current play mode and layout, dropping bursts and particles still
// running. Lane centres are worked out only here, so a changed layout shows after the next reset.
vxk::Result<void> ChipFlashEntity::reset(AppContext& context) {
  require_active();
  lane_contexts_.clear();
  for (const L lane : kAllLanes) {
    const auto config = context.config->read();
    const auto animation = context.animation_system->read();
    DisplayLaneContext c;
    if (config->PlayMode == zorvan_core::stored::config::PlayMode::Gamers) {
      const LaneColumn column =
          gamers_lane_column(config->GamersLaneLayout, lane, "バグ: レーン領域マップに未登録のレイアウトがあるぞ！");
      c.center_x = column.x + column.width * 0.5f;
    } else {
      c.center_x = drummers_lane_center_x(lane, "バグ: レーン中央位置Xに未登録のレーンがあるぞ！");
    }
    c.center_y = kHitLineY;
    auto& manager = *animation->manager();
    c.rotation = manager.create_animation_variable(0.0);
    c.burst_scale = manager.create_animation_variable(0.0);
    c.flash_scale = manager.create_animation_variable(0.0);
    c.flash_opacity = manager.create_animation_variable(0.0);
    c.storyboard = manager.create_storyboard();
    c.sparks.assign(DisplayLaneContext::kSparks, SparkParticle{.counter = stopped_counter()});
    c.waves.assign(DisplayLaneContext::kWaves, WaveParticle{.counter = stopped_counter()});
    c.clouds.assign(DisplayLaneContext::kClouds, CloudParticle{.counter = stopped_counter()});
    lane_contexts_.emplace(lane, std::move(c));
  }
  return {};
}

// Records a request for the next update. Several calls for a lane before that update merge into
// one burst with the flags of the last call, and a call during a burst restarts it. Unknown is
// ignored; any other lane without a context panics, which includes every lane once deactivate has
// cleared the map.
void ChipFlashEntity::start(表示レーン種別 lane, bool unjudged, bool with_sparks, bool with_waves, bool scoring_off) {
  check();
  if (lane == L::Unknown) return;
  const auto it = lane_contexts_.find(lane);
  if (it == lane_contexts_.end()) vxk::panic("バグ: 表示レーンcontextに未登録のレーンがあるぞ！");
  it->second.dimmed = unjudged && !scoring_off;
  it->second.with_sparks = with_sparks;
  it->second.with_waves = with_waves;
  it->second.state = DisplayLaneContext::Requested;
}

// The pointer is null for a lane without a context and dangles once reset, deactivate or dispose
// clears the map.
const DisplayLaneContext* ChipFlashEntity::context_of(表示レーン種別 lane) const {
  const auto it = lane_contexts_.find(lane);
  return it == lane_contexts_.end() ? nullptr : &it->second;
}

// Every call advances the shared generator, so reordering calls changes which value each particle
// field receives.
float ChipFlashEntity::r() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random); }

void ChipFlashEntity::add_sparks(DisplayLaneContext& lane) {
  for (int i = 0; i < kSparksPerHit; ++i) {
    SparkParticle* spark = first_free(lane.sparks);
    if (spark == nullptr) continue;
    spark->active = true;
    ++lane.live;
    const float angle = r() * 360.0f * kRadian;
    // Pixels per counter tick, 2.9 to 3.3, in a random direction; the 0.2 taken off vy below tilts
    // the spread upwards, as y grows downwards.
    const float speed = r() * 40.0f / 100.0f + 2.9f;
    spark->counter = new_counter(0, 100, 7);
    spark->x = lane.center_x;
    spark->y = lane.center_y;
    spark->vx = std::cos(angle) * speed;
    spark->vy = std::sin(angle) * speed - 0.2f;
    spark->damping_x = 0.995f;
    spark->damping_y = 0.995f;
    spark->gravity = 0.0355f;
    spark->size = r() * 10.0f / 100.0f + 0.05f;
    // Needed because slots are reused: a tick count left by the previous spark would make layout
    // skip the new one's movement.
    spark->last_tick = 0;
  }
}

void ChipFlashEntity::add_waves(DisplayLaneContext& lane, 表示レーン種別 which) {
  const auto turn = [&](bool& alternate) {
    const float a = turn_table_a_.contains(which) ? turn_table_a_.at(which) : 0.0f;
    const float b = turn_table_b_.contains(which) ? turn_table_b_.at(which) : 0.0f;
    // For the snare this gives -120 to -90 degrees or 47 to 77. The flag is flipped after each
    // particle and shared by all lanes; a lane missing from a table uses 0 as its base.
    const float degrees = alternate ? a + r() * 30.0f : b - r() * 30.0f;
    alternate = !alternate;
    return degrees * kRadian;
  };
  const auto tilt = [&] { return (r() * 100.0f * 50.0f / 100.0f + 30.0f) * kRadian; };
  for (int i = 0; i < 2; ++i) {
    WaveParticle* wave = first_free(lane.waves);
    if (wave == nullptr) continue;
    wave->active = true;
    ++lane.live;
    // Runs from 1.2 down to 0.8 as the random value goes from 0 to 1.
    wave->scale = (r() * -40.0f + 20.0f + 100.0f) / 100.0f;
    // Whole milliseconds per tick, so the 100 ticks of a wave last from 0.6 s to about 1.2 s.
    wave->interval_ms = static_cast<std::uint32_t>(r() * 6.0f + 6.0f);
    wave->counter = new_counter(0, 100, wave->interval_ms);
    wave->tilt = tilt();
    wave->turn = turn(wave_alternate_);
  }
  CloudParticle* cloud = first_free(lane.clouds);
  if (cloud == nullptr) return;
  cloud->active = true;
  ++lane.live;
  cloud->scale = (r() * -40.0f + 20.0f + 100.0f) / 100.0f;
  cloud->interval_ms = static_cast<std::uint32_t>(r() * 4.0f + 8.0f);
  cloud->counter = new_counter(0, 100, cloud->interval_ms);
  cloud->tilt = tilt();
  cloud->turn = turn(cloud_alternate_);
  cloud->spin_start = 0.0f;
  cloud->spin_rate = 1.0f;
}

vxk::Result<void> ChipFlashEntity::update(AppContext& context, RenderTargetWeak) {
  check();
  for (auto& [lane, c] : lane_contexts_) {
    if (c.state != DisplayLaneContext::Requested) continue;
    const auto animation = context.animation_system->read();
    // A failed animation call is retried by the next frame.
    if (!schedule_burst(*animation, c)) continue;
    // Particles are added only once the storyboard is scheduled; otherwise each retried frame
    // would add another set.
    if (c.with_sparks) add_sparks(c);
    if (c.with_waves) add_waves(c, lane);
    c.state = DisplayLaneContext::Animating;
  }
  return {};
}

// Not a pure query: it steps sparks and releases ended particles. Sparks catch up to their
// counter, so a second call at the same tick does not move them again.
std::vector<TextureDrawParam> ChipFlashEntity::layout(SizeF target) {
  std::vector<TextureDrawParam> out;
  if (!sprites_) return out;
  for (auto& [lane, c] : lane_contexts_) {
    // Without a picture the burst is left out, but the particles below still age and give back
    // their slots.
    const bool animating = image_ && c.state == DisplayLaneContext::Animating && c.storyboard;
    if (!animating && c.live == 0) continue;
    const RectF& first = sprites_->get(lane_name(lane));
    const RectF second = moved_down(first, kSecondPictureOffset);
    if (animating) {
      const auto status = c.storyboard->get_status();
      if (status && *status != StoryboardStatus::Ready) {
        if (!c.dimmed) {
          const float s = value_or(c.flash_scale, 1.0f);
          out.push_back({sprite_at(c.center_x, c.center_y, s, s, target), value_or(c.flash_opacity, 1.0f), first});
        }
        // A dimmed hit has no flash and a burst at 40 percent, peaking at 1.5 * 0.4 = 0.6.
        const float k = c.dimmed ? 0.4f : 1.0f;
        const float b = value_or(c.burst_scale, 1.0f) * k;
        // Scaling and turning come before the translation so that the burst turns about its own
        // centre.
        out.push_back({Matrix4x4::scaling(b, b, k) * Matrix4x4::rotation_z(value_or(c.rotation, 0.0f) * kRadian) *
                           screen_translation(c.center_x, c.center_y, target),
                       0.5f, second});
      }
    }
    if (c.live == 0) continue;
    for (SparkParticle& spark : c.sparks) {
      if (!spark.active) continue;
      const std::int32_t t = spark.counter.value();
      if (spark.counter.reached_end()) {
        spark.counter.stop();
        spark.active = false;
        --c.live;
        continue;
      }
      // Stepped per counter tick, so the flight does not depend on the frame rate.
      for (; spark.last_tick < static_cast<std::uint32_t>(t); ++spark.last_tick) {
        // The position moves with the old velocity before drag and gravity change it. At 7 ms per
        // tick, a 21 ms frame runs this three times.
        spark.x += spark.vx;
        spark.y += spark.vy;
        spark.vx *= spark.damping_x;
        spark.vy *= spark.damping_y;
        spark.vy += spark.gravity;
      }
      // A quarter cosine shrinks the spark to nothing by its last tick: full size at 0, about 0.71
      // of it at 50.
      const float s = spark.size * std::cos(static_cast<float>(t) * kHalfPi / 100.0f);
      out.push_back({sprite_at(spark.x, spark.y, s, s, target), std::nullopt, second});
    }
    const RectF& wave_cell = sprites_->get("Wave");
    for (WaveParticle& wave : c.waves) {
      if (!wave.active) continue;
      const float w = static_cast<float>(wave.counter.value()) / 100.0f;
      if (wave.counter.reached_end()) {
        wave.counter.stop();
        wave.active = false;
        --c.live;
        continue;
      }
      // Grows evenly with age: at scale 1, 7 at half-life and 14 at the end. Opacity is 0.6 in the
      // first half, then (1 - w) * 0.6, such as 0.15 at w = 0.75.
      const float d = w * 14.0f * wave.scale;
      out.push_back({Matrix4x4::scaling(d, d, 1.0f) * Matrix4x4::rotation_x(wave.tilt) *
                         Matrix4x4::rotation_y(wave.turn) * screen_translation(c.center_x, c.center_y, target),
                     w < 0.5f ? 0.6f : (1.0f - w) * 0.6f, wave_cell});
    }
    const RectF& cloud_cell = sprites_->get("Cloud");
    for (CloudParticle& cloud : c.clouds) {
      if (!cloud.active) continue;
      const float w = static_cast<float>(cloud.counter.value()) / 100.0f;
      if (cloud.counter.reached_end()) {
        cloud.counter.stop();
        cloud.active = false;
        --c.live;
        continue;
      }
      // Three pieces that meet at their borders: 0 to 1 until w = 0.4, a cosine rise to 11.1 at
      // 0.8, then linear to 13.6. Changing one factor makes the cloud jump in size at a border.
      float s = 0.0f;
      if (w < 0.4f) {
        s = w * 2.5f;
      } else if (w < 0.8f) {
        s = (1.0f - std::cos((w - 0.4f) * kHalfPi * 2.5f)) * 10.1f + 1.0f;
      } else {
        s = (w - 0.8f) * 12.5f + 11.1f;
      }
      const float spin = w * 60.0f * kRadian * cloud.spin_rate + cloud.spin_start;
      const float m = s * cloud.scale;
      // The spin is applied first, within the cloud's own plane, and only then the tilt and turn.
      // Opacity stays at 0.2 until w = 0.75 and falls evenly from there, to 0.08 at 0.9.
      out.push_back({Matrix4x4::scaling(m, m, 1.0f) * Matrix4x4::rotation_z(spin) * Matrix4x4::rotation_x(cloud.tilt) *
                         Matrix4x4::rotation_y(cloud.turn) * screen_translation(c.center_x, c.center_y, target),
                     w < 0.75f ? 0.2f : (1.0f - w) * 0.2f * 4.0f, cloud_cell});
    }
  }
  return out;
}

vxk::Result<void> ChipFlashEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                        const std::optional<Camera>& camera) {
  check();
  const DrawEvent event(kEventName);
  const auto target = upgrade_target(render_target);
  // Runs even when there is no picture to draw, since particles end only in layout.
  const auto params = layout(target->size);
  if (image_) draw_entries(context, *image_, params, *target, camera);
  return {};
}

void ChipFlashEntity::dispose() {
  check();
  lane_contexts_.clear();
  image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
