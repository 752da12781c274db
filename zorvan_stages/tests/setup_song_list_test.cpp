// The setup stage's restore of the song list from its cache file: fresh rating-order and find trees in place
// of the cached ones (or appended), the song-folder tree as cached, and a missing file reported.
#include <gtest/gtest.h>

#include <fstream>

#include <zorvan_core/src/song_and_score/score.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>

#include "stage01_setup/setup_song_list.hpp"
#include "support/front_fixture.hpp"

namespace zorvan_stages::test {
namespace {

using zorvan_core::song_trees::SongTree;
using zorvan_core::song_trees::SongTreeType;
using zorvan_core::songs_info::SongsInfo;

// Runs restore_song_list against a real cache file in the app data folder and checks the list it
// leaves in the context. A test first writes the file, through the helper or by hand, then
// restores and compares tree types, songs, scores, log text or the folder report. The context and
// the file are shared by the steps of one test, so a later step starts from what the earlier one
// left.
class RestoreSongList : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this, a cache written by an earlier test would be found by the test that expects the
    // file to be missing.
    std::filesystem::remove(app_data() / "songs.msgpack");
    context.locale_name = "en-US";
    context.message_catalog = std::make_shared<zorvan_resources::MessageCatalog>();
    context.songs_info = std::make_shared<vxk::RwLockEx<SongsInfo>>(SongsInfo::new_());
  }
  /// Writes a cache file whose list holds trees of these types.
  void cache(const std::vector<SongTreeType>& types) {
    SongsInfo info = SongsInfo::new_();
    for (const auto type : types) {
      const auto& catalog = *context.message_catalog;
      // Find and rating-order trees come from their own factories; any other type asked for
      // becomes a plain new_() tree, which the tests expect to read back as Default.
      SongTree tree = type == SongTreeType::Find          ? SongTree::new_find_tree(nullptr, catalog, "en-US")
                      : type == SongTreeType::RatingOrder ? SongTree::new_rating_order_tree(nullptr, catalog, "en-US")
                                                          : SongTree::new_();
      tree.root_node->write()->node_type = zorvan_core::song_trees::NodeType::Root;
      // The entry is added only to an empty root, so whatever a factory put there stays the first
      // child.
      if (tree.root_node->read()->children->read()->empty()) {
        // A cached tree always holds something: one random-select entry.
        auto entry = std::make_shared<vxk::RwLockEx<zorvan_core::song_trees::Node>>();
        entry->write()->node_type = zorvan_core::song_trees::NodeType::RandomSelect;
        entry->write()->parent_node = zorvan_core::song_trees::WeakNode(tree.root_node);
        tree.root_node->read()->children->write()->push_back(entry);
      }
      info.trees.push_back(std::move(tree));
    }
    // A failed ASSERT here returns from this helper only; the calling test carries on and then
    // fails at its own checks.
    ASSERT_TRUE(info.save_cache_file());
  }
  std::vector<SongTreeType> restored_types() {
    std::vector<SongTreeType> types;
    for (const auto& tree : context.songs_info->read()->trees) types.push_back(tree.tree_type);
    return types;
  }
  zorvan_core::app_context::AppContext context;
};

TEST_F(RestoreSongList, FreshRatingOrderAndFindTreesTakeTheCachedOnesPlacesOrComeLast) {
  using T = SongTreeType;
  struct Case {
    std::vector<T> cached;
    std::vector<T> restored;
  };
  // With only Default cached, both fresh trees are appended, rating order before find. With Find
  // cached, it keeps index 1 and only the rating order is appended. With both cached, the order of
  // the file stands.
  for (const Case& c : {Case{{T::Default}, {T::Default, T::RatingOrder, T::Find}},
                        Case{{T::Default, T::Find}, {T::Default, T::Find, T::RatingOrder}},
                        Case{{T::Default, T::Find, T::RatingOrder}, {T::Default, T::Find, T::RatingOrder}}}) {
    cache(c.cached);
    // The context is not reset between cases, so the exact comparison below also shows that a
    // restore replaces the list: adding to it would give six trees in the second case instead of
    // three.
    ASSERT_TRUE(stage01_setup::restore_song_list(context));
    EXPECT_EQ(restored_types(), c.restored) << c.cached.size();
    // The fresh find tree holds the find node as its root's first child.
    const auto& trees = context.songs_info->read()->trees;
    for (const auto& tree : trees) {
      if (tree.tree_type != T::Find) continue;
      const auto children = tree.root_node->read()->children->read();
      // ASSERT rather than EXPECT, because front() on an empty list is undefined behaviour.
      ASSERT_FALSE(children->empty());
      EXPECT_EQ(children->front()->read()->node_type, zorvan_core::song_trees::NodeType::FindSongs);
    }
  }
}

