/*
 * Keeps the playing instances in one vector and steps, draws and drops them there. Both ways of
 * stepping end in step, which moves every frame first and then erases what has reached its
 * effect's end. A draw works out the particles of one instance afresh from its seed and frame, so
 * nothing is simulated between draws.
 */
#include "particles/manager.hpp"

#include <algorithm>
#include <limits>

namespace effect_glue::particles {

std::shared_ptr<Manager> Manager::create(std::int32_t max_instances, bool) {
  // Instances keep their own frames; nothing here flips between buffers.
  if (max_instances <= 0) return nullptr;
  return std::make_shared<Manager>(static_cast<std::size_t>(max_instances));
}

void Manager::update(float frames) {
  // An exact zero skips the erase as well, so an instance started past its end is still there
  // afterwards.
  if (frames == 0.0f) {
    counts_.idle++;
    return;
  }
  step(frames);
}

void Manager::advance(std::int32_t count) {
  if (count <= 0) return;
  step(count);
}

void Manager::step(double frames) {
  counts_.frames += frames;
  for (Instance& i : instances_) i.frame += frames;
  // An instance exactly at its end goes too: with an end of 15, frame 15 is dropped.
  std::erase_if(instances_, [](const Instance& i) { return !(i.frame < i.effect->end_frame()); });
}

std::int32_t Manager::play(const std::shared_ptr<Effect>& effect, const Vector3D& position, std::int32_t start_frame) {
  if (!effect || instances_.size() >= max_instances_) return -1;
  const std::int32_t handle = next_handle_;
  // Wraps to 1 instead of overflowing, so neither 0 nor the −1 of a refused play becomes a handle.
  next_handle_ = next_handle_ == std::numeric_limits<std::int32_t>::max() ? 1 : next_handle_ + 1;
  // The seed follows the handle: each instance has particles of its own, and replays of a run look the same.
  const auto seed = static_cast<std::uint64_t>(handle) * 0x9E3779B97F4A7C15ull;
  instances_.push_back({handle, effect, position, static_cast<double>(start_frame), seed});
  return handle;
}

void Manager::draw_handle(std::int32_t handle, const DrawParameter& parameter) {
  if (!sprite_renderer_) return;
  const auto it =
      std::find_if(instances_.begin(), instances_.end(), [&](const Instance& i) { return i.handle == handle; });
  if (it == instances_.end()) return;
  sprites_.clear();
  const auto& emitters = it->effect->emitters();
  // The list is shared by all emitters, so once it is full the later ones are left out.
  for (std::size_t e = 0; e < emitters.size() && sprites_.size() < max_instances_; ++e) {
    evaluate(emitters[e], it->seed, static_cast<std::uint32_t>(e), it->frame, it->position,
             it->effect->color_texture(emitters[e].texture), sprites_, max_instances_);
  }
  if (!sprites_.empty()) sprite_renderer_->draw_sprites(sprites_, parameter);
}

std::optional<double> Manager::instance_frame(std::int32_t handle) const {
  const auto it =
      std::find_if(instances_.begin(), instances_.end(), [&](const Instance& i) { return i.handle == handle; });
  if (it == instances_.end()) return std::nullopt;
  return it->frame;
}

}  // namespace effect_glue::particles
