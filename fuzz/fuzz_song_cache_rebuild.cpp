// The song list made again from a decoded cache: whatever records songs.msgpack holds (songs filed under
// other serials, nodes that name songs or parents that are not there, serials used twice, trees of any kind
// in any order), the rebuild ends with a song list or an error text, never a stop or a crash, and a list it
// makes holds every song its trees show.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/songs_info/songs_info_inter_model.hpp>

#include "fuzz_support.hpp"

namespace {

using zorvan_core::song_trees::SharedNode;

/// Every node below `node` that shows a song is attached to one of the list's songs.
void check_tree(const SharedNode& node, const zorvan_core::songs_info::SongsInfo& info, int depth) {
  if (depth > 2000) std::abort();
  const auto guard = node->read();
  if (guard->song) {
    const auto song = guard->song->lock();
    if (!song) std::abort();
    bool listed = false;
    for (const auto& [serial, listed_song] : info.songs) listed = listed || listed_song == song;
    if (!listed) std::abort();
  }
  const auto children = guard->children->read();
  for (const auto& child : *children) check_tree(child, info, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zorvan_core::songs_info::SongsInfo;
  using zorvan_core::songs_info::曲情報InterModel;
  const auto record = 曲情報InterModel::deserialize(std::span<const std::uint8_t>(data, size));
  if (!record) return 0;
  auto info = SongsInfo::from_inter_model(*record);
  if (!info) {
    if (info.error().message().empty()) std::abort();
    return 0;
  }
  if (info->trees.empty()) std::abort();
  for (const auto& tree : info->trees) check_tree(tree.root_node, *info, 0);
  info->dispose();
  return 0;
}
