// The cache records of the song trees: round trips, the bytes written, and records that must be refused.
#include "song_trees/song_tree_inter_model.hpp"

#include <gtest/gtest.h>

#include <vxk/src/core/folder_variables.hpp>

#include "songs_info/songs_info.hpp"
#include "support/song_tree_fixtures.hpp"

namespace {

using namespace zorvan_core::song_trees;
using namespace zorvan_core::test;

// The length is passed along with the pointer because packed data may contain zero bytes, which
// would cut off a plain C string.
std::string bytes_of(const SongTreeInterModel& record) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  record.serialize(packer);
  return {buffer.data(), buffer.size()};
}

// The handle owns the memory behind the unpacked object, so it must stay alive until deserialize
// has returned. Malformed or too deeply nested bytes make unpack throw, whereas a record with
// wrong fields comes back as an error in the Result.
vxk::Result<SongTreeInterModel> read_back(const std::string& bytes) {
  const auto handle = msgpack::unpack(bytes.data(), bytes.size(), nullptr, nullptr, song_cache_unpack_limit());
  return SongTreeInterModel::deserialize(handle.get());
}

/// A record as a msgpack object that the test can edit before writing it again.
class RecordCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // The box image below lies under this folder, which is why its record can hold
    // $(AppData)/images/box.png in place of the full path.
    vxk::FolderVariables::set("AppData", "/tmp/zorvan-appdata-test");
    song_ = make_song({{2, {"chart", "artist"}}}, 5'000'000'000);
    songs_.emplace(serial_of(*song_->read()), song_);
    // Tests address nodes by position, so the order of the add_node calls matters. The root holds
    // random select 0, box 1 and song 2; the box holds back 0, random select 1 and song 2. The
    // same song hangs in both places.
    tree_ = SongTree::new_();
    add_node(tree_.root_node, NodeType::RandomSelect, "R", -5);
    box_ = add_node(tree_.root_node, NodeType::Box, "Box", 1234);
    box_->write()->subtitle = "sub";
    box_->write()->image_path = vxk::MaskablePath("/tmp/zorvan-appdata-test/images/box.png");
    add_node(box_, NodeType::Back, "<< 戻る", -10);
    add_node(box_, NodeType::RandomSelect, "R", -5);
    add_node(box_, NodeType::Song, "", 5'000'000'000, song_);
    add_node(tree_.root_node, NodeType::Song, "", 7, song_);
    // This has to follow the last add_node call, because the random lists are built from the songs
    // already in the tree. The box's list then has one entry.
    tree_.refresh_random_lists();
    tree_.set_focus(tree_.root_node, 0);
  }
  // Collecting from no trees must add nothing. The tree is then moved into the vector that the
  // call takes and moved back afterwards, so tree_ stays usable for comparison with the restored
  // one.
  SongTreeInterModel record() {
    std::vector<SongTreeInterModel> records;
    SongTreeInterModel::collect_from_trees({}, records);
    EXPECT_TRUE(records.empty());
    std::vector<SongTree> trees;
    trees.push_back(std::move(tree_));
    SongTreeInterModel::collect_from_trees(trees, records);
    tree_ = std::move(trees[0]);
    return records.at(0);
  }
  SharedSong song_;
  std::unordered_map<vxk::Serial, SharedSong> songs_;
  SongTree tree_;
  SharedNode box_;
};

/// Kind, serial, parent serial, song, titles, image path, time and children of every node, depth first.
void expect_same_nodes(const SharedNode& a, const SharedNode& b) {
  const auto x = a->read();
  const auto y = b->read();
  EXPECT_EQ(x->node_type, y->node_type);
  EXPECT_EQ(x->serial, y->serial);
  EXPECT_EQ(x->title, y->title);
  EXPECT_EQ(x->subtitle, y->subtitle);
  EXPECT_EQ(x->image_path, y->image_path);
  EXPECT_EQ(x->last_write_time, y->last_write_time);
  EXPECT_EQ(x->parent_node.has_value(), y->parent_node.has_value());
  if (x->parent_node && y->parent_node) {
    // Parents are compared by serial since each tree has its own node objects. Songs, in contrast,
    // must be the very same object, because a restored tree looks them up in the shared map.
    EXPECT_EQ(x->parent_node->lock()->read()->serial, y->parent_node->lock()->read()->serial);
  }
  EXPECT_EQ(x->song.has_value(), y->song.has_value());
  if (x->song && y->song) {
    EXPECT_EQ(x->song->lock(), y->song->lock());
  }
  // Copying the child lists lets their read guards go at the end of each statement, before the
  // recursion starts.
  const auto xs = *x->children->read();
  const auto ys = *y->children->read();
  // A fatal assertion returns from this call only, which is enough to keep the loop below from
  // indexing past the shorter list.
  ASSERT_EQ(xs.size(), ys.size());
  for (std::size_t i = 0; i < xs.size(); ++i) expect_same_nodes(xs[i], ys[i]);
}

