// The tree of the song folders over generated folders, the rating-order tree and the song search.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include <vxk/src/core/platform.hpp>

#include "song_trees/song_tree.hpp"
#include "songs_info/songs_info.hpp"
#include "support/file_access.hpp"
#include "support/log_capture.hpp"
#include "support/song_tree_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zorvan_core::song_trees;
using namespace zorvan_core::test;
using zorvan_core::songs_info::SharedSongsInfo;
using zorvan_core::songs_info::song_registry_of;
using zorvan_core::songs_info::SongsInfo;

/// "Kind:title" of a node; a song node shows the file names of its charts joined by "+".
std::string describe(const SharedNode& node) {
  const auto guard = node->read();
  // Most song nodes built here carry an empty title, so they are told apart by chart files. A song
  // whose first two slots hold song1.zvn and m.zvn reads "Song:song1.zvn+m.zvn".
  if (guard->node_type != NodeType::Song) return std::string(to_string(guard->node_type)) + ":" + guard->title;
  std::string files;
  // The node holds its song weakly. The song list must therefore outlive this call, or the lock
  // yields null and the next line dereferences it.
  const auto song = guard->song->lock();
  for (const auto& slot : song->read()->slots) {
    if (slot) {
      files += (files.empty() ? "" : "+") +
               vxk::shown_path_text(fs::path(slot->read()->score.ScorePath).filename().string());
    }
  }
  return "Song:" + files;
}

/// The children of a node, described, in list order.
std::vector<std::string> children_of(const SharedNode& node) {
  std::vector<std::string> out;
  for (const auto& child : *node->read()->children->read()) out.push_back(describe(child));
  return out;
}

// Takes its list by value so that literals and temporaries can be passed. It is used where the
// order depends on how the file system lists a folder, which is unspecified.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Looks at direct children only and returns the first match, or null when there is none.
// Grandchildren are reached by calling it again on the box that was found.
SharedNode find_child(const SharedNode& node, std::string_view description) {
  for (const auto& child : *node->read()->children->read()) {
    if (describe(child) == description) return child;
  }
  return nullptr;
}

// Gives each test a folder and a song list of its own. A test writes files, makes a context for
// its song paths, runs the scan, then checks both the returned tree and songs_, which the scan
// fills on the side.
class SongFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run in parallel out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("zorvan_scan_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // Links are removed, not followed. A folder whose permissions were taken away has to get them
  // back before this runs, or its contents cannot be deleted.
  void TearDown() override { fs::remove_all(dir_); }
  /// A file whose contents are its own name unless given.
  void write(const fs::path& name, std::optional<std::string> text = std::nullopt) {
    fs::create_directories((dir_ / name).parent_path());
    // Naming the file in its own contents gives differently named files different bytes. That
    // matters because charts are keyed by their bytes, and equal ones would collapse into one
    // entry of the score list.
    std::ofstream(dir_ / name, std::ios::binary) << (text ? *text : name.string());
  }
  // Builds the scan input from a default configuration with just the song paths replaced. No
  // report is attached, so a test that wants the list of folder problems sets c.report itself
  // before the scan.
  SongTreeBuildContext context(std::vector<std::string> song_paths) {
    SongTreeBuildContext c;
    c.language = "";
    c.catalog = std::make_shared<zorvan_resources::MessageCatalog>();
    auto config = zorvan_core::stored::config::Config::default_();
    config.SongPath = std::move(song_paths);
    c.config = std::make_shared<vxk::RwLockEx<zorvan_core::stored::config::Config>>(std::move(config));
    // The registry is made from songs_, so what the scan registers can be read from the fixture
    // afterwards. The list also keeps the songs alive that the nodes hold weakly.
    c.songs_info = song_registry_of(songs_);
    return c;
  }
  fs::path dir_;
  /// The song list the scan fills.
  SharedSongsInfo songs_ = std::make_shared<vxk::RwLockEx<SongsInfo>>();
};

// Even with nothing to scan the root is not empty: the RANDOM SELECT entry is there, so the focus
// has something to rest on.
TEST_F(SongFolders, EmptySongPathGivesRandomSelectOnly) {
  auto c = context({});
  const SongTree tree = SongTree::build_from_folders(c);
  EXPECT_EQ(children_of(tree.root_node), (std::vector<std::string>{"RandomSelect:<< RANDOM SELECT >>"}));
  EXPECT_EQ(c.found_chart_counter->load(), 0u);
}

