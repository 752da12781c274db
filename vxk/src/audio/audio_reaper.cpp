/*
 * Moves the dropping of source references off the calling thread. Ordinary callers append to a
 * queue under the main lock and wake the worker, while real-time callers append to a separate
 * inbox that the worker polls. The worker gathers both into a batch, destroys it with no lock
 * held, then counts it, and waiters compare that count with the number handed over.
 */
#include "audio/audio_reaper.hpp"

#include "audio/audio_source.hpp"
#include "core/log.hpp"
#include "core/thread.hpp"
#include "core/mod.hpp"

namespace vxk::audio {

namespace {
constexpr const char* kTarget = "vxk::audio::audio_reaper";
/// How often the reaper looks into the inbox, and the room it keeps there (a longer one grows it).
constexpr auto kInboxRound = std::chrono::milliseconds(20);
constexpr std::size_t kInboxRoom = 256;
}  // namespace

AudioReaper& AudioReaper::instance() {
  // Never destroyed: its detached thread may still be asleep on it while the process exits.
  static AudioReaper* reaper = new AudioReaper();
  return *reaper;
}

AudioReaper::AudioReaper() {
  pending_.reserve(64);
  inbox_.lock()->reserve(kInboxRoom);
  auto thread = spawn_thread("audio_reaper", [this] { run(); });
  if (thread) {
    threaded_ = true;
    thread->detach();
  } else {
    log::error(kTarget, "{}", thread.error().context("thread::spawn に失敗しました。"));
  }
}

void AudioReaper::release(std::vector<std::shared_ptr<AudioSource>>& sources) {
  if (sources.empty()) return;
  // With no worker, nothing is counted as handed over, so wait_idle returns true at once.
  if (!threaded_) {
    sources.clear();
    return;
  }
  const std::size_t n = sources.size();
  if (sync::is_real_time_thread()) {
    {
      auto inbox = inbox_.lock();
      for (auto& s : sources) inbox->push_back(std::move(s));
    }
    handed_.fetch_add(n, std::memory_order_relaxed);
    sources.clear();
    return;
  }
  {
    auto lock = lock_with_timeout(m_);
    for (auto& s : sources) pending_.push_back(std::move(s));
    handed_.fetch_add(n, std::memory_order_relaxed);
  }
  sources.clear();
  // The worker and the wait_idle callers share this condition variable, so waking just one could
  // miss the worker.
  cv_.notify_all();
}

void AudioReaper::take_inbox(std::vector<std::shared_ptr<AudioSource>>& batch) {
  auto inbox = inbox_.lock();
  for (auto& s : *inbox) batch.push_back(std::move(s));
  inbox->clear();
}

void AudioReaper::run() {
  std::vector<std::shared_ptr<AudioSource>> batch;
  batch.reserve(kInboxRoom);
  for (;;) {
    {
      auto lock = lock_with_timeout(m_);
      // The inbox is looked at every round: nothing wakes the reaper for it.
      while (pending_.empty()) {
        // Lock order is the main lock, then the inbox; the real-time path takes the inbox lock
        // alone.
        take_inbox(batch);
        if (!batch.empty()) break;
        cv_.wait_until(lock, std::chrono::steady_clock::now() + kInboxRound);
      }
      for (auto& s : pending_) batch.push_back(std::move(s));
      pending_.clear();
    }
    const auto n = batch.size();
    // Destructors may block for long, so they run here, outside both locks.
    batch.clear();
    {
      auto lock = lock_with_timeout(m_);
      released_ += n;
    }
    cv_.notify_all();
  }
}

bool AudioReaper::wait_idle(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto lock = lock_with_timeout(m_);
  // Later hand-overs do not extend the wait: with 5 handed over and 3 released, it ends at 5 even
  // if a sixth arrives.
  const auto target = handed_.load(std::memory_order_relaxed);
  while (released_ < target) {
    if (!cv_.wait_until(lock, deadline) && released_ < target) return false;
  }
  return true;
}

}  // namespace vxk::audio
