#pragma once
// ChipFlashEntity: the burst at the hit line of a display lane each time a hit on the lane is reported: a
// flash growing while it fades, a half-transparent burst turning while it swells and shrinks, and, in fill-in
// sections, sparks that fly out and fall, and at a fill-in's successful end two tilted rings and a cloud.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include <vxk/src/animation/animation.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::stage07_play {

struct SparkParticle {
  Counter counter = Counter::new_stopped();
  /// The counter value up to which the motion has been stepped.
  std::uint32_t last_tick = 0;
  float x = 0, y = 0;
  /// Pixels per tick.
  float vx = 0, vy = 0;
  float damping_x = 0, damping_y = 0;
  float gravity = 0;
  float size = 0;
  bool active = false;
};

struct WaveParticle {
  Counter counter = Counter::new_stopped();
  /// Radians.
  float tilt = 0, turn = 0;
  float scale = 0;
  std::uint32_t interval_ms = 0;
  bool active = false;
};

struct CloudParticle {
  Counter counter = Counter::new_stopped();
  float tilt = 0, turn = 0;
  float scale = 0;
  std::uint32_t interval_ms = 0;
  /// Radians.
  float spin_start = 0;
  float spin_rate = 0;
  bool active = false;
};

/// One display lane's bursts and particles.
struct DisplayLaneContext {
  enum State : std::uint8_t { Idle = 0, Animating = 1, Requested = 2 };
  static constexpr std::size_t kSparks = 256;
  static constexpr std::size_t kWaves = 20;
  static constexpr std::size_t kClouds = 20;

  std::vector<SparkParticle> sparks;
  std::vector<WaveParticle> waves;
  std::vector<CloudParticle> clouds;
  /// Particles of the three pools in flight: a lane with none is not walked (its pools span thousands).
  std::size_t live = 0;
  /// Degrees; the others plain factors.
  std::shared_ptr<vxk::animation::AnimationVariable> rotation, burst_scale, flash_scale, flash_opacity;
  std::shared_ptr<vxk::animation::Storyboard> storyboard;
  float center_x = 0, center_y = 0;
  /// Hide the flash and shrink the burst.
  bool dimmed = false;
  bool with_sparks = false;
  bool with_waves = false;
  std::uint8_t state = Idle;
};

class ChipFlashEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kEventName = "chip_flash";
  static constexpr std::string_view kImage = "play/chip_flash.png";
  static constexpr std::string_view kSprites = "play/chip_flash.yaml";
  /// Sparks made per hit in a fill-in section.
  static constexpr int kSparksPerHit = 16;

  ChipFlashEntity();

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Rebuilds the ten lane contexts (idle, particle pools empty). Needs an active entity.
  vxk::Result<void> reset(AppContext& context);
  /// Requests a burst on a lane for the next update; `Unknown` does nothing; a lane without a context stops
  /// the program.
  void start(表示レーン種別 lane, bool unjudged, bool with_sparks, bool with_waves, bool scoring_off);

  /// The entries of one frame; steps the particles (needs the sprite list; none without it).
  std::vector<TextureDrawParam> layout(SizeF target);

  const DisplayLaneContext* context_of(表示レーン種別 lane) const;
  /// The uniform source in [0, 1) of the particles; tests seed it.
  std::mt19937 random{std::random_device{}()};

 private:
  float r();
  void add_sparks(DisplayLaneContext& lane);
  void add_waves(DisplayLaneContext& lane, 表示レーン種別 which);

  std::unordered_map<表示レーン種別, DisplayLaneContext> lane_contexts_;
  std::optional<RectangleMap> sprites_;
  std::unordered_map<表示レーン種別, float> turn_table_a_;
  std::unordered_map<表示レーン種別, float> turn_table_b_;
  std::optional<Texture2D> image_;
  bool wave_alternate_ = false;
  bool cloud_alternate_ = false;
};

}  // namespace zorvan_stages::stage07_play
