#include "graphics/picture_prefetch.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "core/join_later.hpp"
#include "core/thread.hpp"
#include "sync/mutex_ex.hpp"

namespace vxk::graphics {
namespace {

struct Prefetch {
  std::span<const std::uint8_t> bytes;
  std::future<Result<DecodedImage>> image;
};

/// The prefetches not used yet; locked only while an entry is added or taken out.
MutexEx<std::vector<Prefetch>>& prefetches() {
  static MutexEx<std::vector<Prefetch>> list;
  return list;
}

bool same_bytes(const Prefetch& p, std::span<const std::uint8_t> bytes) {
  return p.bytes.data() == bytes.data() && p.bytes.size() == bytes.size();
}

Result<DecodedImage> decode_and_scan(std::span<const std::uint8_t> bytes) {
  auto image = decode_image(bytes);
  // Scanned here too: a large picture's scan would otherwise cost the frame that first shows it.
  if (image) image->contents = scan_contents(image->bgra.data(), image->width, image->height);
  return image;
}

/// How many nice steps a batch for a later screen runs below the thread that asked for it: the frames of the
/// screen that stands meanwhile come first.
constexpr int kLaterNiceSteps = 3;

MutexEx<std::function<void(std::span<const std::uint8_t>)>>& own_decode_hook() {
  static MutexEx<std::function<void(std::span<const std::uint8_t>)>> hook;
  return hook;
}

}  // namespace

void prefetch_picture(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  auto promise = std::make_shared<std::promise<Result<DecodedImage>>>();
  auto image = promise->get_future();
  auto thread = spawn_thread("picture_prefetch", [bytes, promise] { promise->set_value(decode_and_scan(bytes)); });
  if (!thread) return;
  // The decode reads only the program's own bytes and ends by itself; its outcome waits in the list.
  join_later(std::move(*thread));
  prefetches().lock()->push_back({bytes, std::move(image)});
}

void ensure_picture_prefetched(std::span<const std::uint8_t> bytes) {
  {
    const auto list = prefetches().lock();
    if (std::any_of(list->begin(), list->end(), [&](const Prefetch& p) { return same_bytes(p, bytes); })) return;
  }
  prefetch_picture(bytes);
}

void prefetch_pictures_for_later(std::vector<std::span<const std::uint8_t>> pictures) {
  struct Job {
    std::span<const std::uint8_t> bytes;
    std::shared_ptr<std::promise<Result<DecodedImage>>> promise;
  };
  std::vector<Job> jobs;
  std::vector<Prefetch> entries;
  {
    const auto list = prefetches().lock();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const auto bytes = pictures[i];
      if (bytes.empty()) continue;
      const auto same = [&](const auto& p) { return p.bytes.data() == bytes.data() && p.bytes.size() == bytes.size(); };
      // A picture asked for n times is decoded n times: each decode serves one load.
      const auto asked =
          std::count_if(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        [&](const auto& b) { return b.data() == bytes.data() && b.size() == bytes.size(); });
      if (std::count_if(list->begin(), list->end(), same) + std::count_if(jobs.begin(), jobs.end(), same) >= asked)
        continue;
      auto promise = std::make_shared<std::promise<Result<DecodedImage>>>();
      entries.push_back({bytes, promise->get_future()});
      jobs.push_back({bytes, std::move(promise)});
    }
  }
  if (jobs.empty()) return;
  auto thread = spawn_thread("picture_prefetch", [jobs = std::move(jobs)] {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    // Linux gives each thread its own nice value; the process's others keep theirs.
    if (errno == 0) static_cast<void>(::setpriority(PRIO_PROCESS, 0, nice + kLaterNiceSteps));
    for (const auto& job : jobs) job.promise->set_value(decode_and_scan(job.bytes));
  });
  if (!thread) return;
  join_later(std::move(*thread));
  auto list = prefetches().lock();
  for (auto& entry : entries) list->push_back(std::move(entry));
}

void set_own_decode_hook(std::function<void(std::span<const std::uint8_t>)> hook) {
  *own_decode_hook().lock() = std::move(hook);
}

void note_own_decode(std::span<const std::uint8_t> bytes) {
  std::function<void(std::span<const std::uint8_t>)> hook = *own_decode_hook().lock();
  if (hook) hook(bytes);
}

std::optional<Result<DecodedImage>> take_prefetched_picture(std::span<const std::uint8_t> bytes) {
  std::future<Result<DecodedImage>> image;
  {
    const auto list = prefetches().lock();
    const auto it = std::find_if(list->begin(), list->end(), [&](const Prefetch& p) { return same_bytes(p, bytes); });
    if (it == list->end()) return std::nullopt;
    image = std::move(it->image);
    list->erase(it);
  }
  if (image.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  return image.get();
}

bool prefetched_picture_ready(std::span<const std::uint8_t> bytes) {
  const auto list = prefetches().lock();
  const auto it = std::find_if(list->begin(), list->end(), [&](const Prefetch& p) { return same_bytes(p, bytes); });
  return it != list->end() && it->image.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace vxk::graphics
