/*
 * Holds decoded pictures in a list ordered by last use, with an index from key to list node and a
 * running byte total, all behind one mutex. A picture enters through `keep`, directly or from
 * `get`, and leaves once nothing wants it, when the byte limit pushes it off the tail, or when
 * another takes its key. Screen changes are numbered in rounds: `begin_screen_change` opens one
 * and `screens_made` settles it, which decides the asks that have lapsed. Erased pictures move
 * into a vector declared before the lock, so their pixels are freed after unlocking.
 */
#include "graphics/picture_cache.hpp"

#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "sync/lock_layer.hpp"

namespace vxk::graphics {

// Identity is the address, not the content: equal bytes lying elsewhere make another key.
PictureKey PictureKey::of_builtin(std::span<const std::uint8_t> bytes) {
  PictureKey key;
  key.builtin = bytes.data();
  key.size = bytes.size();
  return key;
}

PictureKey PictureKey::of_file(const std::filesystem::path& path, std::uint64_t size, std::int64_t modified_ns) {
  PictureKey key;
  key.path = path.string();
  key.size = static_cast<std::size_t>(size);
  key.modified_ns = modified_ns;
  return key;
}

struct PictureCache::State {
  struct Entry {
    PictureKey key;
    SharedPicture picture;
    std::size_t bytes = 0;
    PictureWant want;
    /// The round of the last ask for its screens.
    std::uint64_t asked_round = 0;
  };
  /// Most recently used first.
  std::list<Entry> order;
  // Holds iterators into `order`, which stay valid while other nodes come and go; both containers
  // must change together.
  std::map<PictureKey, std::list<Entry>::iterator> index;
  std::size_t kept = 0;
  // Starts at 1, so an ask carrying the default round 0 keeps no screen wants: `made_round` is at
  // least 0 for each bit.
  std::uint64_t round = 1;
  bool changing = false;
  /// The round whose change was the last to end, and for each screen the round of the change that last made it.
  std::uint64_t settled_round = 0;
  std::array<std::uint64_t, 32> made_round{};

  /// What of `want`, asked in `asked`, is still wanted now: screens made since, and every screen when the ask
  /// is older than the last change that ended, want it no more.
  PictureWant still_wanted(PictureWant want, std::uint64_t asked) const {
    // Asked in round 1, with the change of round 2 settled: 1 < 2, so all screens lapse. Asked in
    // round 2, only the screens made in that round or later lapse. Counted loads are untouched
    // either way.
    if (asked < settled_round) want.screens = 0;
    for (std::uint32_t bit = 0; bit < made_round.size(); ++bit) {
      if ((want.screens & (1u << bit)) != 0 && made_round[bit] >= asked) want.screens &= ~(1u << bit);
    }
    return want;
  }

  // `it` is taken by value because callers pass the iterator stored in the index node, which is
  // destroyed here. The index entry goes first, since its key is read from the list node.
  void erase(std::list<Entry>::iterator it, std::vector<SharedPicture>& released) {
    kept -= it->bytes;
    released.push_back(std::move(it->picture));
    index.erase(it->key);
    order.erase(it);
  }

