#include "audio/audio_reaper.hpp"

#include "audio/audio_source.hpp"
#include "core/log.hpp"
#include "core/thread.hpp"
#include "core/mod.hpp"

namespace vxk::audio {

namespace {
constexpr const char* kTarget = "vxk::audio::audio_reaper";
}

AudioReaper& AudioReaper::instance() {
  // Never destroyed: its detached thread may still be asleep on it while the process exits.
  static AudioReaper* reaper = new AudioReaper();
  return *reaper;
}

AudioReaper::AudioReaper() {
  pending_.reserve(64);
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
  if (!threaded_) {
    sources.clear();
    return;
  }
  {
    auto lock = lock_with_timeout(m_);
    for (auto& s : sources) pending_.push_back(std::move(s));
    handed_ += sources.size();
  }
  sources.clear();
  cv_.notify_all();
}

void AudioReaper::run() {
  std::vector<std::shared_ptr<AudioSource>> batch;
  batch.reserve(64);
  for (;;) {
    {
      auto lock = lock_with_timeout(m_);
      // A periodic wake-up keeps the wait bounded; there is nothing to do until something is handed over.
      while (pending_.empty()) cv_.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::seconds(1));
      batch.swap(pending_);
    }
    const auto n = batch.size();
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
  const auto target = handed_;
  while (released_ < target) {
    if (!cv_.wait_until(lock, deadline) && released_ < target) return false;
  }
  return true;
}

}  // namespace vxk::audio
