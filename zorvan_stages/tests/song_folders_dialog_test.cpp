// The song folders' list without a window: handing rows in and out of the dialog, Delete, the folders the
// chooser confirms and how they join the list (byte-exact duplicates skipped, new rows ticked, names that are
// not UTF-8 refused).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/core/platform.hpp>

#include "stage05_settings/folder_picker.hpp"
#include "stage05_settings/song_folders_dialog.hpp"

namespace zorvan_stages::stage05_settings {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

TEST(SongFoldersDialogTest, RowsGoInAndOutInOrder) {
  SongFoldersDialog dialog("ja-JP", {});
  const std::vector<SongFolderRow> rows{{"$(Exe)", false}, {"/home/a/曲", true}, {"/mnt/B", false}};
  dialog.set_folders(rows);
  EXPECT_THAT(dialog.paths, ElementsAre("$(Exe)", "/home/a/曲", "/mnt/B"));
  EXPECT_THAT(dialog.checked, ElementsAre(0, 1, 0));
  EXPECT_EQ(dialog.folders(), rows);
  EXPECT_EQ(dialog.result, SongFoldersDialogResult::None);
  dialog.checked.pop_back();
  EXPECT_DEATH(dialog.folders(), "バグ：フォルダパスのリストとチェックボックスのリストの数が違うぞ！");
}

TEST(SongFoldersDialogTest, DeleteKeepsTheUncheckedPathsInOrderAndClearsEveryCheck) {
  struct Case {
    std::vector<std::uint8_t> checked;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {{0, 0, 0}, {"a", "b", "c"}},
      {{1, 0, 1}, {"b"}},
      {{1, 1, 1}, {}},
  };
  for (const auto& c : cases) {
    SongFoldersDialog dialog("", {});
    dialog.paths = {"a", "b", "c"};
    dialog.checked = c.checked;
    dialog.delete_checked();
    EXPECT_EQ(dialog.paths, c.kept);
    EXPECT_EQ(dialog.checked, std::vector<std::uint8_t>(c.kept.size(), 0));
    EXPECT_EQ(dialog.result, SongFoldersDialogResult::None);
  }
}

TEST(AddChosenFoldersTest, NewFoldersArriveUntickedAndExactDuplicatesAreSkipped) {
  std::vector<SongFolderRow> rows{{"/songs/Rock", false}, {"$(Exe)", false}};
  const std::vector<fs::path> chosen{"/songs/rock", "/songs/Rock", "/曲/新しい", "/曲/新しい", "/songs/Rock/"};
  add_chosen_folders(rows, chosen);
  EXPECT_EQ(rows, (std::vector<SongFolderRow>{{"/songs/Rock", false},
                                              {"$(Exe)", false},
                                              {"/songs/rock", false},
                                              {"/曲/新しい", false},
                                              {"/songs/Rock/", false}}));
}

TEST(AddChosenFoldersTest, ANameThatIsNotUtf8IsKeptInItsTextForm) {
  std::vector<SongFolderRow> rows;
  const fs::path latin1 = std::string("/songs/caf\xE9");
  const std::vector<fs::path> chosen{latin1, "/songs/ok", latin1};
  add_chosen_folders(rows, chosen);
  EXPECT_EQ(rows, (std::vector<SongFolderRow>{{"/songs/caf\uEFE9", false}, {"/songs/ok", false}}));
  // The settings file holds text; the scan opens the very folder.
  EXPECT_EQ(vxk::fs_path_of_text(rows[0].path), latin1);
}

// The listing arrives on the chooser's own thread; a frame asks for it. Here the test asks, at most 10 s long.
bool listed(FolderChooser& chooser) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!chooser.take_listing()) {
    if (!chooser.listing || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class FolderChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("zorvan-chooser-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* name : {"beta", "Alpha", "曲フォルダ", ".hidden", "gamma"}) fs::create_directories(root / name);
    std::ofstream(root / "a_file.txt") << "not a folder";
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(FolderChooserTest, ListsVisibleFoldersOnlyByName) {
  FolderChooser chooser;
  chooser.enter(root);
  ASSERT_TRUE(listed(chooser));
  std::vector<std::string> names;
  for (const auto& e : chooser.entries) names.push_back(e.filename().string());
  EXPECT_THAT(names, ElementsAre("Alpha", "beta", "gamma", "曲フォルダ"));
  EXPECT_TRUE(chooser.list_error.empty());
  chooser.enter(root / "missing");
  ASSERT_TRUE(listed(chooser));
  EXPECT_TRUE(chooser.entries.empty());
  EXPECT_FALSE(chooser.list_error.empty());
}

// A folder whose listing hangs (a network mount that no longer answers) never holds up the caller: the chooser
// shows it as being read, and a folder entered meanwhile is listed while the hung listing goes nowhere.
TEST_F(FolderChooserTest, AHungListingNeverHoldsUpTheChooser) {
  auto release = std::make_shared<vxk::ManualResetEvent>(false);
  const fs::path hung = root / "beta";
  vxk::set_folder_listing_hook([release, hung](const fs::path& folder) {
    if (folder == hung) static_cast<void>(release->wait_timeout(vxk::Duration::from_secs(8)));
  });
  struct Unhook {
    std::shared_ptr<vxk::ManualResetEvent> release;
    ~Unhook() {
      release->set();
      vxk::set_folder_listing_hook({});
    }
  } unhook{release};
  FolderChooser chooser;
  const auto started = std::chrono::steady_clock::now();
  chooser.enter(hung);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(chooser.take_listing());
  EXPECT_TRUE(chooser.listing);
  EXPECT_EQ(chooser.current, hung);

  chooser.enter(root);
  ASSERT_TRUE(listed(chooser));
  EXPECT_EQ(chooser.entries.size(), 4u);
  release->set();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(chooser.take_listing()) << "the hung folder's late listing must not replace the current one";
  EXPECT_EQ(chooser.entries.size(), 4u);
}

TEST_F(FolderChooserTest, ChoosesOneOrSeveralAndConfirmsTheCurrentFolderWhenNoneIsChosen) {
  FolderChooser chooser;
  chooser.enter(root);
  ASSERT_TRUE(listed(chooser));
  EXPECT_THAT(chooser.confirmed(), ElementsAre(root));
  chooser.choose(root / "beta", false);
  chooser.choose(root / "Alpha", false);
  EXPECT_THAT(chooser.confirmed(), ElementsAre(root / "Alpha"));
  chooser.choose(root / "gamma", true);
  chooser.choose(root / "beta", true);
  EXPECT_THAT(chooser.confirmed(), ElementsAre(root / "Alpha", root / "gamma", root / "beta"));
  chooser.choose(root / "gamma", true);
  EXPECT_THAT(chooser.confirmed(), ElementsAre(root / "Alpha", root / "beta"));

  // A folder whose name is not UTF-8 is chosen like any other.
  const fs::path latin1 = root / std::string("caf\xE9");
  chooser.choose(latin1, true);
  EXPECT_THAT(chooser.confirmed(), ElementsAre(root / "Alpha", root / "beta", latin1));
  chooser.enter(latin1);
  EXPECT_THAT(chooser.confirmed(), ElementsAre(latin1));
}

}  // namespace
}  // namespace zorvan_stages::stage05_settings