TEST_F(RecordCache, RoundTrip) {
  const auto original = record();
  EXPECT_FALSE(original.root_node.parent_node);
  const auto& box_record = original.root_node.children.at(1);
  EXPECT_EQ(box_record.node_type, NodeType::Box);
  EXPECT_FALSE(box_record.song);
  EXPECT_EQ(box_record.image_path, "$(AppData)/images/box.png");
  EXPECT_EQ(box_record.children.at(2).song, serial_of(*song_->read()));
  EXPECT_EQ(box_record.children.at(1).random_list.size(), 1u);

  // Reading has two stages, checked separately: the bytes must give an equal record, then
  // to_song_tree turns serials into links, using the map to find the songs.
  const auto read = read_back(bytes_of(original));
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, original);
  const auto restored = SongTreeInterModel::to_song_tree(*read, songs_);
  ASSERT_TRUE(restored) << restored.error().to_string();
  EXPECT_EQ(restored->tree_type, SongTreeType::Default);
  EXPECT_EQ(restored->focus_holder.lock(), restored->root_node);
  expect_same_nodes(restored->root_node, tree_.root_node);
  const auto restored_box = restored->root_node->read()->children->read()->at(1);
  EXPECT_EQ(restored_box->read()->image_path->unmasked(), "/tmp/zorvan-appdata-test/images/box.png");
  // These flags and the title image are state of the running program, so a restored node starts
  // without them and they are checked here instead of in expect_same_nodes.
  EXPECT_FALSE(restored->root_node->read()->is_sorted);
  EXPECT_FALSE(restored_box->read()->is_up_to_date);
  EXPECT_FALSE(restored_box->read()->title_image);
  EXPECT_EQ(restored_box->read()->children->read()->at(1)->read()->random_list.size(), 1u);
}

TEST_F(RecordCache, FindAndRatingOrderTreesRoundTrip) {
  const zorvan_resources::MessageCatalog catalog;
  std::vector<SongTree> trees;
  trees.push_back(SongTree::search_songs(nullptr, catalog, "", "chart", tree_.root_node));
  zorvan_core::song_trees::SongTreeBuildContext c;
  c.catalog = std::make_shared<zorvan_resources::MessageCatalog>();
  const auto list = std::make_shared<vxk::RwLockEx<zorvan_core::songs_info::SongsInfo>>();
  // The rating order tree is built from the same songs that later resolve its record, so each
  // serial in it can be found.
  list->write()->songs = songs_;
  c.songs_info = zorvan_core::songs_info::song_registry_of(list);
  trees.push_back(SongTree::build_rating_order_tree(c));
  std::vector<SongTreeInterModel> records;
  SongTreeInterModel::collect_from_trees(trees, records);
  ASSERT_EQ(records.size(), 2u);
  // The literal is split because F is a hex digit and would otherwise be read as part of the
  // escape. 0xA4 marks a string of 4 bytes and 0xAB one of 11, the lengths of the two type names.
  EXPECT_NE(bytes_of(records[0])
                .find("\xA4"
                      "Find"),
            std::string::npos);
  EXPECT_NE(bytes_of(records[1])
                .find("\xAB"
                      "RatingOrder"),
            std::string::npos);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto read = read_back(bytes_of(records[i]));
    ASSERT_TRUE(read);
    const auto tree = SongTreeInterModel::to_song_tree(*read, songs_);
    ASSERT_TRUE(tree) << tree.error().to_string();
    EXPECT_EQ(tree->tree_type, trees[i].tree_type);
    expect_same_nodes(tree->root_node, trees[i].root_node);
  }
}