// One large scan that mixes folder kinds, links and bad song paths. The counts near the end depend
// on every file written here, so adding or removing one means recounting charts, songs and random
// entries.
TEST_F(SongFolders, ScanBuildsBoxesAndSongs) {
  write("Songs/a.zvn");
  // The extension is matched by case in a plain folder listing: this upper-case name is absent
  // from the expected children.
  write("Songs/SONG.ZVN");
  // std::filesystem sees no extension in a name that is just ".zvn", yet the scan must list it as
  // a chart. A leading dot does not hide a chart file either, as the next line shows.
  write("Songs/.zvn");
  write("Songs/.hidden.zvn");
  write("Songs/notes.txt");
  // The prefix "ZVNFiles." turns a folder into a box titled with the rest of the name, here
  // "Rock". With nothing after the dot the title is empty, which gives the "Box:" entry below.
  write("Songs/ZVNFiles.Rock/r.bms");
  write("Songs/ZVNFiles.Rock/inner/box.def", "#TITLE Inner\n");
  write("Songs/ZVNFiles.Rock/inner/i.gda");
  write("Songs/ZVNFiles./e.zscf");
  // The prefix is matched by case. This folder is no box, so its chart goes straight into the
  // parent list.
  write("Songs/zvnfiles.x/x.bme");
  // Unlike a chart file, a folder with a leading dot is skipped with its contents, and so is one
  // whose name starts with "$".
  write("Songs/.hidden/h.zvn");
  write("Songs/$sys/s.zvn");
  // The description file is found under an upper-case name too. Its ARTIST line becomes the
  // subtitle of the box.
  write("Songs/both/BOX.DEF", "#TITLE Both\n#ARTIST Someone\n");
  // Names inside a set.def are looser than those of a listing: "Song1.ZVN" has to find song1.zvn,
  // and a backslash separates folders.
  write("Songs/both/set.def", "#TITLE S\n#L1FILE Song1.ZVN\n#L2FILE sub\\m.zvn\n");
  write("Songs/both/song1.zvn");
  write("Songs/both/sub/m.zvn");
  // A folder with a readable set.def offers just the charts named there. This stray chart and the
  // subfolder after it must not show up.
  write("Songs/both/other.zvn");
  write("Songs/both/deeper/z.zvn");
  // The first block names a file that does not exist and gives no song. The block after it is
  // still read and yields ok.g2d.
  write("Songs/setonly/set.def", "#TITLE none\n#L1FILE missing.zvn\n#TITLE ok\n#L3FILE ok.g2d\n");
  write("Songs/setonly/ok.g2d");
  write("Songs/setonly/stray.zvn");
  write("Songs/setonly/subdir/q.zvn");
  fs::create_directories(dir_ / "Songs/badset/set.def");  // exists but cannot be read as a file
  // The set.def that fails to load is logged, and the folder falls back to its loose charts, so
  // this one is still listed.
  write("Songs/badset/b.zvn");
  write("Songs/dupA/dup.zvn", "same bytes");
  // A link back to the song folder and a link to a chart already listed. Neither may add a second
  // entry for a.zvn.
  fs::create_directory_symlink(dir_ / "Songs", dir_ / "Songs/loop");
  fs::create_symlink(dir_ / "Songs/a.zvn", dir_ / "Songs/link.zvn");
  // A box.def in the song path itself puts the whole path into a box. The name prefix has no such
  // effect there: d.zvn below ends up directly in the root, without a box called Direct.
  write("Songs2/box.def", "#TITLE Top\n");
  write("Songs2/dup.zvn", "same bytes");
  write("ZVNFiles.Direct/d.zvn");

  // The capture has to exist before the scan starts, since the messages checked further down are
  // written while it runs.
  LogCapture log;
  // The relative path and the missing one add nothing, and they must not stop the scan of the
  // paths listed after them.
  auto c = context({(dir_ / "Songs").string(), "relative/folder", (dir_ / "missing").string(),
                    (dir_ / "Songs2").string(), (dir_ / "ZVNFiles.Direct").string()});
  const SongTree tree = SongTree::build_from_folders(c);
  const auto& root = tree.root_node;

  EXPECT_EQ(children_of(root).front(), "RandomSelect:<< RANDOM SELECT >>");
  EXPECT_EQ(sorted(children_of(root)), sorted({"RandomSelect:<< RANDOM SELECT >>", "Song:a.zvn", "Song:.zvn",
                                               "Song:.hidden.zvn", "Song:x.bme", "Box:Rock", "Box:", "Box:Both",
                                               "Song:ok.g2d", "Song:b.zvn", "Song:dup.zvn", "Box:Top", "Song:d.zvn"}));
  const auto rock = find_child(root, "Box:Rock");
  ASSERT_TRUE(rock);
  // Compared in list order on purpose. Files come before subfolders as they were found, because a
  // box is put in the default order when it is first focused, and only the root has been focused
  // so far.
  EXPECT_EQ(children_of(rock),
            (std::vector<std::string>{"Back:<< Back", "RandomSelect:<< RANDOM SELECT >>", "Song:r.bms", "Box:Inner"}));
  EXPECT_EQ(children_of(find_child(rock, "Box:Inner")),
            (std::vector<std::string>{"Back:<< Back", "RandomSelect:<< RANDOM SELECT >>", "Song:i.gda"}));
  EXPECT_EQ(children_of(find_child(root, "Box:")),
            (std::vector<std::string>{"Back:<< Back", "RandomSelect:<< RANDOM SELECT >>", "Song:e.zscf"}));
  const auto both = find_child(root, "Box:Both");
  EXPECT_EQ(children_of(both),
            (std::vector<std::string>{"Back:<< Back", "RandomSelect:<< RANDOM SELECT >>", "Song:song1.zvn+m.zvn"}));
  EXPECT_EQ(both->read()->subtitle, "Someone");
  EXPECT_EQ(children_of(find_child(root, "Box:Top")),
            (std::vector<std::string>{"Back:<< Back", "RandomSelect:<< RANDOM SELECT >>", "Song:dup.zvn"}));

  // Every node below the root links to its parent; set.def labels reach the charts.
  const auto both_song = both->read()->children->read()->at(2);
  // Position 2 is the song: Back and RANDOM SELECT take the first two places in a box.
  EXPECT_EQ(both_song->read()->parent_node->lock(), both);
  const auto both_charts = both_song->read()->song->lock()->read()->scores();
  EXPECT_EQ(both_charts[0]->lock()->read()->label, "BASIC");
  EXPECT_EQ(both_charts[1]->lock()->read()->label, "ADVANCED");

  // 11 chart files and 3 set.def files.
  EXPECT_EQ(c.found_chart_counter->load(), 14u);
  const auto info = songs_->read();
  // 14 charts make 13 songs because the two charts named by one set.def block share a song. Both
  // copies of dup.zvn count as songs of their own.
  EXPECT_EQ(info->songs.size(), 13u);
  // 14 charts, two of them with the same bytes: the one found later is kept.
  EXPECT_EQ(info->scores.size(), 13u);
  // The key comes from the file contents alone, so Songs/dupA/dup.zvn and Songs2/dup.zvn meet in
  // one entry. Songs2 is later in the path list, so its path is the one that stays.
  const auto dup_key = zorvan_core::song_and_score::score_key_of_bytes("same bytes");
  ASSERT_TRUE(info->scores.contains(dup_key));
  EXPECT_EQ(info->scores.at(dup_key).lock()->read()->score.ScorePath, (dir_ / "Songs2/dup.zvn").string());
  // The map key must agree with the serial stored in the song, or a lookup by serial would return
  // a different song.
  for (const auto& [serial, song] : info->songs) EXPECT_EQ(serial, serial_of(*song->read()));

  EXPECT_TRUE(log.contains("システム属性または隠し属性のファイルは無視します。["));
  EXPECT_TRUE(log.contains("システムフォルダまたはシステムボリュームは無視します。["));
  EXPECT_TRUE(log.contains("set.def の読み込みに失敗しました。["));

  // The root is focused on its first child, in the default order.
  EXPECT_TRUE(root->read()->is_sorted);
  EXPECT_EQ(describe(tree.focused_node().lock()), "RandomSelect:<< RANDOM SELECT >>");
  const auto top_random = root->read()->children->read()->front();
  // The list covers songs inside boxes as well: 8 in the root, 2 under Rock, and 1 each in the
  // untitled box, Both and Top make 13.
  EXPECT_EQ(top_random->read()->random_list.size(), 13u);
  const auto rock_random = rock->read()->children->read()->at(1);
  // The list of a box starts at that box: r.bms directly in it and i.gda in the nested Inner box.
  EXPECT_EQ(rock_random->read()->random_list.size(), 2u);
}

