// The program as a process, where it ends before any window: a data folder that cannot be made, a second
// start refused because an instance runs, and a second start that hands its play request over (and says when
// the running one will not carry it out).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <zorvan_core/src/viewer/pipeline_server.hpp>

#include "instance_lock.hpp"

namespace zorvan {
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string err;
};

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("zorvan-process-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  /// Runs the program with a private HOME and data folder, with no terminal; `data` replaces the data folder's
  /// base; with `boxes` it may show message boxes on the display; with `terminal` its output goes to a terminal
  /// of its own (what it wrote there is `err`).
  Outcome run(const std::string& args, const std::string& data = "", bool boxes = false, bool terminal = false) const {
    const fs::path err = root_ / "stderr.txt";
    const std::string program =
        std::string("env ") + (boxes ? "-u ZORVAN_NO_MESSAGE_BOX " : "ZORVAN_NO_MESSAGE_BOX=1 ") + "HOME='" +
        root_.string() + "' XDG_DATA_HOME='" + (data.empty() ? (root_ / "data").string() : data) +
        "' XDG_RUNTIME_DIR='" + (root_ / "runtime").string() + "' SDL_AUDIODRIVER=dummy " +
        "timeout 60 " ZORVAN_PROGRAM " " + args;
    std::string command;
    if (terminal) {
      const fs::path script = root_ / "start.sh";
      std::ofstream(script) << program << "\n";
      command = "script -q -e -c 'sh " + script.string() + "' /dev/null </dev/null >'" + err.string() + "' 2>&1";
    } else {
      command = program + " </dev/null >/dev/null 2>'" + err.string() + "'";
    }
    const int status = std::system(command.c_str());
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(err)};
  }

  std::string log_text() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(root_ / "data" / "Zorvan4" / "Logs")) text += read(entry.path());
    return text;
  }

  fs::path root_;
};

// A data folder that cannot be made costs the session its saves and its log file, not its start: the start goes
// on to the window (here a display that is not there, whose failed life ends the process normally), the log
// on the standard error.
TEST_F(ProcessTest, ADataFolderThatCannotBeMadeStillStarts) {
  std::ofstream(root_ / "blocker") << "a file, not a folder";
  const char* display = std::getenv("DISPLAY");
  const std::string kept = display != nullptr ? display : "";
  ::setenv("DISPLAY", ":no-such-display", 1);
  const Outcome r = run("", (root_ / "blocker").string());
  if (kept.empty()) {
    ::unsetenv("DISPLAY");
  } else {
    ::setenv("DISPLAY", kept.c_str(), 1);
  }
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("データフォルダに書き込めないため、この起動では何も保存できません。"));
  EXPECT_THAT(r.err, HasSubstr("ログファイルを作成できないため、標準エラー出力にのみ記録します。"));
  EXPECT_THAT(r.err, HasSubstr("Zorvan Version: 4.14.0"));
  EXPECT_TRUE(fs::is_regular_file(root_ / "blocker")) << "the file in the folder's way was left as it was";
}

TEST_F(ProcessTest, ASecondStartIsRefused) {
  zorvan_core::viewer::PipelineServer running;
  running.start(std::make_shared<zorvan_core::viewer::ViewerCommandQueue>(), false);
  const Outcome r = run("");
  running.stop();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.err, HasSubstr("Zorvan runtime error\nAnother Zorvan is already running."));
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr(",  Info, [main], , ,,,,,,,,,,,,,, ["));
  EXPECT_THAT(log, HasSubstr(",  Info, [main], , Zorvan Version: 4.14.0 ["));
  EXPECT_THAT(log, HasSubstr("ERROR, [main], , ビュアーモードではない Zorvan "
                             "によるパイプラインサーバが存在しています。Zorvan の二重起動と見なします。"));
  EXPECT_THAT(log, HasSubstr("ERROR, [main], , msg=\"Another Zorvan is already running.\""));
  EXPECT_THAT(log, HasSubstr("ZorvanLoader の生成と実行に失敗しました。AlreadyExists: Zorvan"));
  EXPECT_THAT(log, Not(HasSubstr("ウィンドウを生成しました。")));
  const auto last = log.substr(log.rfind('\n', log.size() - 2) + 1);
  EXPECT_THAT(last, HasSubstr(", Zorvan を終了しました。 ["));
}

