/*
 * Turns song-tree nodes into plain records, packs the records with msgpack and rebuilds nodes from
 * them. On the way out, from_node copies a node with its subtree, replacing links to a parent, a
 * song or random entries by serials, and serialize packs the result. On the way back, deserialize
 * yields one nested record, collect_records indexes it by serial, and build_nodes first creates
 * the nodes and then joins them. Songs are not stored here: a record holds only a song's serial,
 * so the songs must already be in the map given to build_nodes.
 */
#include "song_trees/node_inter_model.hpp"

#include <vxk/src/core/panic.hpp>

#include "song_trees/inter_model_reading.hpp"

namespace zorvan_core::song_trees {

namespace {

using inter_model::Field;
using inter_model::invalid;

// serialize writes the text that to_string gives for a value, and the read functions below look
// texts up in these tables. A spelling changed on one side only would make written records
// unreadable.
constexpr std::array<std::string_view, 6> kNodeTypeNames = {"Back", "Box", "RandomSelect", "Root", "Song", "FindSongs"};
constexpr std::array<std::string_view, 3> kTreeTypeNames = {"Default", "RatingOrder", "Find"};
constexpr std::array<std::string_view, 1> kSortTypeNames = {"Default"};

void pack_text(msgpack::packer<msgpack::sbuffer>& p, std::string_view text) {
  p.pack_str(static_cast<std::uint32_t>(text.size()));
  p.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
}

// An empty optional becomes nil instead of being left out, which lets serialize announce a fixed
// number of map entries.
template <class T>
void pack_optional(msgpack::packer<msgpack::sbuffer>& p, const std::optional<T>& value) {
  if (!value) {
    p.pack_nil();
  } else if constexpr (std::is_same_v<T, std::string>) {
    pack_text(p, *value);
  } else {
    p.pack(*value);
  }
}

vxk::Result<vxk::Serial> read_serial(const msgpack::object& o) { return vxk::Serial::from_msgpack(o); }

// Nil means no serial, the counterpart of what pack_optional writes. Anything else must read as a
// serial; a bad one is an error, not an empty result.
vxk::Result<std::optional<vxk::Serial>> read_optional_serial(const msgpack::object& o) {
  if (o.type == msgpack::type::NIL) return std::nullopt;
  auto serial = read_serial(o);
  if (!serial) return std::unexpected(serial.error());
  return *serial;
}

// The depth is 0 for the outermost record and grows by one per level of children, so depths 0 to
// 512 are read and a record at 513 is refused before its fields are looked at. The limit bounds
// the recursion, whose depth the input would otherwise choose.
vxk::Result<NodeInterModel> read_node(const msgpack::object& o, std::size_t depth) {
  if (depth > kMaxNodeDepth) return invalid("node records nested too deeply");
  NodeInterModel m;
  // Binds a member and gives back a function that takes a read result: an error is passed on and
  // leaves the member as it was, a value is moved into it.
  auto assign = [](auto& target) {
    return [&target](auto value) -> vxk::Result<void> {
      if (!value) return std::unexpected(value.error());
      target = std::move(*value);
      return {};
    };
  };
  // The entries stand in the order in which serialize writes them; a new field needs an entry
  // here, one there, and a higher count in both places. The flag is false just for parent_node,
  // song and image_path, whose members are optional. The readers hold m by reference, so they have
  // to run before it is returned.
  const std::array<Field, 12> fields = {{
      {"node_type", true, [&](const msgpack::object& v) { return assign(m.node_type)(read_node_type(v)); }},
      {"serial", true, [&](const msgpack::object& v) { return assign(m.serial)(read_serial(v)); }},
      {"parent_node", false, [&](const msgpack::object& v) { return assign(m.parent_node)(read_optional_serial(v)); }},
      {"last_write_time", true,
       [&](const msgpack::object& v) -> vxk::Result<void> {
         // Non-negative integers arrive as unsigned 64-bit values, so the upper half of that range
         // is refused: 9223372036854775807 is taken, 9223372036854775808 would not fit the signed
         // member.
         if (v.type == msgpack::type::POSITIVE_INTEGER && v.via.u64 <= INT64_MAX) {
           m.last_write_time = static_cast<std::int64_t>(v.via.u64);
         } else if (v.type == msgpack::type::NEGATIVE_INTEGER) {
           m.last_write_time = v.via.i64;
         } else {
           return invalid("invalid type, expected i64");
         }
         return {};
       }},
      {"is_sorted", true,
       [&](const msgpack::object& v) -> vxk::Result<void> {
         if (v.type != msgpack::type::BOOLEAN) return invalid("invalid type, expected a boolean");
         m.is_sorted = v.via.boolean;
         return {};
       }},
      {"sort_type", true, [&](const msgpack::object& v) { return assign(m.sort_type)(read_song_tree_sort_type(v)); }},
      {"song", false, [&](const msgpack::object& v) { return assign(m.song)(read_optional_serial(v)); }},
      {"title", true, [&](const msgpack::object& v) { return assign(m.title)(inter_model::read_text(v)); }},
      {"subtitle", true, [&](const msgpack::object& v) { return assign(m.subtitle)(inter_model::read_text(v)); }},
      {"image_path", false,
       [&](const msgpack::object& v) -> vxk::Result<void> {
         if (v.type == msgpack::type::NIL) {
           m.image_path.reset();
           return {};
         }
         return assign(m.image_path)(inter_model::read_text(v));
       }},
      {"children", true,
       [&](const msgpack::object& v) -> vxk::Result<void> {
         if (v.type != msgpack::type::ARRAY) return invalid("invalid type, expected a sequence");
         m.children.clear();
         for (std::uint32_t i = 0; i < v.via.array.size; ++i) {
           auto child = read_node(v.via.array.ptr[i], depth + 1);
           // One bad record anywhere in the subtree fails the whole read, so a tree with missing
           // branches is not handed out.
           if (!child) return std::unexpected(child.error());
           m.children.push_back(std::move(*child));
         }
         return {};
       }},
      {"random_list", true,
       [&](const msgpack::object& v) -> vxk::Result<void> {
         if (v.type != msgpack::type::ARRAY) return invalid("invalid type, expected a sequence");
         m.random_list.clear();
         for (std::uint32_t i = 0; i < v.via.array.size; ++i) {
           auto serial = read_serial(v.via.array.ptr[i]);
           if (!serial) return std::unexpected(serial.error());
           m.random_list.push_back(*serial);
         }
         return {};
       }},
  }};
  if (auto r = inter_model::read_record(o, "NodeInterModel", fields); !r) return std::unexpected(r.error());
  return m;
}

}  // namespace

vxk::Result<NodeType> read_node_type(const msgpack::object& o) {
  return inter_model::read_variant<NodeType>(o, "NodeType", kNodeTypeNames);
}
vxk::Result<SongTreeType> read_song_tree_type(const msgpack::object& o) {
  return inter_model::read_variant<SongTreeType>(o, "SongTreeType", kTreeTypeNames);
}
vxk::Result<SongTreeSortType> read_song_tree_sort_type(const msgpack::object& o) {
  return inter_model::read_variant<SongTreeSortType>(o, "SongTreeSortType", kSortTypeNames);
}

NodeInterModel NodeInterModel::from_node(const Node& node) {
  // Children pass through this function too, so one disposed node anywhere in the subtree panics
  // the whole copy.
  if (node.is_disposed) vxk::panic_disposed();
  NodeInterModel m;
  m.node_type = node.node_type;
  m.serial = node.serial;
  m.last_write_time = node.last_write_time;
  m.is_sorted = node.is_sorted;
  // A link that is set must still have a living target: an expired parent, song or random entry
  // panics instead of being recorded as no link.
  if (node.parent_node) m.parent_node = vxk::upgrade_weak_or_panic(*node.parent_node)->read()->serial;
  if (node.song) m.song = serial_of(*vxk::upgrade_weak_or_panic(*node.song)->read());
  m.title = node.title;
  m.subtitle = node.subtitle;
  if (node.image_path) m.image_path = node.image_path->masked();
  {
    const auto list = node.children->read();
    m.children.reserve(list->size());
    // The guard lasts until the end of the statement, so a child stays read-locked while its own
    // subtree is copied.
    for (const auto& child : *list) m.children.push_back(from_node(*child->read()));
  }
  for (const auto& weak : node.random_list) m.random_list.push_back(vxk::upgrade_weak_or_panic(weak)->read()->serial);
  return m;
}

vxk::Result<void> NodeInterModel::collect_records(const NodeInterModel& record,
                                                  std::unordered_map<vxk::Serial, const NodeInterModel*>& records) {
  // The map keeps addresses into the record tree, so the outermost record must outlive the map and
  // its children vectors must not change meanwhile. emplace reports false for a key already
  // present, which is how a repeated serial shows up.
  if (!records.emplace(record.serial, &record).second) return invalid("a node serial occurs twice in one tree");
  for (const auto& child : record.children) {
    if (auto r = collect_records(child, records); !r) return r;
  }
  return {};
}

vxk::Result<std::unordered_map<vxk::Serial, SharedNode>> NodeInterModel::build_nodes(
    const std::unordered_map<vxk::Serial, const NodeInterModel*>& records,
    const std::unordered_map<vxk::Serial, SharedSong>& songs) {
  std::unordered_map<vxk::Serial, SharedNode> nodes;
  // This pass makes the nodes without joining them: the map has no useful order, so a record may
  // name a parent or child whose node would not exist yet.
  for (const auto& [serial, record] : records) {
    Node node = Node::new_(record->title, record->node_type, std::nullopt);
    // Records refer to one another by serial, so the new node takes over the recorded one.
    node.serial = serial;
    if (record->song) {
      const auto song = songs.find(*record->song);
      if (song == songs.end()) return invalid("曲(Song)が HaspMap に登録されていないぞ！");
      // The link is weak: the node does not keep its song alive, some other owner must.
      node.song = WeakSong(song->second);
    }
    node.last_write_time = record->last_write_time;
    node.subtitle = record->subtitle;
    if (record->image_path) node.image_path = vxk::MaskablePath(*record->image_path);
    nodes.emplace(serial, share(std::move(node)));
  }
  // The record that holds each record in its children, looked up once per node below.
  std::unordered_map<vxk::Serial, vxk::Serial> holders;
  holders.reserve(records.size());
  for (const auto& [serial, record] : records) {
    // With records from collect_records a serial occurs once, so each child has a single holder
    // here.
    for (const auto& child : record->children) holders.emplace(child.serial, serial);
  }
  for (const auto& [serial, record] : records) {
    const auto& node = nodes.at(serial);
    auto guard = node->write();
    if (record->parent_node) {
      const auto parent = nodes.find(*record->parent_node);
      if (parent == nodes.end()) return invalid("親ノードが HaspMap に登録されていないぞ！");
      // The parent link must name the record that holds this one: anything else is not a tree.
      const auto holder = holders.find(serial);
      // Example: record 7 names 3 as its parent. That passes only if record 3 lists 7 among its
      // children; if record 5 lists it, or none does, the build fails.
      if (holder == holders.end() || holder->second != *record->parent_node) {
        return invalid("親ノードの子ノードリストにないノードだぞ！");
      }
      // Parents own their children through shared pointers while this link is weak; two strong
      // links would keep both nodes alive forever.
      guard->parent_node = WeakNode(parent->second);
    }
    ChildList children;
    children.reserve(record->children.size());
    for (const auto& child : record->children) {
      const auto found = nodes.find(child.serial);
      if (found == nodes.end()) return invalid("未登録の Node だぞ！");
      children.push_back(found->second);
    }
    guard->children = std::make_shared<vxk::RwLockEx<ChildList>>(std::move(children));
  }
  return nodes;
}

void NodeInterModel::serialize(msgpack::packer<msgpack::sbuffer>& p) const {
  // A msgpack map has no end mark, so this count must equal the number of key and value pairs
  // packed below, or a reader would lose its place in the bytes.
  p.pack_map(12);
  pack_text(p, "node_type");
  pack_text(p, to_string(node_type));
  pack_text(p, "serial");
  p.pack(serial);
  pack_text(p, "parent_node");
  pack_optional(p, parent_node);
  pack_text(p, "last_write_time");
  // The sign picks the integer form, matching the two number types that read_node accepts for this
  // field.
  if (last_write_time >= 0) {
    p.pack_uint64(static_cast<std::uint64_t>(last_write_time));
  } else {
    p.pack_int64(last_write_time);
  }
  pack_text(p, "is_sorted");
  if (is_sorted) {
    p.pack_true();
  } else {
    p.pack_false();
  }
  pack_text(p, "sort_type");
  pack_text(p, to_string(sort_type));
  pack_text(p, "song");
  pack_optional(p, song);
  pack_text(p, "title");
  pack_text(p, title);
  pack_text(p, "subtitle");
  pack_text(p, subtitle);
  pack_text(p, "image_path");
  pack_optional(p, image_path);
  pack_text(p, "children");
  p.pack_array(static_cast<std::uint32_t>(children.size()));
  // Each child writes its complete map in place, so the arrays nest as the tree does.
  for (const auto& child : children) child.serialize(p);
  pack_text(p, "random_list");
  p.pack_array(static_cast<std::uint32_t>(random_list.size()));
  for (const auto& serial_value : random_list) p.pack(serial_value);
}

vxk::Result<NodeInterModel> NodeInterModel::deserialize(const msgpack::object& object) { return read_node(object, 0); }

}  // namespace zorvan_core::song_trees
