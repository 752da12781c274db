#include "graphics/picture_prefetch.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/join_later.hpp"
#include "core/thread.hpp"
#include "sync/mutex_ex.hpp"

namespace vxk::graphics {
namespace {

/// The bytes whose decode ahead runs; locked only while one is added, looked for or taken out.
MutexEx<std::vector<std::span<const std::uint8_t>>>& decoding() {
  static MutexEx<std::vector<std::span<const std::uint8_t>>> list;
  return list;
}

bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.data() == b.data() && a.size() == b.size();
}

/// Marks those of `pictures` to decode: not empty, not kept decoded, not being decoded, each once.
std::vector<std::span<const std::uint8_t>> claim(std::vector<std::span<const std::uint8_t>> pictures) {
  std::vector<std::span<const std::uint8_t>> claimed;
  for (const auto bytes : pictures) {
    if (bytes.empty() || picture_cache().find(PictureKey::of_builtin(bytes))) continue;
    const auto list = decoding().lock();
    if (std::any_of(list->begin(), list->end(), [&](const auto& b) { return same_bytes(b, bytes); })) continue;
    list->push_back(bytes);
    claimed.push_back(bytes);
  }
  return claimed;
}

void release(std::span<const std::span<const std::uint8_t>> pictures) {
  const auto list = decoding().lock();
  for (const auto bytes : pictures) {
    const auto it = std::find_if(list->begin(), list->end(), [&](const auto& b) { return same_bytes(b, bytes); });
    if (it != list->end()) list->erase(it);
  }
}

void decode_into_cache(std::span<const std::uint8_t> bytes) {
  // A failed decode is not kept: its use decodes again and logs what went wrong where the picture is wanted.
  if (auto image = decode_picture(bytes)) {
    picture_cache().keep(PictureKey::of_builtin(bytes), std::make_shared<const DecodedImage>(std::move(*image)));
  }
  const std::span<const std::uint8_t> done[] = {bytes};
  release(done);
}

/// How many nice steps a batch for a later screen runs below the thread that asked for it: the frames of the
/// screen that stands meanwhile come first.
constexpr int kLaterNiceSteps = 3;

MutexEx<std::function<void(std::span<const std::uint8_t>)>>& own_decode_hook() {
  static MutexEx<std::function<void(std::span<const std::uint8_t>)>> hook;
  return hook;
}

/// Decodes `pictures` one after the other on a thread of its own, `nicer` steps below its caller.
void start_decodes(std::vector<std::span<const std::uint8_t>> pictures, int nicer) {
  auto claimed = claim(std::move(pictures));
  if (claimed.empty()) return;
  auto thread = spawn_thread("picture_prefetch", [claimed, nicer] {
    if (nicer > 0) {
      errno = 0;
      const int nice = ::getpriority(PRIO_PROCESS, 0);
      // Linux gives each thread its own nice value; the process's others keep theirs.
      if (errno == 0) static_cast<void>(::setpriority(PRIO_PROCESS, 0, nice + nicer));
    }
    for (const auto bytes : claimed) decode_into_cache(bytes);
  });
  if (!thread) {
    release(claimed);
    return;
  }
  // The decodes read only the program's own bytes and end by themselves.
  join_later(std::move(*thread));
}

}  // namespace

void prefetch_picture(std::span<const std::uint8_t> bytes) { start_decodes({bytes}, 0); }

void ensure_picture_prefetched(std::span<const std::uint8_t> bytes) { prefetch_picture(bytes); }

void prefetch_pictures_for_later(std::vector<std::span<const std::uint8_t>> pictures) {
  start_decodes(std::move(pictures), kLaterNiceSteps);
}

void set_own_decode_hook(std::function<void(std::span<const std::uint8_t>)> hook) {
  *own_decode_hook().lock() = std::move(hook);
}

void note_own_decode(std::span<const std::uint8_t> bytes) {
  std::function<void(std::span<const std::uint8_t>)> hook = *own_decode_hook().lock();
  if (hook) hook(bytes);
}

SharedPicture decoded_picture(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  return picture_cache().find(PictureKey::of_builtin(bytes));
}

bool prefetched_picture_ready(std::span<const std::uint8_t> bytes) { return decoded_picture(bytes) != nullptr; }

}  // namespace vxk::graphics