TEST_F(ProcessTest, ASecondStartWithoutATerminalShowsTheBoxWhichClosesByItself) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display to show the box on";
  zorvan_core::viewer::PipelineServer running;
  running.start(std::make_shared<zorvan_core::viewer::ViewerCommandQueue>(), false);
  const auto started = std::chrono::steady_clock::now();
  // Nobody answers the box: the start still ends (before the 60 s the run is given), having waited for it.
  const Outcome r = run("", "", true);
  const auto took = std::chrono::steady_clock::now() - started;
  running.stop();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.err, HasSubstr("Zorvan runtime error\nAnother Zorvan is already running."));
  EXPECT_GE(took, std::chrono::seconds(25)) << "the box was not shown";
}

// A play request is handed over either way; only a game in viewer mode carries it out, and a start whose
// request nothing carries out says why and fails, so that a terminal or an editor learns it.
TEST_F(ProcessTest, ASecondStartHandsAPlayRequestOver) {
  const struct {
    bool viewer_mode;
    int exit_code;
  } kCases[] = {{true, 0}, {false, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.viewer_mode ? "running in viewer mode" : "running as a game");
    fs::remove_all(root_ / "data");
    zorvan_core::viewer::PipelineServer running;
    const auto queue = std::make_shared<zorvan_core::viewer::ViewerCommandQueue>();
    running.start(queue, c.viewer_mode);
    const Outcome r = run("-s song.zvn");
    running.stop();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(queue->read()->size(), 1u) << "the request reached the running one";
    const std::string log = log_text();
    EXPECT_THAT(log, HasSubstr("パイプラインサーバに接続し、コマンドラインオプションを送信しました。"));
    if (c.viewer_mode) {
      EXPECT_THAT(log, Not(HasSubstr("ZorvanLoader の生成と実行に失敗しました。")));
      EXPECT_THAT(r.err, Not(HasSubstr("not in viewer mode")));
    } else {
      EXPECT_THAT(r.err, HasSubstr("The running Zorvan is not in viewer mode: it plays and stops no chart "
                                   "on request, so nothing was played."));
      EXPECT_THAT(log, HasSubstr("ERROR, [main], , 起動中の Zorvan はビュアーモードではないため"));
    }
    EXPECT_THAT(log, EndsWith("]\n"));
    EXPECT_THAT(log.substr(log.rfind('\n', log.size() - 2) + 1), HasSubstr(", Zorvan を終了しました。 ["));
  }
}

// What a refused second start tells, on a terminal and off one (the box's text, which goes to stderr here), is
// the player's words and nothing more: never an error's code. Refused by the data folder's lock (a game runs
// on it) or by the channel's answer (the lock gave nothing), with a chart or without.
TEST_F(ProcessTest, ASecondStartTellsItsWordsWithoutACode) {
  const bool have_terminal = std::system("command -v script >/dev/null 2>&1") == 0;
  const struct {
    const char* name;
    bool lock_held;
    const char* args;
    int exit_code;
    const char* words;
  } kCases[] = {
      {"the folder held, no chart", true, "", 1, "Another Zorvan is already running."},
      {"the folder held, a chart", true, "-s song.zvn", 1, "The running Zorvan is not in viewer mode"},
      {"the channel answers, no chart", false, "", 0, "Another Zorvan is already running."},
      {"the channel answers, a chart", false, "-s song.zvn", 1, "The running Zorvan is not in viewer mode"},
  };
  for (const auto& c : kCases) {
    for (const bool terminal : {false, true}) {
      if (terminal && !have_terminal) continue;
      SCOPED_TRACE(std::string(c.name) + (terminal ? ", on a terminal" : ", from a launcher"));
      fs::remove_all(root_ / "data");
      fs::create_directories(root_ / "data" / "Zorvan4");
      std::optional<InstanceLock> lock;
      if (c.lock_held) {
        lock.emplace(InstanceLock::take(root_ / "data" / "Zorvan4"));
        ASSERT_EQ(lock->outcome(), InstanceLock::Outcome::Taken);
      }
      zorvan_core::viewer::PipelineServer running;
      running.start(std::make_shared<zorvan_core::viewer::ViewerCommandQueue>(), false);
      const Outcome r = run(c.args, "", false, terminal);
      running.stop();
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
      EXPECT_THAT(r.err, HasSubstr(c.words));
      EXPECT_THAT(r.err, Not(ContainsRegex("0x[0-9A-Fa-f]"))) << "a code reached the player";
      EXPECT_THAT(r.err, Not(HasSubstr("Error:")));
    }
  }
  if (!have_terminal) GTEST_SKIP() << "no `script` to give the start a terminal: only the launcher's side was judged";
}

}  // namespace
}  // namespace zorvan
