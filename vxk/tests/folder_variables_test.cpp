#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/folder_variables.hpp"
#include "core/maskable_path.hpp"
#include "support/audio_fixtures.hpp"

namespace {

using namespace vxk;

// The table is process-wide: every test registers what it relies on.
void register_defaults() {
  FolderVariables::set("Exe", "/opt/game");
  FolderVariables::set("AppDataBase", "/home/p/.local/share");
  FolderVariables::set("AppData", "/home/p/.local/share/Zorvan4");
}

TEST(FolderVariables, SetReturnsTheReplacedFolder) {
  EXPECT_EQ(FolderVariables::set("SetTest", "/a"), std::nullopt);
  EXPECT_EQ(FolderVariables::set("SetTest", "/b"), "/a");
  EXPECT_EQ(FolderVariables::expand("$(SetTest)"), "/b");
}

TEST(FolderVariables, Expand) {
  register_defaults();
  FolderVariables::set("Trailing", "/srv/game/");
  FolderVariables::set("Special", "/odd/$1 $& \\1");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"$(AppData)/ScoreDB.sqlite3", "/home/p/.local/share/Zorvan4/ScoreDB.sqlite3"},
      {"$(AppData)", "/home/p/.local/share/Zorvan4"},
      // Stored on Windows: the separators after the reference become one '/'.
      {"$(AppData)\\ScoreDB.sqlite3", "/home/p/.local/share/Zorvan4/ScoreDB.sqlite3"},
      {"$(AppData)\\\\\\x", "/home/p/.local/share/Zorvan4/x"},
      {"$(AppData)///x", "/home/p/.local/share/Zorvan4/x"},
      {"$(AppData)x", "/home/p/.local/share/Zorvan4/x"},
      {"$(AppData)/", "/home/p/.local/share/Zorvan4/"},
      {"$(Trailing)/Songs", "/srv/game/Songs"},
      {"$(Trailing)", "/srv/game"},
      {"$(Exe)/a;$(Exe)/b", "/opt/game/a;/opt/game/b"},
      {"$(Other)/x", "$(Other)/x"},
      {"$(exe)/x", "$(exe)/x"},
      {"/plain/path", "/plain/path"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderVariables::expand(c.in), c.out) << c.in;
  // A folder text is inserted literally: none of its characters acts as pattern syntax.
  EXPECT_EQ(FolderVariables::expand("$(Special)/f"), "/odd/$1 $& \\1/f");
}

TEST(FolderVariables, MaskOnlyWholeLeadingFolders) {
  register_defaults();
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/opt/game/Songs/a.zvn", "$(Exe)/Songs/a.zvn"},
      {"/opt/game", "$(Exe)"},
      // A longer folder name is not the folder: stored this way it would reopen as /opt/game/s/x.
      {"/opt/games/x", "/opt/games/x"},
      {"/opt/game Songs/x", "/opt/game Songs/x"},
      // Only at the start of the path.
      {"/mnt/opt/game/x", "/mnt/opt/game/x"},
      // Letter case differs: another folder.
      {"/OPT/GAME/x", "/OPT/GAME/x"},
      // The data folder lies in the data base folder: the longest folder wins.
      {"/home/p/.local/share/Zorvan4/ScoreDB.sqlite3", "$(AppData)/ScoreDB.sqlite3"},
      {"/home/p/.local/share/Other/x", "$(AppDataBase)/Other/x"},
      {"/home/p/.local/share/Zorvan4x/y", "$(AppDataBase)/Zorvan4x/y"},
      {"/opt/game\\Songs", "$(Exe)\\Songs"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderVariables::mask(c.in), c.out) << c.in;
}

TEST(MaskablePath, EitherFormGivesTheSameTwoTexts) {
  register_defaults();
  const MaskablePath from_plain("/opt/game/Songs/a.zvn");
  const MaskablePath from_masked("$(Exe)/Songs/a.zvn");
  EXPECT_EQ(from_plain, from_masked);
  EXPECT_EQ(from_plain.unmasked(), "/opt/game/Songs/a.zvn");
  EXPECT_EQ(from_plain.masked(), "$(Exe)/Songs/a.zvn");
  const MaskablePath copy = from_masked;
  EXPECT_EQ(copy.masked(), from_masked.masked());

  // Round trips: a stored path reopens where it was, also through the base folder's variable.
  for (const char* stored :
       {"$(AppDataBase)/Zorvan4/songs.msgpack", "$(AppData)\\songs.msgpack", "/opt/games/x", "$(Other)/y"}) {
    const std::string unmasked = MaskablePath::to_unmasked(stored);
    EXPECT_EQ(MaskablePath::to_unmasked(MaskablePath::to_masked(unmasked)), unmasked) << stored;
  }
  EXPECT_EQ(MaskablePath::to_masked("$(AppDataBase)/Zorvan4/songs.msgpack"), "$(AppData)/songs.msgpack");
}

TEST(LocalizedPath, PrefersTheLocaleVariantWhenItExists) {
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "a" / "ja-JP");
  std::ofstream(dir.path() / "a" / "ja-JP" / "preview.png") << "x";
  std::ofstream(dir.path() / "a" / "other.png") << "x";

  EXPECT_EQ(localized_path(dir.path() / "a" / "preview.png"), dir.path() / "a" / "ja-JP" / "preview.png");
  EXPECT_EQ(localized_path(dir.path() / "a" / "other.png"), dir.path() / "a" / "other.png");
  EXPECT_EQ(localized_path("/"), "/");
  EXPECT_EQ(localized_path(""), "");

  // A bare file name has the empty parent: the variant is looked for relative to the working folder.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path() / "a");
  EXPECT_EQ(localized_path("preview.png"), std::filesystem::path("ja-JP") / "preview.png");
  std::filesystem::current_path(cwd);

  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(localized_path(dir.path() / "a" / "preview.png"), dir.path() / "a" / "preview.png");
  unsetenv("LC_ALL");
}

}  // namespace
