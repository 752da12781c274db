/*
 * Converts song trees to cache records and back, and writes and reads those records as MessagePack
 * maps. On the way out a tree becomes a record that is then packed; on the way in the unpacked
 * object becomes a record, whose structure is checked before live nodes are built from it. Songs
 * are not part of this record: they must be restored first and are handed in by serial. Bad input
 * comes back as an error result.
 */
#include "song_trees/song_tree_inter_model.hpp"

#include <vxk/src/core/panic.hpp>

#include "song_trees/inter_model_reading.hpp"

namespace zorvan_core::song_trees {

void SongTreeInterModel::collect_from_trees(const std::vector<SongTree>& trees,
                                            std::vector<SongTreeInterModel>& records) {
  for (const auto& tree : trees) {
    SongTreeInterModel record;
    // The read guard is a temporary that lasts to the end of the statement, so the root stays
    // locked until its record is complete.
    record.root_node = NodeInterModel::from_node(*tree.root_node->read());
    record.tree_type = tree.tree_type;
    records.push_back(std::move(record));
  }
}

vxk::Result<SongTree> SongTreeInterModel::to_song_tree(const SongTreeInterModel& record,
                                                       const std::unordered_map<vxk::Serial, SharedSong>& songs) {
  // The map holds pointers into `record`, which must therefore stay alive and unchanged until
  // build_nodes has run.
  std::unordered_map<vxk::Serial, const NodeInterModel*> records;
  if (auto r = NodeInterModel::collect_records(record.root_node, records); !r) return std::unexpected(r.error());
  // What the focus and the accessors take for granted of every tree the program builds; a record that
  // breaks it would stop the program later, so it is refused here.
  const auto& root = record.root_node;
  if (root.node_type != NodeType::Root || root.parent_node || root.children.empty()) {
    return inter_model::invalid("the root record is not the root of a tree");
  }
  for (const auto& [serial, node] : records) {
    if (node == &root) continue;
    if (!node->parent_node || node->node_type == NodeType::Root) {
      return inter_model::invalid("a node record below the root has no parent or is a root");
    }
    if (node->node_type == NodeType::Box && node->children.empty()) {
      return inter_model::invalid("a box record has no entries");
    }
    // Only the presence of a song reference is checked here; `songs` first comes into play in
    // build_nodes.
    if (node->node_type == NodeType::Song && !node->song) return inter_model::invalid("a song node record has no song");
  }
  auto nodes = NodeInterModel::build_nodes(records, songs);
  if (!nodes) return std::unexpected(nodes.error());
  SongTree tree = SongTree::new_();
  tree.tree_type = record.tree_type;
  tree.root_node = nodes->at(record.root_node.serial);
  // Set together with root_node, so that the focus belongs to the restored root and not to what
  // new_() set up.
  tree.focus_holder = tree.root_node;
  tree.refresh_random_lists();
  return tree;
}

// The entry count, both key lengths and the keys must agree with each other and with the field
// table in deserialize; a new field needs a change in all these places. The tree type is stored as
// text, so renumbering the enum leaves old records readable.
void SongTreeInterModel::serialize(msgpack::packer<msgpack::sbuffer>& p) const {
  p.pack_map(2);
  p.pack_str(9);
  p.pack_str_body("tree_type", 9);
  const auto type = to_string(tree_type);
  p.pack_str(static_cast<std::uint32_t>(type.size()));
  p.pack_str_body(type.data(), static_cast<std::uint32_t>(type.size()));
  p.pack_str(9);
  p.pack_str_body("root_node", 9);
  root_node.serialize(p);
}

vxk::Result<SongTreeInterModel> SongTreeInterModel::deserialize(const msgpack::object& object) {
  SongTreeInterModel m;
  // Each reader writes straight into `m`, which is returned only when read_record reports success,
  // so a half-filled record never gets out.
  const std::array<inter_model::Field, 2> fields = {{
      {"tree_type", true,
       [&](const msgpack::object& v) -> vxk::Result<void> {
         auto type = read_song_tree_type(v);
         if (!type) return std::unexpected(type.error());
         m.tree_type = *type;
         return {};
       }},
      {"root_node", true,
       [&](const msgpack::object& v) -> vxk::Result<void> {
         auto root = NodeInterModel::deserialize(v);
         if (!root) return std::unexpected(root.error());
         m.root_node = std::move(*root);
         return {};
       }},
  }};
  if (auto r = inter_model::read_record(object, "SongTreeInterModel", fields); !r) return std::unexpected(r.error());
  return m;
}

msgpack::unpack_limit song_cache_unpack_limit() {
  // Each node record is two levels deep (its map and its children's array).
  constexpr std::size_t kDepth = 2 * kMaxNodeDepth + 16;
  constexpr std::size_t kElements = 16 * 1024 * 1024;
  // The order is array, map, string, binary, extension, depth. Arrays and maps may have 16,777,216
  // entries, a string as many bytes, a binary 256 MiB and an extension 16 KiB. The 16 added to
  // kDepth leaves room for the levels around the nodes.
  return msgpack::unpack_limit(kElements, kElements, kElements, 256 * 1024 * 1024, 16 * 1024, kDepth);
}

}  // namespace zorvan_core::song_trees
