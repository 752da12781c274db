// Song-tree nodes, RANDOM SELECT, the focus and its moves, the difficulty level and the default ordering.
#include "song_trees/song_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/log_capture.hpp"
#include "support/song_tree_fixtures.hpp"

namespace {

using namespace zorvan_core::song_trees;
using namespace zorvan_core::test;

TEST(SongTreeNode, NewNodes) {
  const Node a = Node::new_("a", NodeType::Box, std::nullopt);
  const Node b = Node::default_();
  EXPECT_NE(a.serial, b.serial);
  // Compares the lists by identity. If two nodes shared one list, a child added to one would
  // appear under both.
  EXPECT_NE(a.children, b.children);
  EXPECT_EQ(b.node_type, NodeType::Song);
  EXPECT_EQ(a.last_write_time, 0);
  EXPECT_FALSE(a.is_sorted || a.is_up_to_date || a.is_disposed);
  EXPECT_EQ(a.focused_index, 0u);
  EXPECT_EQ(a.random_index, 0u);
}

// With the flag set, a song node answers from a chart of its song. Its own texts and images are
// used when the flag is off or the song has no chart at all.
TEST(SongTreeNode, AccessorsAnswerFromTheNearestChart) {
  const auto song = make_song({{0, {"T0", "A0", 0, "p0.png"}}, {4, {"T4", "A4", 0, std::nullopt}}});
  Node node = Node::new_("own", NodeType::Song, std::nullopt);
  node.song = WeakSong(song);
  node.subtitle = "own sub";
  node.image_path = vxk::MaskablePath("/own.png");
  node.node_image = std::make_shared<vxk::RwLockEx<vxk::graphics::Texture2D>>();
  struct Case {
    std::uint32_t level;
    std::string title;
    std::string artist;
    std::optional<std::string> image;
  };
  // Charts exist at levels 0 and 4. Levels 1 and 2 both give T4, so the search goes upward first,
  // even where level 0 is closer. T4 has no image, and the answer is then empty instead of the
  // node's own picture.
  const Case cases[] = {{0, "T0", "A0", "p0.png"}, {1, "T4", "A4", {}}, {2, "T4", "A4", {}}, {4, "T4", "A4", {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(node.title_of(true, c.level), c.title);
    EXPECT_EQ(node.subtitle_of(true, c.level), c.artist);
    const auto image = node.image_path_of(true, c.level);
    EXPECT_EQ(image ? std::optional(image->unmasked()) : std::nullopt, c.image);
    // The chart has no preview image: absent, even though the node has one of its own.
    EXPECT_FALSE(node.node_image_of(true, c.level));
  }
  // Without the flag the level is not looked at, so 9 is accepted here.
  EXPECT_EQ(node.title_of(false, 9), "own");
  EXPECT_TRUE(node.node_image_of(false, 0));

  const auto only0 = make_song({{0, {"Only0"}}});
  node.song = WeakSong(only0);
  // Nothing exists at level 3 or above, so the search falls back to the lower chart.
  EXPECT_EQ(node.title_of(true, 3), "Only0");

  const auto empty = make_song({});
  node.song = WeakSong(empty);
  EXPECT_EQ(node.title_of(true, 3), "own");
  EXPECT_EQ(node.subtitle_of(true, 3), "own sub");
  EXPECT_EQ(node.image_path_of(true, 3)->unmasked(), "/own.png");
  EXPECT_TRUE(node.node_image_of(true, 3));

  const Node box = Node::new_("box", NodeType::Box, std::nullopt);
  // A box has no charts to ask, so it answers with its own title whatever the flag and the level
  // say.
  EXPECT_EQ(box.title_of(true, 7), "box");
}

// Each statement runs in a child process that is expected to stop with the given message, so the
// nodes here stay usable from one check to the next.
TEST(SongTreeNodeDeathTest, BrokenInvariantsStop) {
  Node song_node = Node::new_("", NodeType::Song, std::nullopt);
  // The node has no song either, yet the level is what gets reported: the range check comes first.
  EXPECT_DEATH((void)song_node.title_of(true, 5), "0～4 以外の難易度レベル");
  EXPECT_DEATH((void)song_node.title_of(true, 1), "Songノードの曲が None だぞ！");
  Node random = Node::new_("r", NodeType::RandomSelect, std::nullopt);
  EXPECT_DEATH((void)random.make_random_list(), "ルートノードに対して呼び出してるぞ！");
  song_node.is_disposed = true;
  // A disposed node refuses even the plain question for its own title, which needs neither song
  // nor level.
  EXPECT_DEATH((void)song_node.title_of(false, 0), "既に dispose されているぞ！");
}

// The order is fixed: the direct children of a node first, then the contents of each box in turn.
// So x, deep inside A, comes before b1 in B. The starting node itself is left out.
TEST(SongTreeNode, CollectDescendants) {
  const auto root = add_node(nullptr, NodeType::Root, "root");
  std::vector<WeakNode> out;
  root->read()->collect_descendants(out);
  EXPECT_TRUE(out.empty());
  const auto a = add_node(root, NodeType::Box, "A");
  add_node(root, NodeType::Song, "S1");
  const auto b = add_node(root, NodeType::Box, "B");
  add_node(a, NodeType::Song, "a1");
  const auto a2 = add_node(a, NodeType::Box, "A2");
  add_node(a2, NodeType::Song, "x");
  add_node(b, NodeType::Song, "b1");
  root->read()->collect_descendants(out);
  std::vector<std::string> titles;
  for (const auto& n : out) titles.push_back(n.lock()->read()->title);
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "S1", "B", "a1", "A2", "x", "b1"}));
}