// A box.def or set.def names files of the song folder only: one that lies outside it (an absolute path
// elsewhere, ".." out of it) is neither opened nor listed, and the report names it. A name that climbs to
// another folder of the same song folder is taken.
TEST_F(SongFolders, FolderDescriptionsTakeNothingFromOutsideTheSongFolder) {
  // This file really exists, so its absence from the result shows that the name was refused and
  // not merely that nothing was found.
  write("outside.zvn", "#TITLE Outside\n#00112:01\n");
  write("Songs/shared/box.png", "a picture");
  write("Songs/sibling/s.zvn");
  write("Songs/set/in.zvn");
  // L2 climbs out with backslashes, L3 is absolute, and L4 climbs but stays inside Songs. L5 is
  // judged by its text: "sub/.." cancels out and the two remaining steps lead from Songs/set to
  // above Songs, although neither sub nor x.zvn exists.
  write("Songs/set/set.def", "#TITLE S\n#L1FILE in.zvn\n#L2FILE ..\\..\\outside.zvn\n#L3FILE " +
                                 (dir_ / "outside.zvn").string() +
                                 "\n#L4FILE ../sibling/s.zvn\n#L5FILE sub/../../../x.zvn\n");
  write("Songs/far/set.def", "#TITLE F\n#L1FILE /etc/passwd\n");
  // The refused image costs the box its picture and nothing else: the box and its title must still
  // appear.
  write("Songs/boxed/box.def", "#TITLE Boxed\n#PREIMAGE /proc/self/mem\n");
  write("Songs/boxed/b.zvn");
  write("Songs/kept/box.def", "#TITLE Kept\n#PREIMAGE ..\\shared\\box.png\n");
  write("Songs/kept/k.zvn");

  auto c = context({(dir_ / "Songs").string()});
  c.report = std::make_shared<vxk::MutexEx<FolderReport>>();
  const SongTree tree = SongTree::build_from_folders(c);
  const auto& root = tree.root_node;
  // L1 and L4 survive and form one song together. The chart from the sibling folder is joined to
  // the set although that folder is also scanned for itself.
  EXPECT_NE(find_child(root, "Song:in.zvn+s.zvn"), nullptr) << testing::PrintToString(children_of(root));
  for (const auto& [key, score] : songs_->read()->scores) {
    const std::string path = score.lock()->read()->score.ScorePath;
    EXPECT_TRUE(path.starts_with((dir_ / "Songs").string())) << path;
  }
  const auto boxed = find_child(root, "Box:Boxed");
  ASSERT_TRUE(boxed);
  EXPECT_FALSE(boxed->read()->image_path);
  const auto kept = find_child(root, "Box:Kept");
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->read()->image_path);
  // The stored path may still contain "..", so it is normalized before it is compared with the
  // plain location.
  EXPECT_EQ(fs::path(kept->read()->image_path->unmasked()).lexically_normal(), dir_ / "Songs/shared/box.png");

  std::vector<std::string> told;
  for (const auto& problem : c.report->lock()->problems) {
    if (problem.kind == FolderProblemKind::ReferenceOutside) {
      // The problem path is the description file, so its parent folder says which set or box it
      // was. The detail holds the refused name exactly as it was written.
      told.push_back(fs::path(problem.path).parent_path().filename().string() + ": " + problem.detail);
    }
  }
  // One entry for each file that named something outside (the last such name).
  EXPECT_EQ(sorted(told), sorted({"set: sub/../../../x.zvn", "far: /etc/passwd", "boxed: /proc/self/mem"}));
}

