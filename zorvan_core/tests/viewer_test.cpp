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

/// The servers here stand for an instance in viewer mode (what they answer is looked at below).
constexpr bool kViewerMode = true;

// Puts a program name in front, which the parser skips; without it the first real argument would
// be lost.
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
  // A plain argument names the file, the last one winning, and starts play at bar -1 unless a
  // number or a stop was given. `-n` takes its number only when attached, in either case of the
  // letter, and a number beyond 32 bits, such as 2147483648, is dropped with the bar left at -1. A
  // one-character plain argument is not taken as a file name: `-n 5` leaves it empty while `-n 12`
  // gives 12. `-debuglogx` counts as `-debuglog`, but `-debug` switches nothing on.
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
    // Either flag is enough; this is what parts a request to play or stop from a bare start.
    EXPECT_EQ(o.asks_for_play_operation(), c.start || c.stop);
  }
  EXPECT_TRUE(parse({"-t"}).TimeStretch);
}

TEST(CommandLineOptionsTest, UnknownOptionsAreLoggedAtDebug) {
  test::LogCapture log;
  parse({"-x", "-debug"});
  EXPECT_THAT(log.text(), HasSubstr("debug 未知のコマンドラインオプション「-x」が指定されました。無視します。"));
  // Two arguments but one message: `-debug` has no effect either, yet it is not reported as
  // unknown.
  EXPECT_EQ(log.count("未知のコマンドラインオプション"), 1u);
}

TEST(CommandLineOptionsTest, YamlHasTheKeysInOrder) {
  CommandLineOptions o;
  o.再生開始 = true;
  o.再生開始小節番号 = -5;
  // Written plain, this text would read back as a flag, so the writer has to quote it.
  o.Filename = "true";
  auto yaml = o.to_yaml();
  ASSERT_TRUE(yaml) << yaml.error().to_string();
  const std::vector<std::string> keys = {"サウンドファイルの再生",
                                         "Volume",
                                         "Pan",
                                         "サウンドファイル名",
                                         "再生停止",
                                         "ビュアーの設定",
                                         "サウンドモード",
                                         "GRmode",
                                         "TimeStretch",
                                         "VSyncWait",
                                         "再生開始",
                                         "再生開始小節番号",
                                         "ドラム音を発声する",
                                         "ZVN2WAV",
                                         "OutputType",
                                         "Freq",
                                         "BitRate",
                                         "volBGM",
                                         "volSE",
                                         "volDrums",
                                         "volGuitar",
                                         "volBass",
                                         "volMaster",
                                         "OutFilename",
                                         "ZVNFilename",
                                         "DebugLog",
                                         "Filename"};
  std::size_t previous = 0;
  for (const auto& key : keys) {
    // A key is looked for right after a line break, since `Filename:` alone would also match
    // inside `OutFilename:`. The first key has no line break before it and is tested at the start
    // of the text.
    const auto pos = yaml->starts_with(key + ":") ? 0 : yaml->find("\n" + key + ":");
    ASSERT_NE(pos, std::string::npos) << key << " in\n" << *yaml;
    // The first key sits at position 0, which is not greater than the starting value of
    // `previous`, so it has nothing to be compared with.
    if (&key != &keys.front()) {
      EXPECT_GT(pos, previous) << key;
    }
    previous = pos;
  }
  EXPECT_THAT(*yaml, HasSubstr("再生開始小節番号: -5"));
  EXPECT_THAT(*yaml, HasSubstr("Filename: 'true'"));
}

