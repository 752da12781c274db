// The running instance's end of the viewer channel: what an editor-side client hands over arrives intact and
// in order, what is not one whole, well-formed request is refused while the server goes on serving, and a
// stop ends the thread wherever it waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.hpp"
#include "viewer/command_line_options.hpp"
#include "viewer/pipeline_client.hpp"
#include "viewer/pipeline_server.hpp"

namespace zorvan_core::viewer {
namespace {

/// The servers here stand for an instance in viewer mode; what the mode changes is in viewer_test.cpp.
constexpr bool kViewerMode = true;

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

CommandLineOptions parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zorvan");
  return CommandLineOptions::parse(args);
}

Bytes frame(std::string_view text) { return frame_message(text).value(); }

Bytes with_length(const Bytes& body) {
  Bytes out{static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size() & 0xFF)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

/// A connection to the channel that the test drives byte by byte.
class RawClient {
 public:
  explicit RawClient(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  void write(const Bytes& bytes) const {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  /// Ends the sending side and waits (at most 10 s) until the server lets the connection go; what it answered
  /// before is passed over.
  bool finish() const {
    ::shutdown(fd_, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
      char scratch[64];
      if (::recv(fd_, scratch, sizeof scratch, 0) <= 0) return true;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

class PipelineServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("zorvan-server-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path socket_path() const { return dir_ / "Zorvan2Viewer"; }

  /// Waits (at most 10 s) until the queue holds `n` records.
  bool wait_for_queue(std::size_t n) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queue_->read()->size() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  /// The records in the order the play stage takes them (from the back).
  std::vector<CommandLineOptions> take_all() const {
    auto q = queue_->write();
    std::vector<CommandLineOptions> out;
    while (!q->empty()) {
      out.push_back(q->back());
      q->pop_back();
    }
    return out;
  }

  fs::path dir_;
  std::shared_ptr<ViewerCommandQueue> queue_ = std::make_shared<ViewerCommandQueue>();
};

TEST_F(PipelineServerTest, AnEditorsRequestsArriveIntactAndInOrder) {
  test::LogCapture log;
  PipelineServer server;
  server.start(queue_, kViewerMode);
  // Start a play, stop it, start from bar 12 with time stretch, then again with the changed chart (a reload).
  const std::vector<std::vector<std::string>> starts = {
      {"song.zvn"}, {"-s", "song.zvn"}, {"-N12", "-t", "曲/song.zvn"}, {"-n", "-b", "曲/song.zvn"}};
  for (const auto& args : starts) {
    auto sent = pipeline_client::send_options(parse(args));
    ASSERT_TRUE(sent) << sent.error().to_string();
    EXPECT_TRUE(*sent);
  }
  ASSERT_TRUE(wait_for_queue(starts.size()));
  const auto taken = take_all();
  ASSERT_EQ(taken.size(), starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(taken[i], parse(starts[i])) << i;
  EXPECT_EQ(taken[2].再生開始小節番号, 12);
  EXPECT_TRUE(taken[2].TimeStretch);

  // Nothing went wrong while serving. (The stop's own wake-up probe may find the server already gone: its
  // result is ignored, so what it logs is not looked at.)
  EXPECT_THAT(log.text(), Not(HasSubstr("error")));
  server.stop();
  // Each probe is logged between the markers and queues nothing.
  EXPECT_THAT(log.text(), HasSubstr("debug --- 受信文字列ここから ---\ndebug ping\ndebug --- 受信文字列ここまで ---"));
}

TEST_F(PipelineServerTest, WhatIsNotOneWholeRequestIsRefusedAndTheServerGoesOn) {
  const std::string request = *parse({"-N3", "a.zvn"}).to_yaml();
  const Bytes whole = frame(request);
  Bytes utf8_request(request.begin(), request.end());
  Bytes over = frame(request);
  over.push_back('x');
  over.push_back(0);
  struct Case {
    std::string name;
    Bytes bytes;
    std::string logged;  // empty: refused silently (nothing to act on)
  };
  const Case cases[] = {
      {"nothing at all", {}, "データ長の取得に失敗しました。"},
      {"one length byte", {0x00}, "データ長の取得に失敗しました。"},
      {"a body cut short",
       {0x00, 0x10, 'a', 0x00},
       "データ本体の取得に失敗しました。recv: 受信データが途中で終わりました。[2 / 16 bytes]"},
      {"a request cut inside its last key", Bytes(whole.begin(), whole.end() - 6), "データ本体の取得に失敗しました。"},
      {"bytes beyond the length", over, "データ本体の取得に失敗しました。recv: データ長"},
      {"not YAML", frame("Volume: [1"), "YAMLからコマンドラインオプションへのデシリアライズに失敗しました。"},
      {"a YAML sequence", frame("- 1\n- 2"), "YAMLからコマンドラインオプションへのデシリアライズに失敗しました。"},
      {"UTF-8 without a mark", with_length(utf8_request),
       "YAMLからコマンドラインオプションへのデシリアライズに失敗しました。"},
      {"ping with a line break", frame("ping\n"), "YAMLからコマンドラインオプションへのデシリアライズに失敗しました。"},
      {"an empty message", {0x00, 0x00}, ""},
  };
  PipelineServer server;
  server.start(queue_, kViewerMode);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    {
      RawClient client(socket_path());
      ASSERT_TRUE(client.connected());
      client.write(c.bytes);
      EXPECT_TRUE(client.finish());
    }
    // The next request is served as ever, and it is the only record queued.
    ASSERT_EQ(pipeline_client::send(request), true);
    ASSERT_TRUE(wait_for_queue(1));
    const auto taken = take_all();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], parse({"-N3", "a.zvn"}));
    if (c.logged.empty()) {
      EXPECT_THAT(log.text(), Not(HasSubstr("error")));
    } else {
      EXPECT_THAT(log.text(), HasSubstr("error " + c.logged));
    }
  }
  server.stop();
}

TEST_F(PipelineServerTest, ABodyWithAByteOrderMarkReadsAsTheSameRequest) {
  const std::string request = *parse({"-N7", "譜面.zvn"}).to_yaml();
  const Bytes le = frame(request);
  Bytes utf8{0xEF, 0xBB, 0xBF};
  utf8.insert(utf8.end(), request.begin(), request.end());
  Bytes le_marked{0xFF, 0xFE};
  le_marked.insert(le_marked.end(), le.begin() + 2, le.end());
  Bytes be_marked{0xFE, 0xFF};
  for (std::size_t i = 2; i + 1 < le.size(); i += 2) {
    be_marked.push_back(le[i + 1]);
    be_marked.push_back(le[i]);
  }
  PipelineServer server;
  server.start(queue_, kViewerMode);
  for (const Bytes& body : {utf8, le_marked, be_marked}) {
    RawClient client(socket_path());
    client.write(with_length(body));
    EXPECT_TRUE(client.finish());
  }
  ASSERT_TRUE(wait_for_queue(3));
  for (const auto& record : take_all()) EXPECT_EQ(record, parse({"-N7", "譜面.zvn"}));
  server.stop();
}

TEST_F(PipelineServerTest, ClientsThatCloseEarlyCostOneFailedReadEach) {
  test::LogCapture log;
  PipelineServer server;
  server.start(queue_, kViewerMode);
  for (int i = 0; i < 20; ++i) {
    RawClient client(socket_path());
    ASSERT_TRUE(client.connected());
  }
  ASSERT_EQ(pipeline_client::send(*parse({"x.zvn"}).to_yaml()), true);
  ASSERT_TRUE(wait_for_queue(1));
  server.stop();
  // No spinning: one failed read per client, then the server waited again.
  EXPECT_EQ(log.count("データ長の取得に失敗しました。"), 20u);
}

TEST_F(PipelineServerTest, AStopEndsTheThreadWhereverItWaits) {
  struct Case {
    std::string name;
    Bytes sent_before_stop;
    bool connect;
  };
  const Case cases[] = {
      {"right after the start", {}, false},
      {"a client that sends nothing", {}, true},
      {"a client that sent half a length", {0x00}, true},
      {"a client that sent part of a body", {0x00, 0x20, 'a', 0x00}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    PipelineServer server;
    server.start(queue_, kViewerMode);
    std::optional<RawClient> client;
    if (c.connect) {
      client.emplace(socket_path());
      ASSERT_TRUE(client->connected());
      if (!c.sent_before_stop.empty()) client->write(c.sent_before_stop);
      // Let the server take the connection and block in its read.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!log.contains("パイプラインクライアントと接続しました。") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    server.stop();
    EXPECT_THAT(log.text(), HasSubstr("info パイプラインサービススレッドを終了します。"));
    EXPECT_THAT(log.text(), HasSubstr("info パイプラインサービススレッドの終了を確認しました。"));
    EXPECT_THAT(log.text(), Not(HasSubstr("タイムアウト")));
    EXPECT_FALSE(fs::exists(socket_path()));
    server.stop();
    EXPECT_THAT(log.text(), HasSubstr("warning パイプラインサービススレッドは存在していません。"));
  }
  EXPECT_TRUE(queue_->read()->empty());
}

TEST_F(PipelineServerTest, ARequestForAnApplicationThatHasGoneEndsTheThread) {
  test::LogCapture log;
  PipelineServer server;
  server.start(queue_, kViewerMode);
  queue_.reset();
  ASSERT_EQ(pipeline_client::send(*parse({"late.zvn"}).to_yaml()), true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!log.contains("パイプラインサービススレッドを終了します。") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_THAT(log.text(), HasSubstr("error ビュアーコマンドキューが既に破棄されています。受信した要求を破棄します。"));
  server.stop();
  EXPECT_THAT(log.text(), HasSubstr("warning パイプラインサービススレッドは既に終了しています。"));
  EXPECT_FALSE(fs::exists(socket_path()));
}

TEST(PeerCheckTest, OnlyTheSameUserIsServed) {
  EXPECT_TRUE(peer_allowed(1000, 1000));
  EXPECT_TRUE(peer_allowed(0, 0));
  EXPECT_FALSE(peer_allowed(1001, 1000));
  EXPECT_FALSE(peer_allowed(0, 1000));  // not even the administrator's processes
  EXPECT_FALSE(peer_allowed(std::nullopt, 1000));
}

TEST_F(PipelineServerTest, AClientOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  test::LogCapture log;
  PipelineServer server;
  server.start(queue_, kViewerMode);
  // Let the other user reach the socket at all, so that only the server's own check stands in the way.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
  fs::permissions(socket_path(), fs::perms::all, fs::perm_options::replace);
  const Bytes message = frame(*parse({"evil.zvn"}).to_yaml());
  const std::string path = socket_path().string();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(10 + errno);
    static_cast<void>(::send(fd, message.data(), message.size(), MSG_NOSIGNAL));
    ::shutdown(fd, SHUT_WR);
    pollfd p{fd, POLLIN, 0};
    static_cast<void>(::poll(&p, 1, 10'000));
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
  // The server goes on with its own user's requests.
  ASSERT_EQ(pipeline_client::send(*parse({"own.zvn"}).to_yaml()), true);
  ASSERT_TRUE(wait_for_queue(1));
  server.stop();
  const auto taken = take_all();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].Filename, "own.zvn");
  EXPECT_THAT(log.text(), HasSubstr("error 他のユーザーからの接続を拒否しました。[uid=65534]"));
}

TEST_F(PipelineServerTest, AClientThatStaysSilentHoldsUpNoOther) {
  PipelineServer server;
  server.start(queue_, kViewerMode);
  // Connected, and never a byte: the server waits for it beside the others, not before them.
  RawClient silent(socket_path());
  ASSERT_TRUE(silent.connected());
  RawClient half(socket_path());
  half.write({0x00, 0x40, 'a'});
  const auto sent_at = std::chrono::steady_clock::now();
  ASSERT_EQ(pipeline_client::send(*parse({"-N1", "a.zvn"}).to_yaml()), true);
  ASSERT_TRUE(wait_for_queue(1));
  // Well before the silent clients' ten seconds are up.
  EXPECT_LT(std::chrono::steady_clock::now() - sent_at, std::chrono::seconds(5));
  EXPECT_EQ(take_all().at(0), parse({"-N1", "a.zvn"}));
  server.stop();
}

TEST(ViewerRequestText, ANameThatIsNotUtf8TravelsAsTextAndArrivesAsTheSameBytes) {
  // A Shift_JIS chart name ("曲.zvn") goes in its text form, which the running instance turns back into bytes.
  const auto options = parse({"/songs/\x8B\xC8.zvn"});
  const auto yaml = options.to_yaml();
  ASSERT_TRUE(yaml) << yaml.error().to_string();
  EXPECT_THAT(*yaml, HasSubstr("/songs/\uEF8B\uEFC8.zvn"));
  EXPECT_EQ(CommandLineOptions::from_yaml(*yaml).value().Filename, "/songs/\x8B\xC8.zvn");
  // Every request that is text reads back as itself.
  const auto fine = parse({"-N3", "譜面 \xF0\x9F\xA5\x81.zvn"});
  ASSERT_TRUE(fine.to_yaml());
  EXPECT_EQ(CommandLineOptions::from_yaml(*fine.to_yaml()).value(), fine);
}

}  // namespace
}  // namespace zorvan_core::viewer