TEST_F(RecordCache, Bytes) {
  const auto original = record();
  const auto bytes = bytes_of(original);
  // 0x82 opens a map of two entries, 0xA9 a 9-byte key and 0xA7 a 7-byte value, so the prefix is 1
  // + 1 + 9 + 1 = 12 bytes.
  EXPECT_EQ(bytes.substr(0, 12), "\x82\xA9tree_type\xA7");
  // Skipping the 9 letters of the key lands on the value's first byte. 0x8C is a map of twelve
  // entries, one for each field of a node.
  EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.find("root_node") + 9]), 0x8C);
  // The root: no parent, time 0; a back node: -10 as a negative fixint; a song time above 2^32: 0xcf.
  EXPECT_NE(bytes.find("\xABparent_node\xC0"), std::string::npos);
  EXPECT_NE(bytes.find("\xAFlast_write_time\xF6"), std::string::npos);
  // The explicit length of 25 is needed because the number contains zero bytes: 1 for the key
  // header, 15 for the key, 1 for 0xCF and 8 for 5,000,000,000, which is 0x12A05F200.
  EXPECT_NE(bytes.find(std::string("\xAFlast_write_time\xCF\x00\x00\x00\x01\x2A\x05\xF2\x00", 25)), std::string::npos);
  // The box time 1234 is 0x04D2 and takes the 16-bit form 0xCD, so integers are written in the
  // shortest form that fits.
  EXPECT_NE(bytes.find("\xAFlast_write_time\xCD\x04\xD2"), std::string::npos);
  // A serial is written as binary data: 0xC4 followed by the length 0x10, that is 16 bytes.
  EXPECT_NE(bytes.find("\xA6serial\xC4\x10"), std::string::npos);
  EXPECT_NE(bytes.find("\xA9is_sorted\xC3"), std::string::npos);
  EXPECT_NE(bytes.find("\xA9sort_type\xA7"
                       "Default"),
            std::string::npos);
  EXPECT_NE(bytes.find("\xA9node_type\xA4Root"), std::string::npos);
}

/// The bytes of a single node map with `edit` applied to its fields.
std::string node_map(
    const std::function<void(std::vector<std::pair<std::string, msgpack::object>>&, msgpack::zone&)>& edit) {
  // The zone owns the copied values and whatever an edit adds, so it has to live until the fields
  // are packed again.
  msgpack::zone zone;
  NodeInterModel root;
  root.node_type = NodeType::Root;
  NodeInterModel child;
  child.node_type = NodeType::RandomSelect;
  child.parent_node = root.serial;
  root.children.push_back(child);
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  root.serialize(packer);
  const auto handle = msgpack::unpack(buffer.data(), buffer.size());
  // A list of pairs, unlike a map, keeps the field order and lets an edit add the same key twice.
  std::vector<std::pair<std::string, msgpack::object>> fields;
  const auto& map = handle.get().via.map;
  for (std::uint32_t i = 0; i < map.size; ++i) {
    fields.emplace_back(map.ptr[i].key.as<std::string>(), msgpack::object(map.ptr[i].val, zone));
  }
  edit(fields, zone);
  msgpack::sbuffer out;
  msgpack::packer<msgpack::sbuffer> p(out);
  // The header is written after the edit, so its count matches the fields that were added or
  // removed.
  p.pack_map(static_cast<std::uint32_t>(fields.size()));
  for (const auto& [k, v] : fields) {
    p.pack(k);
    p.pack(v);
  }
  return {out.data(), out.size()};
}

TEST(NodeRecordReading, Fields) {
  using Fields = std::vector<std::pair<std::string, msgpack::object>>;
  auto read = [](const std::string& bytes) {
    const auto handle = msgpack::unpack(bytes.data(), bytes.size());
    return NodeInterModel::deserialize(handle.get());
  };
  // An unknown key is skipped, so a record with additional fields can still be read.
  EXPECT_TRUE(read(node_map([](Fields& f, msgpack::zone& z) { f.emplace_back("extra", msgpack::object(42, z)); })));
  // Optional and required fields differ when absent: without image_path the node reads with an
  // empty value, without title it is refused and the error names the field.
  const auto no_image = read(
      node_map([](Fields& f, msgpack::zone&) { std::erase_if(f, [](auto& kv) { return kv.first == "image_path"; }); }));
  ASSERT_TRUE(no_image);
  EXPECT_FALSE(no_image->image_path);
  const auto no_title =
      read(node_map([](Fields& f, msgpack::zone&) { std::erase_if(f, [](auto& kv) { return kv.first == "title"; }); }));
  ASSERT_FALSE(no_title);
  EXPECT_NE(no_title.error().message().find("title"), std::string::npos);
  // A repeated key is refused; neither of the two values wins.
  EXPECT_FALSE(
      read(node_map([](Fields& f, msgpack::zone& z) { f.emplace_back("title", msgpack::object("again", z)); })));
  // The first field is node_type. Its names are case-sensitive, so "root" fails and the message
  // quotes the accepted `Root`. A number is taken as the position of the variant, and 3 gives
  // Root.
  const auto bad_variant =
      read(node_map([](Fields& f, msgpack::zone& z) { f[0].second = msgpack::object("root", z); }));
  ASSERT_FALSE(bad_variant);
  EXPECT_NE(bad_variant.error().message().find("`Root`"), std::string::npos);
  const auto by_number = read(node_map([](Fields& f, msgpack::zone& z) { f[0].second = msgpack::object(3, z); }));
  ASSERT_TRUE(by_number);
  EXPECT_EQ(by_number->node_type, NodeType::Root);

  // The array form: all twelve values in field order, fewer is an error naming the record.
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> p(buffer);
  // Only two of the values are packed, and both are valid, so the error can come only from the
  // array being too short.
  p.pack_array(2);
  p.pack("Root");
  p.pack(vxk::Serial());
  const auto short_array = read({buffer.data(), buffer.size()});
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().message().find("NodeInterModel with 12"), std::string::npos);
}