TEST(SongTreeNode, RandomListsAndPicks) {
  const auto root = add_node(nullptr, NodeType::Root, "root");
  const auto top_random = add_node(root, NodeType::RandomSelect, "R");
  const auto box = add_node(root, NodeType::Box, "box");
  const auto box_random = add_node(box, NodeType::RandomSelect, "R2");
  // One song behind three nodes: the random list counts nodes and does not merge those that share
  // a song.
  const auto song = make_song({{1, {"t"}}});
  std::vector<SharedNode> songs = {add_node(root, NodeType::Song, "s0", 0, song),
                                   add_node(box, NodeType::Song, "s1", 0, song),
                                   add_node(box, NodeType::Song, "s2", 0, song)};
  const auto all = top_random->read()->make_random_list();
  EXPECT_EQ(all.size(), 3u);
  std::set<SharedNode> picked;
  // Collected into a set because the order of a random list is not part of what is checked.
  for (const auto& w : all) picked.insert(w.lock());
  EXPECT_EQ(picked, std::set<SharedNode>(songs.begin(), songs.end()));
  // The list starts from the parent of the RANDOM SELECT node, so the one inside the box does not
  // see s0 in the root.
  EXPECT_EQ(box_random->read()->make_random_list().size(), 2u);
  const auto lonely_root = add_node(nullptr, NodeType::Root, "root");
  EXPECT_TRUE(add_node(lonely_root, NodeType::RandomSelect, "R")->read()->make_random_list().empty());

  // Picks: the candidate list [without chart, with chart] and [with chart, without chart].
  const auto chartless = add_node(root, NodeType::Song, "none", 0, make_song({}));
  const auto with_chart = add_node(root, NodeType::Song, "one", 0, make_song({{3, {"c"}}}));
  // The write guard is kept to the end of the test, and the list, the index and the picks all go
  // through it.
  auto node = top_random->write();
  node->random_list = {};
  EXPECT_FALSE(node->next_random_song(2));
  // Starting at 0, the node without a chart is passed over and the one at 1 is taken. The index
  // then moves past the end to 0, which is reported as wrapped.
  node->random_list = {chartless, with_chart};
  node->random_index = 0;
  auto pick = node->next_random_song(2);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->node.lock(), with_chart);
  EXPECT_EQ(pick->score.lock()->read()->score.Title, "c");
  EXPECT_TRUE(pick->wrapped);
  EXPECT_EQ(node->random_index, 0u);
  // Here the node at 0 is taken at once and the index moves to 1, so nothing wraps. Level 0 still
  // gets the chart at level 3, the only one there is.
  node->random_list = {with_chart, chartless};
  pick = node->next_random_song(0);
  ASSERT_TRUE(pick);
  EXPECT_FALSE(pick->wrapped);
  EXPECT_EQ(node->random_index, 1u);
  // With no chart in the list the search ends after going round instead of looping for ever, and
  // the index stays where it was.
  node->random_list = {chartless, chartless};
  node->random_index = 1;
  EXPECT_FALSE(node->next_random_song(0));
  EXPECT_EQ(node->random_index, 1u);
}

