#pragma once
// The song-list cache's root record: every song tree and every song, as one MessagePack value. The file has
// no version: a file that does not decode under these records is a failed restore.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/serial.hpp>
#include <zorvan_core/src/song_and_score/song_inter_model.hpp>
#include <zorvan_core/src/song_trees/song_tree_inter_model.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>

namespace zorvan_core::songs_info {

struct 曲情報InterModel {
  std::vector<song_trees::SongTreeInterModel> song_trees;
  std::unordered_map<vxk::Serial, song_and_score::SongInterModel> all_songs;

  /// The record of a song list (the caller holds its read lock); nodes, songs and charts are read under
  /// their own read locks.
  static 曲情報InterModel from_songs_info(const SongsInfo& songs_info);
  /// The bytes of the record, every record as a map keyed by field name, every value in its shortest form.
  vxk::Result<std::vector<std::uint8_t>> serialize() const;
  /// Reads one root record from the start of `bytes` (bytes after it are not looked at). The error's message
  /// is the decoder's text ("missing field `serial`", "depth limit exceeded", …).
  static vxk::Result<曲情報InterModel> deserialize(std::span<const std::uint8_t> bytes);
};

/// The nesting budget of a cache file: at most kCacheDepthBudget - 1 arrays, maps and extension values open.
inline constexpr std::size_t kCacheDepthBudget = 1024;

}  // namespace zorvan_core::songs_info