/// A request text with every key; `replace` swaps whole lines ("Pan: 0" → "Pan: -5"), `drop` removes keys.
std::string request_text(std::vector<std::pair<std::string, std::string>> replace = {},
                         std::vector<std::string> drop = {}) {
  std::string text = *CommandLineOptions{}.to_yaml();
  for (const auto& key : drop) {
    // The + 1 steps over the line break before the key, so the erase takes the key's own line with
    // its ending and leaves the neighbours whole. A dropped key has to be in the text.
    const auto at = text.starts_with(key + ":") ? 0 : text.find("\n" + key + ":") + 1;
    text.erase(at, text.find('\n', at) + 1 - at);
  }
  // Runs after the drops and swaps the first match only. A `from` that could also match inside a
  // longer key needs its line break, as in "\nFilename: ''", or OutFilename would be changed
  // instead.
  for (const auto& [from, to] : replace) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

TEST(CommandLineOptionsTest, YamlReadingRules) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
    // Empty where the wording does not matter: an empty text is contained in any message.
    std::string error_part;  // in the error when it fails
  };
  // Order and unknown keys do not matter, and of the keys tried here TimeStretch and DebugLog may
  // be absent while Volume may not. Types are strict: a quoted '3' is not a number and `yes` is
  // not a flag, but a bare 123 is accepted as text. A key given twice, or a second document, fails
  // the whole request.
  const Case cases[] = {
      {"as written", request_text(), true, ""},
      {"keys in another order", "Filename: a\n" + request_text({}, {"Filename"}), true, ""},
      {"unknown key with a nested value", request_text() + "Extra:\n  a: [1, {b: 2}]\n", true, ""},
      {"no TimeStretch and DebugLog", request_text({}, {"TimeStretch", "DebugLog"}), true, ""},
      {"Pan -5", request_text({{"Pan: 0", "Pan: -5"}}), true, ""},
      {"bar in hex", request_text({{"再生開始小節番号: 0", "再生開始小節番号: 0x10"}}), true, ""},
      {"bar with a plus", request_text({{"再生開始小節番号: 0", "再生開始小節番号: +7"}}), true, ""},
      {"Filename a number", request_text({{"\nFilename: ''", "\nFilename: 123"}}), true, ""},
      {"flag in capitals", request_text({{"GRmode: false", "GRmode: TRUE"}}), true, ""},
      {"tagged integer", request_text({{"Freq: 0", "Freq: !!int 44100"}}), true, ""},
      {"alias", "x: &v 9\n" + request_text({{"Volume: 0", "Volume: *v"}}), true, ""},
      {"no Volume", request_text({}, {"Volume"}), false, "missing field `Volume`"},
      {"volBGM spelled volbgm", request_text({{"volBGM:", "volbgm:"}}), false, "missing field `volBGM`"},
      {"a key twice", request_text() + "Pan: 1\n", false, "duplicate field `Pan`"},
      {"Volume -1", request_text({{"Volume: 0", "Volume: -1"}}), false, "invalid value: integer `-1`, expected u32"},
      {"Pan too large", request_text({{"Pan: 0", "Pan: 2147483648"}}), false, "invalid value"},
      {"bar as a quoted text", request_text({{"再生開始小節番号: 0", "再生開始小節番号: '3'"}}), false, "invalid type"},
      {"flag yes", request_text({{"GRmode: false", "GRmode: yes"}}), false, "invalid type"},
      {"text as a mapping", request_text({{"OutputType: ''", "OutputType: {a: 1}"}}), false, "invalid type"},
      {"a sequence", "- 1\n- 2\n", false, "expected struct CommandLineOptions"},
      {"a scalar", "ping\n", false, "expected struct CommandLineOptions"},
      {"empty text", "", false, ""},
      {"empty document", "---\n", false, "missing field"},
      {"two documents", request_text() + "---\n" + request_text(), false, "more than one document"},
      {"syntax error", "Volume: [1\n", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "\n" + c.text);
    test::LogCapture log;
    auto read = CommandLineOptions::from_yaml(c.text);
    EXPECT_EQ(read.has_value(), c.ok) << (read ? "" : read.error().to_string());
    if (!read) {
      // Every kind of failure carries the same code, so the message is what tells them apart; it
      // is also logged behind a fixed prefix.
      EXPECT_EQ(read.error().code(), vxk::hresult::E_FAIL);
      EXPECT_THAT(read.error().message(), HasSubstr(c.error_part));
      EXPECT_THAT(log.text(), HasSubstr("error YAMLから CommandLineOptions へのデシリアライズに失敗しました。" +
                                        read.error().message()));
    }
  }
  // The table shows only what is accepted; this one looks at the values: 0x10 becomes 16, a bare
  // 123 the text "123", and the missing TimeStretch false.
  auto read = CommandLineOptions::from_yaml(request_text({{"Pan: 0", "Pan: -5"},
                                                          {"再生開始小節番号: 0", "再生開始小節番号: 0x10"},
                                                          {"\nFilename: ''", "\nFilename: 123"},
                                                          {"TimeStretch: false\n", ""}}));
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->Pan, -5);
  EXPECT_EQ(read->再生開始小節番号, 16);
  EXPECT_EQ(read->Filename, "123");
  EXPECT_FALSE(read->TimeStretch);
}

