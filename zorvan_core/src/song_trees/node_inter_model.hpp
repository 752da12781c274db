#pragma once
// The song-list cache's record of one song-tree node with its whole subtree.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <msgpack.hpp>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/serial.hpp>
#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_core/src/song_trees/song_tree.hpp>

namespace zorvan_core::song_trees {

struct NodeInterModel {
  NodeType node_type = NodeType::Song;
  vxk::Serial serial;
  std::optional<vxk::Serial> parent_node;
  std::int64_t last_write_time = 0;
  bool is_sorted = false;
  SongTreeSortType sort_type = SongTreeSortType::Default;
  std::optional<vxk::Serial> song;
  std::string title;
  std::string subtitle;
  std::optional<std::string> image_path;
  std::vector<NodeInterModel> children;
  std::vector<vxk::Serial> random_list;

  friend bool operator==(const NodeInterModel&, const NodeInterModel&) = default;

  /// The record of a node read-locked by the caller, with its subtree.
  static NodeInterModel from_node(const Node& node);
  /// Puts the record and every record below it into `records`; a serial met twice is an error (the
  /// records would not form a tree).
  static vxk::Result<void> collect_records(const NodeInterModel& record,
                                           std::unordered_map<vxk::Serial, const NodeInterModel*>& records);
  /// New nodes for the records, linked to their parents, children and songs; a reference that does not
  /// resolve is an error.
  static vxk::Result<std::unordered_map<vxk::Serial, SharedNode>> build_nodes(
      const std::unordered_map<vxk::Serial, const NodeInterModel*>& records,
      const std::unordered_map<vxk::Serial, SharedSong>& songs);

  /// Writes the record as a map keyed by field name.
  void serialize(msgpack::packer<msgpack::sbuffer>& packer) const;
  /// Reads a record written by `serialize` (or in array form).
  static vxk::Result<NodeInterModel> deserialize(const msgpack::object& object);
};

/// The deepest nesting of node records read back; a deeper one is refused.
inline constexpr std::size_t kMaxNodeDepth = 512;

vxk::Result<NodeType> read_node_type(const msgpack::object& object);
vxk::Result<SongTreeType> read_song_tree_type(const msgpack::object& object);
vxk::Result<SongTreeSortType> read_song_tree_sort_type(const msgpack::object& object);

}  // namespace zorvan_core::song_trees
