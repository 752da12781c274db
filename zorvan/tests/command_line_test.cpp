// The program entry's answers on the terminal (help, version, a mistyped option) next to the game's own
// options, which are matched by their start and must still reach the game; and where the program finds its
// demo songs, built or installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "install_layout.hpp"

namespace zorvan {
namespace {

namespace fs = std::filesystem;

TEST(EntryRequest, AnswersHelpVersionAndUnknownOptionsAndLetsTheGamesOptionsThrough) {
  struct Case {
    std::vector<std::string> args;
    EntryRequest request;
    std::string option;
  };
  const Case cases[] = {
      {{}, EntryRequest::Run, ""},
      {{"song.zvn"}, EntryRequest::Run, ""},
      // The game's options, matched case-insensitively by their start, the viewer's included.
      {{"song.zvn", "-N12", "-S", "-T", "-B", "-DEBUGLOG"}, EntryRequest::Run, ""},
      {{"-n-3", "-stop", "-debug", "-V100", "-e", "-c", "-tx", "-bar"}, EntryRequest::Run, ""},
      {{"-version"}, EntryRequest::Run, ""},  // "-v…" is one of the game's accepted options
      {{"--help"}, EntryRequest::Help, ""},
      {{"-h"}, EntryRequest::Help, ""},
      {{"-HELP"}, EntryRequest::Help, ""},
      {{"-?"}, EntryRequest::Help, ""},
      {{"--version"}, EntryRequest::Version, ""},
      {{"--VERSION", "song.zvn"}, EntryRequest::Version, ""},
      {{"--version", "--help"}, EntryRequest::Help, ""},
      {{"--version", "-x"}, EntryRequest::Version, ""},
      {{"-x"}, EntryRequest::UnknownOption, "-x"},
      {{"song.zvn", "--N3", "-q"}, EntryRequest::UnknownOption, "--N3"},
      {{"-"}, EntryRequest::UnknownOption, "-"},
      {{"--helpme"}, EntryRequest::UnknownOption, "--helpme"},
      {{"-hx"}, EntryRequest::UnknownOption, "-hx"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"/usr/bin/zorvan"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto decision = entry_request(args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(decision.request, c.request) << shown;
    EXPECT_EQ(decision.option, c.option) << shown;
  }
}

TEST(EntryRequest, TheTextsSayWhatACommandLineUserExpects) {
  const std::string help = help_text();
  EXPECT_TRUE(help.starts_with("Usage: zorvan [CHART] [-N[BAR]]"));
  for (const char* option : {"-N[BAR]", "-S", "-T", "-B", "-DEBUGLOG", "--help", "--version", "Zorvan4"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(version_text(), "Zorvan 4.14.0\n");
  const std::string unknown = unknown_option_text("-x");
  EXPECT_NE(unknown.find("'-x'"), std::string::npos);
  EXPECT_EQ(unknown.find('\n'), unknown.size() - 1) << "one line";
}

TEST(ProgramFilesFolder, IsTheBuildFolderOrTheInstalledDataFolderThatHoldsTheDemoSongs) {
  const fs::path root = fs::path(::testing::TempDir()) / ("zorvan-layout-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path bin = root / "usr" / "bin";
  const fs::path data = root / "usr" / "share" / "zorvan";
  fs::create_directories(bin);
  // Nothing installed: the program's own folder.
  EXPECT_EQ(program_files_folder(bin, "../share/zorvan"), bin);
  // Installed: the data folder, without "..".
  fs::create_directories(data / "Demo");
  EXPECT_EQ(program_files_folder(bin, "../share/zorvan"), data);
  // Songs beside the program (a build folder) win.
  fs::create_directories(bin / "Demo");
  EXPECT_EQ(program_files_folder(bin, "../share/zorvan"), bin);
  // A file named Demo is no folder of songs.
  fs::remove_all(bin / "Demo");
  fs::remove_all(data / "Demo");
  std::ofstream(data / "Demo") << "x";
  EXPECT_EQ(program_files_folder(bin, "../share/zorvan"), bin);
  fs::remove_all(root);
}

}  // namespace
}  // namespace zorvan
