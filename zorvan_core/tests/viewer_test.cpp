// The part of the viewer mode a start needs: the command line, the message frame, the probe of a running
// instance (none, a stale socket, a live server refusing or taking a request) and the server's life.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/log_capture.hpp"
#include "viewer/command_line_options.hpp"
#include "viewer/pipeline_client.hpp"
#include "viewer/pipeline_server.hpp"

namespace zorvan_core::viewer {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

CommandLineOptions parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zorvan");
  return CommandLineOptions::parse(args);
}

TEST(CommandLineOptionsTest, ParseTable) {
  struct Case {
    std::vector<std::string> args;
    bool start;
    bool stop;
    std::int32_t bar;
    std::string file;
    bool debug_log;
  };
  const Case cases[] = {
      {{}, false, false, 0, "", false},
      {{"song.zvn"}, true, false, -1, "song.zvn", false},
      {{"-N12", "song.zvn"}, true, false, 12, "song.zvn", false},
      {{"-n-3", "a.zvn"}, true, false, -3, "a.zvn", false},
      {{"-n+7"}, true, false, 7, "", false},
      {{"-N007"}, true, false, 7, "", false},
      {{"-n-2147483648"}, true, false, -2147483648, "", false},
      {{"-n", "12"}, true, false, -1, "12", false},
      {{"-n", "5"}, true, false, -1, "", false},
      {{"-N2147483648", "s.zvn"}, true, false, -1, "s.zvn", false},
      {{"-nabc", "-n+", "-n-", "s.zvn"}, true, false, -1, "s.zvn", false},
      {{"-s", "s.zvn"}, false, true, 0, "s.zvn", false},
      {{"-s", "-N3"}, true, true, 3, "", false},
      {{"-DEBUGLOG"}, false, false, 0, "", true},
      {{"-debuglogx"}, false, false, 0, "", true},
      {{"-debug", "-x", "--N3", "-", "-V100", "-e", "-b"}, false, false, 0, "", false},
      {{"a.zvn", "b.zvn"}, true, false, -1, "b.zvn", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto o = parse(c.args);
    EXPECT_EQ(o.再生開始, c.start);
    EXPECT_EQ(o.再生停止, c.stop);
    EXPECT_EQ(o.再生開始小節番号, c.bar);
    EXPECT_EQ(o.Filename, c.file);
    EXPECT_EQ(o.DebugLog, c.debug_log);
    EXPECT_FALSE(o.ドラム音を発声する);
    EXPECT_EQ(o.asks_for_play_operation(), c.start || c.stop);
  }
  EXPECT_TRUE(parse({"-t"}).TimeStretch);
}

TEST(CommandLineOptionsTest, UnknownOptionsAreLoggedAtDebug) {
  test::LogCapture log;
  parse({"-x", "-debug"});
  EXPECT_THAT(log.text(), HasSubstr("debug 未知のコマンドラインオプション「-x」が指定されました。無視します。"));
  EXPECT_EQ(log.count("未知のコマンドラインオプション"), 1u);
}

TEST(CommandLineOptionsTest, YamlHasTheKeysInOrder) {
  CommandLineOptions o;
  o.再生開始 = true;
  o.再生開始小節番号 = -5;
  o.Filename = "true";
  auto yaml = o.to_yaml();
  ASSERT_TRUE(yaml) << yaml.error().to_string();
  const std::vector<std::string> keys = {"サウンドファイルの再生", "Volume", "Pan", "サウンドファイル名", "再生停止",
                                         "ビュアーの設定", "サウンドモード", "GRmode", "TimeStretch", "VSyncWait",
                                         "再生開始", "再生開始小節番号", "ドラム音を発声する", "ZVN2WAV", "OutputType",
                                         "Freq", "BitRate", "volBGM", "volSE", "volDrums", "volGuitar", "volBass",
                                         "volMaster", "OutFilename", "ZVNFilename", "DebugLog", "Filename"};
  std::size_t previous = 0;
  for (const auto& key : keys) {
    const auto pos = yaml->starts_with(key + ":") ? 0 : yaml->find("\n" + key + ":");
    ASSERT_NE(pos, std::string::npos) << key << " in\n" << *yaml;
    if (&key != &keys.front()) {
      EXPECT_GT(pos, previous) << key;
    }
    previous = pos;
  }
  EXPECT_THAT(*yaml, HasSubstr("再生開始小節番号: -5"));
  EXPECT_THAT(*yaml, HasSubstr("Filename: 'true'"));
}

TEST(ViewerFrameTest, MessageBytesAndBodies) {
  EXPECT_THAT(*frame_message("ping"), ElementsAreArray({0x00, 0x08, 0x70, 0x00, 0x69, 0x00, 0x6E, 0x00, 0x67, 0x00}));
  EXPECT_THAT(*frame_message(""), ElementsAreArray({0x00, 0x00}));
  EXPECT_EQ(frame_message("\U0001F941")->at(1), 4);  // one character beyond U+FFFF: a surrogate pair
  EXPECT_FALSE(frame_message(std::string(40000, 'a')));

  EXPECT_EQ(decode_body({0x70, 0x00, 0x69, 0x00, 0x6E, 0x00, 0x67, 0x00}), "ping");
  EXPECT_EQ(decode_body({0xEF, 0xBB, 0xBF, 'p', 'i', 'n', 'g'}), "ping");
  EXPECT_EQ(decode_body({0xFE, 0xFF, 0x00, 'o', 0x00, 'k'}), "ok");
  EXPECT_EQ(decode_body({}), "");
  EXPECT_EQ(decode_body({0x61, 0x00, 0x62}), "a\uFFFD");
}

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("zorvan-viewer-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path socket_path() const { return dir_ / "Zorvan2Viewer"; }

  fs::path dir_;
};

TEST_F(ChannelTest, NoServerMeansNoInstance) {
  EXPECT_EQ(channel_path().value(), socket_path());
  auto sent = pipeline_client::send_options(parse({}));
  ASSERT_TRUE(sent) << sent.error().to_string();
  EXPECT_FALSE(*sent);
}

TEST_F(ChannelTest, AStaleSocketFileMeansNoInstance) {
  // A socket bound and closed without removal: what a crashed instance leaves behind.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path().c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(socket_path()));
  EXPECT_EQ(pipeline_client::send("ping"), false);

  // A server started now takes the place over.
  PipelineServer server;
  auto queue = std::make_shared<ViewerCommandQueue>();
  server.start(queue);
  auto refused = pipeline_client::send_options(parse({}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_already_exists(refused.error()));
  server.stop();
}

TEST_F(ChannelTest, ARunningInstanceRefusesOrTakesARequest) {
  test::LogCapture log;
  PipelineServer server;
  auto queue = std::make_shared<ViewerCommandQueue>();
  server.start(queue);
  EXPECT_EQ(fs::status(socket_path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto refused = pipeline_client::send_options(parse({}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_already_exists(refused.error()));
  EXPECT_EQ(refused.error().message(), "AlreadyExists: Zorvan");

  // A play request travels as a second message after the probe.
  auto forwarded = pipeline_client::send_options(parse({"-s", "song.zvn"}));
  ASSERT_TRUE(forwarded) << forwarded.error().to_string();
  EXPECT_TRUE(*forwarded);

  server.stop();
  EXPECT_THAT(log.text(), HasSubstr("パイプラインサービススレッドの終了を確認しました。"));
  EXPECT_THAT(log.text(), HasSubstr("written: 10 bytes"));
  EXPECT_FALSE(fs::exists(socket_path()));
  EXPECT_EQ(pipeline_client::send("ping"), false);
  // Requests are not read yet: the one sent was reported and dropped.
  EXPECT_THAT(log.text(), HasSubstr("YAMLからコマンドラインオプションへのデシリアライズに失敗しました。"));
  EXPECT_TRUE(queue->read()->empty());
}

TEST_F(ChannelTest, StopWithoutAThreadWarns) {
  test::LogCapture log;
  PipelineServer server;
  server.stop();
  EXPECT_THAT(log.text(), HasSubstr("warning パイプラインサービススレッドは存在していません。"));
}

TEST(ChannelPathTest, WithoutARuntimeFolderAPrivateFolderInTmp) {
  ::unsetenv("XDG_RUNTIME_DIR");
  auto path = channel_path();
  ASSERT_TRUE(path) << path.error().to_string();
  EXPECT_EQ(*path, fs::path("/tmp") / ("zorvan-" + std::to_string(::geteuid())) / "Zorvan2Viewer");
  struct stat st{};
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace zorvan_core::viewer