TEST(CommandLineOptionsTest, EveryRecordReadsBackFromItsYaml) {
  // Texts that a careless writer would change: words and numbers YAML reads as other types,
  // characters with a meaning in its syntax, spaces at the ends, line breaks and a control
  // character. That last literal is split in two because the escape would otherwise take the
  // following c as a hex digit.
  const std::string texts[] = {"",
                               "~",
                               "null",
                               "true",
                               "False",
                               "123",
                               "-0",
                               "0x10",
                               "1e3",
                               ".inf",
                               "007",
                               ": ",
                               "a: b",
                               "#x",
                               "a #b",
                               "'q'",
                               "\"dq\"",
                               " lead",
                               "trail ",
                               "- item",
                               "[1]",
                               "{a}",
                               "&a",
                               "*a",
                               "!tag",
                               "%x",
                               "@x",
                               "`x",
                               "a\nb",
                               "a\n",
                               "\n",
                               "a\n\n",
                               "  indented\nline",
                               "tab\there",
                               "cr\rlf\r\n",
                               "譜面/曲.zvn",
                               "\U0001F941",
                               "C:\\songs\\a.zvn",
                               "\x01"
                               "ctl",
                               "---",
                               "...",
                               "?",
                               "a|b>c"};
  for (const auto& text : texts) {
    CommandLineOptions o;
    o.サウンドファイル名 = text;
    o.Filename = text;
    // The same text away from the start of the value, where other rules apply: a leading # opens a
    // comment, but in "x#x" it is an ordinary character.
    o.OutFilename = "x" + text;
    // The numbers sit at the limits of their types, so a reader or writer with a narrower or
    // differently signed type would fail here.
    o.Volume = 4294967295u;
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the minus sign
    // would be applied to a wider type.
    o.Pan = -2147483647 - 1;
    o.再生開始小節番号 = 2147483647;
    o.再生開始 = o.DebugLog = o.TimeStretch = true;
    auto yaml = o.to_yaml();
    ASSERT_TRUE(yaml) << yaml.error().to_string();
    auto back = CommandLineOptions::from_yaml(*yaml);
    ASSERT_TRUE(back) << *yaml << back.error().to_string();
    // Compares whole records, so a field lost or swapped on the way shows up as well as a changed
    // text.
    EXPECT_EQ(*back, o) << ::testing::PrintToString(text) << "\n" << *yaml;
  }
  // A file name that is not UTF-8 goes in its text form and reads back as the same bytes; another text that is
  // not UTF-8 cannot be written.
  CommandLineOptions named;
  // The byte 0xFF does not occur in UTF-8, so this name cannot be written as it stands.
  named.Filename = "\xFF\xFE";
  ASSERT_TRUE(named.to_yaml());
  EXPECT_EQ(CommandLineOptions::from_yaml(*named.to_yaml()).value(), named);
  test::LogCapture log;
  CommandLineOptions bad;
  bad.OutputType = "\xFF\xFE";
  EXPECT_FALSE(bad.to_yaml());
  EXPECT_THAT(log.text(), HasSubstr("error CommandLineOptions から YAML へのシリアライズに失敗しました。"));
}