/// A tree whose root holds RANDOM SELECT and `n - 1` songs (with times making the order stable).
SongTree tree_of(std::size_t n) {
  SongTree tree = SongTree::new_();
  // The negative time keeps this entry first when the list is sorted. The songs get times from 1
  // upward, so they keep the order in which they were added.
  add_node(tree.root_node, NodeType::RandomSelect, "R", -5);
  for (std::size_t i = 1; i < n; ++i) {
    add_node(tree.root_node, NodeType::Song, "s" + std::to_string(i), static_cast<std::int64_t>(i),
             make_song({{2, {"s" + std::to_string(i)}}}));
  }
  return tree;
}

TEST(SongTreeFocus, NewTree) {
  const SongTree tree = SongTree::new_();
  EXPECT_EQ(tree.focus_holder.lock(), tree.root_node);
  EXPECT_EQ(tree.difficulty_level, 2u);
  EXPECT_EQ(tree.tree_type, SongTreeType::Default);
  EXPECT_FALSE(tree.random_selected_node);
  const auto root = tree.root_node->read();
  EXPECT_EQ(root->title, "root");
  EXPECT_EQ(root->node_type, NodeType::Root);
  EXPECT_TRUE(root->children->read()->empty());
}

// The returned flag tells whether the focus changed, not whether the call was accepted.
TEST(SongTreeFocus, MovesWrapAndClamp) {
  SongTree tree = tree_of(3);
  // The focus of a new tree is already at position 0 of the root, so this reports no change,
  // although the call sorts the list.
  EXPECT_FALSE(tree.set_focus(tree.root_node, 0));
  EXPECT_FALSE(tree.set_focus(tree.root_node, 0));
  EXPECT_EQ(child_titles(tree.root_node), (std::vector<std::string>{"R", "s1", "s2"}));
  EXPECT_TRUE(tree.set_focus(tree.root_node, 2));
  EXPECT_TRUE(tree.focus_next());
  EXPECT_EQ(tree.root_node->read()->focused_index, 0u);
  EXPECT_TRUE(tree.focus_previous());
  EXPECT_EQ(tree.root_node->read()->focused_index, 2u);
  EXPECT_EQ(tree.focus_list().size(), 3u);

  SongTree four = tree_of(4);
  four.set_focus(four.root_node, 9);
  // Position 9 in a list of 4 is cut to the last entry, 3.
  EXPECT_EQ(four.root_node->read()->focused_index, 3u);

  SongTree one = tree_of(1);
  one.set_focus(one.root_node, 0);
  // With a single entry, wrapping leads back to the same place, which counts as no move.
  EXPECT_FALSE(one.focus_next());
  EXPECT_FALSE(one.focus_previous());
}