TEST_F(SongFolders, UnreadableFoldersAndLinksAreNamedInTheLog) {
  write("Songs/a.zvn");
  write("Songs/locked/l.zvn");
  write("Elsewhere/e.zvn");
  write("Elsewhere/ZVNFiles.Deep/d.zvn");
  // The target lies beside the song path, not in it, and is still scanned: following a link placed
  // among the songs is allowed.
  fs::create_directory_symlink(dir_ / "Elsewhere", dir_ / "Songs/linked");
  fs::create_directory_symlink(dir_ / "Songs", dir_ / "Elsewhere/ZVNFiles.Deep/back");
  fs::create_symlink(dir_ / "gone", dir_ / "Songs/dangling");
  // Taken away after the chart inside was written, because nothing could be created there
  // afterwards.
  fs::permissions(dir_ / "Songs/locked", fs::perms::none);

  LogCapture log;
  auto c = context({(dir_ / "Songs").string()});
  c.report = std::make_shared<vxk::MutexEx<FolderReport>>();
  // Optional so that the tree can be declared here, assigned inside the block below and still be
  // used after it ends.
  std::optional<SongTree> tree;
  {
    // Permission bits do not stop a privileged user, so the scan runs without those rights for the
    // length of this block. If they could not be dropped, the locked folder would be readable and
    // the test would prove nothing.
    WithoutFileAccessRights user;
    ASSERT_TRUE(user.dropped());
    tree = SongTree::build_from_folders(c);
  }
  // Restored before any further check, so that TearDown can empty the folder.
  fs::permissions(dir_ / "Songs/locked", fs::perms::owner_all);

  // The linked folder is visited once, its box too; the way back to the song path is named as a loop.
  EXPECT_EQ(sorted(children_of(tree->root_node)),
            sorted({"RandomSelect:<< RANDOM SELECT >>", "Song:a.zvn", "Song:e.zvn", "Box:Deep"}));
  EXPECT_EQ(children_of(find_child(tree->root_node, "Box:Deep")),
            (std::vector<std::string>{"Back:<< Back", "RandomSelect:<< RANDOM SELECT >>", "Song:d.zvn"}));
  const auto text = log.text();
  EXPECT_NE(text.find("warning フォルダを読み込めないため、読み込めた項目だけを使います。Permission denied [" +
                      (dir_ / "Songs/locked").string() + "]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("warning リンク先を開けないため無視します。No such file or directory [" +
                      (dir_ / "Songs/dangling").string() + "]"),
            std::string::npos)
      << text;
  // The loop is named by the way it was reached, through Songs/linked, and not by its real place
  // under Elsewhere. The second path is the folder it leads back to.
  EXPECT_NE(text.find("warning フォルダのリンクが循環しているため無視します。[" +
                      (dir_ / "Songs/linked/ZVNFiles.Deep/back").string() + "] -> [" + (dir_ / "Songs").string() + "]"),
            std::string::npos)
      << text;
  // The player reads the same in the song-folder report (in the order the folders list their entries).
  auto problems = c.report->lock()->problems;
  // Each kind occurs once here, so sorting by kind alone gives a fixed order whatever order the
  // folders were listed in.
  std::sort(problems.begin(), problems.end(), [](const auto& a, const auto& b) { return a.kind < b.kind; });
  EXPECT_EQ(
      problems,
      (std::vector<FolderProblem>{
          {FolderProblemKind::FolderUnreadable, (dir_ / "Songs/locked").string(), "Permission denied"},
          {FolderProblemKind::LinkLoop, (dir_ / "Songs/linked/ZVNFiles.Deep/back").string(), (dir_ / "Songs").string()},
          {FolderProblemKind::BrokenLink, (dir_ / "Songs/dangling").string(), "No such file or directory"},
      }));
}

TEST_F(SongFolders, NamesThatAreNotUtf8AreFoundAndShownDecoded) {
  // Shift_JIS names, as an archive made on Windows unpacks them: "ロック", "曲", "フォルダ", "ドラム", "難しい".
  const std::string rock = "\x83\x8D\x83\x62\x83\x4E";
  const std::string song = "\x8B\xC8";
  const std::string folder = "\x83\x74\x83\x48\x83\x8B\x83\x5F";
  const std::string drum = "\x83\x68\x83\x89\x83\x80";
  const std::string hard = "\x93\xEF\x82\xB5\x82\xA2";
  write("Songs/ZVNFiles." + rock + "/" + song + ".zvn", "#TITLE a\n");
  // This folder has no box prefix, so its undecoded name shows up nowhere and its chart lands in
  // the root.
  write("Songs/" + folder + "/" + drum + ".bms", "#TITLE b\n");
  // A Shift_JIS set.def names its Shift_JIS chart.
  write("Songs/set/set.def", "#TITLE " + song + "\n#L1FILE " + hard + ".zvn\n");
  write("Songs/set/" + hard + ".zvn", "#TITLE c\n");

  auto c = context({(dir_ / "Songs").string()});
  c.report = std::make_shared<vxk::MutexEx<FolderReport>>();
  const SongTree tree = SongTree::build_from_folders(c);
  // Titles and file names are compared as UTF-8, although the names on disk hold other bytes.
  EXPECT_EQ(sorted(children_of(tree.root_node)),
            sorted({"RandomSelect:<< RANDOM SELECT >>", "Box:ロック", "Song:ドラム.bms", "Song:難しい.zvn"}));
  EXPECT_EQ(children_of(find_child(tree.root_node, "Box:ロック")),
            (std::vector<std::string>{"Back:<< Back", "RandomSelect:<< RANDOM SELECT >>", "Song:曲.zvn"}));
  // The charts' stored paths are text that leads back to the very files.
  const auto info = songs_->read();
  EXPECT_EQ(info->scores.size(), 3u);
  for (const auto& [key, chart] : info->scores) {
    const std::string path = chart.lock()->read()->score.ScorePath;
    // The stored path is valid UTF-8 and so differs from the bytes on disk. It has to be turned
    // back with fs_path_of_text before the file system can find the file.
    EXPECT_TRUE(vxk::is_valid_utf8(path)) << path;
    EXPECT_TRUE(fs::is_regular_file(vxk::fs_path_of_text(path))) << path;
    EXPECT_NE(key, 0u);
  }
  // A name that needed decoding is not a folder problem, so the player is told nothing about it.
  EXPECT_TRUE(c.report->lock()->empty());
}

TEST_F(SongFolders, SongTimesOrderTheSongs) {
  write("S/old.zvn");
  write("S/new.zvn");
  write("S/ZVNFiles.B1/x.zvn");
  write("S/ZVNFiles.B2/y.zvn");
  const auto now = fs::file_time_type::clock::now();
  // Times are set once everything is written, because creating a file in a folder changes the time
  // of that folder.
  fs::last_write_time(dir_ / "S/old.zvn", now - std::chrono::hours(2));
  fs::last_write_time(dir_ / "S/new.zvn", now - std::chrono::hours(1));
  fs::last_write_time(dir_ / "S/ZVNFiles.B1", now - std::chrono::hours(3));
  fs::last_write_time(dir_ / "S/ZVNFiles.B2", now - std::chrono::hours(4));
  auto c = context({(dir_ / "S").string()});
  const SongTree tree = SongTree::build_from_folders(c);
  // Boxes go newest first and songs oldest first: B1 at 3 hours precedes B2 at 4, while old.zvn at
  // 2 hours precedes new.zvn at 1.
  EXPECT_EQ(children_of(tree.root_node), (std::vector<std::string>{"RandomSelect:<< RANDOM SELECT >>", "Box:B1",
                                                                   "Box:B2", "Song:old.zvn", "Song:new.zvn"}));
  const auto old_time = tree.root_node->read()->children->read()->at(3)->read()->last_write_time;
  // Node times are milliseconds since the Unix epoch. The file clock may count from another epoch,
  // so it is converted to system time before it is cut to milliseconds.
  const auto expected = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::file_clock::to_sys(now - std::chrono::hours(2)).time_since_epoch());
  EXPECT_EQ(old_time, expected.count());
}