TEST(ViewerFrameTest, MessageBytesAndBodies) {
  // Two bytes of length, high byte first, then the text in UTF-16 with the low byte first. The
  // length counts bytes, not characters: "ping" has 4 characters, so 8.
  EXPECT_THAT(*frame_message("ping"), ElementsAreArray({0x00, 0x08, 0x70, 0x00, 0x69, 0x00, 0x6E, 0x00, 0x67, 0x00}));
  EXPECT_THAT(*frame_message(""), ElementsAreArray({0x00, 0x00}));
  EXPECT_EQ(frame_message("\U0001F941")->at(1), 4);  // one character beyond U+FFFF: a surrogate pair
  // 40,000 characters need 80,000 bytes, more than the 65,535 the two length bytes can tell, so
  // the message is refused and not cut.
  EXPECT_FALSE(frame_message(std::string(40000, 'a')));

  // Without a byte order mark the body is read as UTF-16, low byte first; the marks EF BB BF and
  // FE FF switch to UTF-8 and to high byte first. The mark itself is not part of the text.
  EXPECT_EQ(decode_body({0x70, 0x00, 0x69, 0x00, 0x6E, 0x00, 0x67, 0x00}), "ping");
  EXPECT_EQ(decode_body({0xEF, 0xBB, 0xBF, 'p', 'i', 'n', 'g'}), "ping");
  EXPECT_EQ(decode_body({0xFE, 0xFF, 0x00, 'o', 0x00, 'k'}), "ok");
  EXPECT_EQ(decode_body({}), "");
  // An odd byte at the end is half a character and becomes one replacement character; what came
  // before it is kept.
  EXPECT_EQ(decode_body({0x61, 0x00, 0x62}), "a\uFFFD");
  EXPECT_EQ(decode_body({0x00, 0xD8, 0x61, 0x00}), "\uFFFDa");              // an unpaired surrogate
  EXPECT_EQ(decode_body({0xEF, 0xBB, 0xBF, 0xE3, 0x81, 'a'}), "\uFFFDa");   // a cut UTF-8 sequence
  EXPECT_EQ(decode_body({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0}), "a\r\n");  // line ends as sent
  EXPECT_EQ(decode_body({'p'}), "\uFFFD");
}

// Gives the channel a runtime folder of its own, so the tests neither meet a real instance nor
// leave a socket behind.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    dir_ = fs::path(::testing::TempDir()) / ("zorvan-viewer-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // Access for the owner alone is required: channel_path passes over a runtime folder that
    // others may enter, and the socket would then end up under /tmp.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Spelled out here and not asked of channel_path, so that the first test below can hold one
  // against the other.
  fs::path socket_path() const { return dir_ / "Zorvan2Viewer"; }

  fs::path dir_;
};

