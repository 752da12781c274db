#include "graphics/picture_prefetch.hpp"

#include <algorithm>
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

}  // namespace

void prefetch_picture(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  auto promise = std::make_shared<std::promise<Result<DecodedImage>>>();
  auto image = promise->get_future();
  auto thread = spawn_thread("picture_prefetch", [bytes, promise] {
    auto image = decode_image(bytes);
    // Scanned here too: a large picture's scan would otherwise cost the frame that first shows it.
    if (image) image->contents = scan_contents(image->bgra.data(), image->width, image->height);
    promise->set_value(std::move(image));
  });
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
