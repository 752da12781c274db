// Two starts of the program: the second one, asked for a play, hands its command line over to the running
// instance, which receives exactly the YAML text of that command line's record; it ends well only where the
// running one is in viewer mode and so plays it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <zorvan_core/src/viewer/command_line_options.hpp>
#include <zorvan_core/src/viewer/pipeline_client.hpp>

#include "support/program_process.hpp"

namespace zorvan {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr std::string_view kBegin = "--- 受信文字列ここから ---";
constexpr std::string_view kEnd = "--- 受信文字列ここまで ---";

/// The texts the running instance logged between the received-text markers, in order. Each is one log
/// event: the line's head ends with the thread and an empty span ("[pipeline_server], , "), its tail is the
/// source place (" [ file:line ]"); other threads' lines may come between it and the end marker.
std::vector<std::string> received_texts(const std::string& log) {
  constexpr std::string_view kHead = "[pipeline_server], , ";
  std::vector<std::string> texts;
  for (auto at = log.find(kBegin); at != std::string::npos; at = log.find(kBegin, at + 1)) {
    const auto end_marker = log.find(kEnd, at);
    if (end_marker == std::string::npos) break;
    const auto body = log.find(kHead, log.find('\n', at)) + kHead.size();
    // The event's own source place, not that of a line another thread logged before the end marker.
    const auto tail = log.find(" [ zorvan_core/src/viewer/pipeline_server.cpp:", body);
    if (tail == std::string::npos || tail > end_marker) break;
    texts.push_back(log.substr(body, tail - body));
  }
  return texts;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(ViewerForwardTest, ASecondStartForwardsItsCommandLineFieldByFieldAndSaysThatAGameNotInViewerModePlaysNothing) {
  const test::ProgramFolder folder(fs::path(::testing::TempDir()) /
                                   ("zorvan-viewer-forward-" + std::to_string(::getpid())));
  // The first start logs at the debug level, where the received texts are shown.
  const pid_t first = folder.start({"-debuglog"});
  ASSERT_GT(first, 0);
  std::string log = folder.wait_for_log(
      [](const std::string& t) {
        return t.find("パイプラインクライアントからの接続を待ちます。") != std::string::npos;
      },
      std::chrono::seconds(60));
  ASSERT_THAT(log, HasSubstr("パイプラインクライアントからの接続を待ちます。"));

  const std::vector<std::string> args = {"-N12", "-T", "-b", "曲 フォルダ/song: one.zvn"};
  const pid_t second = folder.start(args);
  ASSERT_GT(second, 0);
  const auto second_code = test::ProgramFolder::wait_exit(second, std::chrono::seconds(60));

  log =
      folder.wait_for_log([](const std::string& t) { return received_texts(t).size() >= 2; }, std::chrono::seconds(30));
  ::kill(first, SIGTERM);
  const auto first_code = test::ProgramFolder::wait_exit(first, std::chrono::seconds(30));
  ASSERT_TRUE(second_code) << "the second start did not end";
  // The first start has no chart: it runs as a game, not in viewer mode, and plays nothing handed to it.
  EXPECT_EQ(*second_code, 1);
  EXPECT_THAT(folder.stderr_text(), HasSubstr("Zorvan\nThe running Zorvan is not in viewer mode"));
  EXPECT_TRUE(first_code);
  EXPECT_THAT(log, HasSubstr("パイプラインサーバに接続し、コマンドラインオプションを送信しました。"));

  const auto texts = received_texts(log);
  ASSERT_EQ(texts.size(), 2u) << log;
  EXPECT_EQ(texts[0], "ping");

  std::vector<std::string> with_program = args;
  with_program.insert(with_program.begin(), "zorvan");
  const auto expected = zorvan_core::viewer::CommandLineOptions::parse(with_program);
  const auto expected_lines = lines(*expected.to_yaml());
  const auto got_lines = lines(texts[1]);
  ASSERT_EQ(got_lines.size(), 27u) << texts[1];
  for (std::size_t i = 0; i < expected_lines.size(); ++i) EXPECT_EQ(got_lines.at(i), expected_lines[i]) << i;
  EXPECT_EQ(got_lines[10], "再生開始: true");
  EXPECT_EQ(got_lines[11], "再生開始小節番号: 12");
  EXPECT_EQ(got_lines[8], "TimeStretch: true");
  EXPECT_EQ(got_lines[26], "Filename: '曲 フォルダ/song: one.zvn'");

  auto read = zorvan_core::viewer::CommandLineOptions::from_yaml(texts[1]);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, expected);
}

TEST(ViewerForwardTest, AStartWithAChartWaitsOnThePlayScreenAndPlaysFromTheBarAnEditorAsksFor) {
  const test::ProgramFolder folder(fs::path(::testing::TempDir()) /
                                   ("zorvan-viewer-process-" + std::to_string(::getpid())));
  const fs::path chart = folder.root() / "song" / "chart.zscf";
  fs::create_directories(chart.parent_path());
  std::ofstream(chart) << "Title=Process Test\nPart=0;Lane=snare;Resolution=4;Chips=0,2\n"
                       << "Part=1;Lane=snare;Resolution=4;Chips=0,2\nPart=2;Lane=snare;Resolution=4;Chips=0,2\n";
  const auto has = [](std::string_view needle) {
    return [needle](const std::string& text) { return text.find(needle) != std::string::npos; };
  };
  // As an editor starts it: the chart alone (and the debug level, where the start position is logged).
  const pid_t program = folder.start({"-debuglog", chart.string()});
  ASSERT_GT(program, 0);
  std::string log = folder.wait_for_log(has("演奏ステージを開始します。"), std::chrono::seconds(90));
  ASSERT_TRUE(has("演奏ステージを開始します。")(log)) << folder.stderr_text();
  EXPECT_FALSE(has("タイトルステージを開始します。")(log));
  EXPECT_FALSE(has("譜面ファイルを読み込みます。")(log)) << "the play screen does not play before it is asked to";
  // ... and says so on screen.
  log = folder.wait_for_log(has("ビュアーモードのコマンドを待ちます。"), std::chrono::seconds(30));
  EXPECT_TRUE(has("ビュアーモードのコマンドを待ちます。")(log));

  // The editor's requests over the running instance's channel, as a further start would send them.
  ::setenv("XDG_RUNTIME_DIR", folder.runtime().c_str(), 1);
  const auto send = [](std::vector<std::string> args) {
    args.insert(args.begin(), "zorvan");
    const auto sent =
        zorvan_core::viewer::pipeline_client::send_options(zorvan_core::viewer::CommandLineOptions::parse(args));
    return sent && *sent;
  };
  // The first request as a further start of the program sends it: it ends well, and says nothing of a mode.
  const pid_t further = folder.start({"-N2", chart.string()});
  ASSERT_GT(further, 0);
  const auto further_code = test::ProgramFolder::wait_exit(further, std::chrono::seconds(60));
  ASSERT_TRUE(further_code) << "the further start did not end";
  EXPECT_EQ(*further_code, 0) << folder.stderr_text();
  EXPECT_FALSE(has("not in viewer mode")(folder.stderr_text()));
  // Bar 2 begins after the lead-in bar and two bars of 2 s each.
  log = folder.wait_for_log(has("描画開始小節番号: 2"), std::chrono::seconds(60));
  EXPECT_TRUE(has("曲の読み込みに成功しました。")(log));
  EXPECT_TRUE(has("描画開始小節番号: 2, 描画開始チップ番号: ")(log)) << log;
  EXPECT_TRUE(has(", 演奏開始時刻: 6\n")(log) || has(", 演奏開始時刻: 6 ")(log));
  EXPECT_TRUE(send({"-s"}));
  log = folder.wait_for_log(has("演奏を終了しました。"), std::chrono::seconds(30));
  EXPECT_TRUE(has("演奏を終了しました。")(log));

  ::kill(program, SIGTERM);
  const auto code = test::ProgramFolder::wait_exit(program, std::chrono::seconds(30));
  EXPECT_TRUE(code) << "the program did not end";
  EXPECT_FALSE(has("Timeout!")(folder.log_text()));
}

}  // namespace
}  // namespace zorvan