// Both failures share one log capture and one context: first no file, since SetUp removed it, then
// one with unreadable content. The list was empty beforehand, so empty is what "as it was" means
// here.
TEST_F(RestoreSongList, AMissingOrDamagedFileLeavesTheListAsItWas) {
  zorvan_core::test::LogCapture log;
  EXPECT_FALSE(stage01_setup::restore_song_list(context));
  EXPECT_TRUE(log.contains("曲キャッシュファイルは存在していません。["));
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // restore reads it.
  std::ofstream(app_data() / "songs.msgpack", std::ios::binary) << "not a cache";
  EXPECT_FALSE(stage01_setup::restore_song_list(context));
  EXPECT_TRUE(log.contains("失敗。"));
  EXPECT_TRUE(context.songs_info->read()->trees.empty());
}

TEST_F(RestoreSongList, AChartWithNoChipThatAnOlderVersionCachedLeavesTheListTheCacheAndGoesIntoTheReport) {
  // An older version cached an empty chart as a song, with the record it made of it.
  std::filesystem::remove(app_data() / "SongFolderReport.yaml");
  const auto chart = app_data() / "songs" / "empty.bms";
  std::filesystem::create_directories(chart.parent_path());
  // Creates a chart of zero bytes, which exists and can be opened but holds no chips.
  std::ofstream(chart).flush();
  {
    // The list is built in its own scope, so the restore can get it only from the cache file.
    SongsInfo info = SongsInfo::new_();
    SongTree tree = SongTree::new_();
    tree.root_node->write()->node_type = zorvan_core::song_trees::NodeType::Root;
    zorvan_core::song_and_score::Song song;
    song.serial = vxk::random_id_bytes();
    auto score = zorvan_core::song_and_score::Score::default_();
    score.score = zorvan_core::stored::score_dbs::ScoreDBRecord::from_file(chart.string()).value();
    score.key = static_cast<std::uint64_t>(score.score.Key);
    auto shared = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>(std::move(score));
    song.slots[2] = shared;
    info.scores.emplace(shared->read()->key, shared);
    // The serial is copied before the song is moved into its shared holder, as it is the key under
    // which the song is listed.
    const vxk::Serial serial(song.serial);
    const auto listed = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Song>>(std::move(song));
    info.songs.emplace(serial, listed);
    auto node = std::make_shared<vxk::RwLockEx<zorvan_core::song_trees::Node>>();
    // The node refers to the song weakly; the songs map is what the list owns it through, so the
    // song must be listed there too.
    node->write()->song = zorvan_core::song_trees::WeakSong(listed);
    node->write()->parent_node = zorvan_core::song_trees::WeakNode(tree.root_node);
    tree.root_node->read()->children->write()->push_back(node);
    auto random = std::make_shared<vxk::RwLockEx<zorvan_core::song_trees::Node>>();
    random->write()->node_type = zorvan_core::song_trees::NodeType::RandomSelect;
    random->write()->parent_node = zorvan_core::song_trees::WeakNode(tree.root_node);
    tree.root_node->read()->children->write()->push_back(random);
    info.trees.push_back(std::move(tree));
    ASSERT_TRUE(info.save_cache_file());
  }
  // SetUp leaves this pointer unset; the restore needs a state to put the problem into for the
  // checks below.
  context.folder_report = std::make_shared<vxk::RwLockEx<zorvan_core::song_trees::FolderReportState>>();
  ASSERT_TRUE(stage01_setup::restore_song_list(context));
  EXPECT_TRUE(context.songs_info->read()->scores.empty());
  EXPECT_TRUE(context.songs_info->read()->songs.empty());
  // The cache is written again without it, and the report tells why it is gone, once.
  EXPECT_TRUE(SongsInfo::from_cache_file().value().scores.empty());
  // Takes a copy of the state, so the checks that follow don't go through the lock.
  const auto shown = *context.folder_report->read();
  EXPECT_TRUE(shown.unseen);
  // Stops the test unless there is exactly one problem, since the next lines index the first.
  ASSERT_EQ(shown.report.problems.size(), 1u);
  EXPECT_EQ(shown.report.problems[0].kind, zorvan_core::song_trees::FolderProblemKind::ChartNoChips);
  EXPECT_EQ(shown.report.problems[0].path, chart.string());
  // The report must also have reached its file, with the same problems as the one in memory; the
  // file was removed at the start so that an earlier report can't satisfy this.
  EXPECT_EQ(zorvan_core::song_trees::FolderReport::load(app_data() / "SongFolderReport.yaml").problems,
            shown.report.problems);
}

}  // namespace
}  // namespace zorvan_stages::test