TEST(SongTreeFocus, EnterAndLeaveBoxes) {
  SongTree tree = SongTree::new_();
  add_node(tree.root_node, NodeType::RandomSelect, "R", -5);
  const auto box = add_node(tree.root_node, NodeType::Box, "box", 100);
  add_node(box, NodeType::Song, "late", 20, make_song({{2, {"late"}}}));
  add_node(box, NodeType::Song, "early", 10, make_song({{2, {"early"}}}));
  add_node(box, NodeType::Back, "back", -10);
  tree.set_focus(tree.root_node, 0);
  tree.focus_next();
  EXPECT_EQ(title_of(tree.focused_node()), "box");
  // The position is 0, but the box now holds the focus instead of the root, so this is a change.
  // It also sorts the box: back at -10, early at 10, late at 20.
  EXPECT_TRUE(tree.set_focus(box, 0));
  EXPECT_EQ(child_titles(box), (std::vector<std::string>{"back", "early", "late"}));
  EXPECT_TRUE(box->read()->is_sorted);
  tree.focus_next();
  // Without a position the holder keeps the one it had. Each box remembers its own place, which is
  // how leaving and entering again lands on the same entry.
  EXPECT_TRUE(tree.set_focus(tree.root_node, std::nullopt));
  EXPECT_EQ(title_of(tree.focused_node()), "box");
  EXPECT_EQ(tree.root_node->read()->focused_index, 1u);
  // Back in the box: the position it had.
  EXPECT_TRUE(tree.set_focus(box, std::nullopt));
  EXPECT_EQ(title_of(tree.focused_node()), "early");
}

TEST(SongTreeFocusDeathTest, SongHolderStops) {
  SongTree tree = tree_of(2);
  const auto song = tree.root_node->read()->children->read()->at(1);
  // A song cannot hold the focus because it has no list to move in. Passing one stops the program
  // instead of being ignored.
  EXPECT_DEATH(tree.set_focus(song, 0), "フォーカスホルダが Box でも Root でもないぞ！");
}

TEST(SongTreeFocus, NextDifficultyLevel) {
  struct Case {
    std::map<int, ChartSpec> charts;  // empty map with `box` set: a box is focused
    bool box;
    std::uint32_t from;
    std::uint32_t to;
  };
  // On a box the level simply steps on, and 4 wraps to 0. On a song, levels without a chart are
  // skipped: from 3 past 4 to 0, from 0 or 1 up to 3. With one chart at level 2 the search comes
  // full circle and the level stays.
  const Case cases[] = {
      {{}, true, 4, 0},
      {{{0, {"a"}}, {3, {"b"}}}, false, 3, 0},
      {{{0, {"a"}}, {3, {"b"}}}, false, 0, 3},
      {{{0, {"a"}}, {3, {"b"}}}, false, 1, 3},
      {{{2, {"a"}}}, false, 2, 2},
  };
  for (const auto& c : cases) {
    SongTree tree = SongTree::new_();
    if (c.box) {
      add_node(add_node(tree.root_node, NodeType::Box, "box"), NodeType::Back, "back");
    } else {
      add_node(tree.root_node, NodeType::Song, "", 0, make_song(c.charts));
    }
    // The focus has to be set first, because the next level depends on which node is focused.
    tree.set_focus(tree.root_node, 0);
    tree.difficulty_level = c.from;
    tree.next_difficulty_level();
    EXPECT_EQ(tree.difficulty_level, c.to) << c.from;
  }
}

TEST(SongTreeFocus, RefreshRandomLists) {
  SongTree tree = SongTree::new_();
  const auto top = add_node(tree.root_node, NodeType::RandomSelect, "R", -5);
  const auto box = add_node(tree.root_node, NodeType::Box, "box");
  const auto inner = add_node(box, NodeType::RandomSelect, "R", -5);
  const auto song = make_song({{2, {"x"}}});
  add_node(box, NodeType::Song, "", 0, song);
  add_node(tree.root_node, NodeType::Song, "", 0, song);
  // An index left over from an older list could point past the end of the new one, so a refresh
  // must set it back to 0.
  top->write()->random_index = 7;
  tree.refresh_random_lists();
  EXPECT_EQ(top->read()->random_list.size(), 2u);
  EXPECT_EQ(top->read()->random_index, 0u);
  // The refresh reaches RANDOM SELECT nodes inside boxes too, and each gets the songs of its own
  // folder.
  EXPECT_EQ(inner->read()->random_list.size(), 1u);
}

