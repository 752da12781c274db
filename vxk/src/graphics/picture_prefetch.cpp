#include "graphics/picture_prefetch.hpp"

#include <algorithm>
#include <utility>

#include "core/join_later.hpp"
#include "core/thread.hpp"
#include "sync/mutex_ex.hpp"

namespace vxk::graphics {
namespace {

/// A decode ahead that runs: its bytes, who wants the picture and since which round.
struct Decoding {
  std::span<const std::uint8_t> bytes;
  PictureWant want;
  std::uint64_t asked_round = 0;
};

/// The decodes ahead that run; locked only while one is added, looked for or taken out.
MutexEx<std::vector<Decoding>>& decoding() {
  static MutexEx<std::vector<Decoding>> list;
  return list;
}

bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.data() == b.data() && a.size() == b.size();
}

/// Marks those of `pictures` to decode: not empty, not kept decoded, not being decoded, each once. Those kept or
/// being decoded already are wanted by `want` too.
std::vector<std::span<const std::uint8_t>> claim(std::vector<std::span<const std::uint8_t>> pictures,
                                                 const PictureWant& want) {
  std::vector<std::span<const std::uint8_t>> claimed;
  const std::uint64_t round = picture_cache().round();
  for (const auto bytes : pictures) {
    if (bytes.empty() || std::any_of(claimed.begin(), claimed.end(), [&](auto b) { return same_bytes(b, bytes); }))
      continue;
    if (picture_cache().want(PictureKey::of_builtin(bytes), want)) continue;
    const auto list = decoding().lock();
    const auto it = std::find_if(list->begin(), list->end(), [&](const auto& d) { return same_bytes(d.bytes, bytes); });
    if (it != list->end()) {
      it->want.screens |= want.screens;
      it->want.loads += want.loads;
      if (want.screens != 0) it->asked_round = round;
      continue;
    }
    list->push_back(Decoding{bytes, want, round});
    claimed.push_back(bytes);
  }
  return claimed;
}

/// Takes the decode of `bytes` out of the list: who wants it by now.
Decoding release(std::span<const std::uint8_t> bytes) {
  const auto list = decoding().lock();
  const auto it = std::find_if(list->begin(), list->end(), [&](const auto& d) { return same_bytes(d.bytes, bytes); });
  if (it == list->end()) return Decoding{bytes, PictureWant{}, 0};
  Decoding done = *it;
  list->erase(it);
  return done;
}

void decode_into_cache(std::span<const std::uint8_t> bytes) {
  // A failed decode is not kept: its use decodes again and logs what went wrong where the picture is wanted.
  auto image = decode_picture(bytes);
  const Decoding done = release(bytes);
  if (image) {
    picture_cache().keep(PictureKey::of_builtin(bytes), std::make_shared<const DecodedImage>(std::move(*image)),
                         done.want, done.asked_round);
  }
}

using BytesHook = MutexEx<std::function<void(std::span<const std::uint8_t>)>>;

BytesHook& own_decode_hook() {
  static BytesHook hook;
  return hook;
}

BytesHook& picture_load_hook() {
  static BytesHook hook;
  return hook;
}

void call(BytesHook& hook, std::span<const std::uint8_t> bytes) {
  // Called outside the guard: the hook may take its own locks.
  const std::function<void(std::span<const std::uint8_t>)> copy = *hook.lock();
  if (copy) copy(bytes);
}

/// Decodes `claimed` one after the other on a thread of its own, at the ordinary priority: a decode thread put
/// below the others is left off the processor for long on a busy machine while it may hold what every thread of
/// the process needs (the address space's lock in a page fault or a large allocation), and the sound's thread then
/// waits with it; a 300-ms hole in the music was heard so.
void run_decodes(std::vector<std::span<const std::uint8_t>> claimed) {
  if (claimed.empty()) return;
  auto thread = spawn_thread("picture_prefetch", [claimed] {
    for (const auto bytes : claimed) decode_into_cache(bytes);
  });
  if (!thread) {
    for (const auto bytes : claimed) static_cast<void>(release(bytes));
    return;
  }
  // The decodes read only the program's own bytes and end by themselves.
  join_later(std::move(*thread));
}

/// The batches for later screens asked for while a screen change was under way, started once it has ended.
MutexEx<std::vector<std::vector<std::span<const std::uint8_t>>>>& put_off() {
  static MutexEx<std::vector<std::vector<std::span<const std::uint8_t>>>> batches;
  return batches;
}

/// Starts `claimed`; asked by a screen's activation, once its first frame is shown,
/// so that the decodes neither take the processor from that frame nor hold their pixels beside those of the
/// pictures it is making textures of.
void put_off_or_run(std::vector<std::span<const std::uint8_t>> claimed) {
  if (claimed.empty()) return;
  if (picture_cache().changing()) {
    put_off().lock()->push_back(std::move(claimed));
    return;
  }
  run_decodes(std::move(claimed));
}

}  // namespace

void prefetch_picture(std::span<const std::uint8_t> bytes) { run_decodes(claim({bytes}, PictureWant{0, 1})); }

void ensure_picture_prefetched(std::span<const std::uint8_t> bytes) {
  put_off_or_run(claim({bytes}, PictureWant{0, 1}));
}

void prefetch_pictures_for_later(std::vector<std::span<const std::uint8_t>> pictures, std::uint32_t screens) {
  put_off_or_run(claim(std::move(pictures), PictureWant{screens, 0}));
}

void start_put_off_decodes() {
  std::vector<std::vector<std::span<const std::uint8_t>>> batches;
  std::swap(batches, *put_off().lock());
  for (auto& batch : batches) run_decodes(std::move(batch));
}

void set_own_decode_hook(std::function<void(std::span<const std::uint8_t>)> hook) {
  *own_decode_hook().lock() = std::move(hook);
}

void note_own_decode(std::span<const std::uint8_t> bytes) { call(own_decode_hook(), bytes); }

void set_picture_load_hook(std::function<void(std::span<const std::uint8_t>)> hook) {
  *picture_load_hook().lock() = std::move(hook);
}

void note_picture_load(std::span<const std::uint8_t> bytes) { call(picture_load_hook(), bytes); }

SharedPicture decoded_picture(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  return picture_cache().peek(PictureKey::of_builtin(bytes));
}

bool prefetched_picture_ready(std::span<const std::uint8_t> bytes) { return decoded_picture(bytes) != nullptr; }

}  // namespace vxk::graphics