TEST_F(ChannelTest, NoServerMeansNoInstance) {
  EXPECT_EQ(channel_path().value(), socket_path());
  // An empty command line asks for no play operation, so this is just the probe. Finding nobody is
  // a success with the value false, not an error.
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
  // bind creates the file, and closing the descriptor does not remove it. Nothing listens behind
  // it, so the file exists while a connection fails.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(socket_path()));
  EXPECT_EQ(pipeline_client::send("ping"), false);

  // A server started now takes the place over.
  PipelineServer server;
  auto queue = std::make_shared<ViewerCommandQueue>();
  // The leftover file would make a plain bind fail, so start has to clear it. That the probe then
  // gets an answer proves the new server is the one behind the path.
  server.start(queue, kViewerMode);
  auto refused = pipeline_client::send_options(parse({}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_already_exists(refused.error()));
  server.stop();
}

TEST_F(ChannelTest, ARunningInstanceRefusesOrTakesARequestAndTellsWhetherItActsOnIt) {
  // Either instance queues the request; only one in viewer mode will play it, and each says which it is.
  for (const bool viewer_mode : {true, false}) {
    SCOPED_TRACE(viewer_mode ? "viewer mode" : "not in viewer mode");
    test::LogCapture log;
    PipelineServer server;
    auto queue = std::make_shared<ViewerCommandQueue>();
    server.start(queue, viewer_mode);
    // Looked at straight after start, so the socket must exist with its final permissions by the
    // time start returns.
    EXPECT_EQ(fs::status(socket_path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    auto refused = pipeline_client::send_options(parse({}));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is_already_exists(refused.error()));
    // A start with nothing to play is turned away with this error, which is how a second start
    // learns that the first is running.
    EXPECT_EQ(refused.error().message(), "AlreadyExists: Zorvan");

    // A play request travels as a second message after the probe.
    auto forwarded = pipeline_client::forward_options(parse({"-s", "song.zvn"}));
    ASSERT_TRUE(forwarded) << forwarded.error().to_string();
    EXPECT_TRUE(forwarded->delivered);
    // Delivery and mode are separate answers: an instance that is not in viewer mode still takes
    // the request, but the sender learns that it will not be played.
    EXPECT_EQ(forwarded->mode, viewer_mode ? PeerMode::Viewer : PeerMode::NotViewer);

    // Stop waits for the service thread to end, so the log and the queue can be read below without
    // waiting for it.
    server.stop();
    EXPECT_THAT(log.text(), HasSubstr("パイプラインサービススレッドの終了を確認しました。"));
    // Ten bytes are what a framed "ping" takes: 2 for the length and 8 for four UTF-16 characters.
    EXPECT_THAT(log.text(), HasSubstr("written: 10 bytes"));
    // Stop removes the socket file as well, so the next probe finds no instance and not a stale
    // one.
    EXPECT_FALSE(fs::exists(socket_path()));
    EXPECT_EQ(pipeline_client::send("ping"), false);
    // The request was queued as sent; the probes were not.
    const auto queued = queue->read();
    // Two calls came before this, but the refused start left nothing behind; the forwarded request
    // is the single entry.
    ASSERT_EQ(queued->size(), 1u);
    // The record went through YAML and the message frame and must come out equal in every field.
    EXPECT_EQ(queued->front(), parse({"-s", "song.zvn"}));
  }
}

TEST_F(ChannelTest, StopWithoutAThreadWarns) {
  test::LogCapture log;
  PipelineServer server;
  // Stopping a server that was never started is allowed: it warns and returns.
  server.stop();
  EXPECT_THAT(log.text(), HasSubstr("warning パイプラインサービススレッドは存在していません。"));
}

TEST(ChannelPathTest, WithoutARuntimeFolderAPrivateFolderInTmp) {
  ::unsetenv("XDG_RUNTIME_DIR");
  auto path = channel_path();
  ASSERT_TRUE(path) << path.error().to_string();
  // The user id in the folder name keeps the channels of different users apart in the shared /tmp.
  EXPECT_EQ(*path, fs::path("/tmp") / ("zorvan-" + std::to_string(::geteuid())) / "Zorvan2Viewer");
  struct stat st {};
  // The folder is not made by the test, so it must be there because channel_path creates it.
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  // The mask strips the file type bits from the mode, leaving the permissions: everything for the
  // owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ChannelPathTest, ARuntimeFolderOthersMayEnterIsPassedOver) {
  const fs::path open = fs::path(::testing::TempDir()) / ("zorvan-open-runtime-" + std::to_string(::getpid()));
  fs::create_directories(open);
  // Group and others get the right to enter but not to list, mode 0711; even that little is enough
  // for the folder to be passed over.
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
  // The result is kept and checked only after the variable and the folder are gone, since a
  // failing ASSERT leaves the test at once and would skip the cleanup.
  auto path = channel_path();
  ::unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(open);
  ASSERT_TRUE(path) << path.error().to_string();
  EXPECT_EQ(*path, fs::path("/tmp") / ("zorvan-" + std::to_string(::geteuid())) / "Zorvan2Viewer");
}

}  // namespace
}  // namespace zorvan_core::viewer
