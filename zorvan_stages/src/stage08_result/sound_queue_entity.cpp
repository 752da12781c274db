/*
 * Plays queued sounds in turn, using the current sound as the marker that one is in progress. With
 * A and B waiting, one step starts A, later steps poll it, the step that finds it stopped only
 * clears the marker, and the step after that starts B.
 */
#include "stage08_result/sound_queue_entity.hpp"

namespace zorvan_stages::stage08_result {

void SoundQueueEntity::push(SystemSoundType kind) {
  check();
  queue_.push_front(kind);
}

void SoundQueueEntity::reset() {
  queue_.clear();
  current_.reset();
}

vxk::Result<void> SoundQueueEntity::activate(AppContext&, RenderTargetWeak) {
  check();
  reset();
  return {};
}

vxk::Result<void> SoundQueueEntity::deactivate(AppContext&) {
  check();
  reset();
  return {};
}

void SoundQueueEntity::step(const std::function<void(SystemSoundType)>& play,
                            const std::function<bool(SystemSoundType)>& is_playing) {
  check();
  if (!current_) {
    if (queue_.empty()) return;
    const SystemSoundType next = queue_.back();
    queue_.pop_back();
    play(next);
    current_ = next;
    return;
  }
  if (!is_playing(*current_)) current_.reset();
}

vxk::Result<void> SoundQueueEntity::update(AppContext& context, RenderTargetWeak) {
  check();
  // An idle frame returns before the system sounds are touched, so no write lock is taken for an
  // empty queue.
  if (!current_ && queue_.empty()) return {};
  const auto& sounds = context.system_sounds;
  step([&](SystemSoundType kind) { sounds->write()->play(kind); },
       [&](SystemSoundType kind) { return sounds->write()->is_playing(kind); });
  return {};
}

void SoundQueueEntity::dispose() {
  check();
  reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage08_result
