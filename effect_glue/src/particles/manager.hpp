#pragma once
// The manager: the table of playing instances. Each play starts an instance of an effect and names it by a
// handle counted from 1 upward (0 never names one); updates advance every instance by whole frames and drop
// those whose effect has nothing left to show; a draw shows one instance.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <effect_glue/src/particles/effect.hpp>
#include <effect_glue/src/particles/graphics.hpp>
#include <effect_glue/src/particles/setting.hpp>

namespace effect_glue::particles {

class Manager {
 public:
  /// At most `max_instances` instances at once, and as many particles per draw.
  static std::shared_ptr<Manager> create(std::int32_t max_instances, bool auto_flip);
  explicit Manager(std::size_t max_instances) : max_instances_(max_instances) {}

  void set_setting(std::shared_ptr<Setting> setting) { setting_ = std::move(setting); }
  const std::shared_ptr<Setting>& setting() const noexcept { return setting_; }
  void set_sprite_renderer(std::shared_ptr<SpriteRenderer> renderer) { sprite_renderer_ = std::move(renderer); }

  /// Advances every instance by `frames` (0.0: nothing moves) and drops the finished ones.
  void update(float frames);
  /// The same as `count` updates by one frame each, in one pass.
  void advance(std::int32_t count);

  /// Starts an instance of `effect` at `position`, `start_frame` frames in; its handle, or −1 without an
  /// effect or when the table is full.
  std::int32_t play(const std::shared_ptr<Effect>& effect, const Vector3D& position, std::int32_t start_frame);
  void stop_all_effects() { instances_.clear(); }
  /// Draws the instance `handle` (nothing when none has it).
  void draw_handle(std::int32_t handle, const DrawParameter& parameter);

  std::size_t instance_count() const noexcept { return instances_.size(); }
  /// The frame an instance is at; none when no instance has the handle.
  std::optional<double> instance_frame(std::int32_t handle) const;

  /// How the manager was stepped: frames advanced, and updates that advanced nothing.
  struct UpdateCounts {
    double frames = 0.0;
    std::uint64_t idle = 0;
  };
  UpdateCounts update_counts() const noexcept { return counts_; }

 private:
  struct Instance {
    std::int32_t handle;
    std::shared_ptr<Effect> effect;
    Vector3D position;
    double frame;
    std::uint64_t seed;
  };

  void step(double frames);

  std::size_t max_instances_;
  std::shared_ptr<Setting> setting_;
  std::shared_ptr<SpriteRenderer> sprite_renderer_;
  std::vector<Instance> instances_;
  std::int32_t next_handle_ = 1;
  UpdateCounts counts_;
  std::vector<Sprite> sprites_;
};

}  // namespace effect_glue::particles