// Songs are put into the list by hand here, so no folder is scanned. The tree is built purely from
// the ratings of their charts.
TEST(RatingOrderTree, FilesSongsByRating) {
  SongTreeBuildContext c;
  c.catalog = std::make_shared<zorvan_resources::MessageCatalog>();
  const auto list = std::make_shared<vxk::RwLockEx<SongsInfo>>();
  c.songs_info = song_registry_of(list);
  // The third value of a chart is its rating. The highest one does not decide: 3 at level 1 beats
  // 5 at level 0. An unrated chart is passed over, so 0 at level 3 leaves the 1 at level 0. A
  // rating of 9 lands in the five-star box, and a song without charts counts as unrated.
  std::vector<std::pair<SharedSong, std::string>> songs = {
      {make_song({{1, {"r3", "a", 3}}, {0, {"r3low", "a", 5}}}), "★★★"},
      {make_song({{2, {"r0", "a", 0}}}), "No rating"},
      {make_song({}), "No rating"},
      {make_song({{4, {"r9", "a", 9}}}), "★★★★★"},
      {make_song({{0, {"r1", "a", 1}}, {3, {"r1b", "a", 0}}}), "★"},
  };
  for (const auto& [song, box] : songs) list->write()->songs.emplace(serial_of(*song->read()), song);

  const SongTree tree = SongTree::build_rating_order_tree(c);
  EXPECT_EQ(tree.tree_type, SongTreeType::RatingOrder);
  EXPECT_EQ(children_of(tree.root_node),
            (std::vector<std::string>{"RandomSelect:<< RANDOM SELECT >>", "Box:★★★★★", "Box:★★★★", "Box:★★★", "Box:★★",
                                      "Box:★", "Box:No rating"}));
  EXPECT_EQ(describe(tree.focused_node().lock()), "RandomSelect:<< RANDOM SELECT >>");
  std::size_t placed = 0;
  for (const auto& [song, box_title] : songs) {
    const auto box = find_child(tree.root_node, "Box:" + box_title);
    ASSERT_TRUE(box) << box_title;
    std::size_t found = 0;
    for (const auto& child : *box->read()->children->read()) {
      const auto g = child->read();
      // Compared by identity, since the node refers to the listed song itself. Back and RANDOM
      // SELECT hold no song and are passed over.
      if (g->song && g->song->lock() == song) ++found;
    }
    EXPECT_EQ(found, 1u) << box_title;
    placed += found;
  }
  // Together with the check for one hit per song, this shows that no song is dropped or filed
  // twice in its box.
  EXPECT_EQ(placed, songs.size());
  const auto three = find_child(tree.root_node, "Box:★★★");
  EXPECT_EQ(children_of(three).front(), "Back:<< Back");
  EXPECT_EQ(three->read()->children->read()->at(1)->read()->random_list.size(), 1u);
  EXPECT_EQ(tree.root_node->read()->children->read()->front()->read()->random_list.size(), 5u);

  const SongTree again = SongTree::build_rating_order_tree(c);
  // A rebuild makes new nodes with new serials, so nodes of an earlier tree cannot be taken for
  // the current ones.
  EXPECT_NE(again.root_node->read()->serial, tree.root_node->read()->serial);

  SongTreeBuildContext none = c;
  none.songs_info = song_registry_of(std::make_shared<vxk::RwLockEx<SongsInfo>>());
  none.language = "ja-JP";
  const SongTree empty = SongTree::build_rating_order_tree(none);
  EXPECT_EQ(children_of(empty.root_node).back(), "Box:評価なし");
  for (const auto& box : *empty.root_node->read()->children->read()) {
    EXPECT_TRUE(box->read()->random_list.empty());
    if (box->read()->node_type == NodeType::Box) {
      // Without songs the rating boxes are still made, and each holds just Back and RANDOM SELECT.
      EXPECT_EQ(box->read()->children->read()->size(), 2u);
    }
  }
}