TEST_F(RecordCache, RecordsThatDoNotResolveAreRefused) {
  struct Case {
    const char* what;
    std::function<void(SongTreeInterModel&)> edit;
    bool with_songs = true;
  };
  // Each edit breaks one link or rule in a record that otherwise resolves. The first case changes
  // nothing and instead withholds the songs. In the third, the root's song names the box as its
  // parent, a node that exists but does not list it as a child.
  const Case cases[] = {
      {"unknown song", [](SongTreeInterModel&) {}, false},
      {"unknown parent",
       [](SongTreeInterModel& r) { r.root_node.children[0].parent_node = vxk::Serial::from_parts(1, 2); }},
      {"parent that does not hold it",
       [](SongTreeInterModel& r) { r.root_node.children[2].parent_node = r.root_node.children[1].serial; }},
      {"duplicate serial (a cycle)",
       [](SongTreeInterModel& r) {
         // The back node takes the serial of the box holding it, so a parent lookup by serial
         // could no longer tell the two apart.
         auto& box = r.root_node.children[1];
         box.children[0].serial = box.serial;
       }},
      {"child equal to the root",
       [](SongTreeInterModel& r) { r.root_node.children[1].children[0].serial = r.root_node.serial; }},
      {"root with a parent", [](SongTreeInterModel& r) { r.root_node.parent_node = r.root_node.children[0].serial; }},
      {"root that is a song", [](SongTreeInterModel& r) { r.root_node.node_type = NodeType::Song; }},
      {"empty root", [](SongTreeInterModel& r) { r.root_node.children.clear(); }},
      {"node without parent", [](SongTreeInterModel& r) { r.root_node.children[0].parent_node.reset(); }},
      {"song node without song", [](SongTreeInterModel& r) { r.root_node.children[2].song.reset(); }},
      {"empty box", [](SongTreeInterModel& r) { r.root_node.children[1].children.clear(); }},
  };
  const auto original = record();
  for (const auto& c : cases) {
    // Each case edits its own copy, so one case's damage does not carry over to the next.
    auto edited = original;
    c.edit(edited);
    const auto read = read_back(bytes_of(edited));
    // The edited record must still read without error, which shows that the refusal below comes
    // from resolving the links and not from the byte format.
    ASSERT_TRUE(read) << c.what;
    const std::unordered_map<vxk::Serial, SharedSong> none;
    EXPECT_FALSE(SongTreeInterModel::to_song_tree(*read, c.with_songs ? songs_ : none)) << c.what;
  }
}

TEST(NodeRecordReading, DeepNestingIsRefused) {
  NodeInterModel root;
  root.node_type = NodeType::Root;
  // The pointer walks down to the newest node. It stays valid because each children list gets
  // exactly one element and is not grown again after the pointer has moved into it.
  NodeInterModel* at = &root;
  for (std::size_t i = 0; i < kMaxNodeDepth + 10; ++i) {
    at->children.emplace_back();
    at->children[0].node_type = NodeType::Box;
    at = &at->children[0];
  }
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> p(buffer);
  root.serialize(p);
  // The nesting may be stopped at either of two points: the unpacker throws when its own limit is
  // passed, or deserialize returns an error. Both count as a refusal, and another kind of
  // exception would fail the test.
  try {
    const auto handle = msgpack::unpack(buffer.data(), buffer.size(), nullptr, nullptr, song_cache_unpack_limit());
    EXPECT_FALSE(NodeInterModel::deserialize(handle.get()));
  } catch (const msgpack::depth_size_overflow&) {
    SUCCEED();
  }
}

}  // namespace