  void erase_unwanted(std::vector<SharedPicture>& released) {
    for (auto it = order.begin(); it != order.end();) {
      // Taken before the erase, which invalidates `it`.
      const auto next = std::next(it);
      if (!it->want.any()) erase(it, released);
      it = next;
    }
  }
};

PictureCache::PictureCache(std::size_t limit_bytes, std::size_t large_bytes)
    : limit_(limit_bytes), large_(large_bytes), state_(std::make_unique<MutexEx<State>>()) {}

// Defined here, where `State` is complete, as the `unique_ptr` needs to delete it.
PictureCache::~PictureCache() = default;

SharedPicture PictureCache::find(const PictureKey& key) {
  // A large picture taken for good is let go of after the guard (the caller's share keeps it for its texture).
  std::vector<SharedPicture> released;
  const auto state = state_->lock();
  const auto it = state->index.find(key);
  if (it == state->index.end()) return nullptr;
  auto& entry = *it->second;
  // Copied before the entry may be erased, which moves its own share away.
  SharedPicture picture = entry.picture;
  const bool large = entry.bytes >= large_;
  // Counted loads are spent before screen wants. A large picture with two screen bits and one load
  // survives the first find (loads 1 to 0); the second clears both bits at once and erases it. A
  // small one stays, even unwanted, until a sweep or the limit removes it.
  if (entry.want.loads > 0) {
    --entry.want.loads;
  } else if (large) {
    entry.want.screens = 0;
  }
  if (large && !entry.want.any()) {
    state->erase(it->second, released);
  } else {
    // Splicing relinks the node without moving it, so the iterator in the index still holds.
    state->order.splice(state->order.begin(), state->order, it->second);
  }
  return picture;
}

SharedPicture PictureCache::peek(const PictureKey& key) {
  const auto state = state_->lock();
  const auto it = state->index.find(key);
  return it == state->index.end() ? nullptr : it->second->picture;
}

bool PictureCache::want(const PictureKey& key, const PictureWant& want) {
  const auto state = state_->lock();
  const auto it = state->index.find(key);
  if (it == state->index.end()) return false;
  auto& entry = *it->second;
  // Asking twice for a screen counts once, while loads add up. The entry has a single round, so a
  // new screen ask also renews the screen bits already there.
  entry.want.screens |= want.screens;
  entry.want.loads += want.loads;
  if (want.screens != 0) entry.asked_round = state->round;
  return true;
}

void PictureCache::keep(const PictureKey& key, SharedPicture picture, PictureWant want, std::uint64_t asked_round) {
  if (!picture) return;
  const std::size_t bytes = picture->bgra.size();
  // Leaves any picture already kept under the key in place. It also means the eviction loop below
  // ends at the latest with the new picture alone, since that one fits.
  if (bytes > limit_) return;
  // What goes is let go of after the guard: the last owner of a large picture frees its pixels.
  std::vector<SharedPicture> released;
  {
    const auto state = state_->lock();
    // The wants are filtered now because screen changes may have ended while the picture was being
    // decoded.
    State::Entry entry{key, std::move(picture), bytes, state->still_wanted(want, asked_round), asked_round};
    if (const auto it = state->index.find(entry.key); it != state->index.end()) {
      entry.want.screens |= it->second->want.screens;
      entry.want.loads += it->second->want.loads;
      entry.asked_round = std::max(entry.asked_round, it->second->asked_round);
      state->erase(it->second, released);
    }
    // Tested after the merge, so wants inherited from a replaced entry can still keep a large
    // picture.
    if (bytes >= large_ && !entry.want.any()) {
      released.push_back(std::move(entry.picture));
      return;
    }
    state->kept += entry.bytes;
    state->order.push_front(std::move(entry));
    state->index.emplace(state->order.front().key, state->order.begin());
    while (state->kept > limit_) state->erase(std::prev(state->order.end()), released);
  }
}

Result<SharedPicture> PictureCache::get(const PictureKey& key, const std::function<Result<DecodedImage>()>& decode) {
  if (auto kept = find(key)) return kept;
  auto image = decode();
  if (!image) return fail(std::move(image.error()));
  SharedPicture picture = std::make_shared<const DecodedImage>(std::move(*image));
  // Passes no wants, so a large picture goes only to the caller unless wants were recorded under
  // its key meanwhile.
  keep(key, picture);
  return picture;
}

std::uint64_t PictureCache::round() { return state_->lock()->round; }

void PictureCache::begin_screen_change() {
  const auto state = state_->lock();
  // Asks made from here until `screens_made` carry the new round and so outlive the settling,
  // except for the screens made.
  ++state->round;
  state->changing = true;
}

bool PictureCache::changing() { return state_->lock()->changing; }

void PictureCache::screens_made(std::uint32_t screens) {
  std::vector<SharedPicture> released;
  {
    const auto state = state_->lock();
    state->settled_round = state->round;
    state->changing = false;
    for (std::uint32_t bit = 0; bit < state->made_round.size(); ++bit) {
      if ((screens & (1u << bit)) != 0) state->made_round[bit] = state->round;
    }
    // Must follow the updates of `settled_round` and `made_round`, which `still_wanted` reads.
    for (auto& entry : state->order) entry.want = state->still_wanted(entry.want, entry.asked_round);
    state->erase_unwanted(released);
  }
}

void PictureCache::let_go_of_unwanted() {
  std::vector<SharedPicture> released;
  // The temporary guard lasts to the end of this statement; `released` outlives it.
  state_->lock()->erase_unwanted(released);
}

std::size_t PictureCache::kept_bytes() { return state_->lock()->kept; }

PictureCache& picture_cache() {
  static PictureCache cache(kPictureCacheBytes);
  return cache;
}

Result<DecodedImage> decode_picture(std::span<const std::uint8_t> bytes) {
  auto image = decode_image(bytes);
  // Scanned here too: a large picture's scan would otherwise cost the frame that makes its texture.
  if (image) image->contents = scan_contents(image->bgra.data(), image->width, image->height);
  return image;
}

// Walks the executable and the shared objects loaded with it, looking for one read-only segment
// that holds the whole range.
bool lies_in_program_image(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  struct Query {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool found = false;
  } query{reinterpret_cast<std::uintptr_t>(bytes.data()),
          reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto& q = *static_cast<Query*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const auto& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
          // Segment addresses are relative to where the object was loaded, hence the added base.
          const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          // The end is exclusive: for a segment from 0x1000 to 0x3000, bytes ending at 0x3000 fit
          // and bytes ending at 0x3001 do not.
          if (q.begin >= begin && q.end <= begin + segment.p_memsz) {
            q.found = true;
            // A nonzero return stops the walk; 0 goes on to the next object.
            return 1;
          }
        }
        return 0;
      },
      &query);
  return query.found;
}

std::optional<PictureKey> file_picture_key(const std::filesystem::path& path, const std::source_location& loc) {
  sync::check_blocking_call("file read", loc);
  struct stat st {};
  // `stat` follows symbolic links, so a link is keyed by its own path with its target's size and
  // time.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::int64_t modified_ns =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return PictureKey::of_file(path, static_cast<std::uint64_t>(st.st_size), modified_ns);
}

}  // namespace vxk::graphics