// Entries such as Back come first by time, then boxes newest first, then songs oldest first. Equal
// times keep the order they were added in: back before find at -10, song10 before song10b at 10. A
// time of 0 puts a box last among boxes and a song first among songs.
TEST(SongTreeSort, DefaultOrder) {
  LogCapture log;
  SongTree tree = SongTree::new_();
  const auto box = add_node(tree.root_node, NodeType::Box, "folder", 50);
  // Any order in: songs, boxes and entries mixed.
  for (const auto& [type, title, time] : std::vector<std::tuple<NodeType, std::string, std::int64_t>>{
           {NodeType::Song, "song30", 30},
           {NodeType::Box, "box-old", 10},
           {NodeType::RandomSelect, "random", -5},
           {NodeType::Song, "song10", 10},
           {NodeType::Box, "box-unread", 0},
           {NodeType::Song, "song10b", 10},
           {NodeType::Back, "back", -10},
           {NodeType::Box, "box-new", 20},
           {NodeType::Song, "song-unread", 0},
           {NodeType::FindSongs, "find", -10},
       }) {
    add_node(box, type, title, time);
  }
  SongTree::default_sort(box);
  std::vector<std::string> titles;
  for (const auto& child : *box->read()->children->read()) titles.push_back(child->read()->title);
  EXPECT_EQ(titles, (std::vector<std::string>{"back", "find", "random", "box-new", "box-old", "box-unread",
                                              "song-unread", "song10", "song10b", "song30"}));
  EXPECT_TRUE(log.contains("開始。"));
  EXPECT_EQ(log.count("完了。"), 1u);
  // Sorting puts a new list in place of the old one, so an unchanged pointer shows that the second
  // call did nothing.
  const auto list_before = box->read()->children;
  add_node(box, NodeType::Back, "late back", -10);
  SongTree::default_sort(box);
  EXPECT_EQ(box->read()->children, list_before);
  // An entry added after sorting stays at the end, although its time of -10 would put it near the
  // front. The sorted mark is not cleared by adding to the list.
  EXPECT_EQ(box->read()->children->read()->back()->read()->title, "late back");
  EXPECT_TRUE(log.contains("フォーカスリストは既にソート済みです。"));
  EXPECT_EQ(log.count("完了。"), 1u);

  const auto empty = add_node(tree.root_node, NodeType::Box, "empty");
  const auto old_list = empty->read()->children;
  SongTree::default_sort(empty);
  // An empty box goes through the same steps as a full one: it gets a new list and is marked as
  // sorted.
  EXPECT_NE(empty->read()->children, old_list);
  EXPECT_TRUE(empty->read()->is_sorted);
}

TEST(SongTreeSort, OnlyAtPositionZero) {
  SongTree tree = SongTree::new_();
  add_node(tree.root_node, NodeType::RandomSelect, "R", -5);
  const auto box = add_node(tree.root_node, NodeType::Box, "box");
  add_node(box, NodeType::Song, "b", 2, make_song({{2, {"b"}}}));
  add_node(box, NodeType::Back, "back", -10);
  tree.set_focus(tree.root_node, 0);
  // Entering at position 1 leaves the order alone, since sorting would put another entry under the
  // position that was asked for.
  tree.set_focus(box, 1);
  EXPECT_FALSE(box->read()->is_sorted);
  tree.set_focus(tree.root_node, std::nullopt);
  // Entering at the top sorts the box, which moves back ahead of b.
  tree.set_focus(box, 0);
  EXPECT_TRUE(box->read()->is_sorted);
  EXPECT_EQ(child_titles(box), (std::vector<std::string>{"back", "b"}));
}

}  // namespace
