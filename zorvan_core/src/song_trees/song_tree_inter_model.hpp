#pragma once
// The song-list cache's record of one song tree: its kind and its root's record.
#include <unordered_map>
#include <vector>

#include <msgpack.hpp>

#include <vxk/src/core/error.hpp>
#include <zorvan_core/src/song_trees/node_inter_model.hpp>
#include <zorvan_core/src/song_trees/song_tree.hpp>

namespace zorvan_core::song_trees {

struct SongTreeInterModel {
  SongTreeType tree_type = SongTreeType::Default;
  NodeInterModel root_node;

  friend bool operator==(const SongTreeInterModel&, const SongTreeInterModel&) = default;

  /// Appends the record of every tree, in order.
  static void collect_from_trees(const std::vector<SongTree>& trees, std::vector<SongTreeInterModel>& records);
  /// A new tree from a record and the restored songs. A record that does not resolve (a song, parent or
  /// child that is not there, a serial used twice) is an error: the cache holding it cannot be used.
  static vxk::Result<SongTree> to_song_tree(const SongTreeInterModel& record,
                                            const std::unordered_map<vxk::Serial, SharedSong>& songs);

  void serialize(msgpack::packer<msgpack::sbuffer>& packer) const;
  static vxk::Result<SongTreeInterModel> deserialize(const msgpack::object& object);
};

/// Limits for unpacking a song cache: no nesting or size beyond what a real song list needs.
msgpack::unpack_limit song_cache_unpack_limit();

}  // namespace zorvan_core::song_trees
