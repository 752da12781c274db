#pragma once
// SoundQueueEntity: plays system sounds one after another; the next one starts on the frame after the
// previous one was seen stopped.
#include <deque>
#include <functional>
#include <optional>

#include <zorvan_core/src/sound/system_sounds.hpp>
#include <zorvan_stages/src/stage08_result/result_animation.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_core::sound::SystemSoundType;

class SoundQueueEntity final : public zorvan_stages_common::Widget {
 public:
  SoundQueueEntity() = default;

  /// Queues a sound behind those already waiting.
  void push(SystemSoundType kind);

  /// Empties the queue and forgets the current sound (a sound already playing goes on).
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  /// One step with the context's system sounds (write-locked for each call).
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  void dispose() override;

  /// One frame of the queue: with no current sound, starts the oldest waiting one; otherwise forgets the
  /// current one once `is_playing` says it stopped.
  void step(const std::function<void(SystemSoundType)>& play, const std::function<bool(SystemSoundType)>& is_playing);

  const std::deque<SystemSoundType>& queue() const { return queue_; }
  std::optional<SystemSoundType> current() const { return current_; }

 private:
  void reset();
  /// New sounds enter at the front; the next to play leaves from the back.
  std::deque<SystemSoundType> queue_;
  std::optional<SystemSoundType> current_;
};

}  // namespace zorvan_stages::stage08_result