// Searches a small hand-built tree. The entries are chosen so that a wrong rule shows up as an
// extra or a missing title.
class SongSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = add_node(nullptr, NodeType::Root, "root");
    // This entry, the box and its Back all contain the searched words. They must stay out of the
    // results, because only song nodes can match.
    add_node(root_, NodeType::RandomSelect, "hello world random", -5);
    const auto box = add_node(root_, NodeType::Box, "hello world box");
    add_node(box, NodeType::Back, "hello world", -10);
    song(box, "Hello World", "Artist", 50);
    // The words stand in the wrong order here, and in the next song they are split between title
    // and artist. "hello world" must match neither: the terms have to follow one another within
    // one text.
    song(root_, "world hello", "nobody", 10);
    song(root_, "Hello", "World", 5);
    song(root_, "C++ (Remix) v1.0", "x", 40);
    song(root_, "two  spaces", "x", 30);
    song(root_, "two spaces", "x", 20);
    song(root_, "ﾊﾛｰ", "x", 60);
    // Matched only through the artist of the chart that level 2 offers.
    song_node = add_node(root_, NodeType::Song, "", 70,
                         make_song({{0, {"Low", "someone"}}, {3, {"High", "Wanted Artist", 0, "cover.png"}}}));
  }
  // The node title stays empty and the text sits in a chart at level 2, the level a new tree
  // starts with, so a match has to come through the chart.
  void song(const SharedNode& parent, std::string title, std::string artist, std::int64_t time) {
    add_node(parent, NodeType::Song, "", time, make_song({{2, {std::move(title), std::move(artist)}}}));
  }
  std::vector<std::string> search(std::string_view condition) {
    const SongTree tree = SongTree::search_songs(nullptr, catalog_, "", condition, root_);
    EXPECT_EQ(tree.tree_type, SongTreeType::Find);
    const auto titles = child_titles(tree.root_node);
    EXPECT_EQ(titles.front(), "Find songs");
    EXPECT_EQ(describe(tree.focused_node().lock()), "FindSongs:Find songs");
    // The first entry leads to a new search and is there even when nothing matched. It is cut off
    // so that the cases list just the hits.
    return {titles.begin() + 1, titles.end()};
  }
  zorvan_resources::MessageCatalog catalog_;
  SharedNode root_;
  SharedNode song_node;
};

TEST_F(SongSearch, Conditions) {
  struct Case {
    std::string_view condition;
    std::vector<std::string> titles;
  };
  // Blank conditions, including the ideographic space, find nothing. Full-width and half-width
  // forms are folded before comparing. Unquoted words allow anything between them, so both
  // spacings match and come in tree order, not by time; quotes demand the exact text. "c.+" finds
  // nothing because its dot and plus are literal.
  const Case cases[] = {
      {"   ", {}},
      {"\u3000", {}},
      {"ＨＥＬＬＯ　ＷＯＲＬＤ", {"Hello World"}},
      {"hello world", {"Hello World"}},
      {"\"two spaces\"", {"two spaces"}},
      {"two spaces", {"two  spaces", "two spaces"}},
      {"c++ (remix) v1.0", {"C++ (Remix) v1.0"}},
      {"c.+", {}},
      {"ハロー", {"ﾊﾛｰ"}},
      {"wanted", {"High"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.condition), c.titles) << c.condition;
}

TEST_F(SongSearch, ResultNodesCopyTheMatchedTexts) {
  LogCapture log;
  const SongTree tree = SongTree::search_songs(nullptr, catalog_, "ja-JP", "wanted artist", root_);
  const auto list = *tree.root_node->read()->children->read();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->read()->title, "曲を検索する");
  const auto result = list[1]->read();
  EXPECT_EQ(result->title, "High");
  EXPECT_EQ(result->subtitle, "Wanted Artist");
  EXPECT_EQ(result->image_path->unmasked(), "cover.png");
  EXPECT_EQ(result->last_write_time, 70);
  // The result is a new node with its own serial and parent but the same song, so the searched
  // tree keeps its nodes unchanged.
  EXPECT_EQ(result->song->lock(), song_node->read()->song->lock());
  EXPECT_EQ(result->parent_node->lock(), tree.root_node);
  EXPECT_NE(result->serial, song_node->read()->serial);
  EXPECT_TRUE(log.contains("検索条件: wanted.*artist"));
  // The 11 nodes are everything below the root, including the box, its Back entry and the song
  // inside it.
  EXPECT_TRUE(log.contains("検索対象ノード数: 11"));
  EXPECT_TRUE(log.contains("適合ノード数: 1"));

  const auto pattern = SongTree::make_search_pattern("a+b (c) [d]");
  // Spaces become ".*" and special characters are escaped, so what a player types is not read as
  // an expression.
  EXPECT_EQ(pattern.to_string(), "a\\+b.*\\(c\\).*\\[d\\]");
  // Quotes count when they enclose a whole term. An empty pair gives an empty term, while quotes
  // inside a word or left unclosed stay as ordinary characters.
  EXPECT_EQ(SongTree::make_search_pattern("\"\" x\"y\" \"open").terms,
            (std::vector<std::string>{"", "x\"y\"", "\"open"}));
  // Lower-casing looks at the position: the last sigma of the word takes its final form.
  // Full-width letters become plain ones.
  EXPECT_EQ(SongTree::search_form("ΣΑΣ Ｆｕｌｌ"), "σας full");
}

TEST(FindTree, NewFindTree) {
  const zorvan_resources::MessageCatalog catalog;
  const SongTree tree = SongTree::new_find_tree(nullptr, catalog, "");
  const auto find = tree.root_node->read()->children->read()->front();
  EXPECT_EQ(find->read()->node_type, NodeType::FindSongs);
  // The negative time puts the entry ahead of songs in the default order. The root is already
  // marked as sorted, so focusing it does not sort the list again.
  EXPECT_EQ(find->read()->last_write_time, -10);
  EXPECT_TRUE(find->read()->is_up_to_date);
  EXPECT_TRUE(tree.root_node->read()->is_sorted);
}

}  // namespace
