/*
 * Checks the platform layer: text decoding and encoding, file names as text, locale and data
 * folders, the screen saver and trace events. The text tests feed tables of raw bytes through the
 * decoders and compare both the text and the encoding reported. The rest change process-wide state
 * such as environment variables, the umask, the trace sink and SDL's video subsystem, and put it
 * back, because later tests in the same process would see it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/known_folders.hpp"
#include "core/log.hpp"
#include "core/platform.hpp"
#include "support/audio_fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace vxk;
using namespace std::string_literals;

// Writes each UTF-16 unit as two bytes in the order asked for and adds no byte order mark; callers
// put that in front. For example あ (U+3042) becomes 42 30 in little endian, and a character such
// as 😀 comes out as its two surrogates, four bytes.
std::string bytes_of(std::u16string_view text, bool little_endian) {
  std::string out;
  for (char16_t u : text) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    out += little_endian ? lo : hi;
    out += little_endian ? hi : lo;
  }
  return out;
}

/// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  // Keeps the name pointer, not a copy, so the name must outlive the object; the tests pass
  // literals. A null value unsets the variable, while an empty string sets it to empty, and the
  // tests need both cases.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since setenv and unsetenv may invalidate what
    // getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // A variable that was not set before is removed again rather than left behind as empty.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly after other code had changed it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Empty when the variable was not set, which differs from set to an empty string.
  std::optional<std::string> old_;
};

// One row of the decoding tables: the input bytes, then the expected text and encoding name. The
// bytes are a std::string because UTF-16 input holds zero bytes, which would end a C string early.
struct DecodeCase {
  const char* label;
  std::string bytes;
  std::string text;
  std::string encoding;
};

// The mark picks the encoding before the content is looked at. In the last row the bytes after FF
// FE are 41 00 82 A0, read as the units 0041 and A082, so the text is "A" and U+A082 (EA 82 82 in
// UTF-8), although 82 A0 would be あ in Shift_JIS. Its literal needs the s suffix to keep the zero
// byte.
TEST(DecodeText, ByteOrderMarksDecideAndAreRemoved) {
  const DecodeCase cases[] = {
      {"utf8 bom, crlf",
       "\xEF\xBB\xBF"
       "a\r\nb",
       "a\nb", "UTF-8"},
      {"utf8 bom alone", "\xEF\xBB\xBF", "", "UTF-8"},
      {"utf16le bom", "\xFF\xFE" + bytes_of(u"あa\r\n😀", true), "あa\n😀", "UTF-16LE"},
      {"utf16be bom", "\xFE\xFF" + bytes_of(u"曲\rb", false), "曲\nb", "UTF-16BE"},
      {"utf16le bom alone", "\xFF\xFE", "", "UTF-16LE"},
      // Shift_JIS bytes behind a UTF-16 mark are still read as UTF-16.
      {"utf16le bom wins over content", "\xFF\xFE\x41\x00\x82\xA0"s, "A\xEA\x82\x82", "UTF-16LE"},
  };
  for (const auto& c : cases) {
    const DecodedText d = decode_text(c.bytes);
    EXPECT_EQ(d.text, c.text) << c.label;
    EXPECT_EQ(d.encoding, c.encoding) << c.label;
  }
}

TEST(DecodeText, LineEnds) {
  // CR LF counts as one line end and a lone CR as one too. The input reads CR, CR LF, CR, LF, CR,
  // which gives five line feeds; the final LF CR is two ends, not one.
  EXPECT_EQ(decode_text(std::string_view("a\r\r\nb\rc\n\r")).text, "a\n\nb\nc\n\n");
  EXPECT_EQ(decode_text(std::string_view("\r")).text, "\n");
}

// Plain ASCII reads the same in these encodings and is reported as UTF-8. Some literals are split
// right after an escape because the next character is a hex digit: written together, \x83 and b
// would be taken as one longer escape.
TEST(DecodeText, DetectsJapaneseEncodingsWithoutMark) {
  const DecodeCase cases[] = {
      {"ascii", "#TITLE: test\r\n", "#TITLE: test\n", "UTF-8"},
      {"single byte", "a", "a", "UTF-8"},
      {"utf8", "[BOX]\nTITLE=ロック\n", "[BOX]\nTITLE=ロック\n", "UTF-8"},
      {"sjis long",
       "[BOX]\x0ATITLE=\x83\x8D\x83"
       "b\x83N\x0A"
       "COMMENT=\x82\xA9\x82\xC1\x82\xB1\x82\xA2\x82\xA2\x8B\xC8\x82\xF0"
       "\x8FW\x82\xDF\x82\xDC\x82\xB5\x82\xBD\x81"
       "B\x0A",
       "[BOX]\nTITLE=ロック\nCOMMENT=かっこいい曲を集めました。\n", "Shift_JIS"},
      // Short texts that the detector alone takes for Latin text.
      {"sjis short",
       "#TITLE: \x91\xBE\x8C\xDB\x82\xCC\x8B\xC8\x0D\x0A#ARTIST: \x8ER\x93"
       "c\x91\xBE\x98Y\x0D\x0A",
       "#TITLE: 太鼓の曲\n#ARTIST: 山田太郎\n", "Shift_JIS"},
      {"sjis katakana",
       "\x83^\x83"
       "C\x83g\x83\x8B",
       "タイトル", "Shift_JIS"},
      {"sjis kanji", "\x8A\xBF\x8E\x9A", "漢字", "Shift_JIS"},
      // Vendor extensions of the Windows code page: circled digit, full-width tilde, IBM kanji.
      {"cp932 extensions", "\x87@\x81`\xEE\xE0", "①～髙", "Shift_JIS"},
      {"euc-jp long",
       "[BOX]\x0ATITLE=\xA5\xED\xA5\xC3\xA5\xAF\x0A"
       "COMMENT=\xA4\xAB\xA4\xC3\xA4\xB3\xA4\xA4\xA4\xA4\xB6\xCA\xA4\xF2"
       "\xBD\xB8\xA4\xE1\xA4\xDE\xA4\xB7\xA4\xBF\xA1\xA3\x0A",
       "[BOX]\nTITLE=ロック\nCOMMENT=かっこいい曲を集めました。\n", "EUC-JP"},
      {"euc-jp short", "#TITLE: \xC2\xC0\xB8\xDD\xA4\xCE\xB6\xCA\x0A#ARTIST: \xBB\xB3\xC5\xC4\xC2\xC0\xCF\xBA\x0A",
       "#TITLE: 太鼓の曲\n#ARTIST: 山田太郎\n", "EUC-JP"},
      {"euc-jp katakana", "\xA5\xBF\xA5\xA4\xA5\xC8\xA5\xEB", "タイトル", "EUC-JP"},
  };
  for (const auto& c : cases) {
    const DecodedText d = decode_text(c.bytes);
    EXPECT_EQ(d.text, c.text) << c.label;
    EXPECT_EQ(d.encoding, c.encoding) << c.label;
  }
}

// Bad input never fails the decode: it yields U+FFFD and reading goes on. A truncated E3 81 is one
// replacement, since it is a valid beginning, while C0 AF ED A0 80 gives five, as none of these
// bytes can continue a valid sequence. The malformed UTF-8 rows carry a mark, so the encoding is
// settled whatever the bad bytes look like.
TEST(DecodeText, MalformedBytesBecomeReplacementCharacters) {
  const DecodeCase cases[] = {
      {"utf8 invalid byte",
       "\xEF\xBB\xBF"
       "a\xFF"
       "b",
       "a\uFFFDb", "UTF-8"},
      // One replacement per maximal malformed subpart; the breaking byte starts anew.
      {"utf8 truncated sequence",
       "\xEF\xBB\xBF"
       "\xE3\x81"
       "a\xE3",
       "\uFFFD"
       "a\uFFFD",
       "UTF-8"},
      {"utf8 overlong and surrogate",
       "\xEF\xBB\xBF"
       "\xC0\xAF\xED\xA0\x80",
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", "UTF-8"},
      {"utf16 unpaired surrogates",
       "\xFF\xFE" + bytes_of(u"a", true) + "\x00\xD8"s + bytes_of(u"b", true) + "\x00\xDC"s, "a\uFFFDb\uFFFD",
       "UTF-16LE"},
      {"utf16 odd last byte", "\xFE\xFF\x00\x41\x42"s, "A\uFFFD", "UTF-16BE"},
      // A Shift_JIS text with a lead byte missing its trail byte and a byte no code page assigns.
      {"sjis broken",
       "[BOX]\x0ATITLE=\x83\x8D\x83"
       "b\x83N\x0A"
       "COMMENT=\x82\xA9\x82\xC1\x82\xB1\x82\xA2\x82\xA2\x8B\xC8\x82\xF0\x8FW\x82\xDF\x82\xDC\x82\xB5\x82\xBD\x81"
       "B\x0A\x82",
       "[BOX]\nTITLE=ロック\nCOMMENT=かっこいい曲を集めました。\n\uFFFD", "Shift_JIS"},
  };
  for (const auto& c : cases) {
    const DecodedText d = decode_text(c.bytes);
    EXPECT_EQ(d.text, c.text) << c.label;
    EXPECT_EQ(d.encoding, c.encoding) << c.label;
  }
}

TEST(ReadTextFile, DecodesTheFileAndReportsReadFailures) {
  test::TempDir dir;
  // タイトル in Shift_JIS followed by CR LF, without a mark, so the read has to detect the encoding
  // and turn the line end into a single LF.
  const auto file = dir.write("box.def", {0x83, 0x5E, 0x83, 0x43, 0x83, 0x67, 0x83, 0x8B, 0x0D, 0x0A});
  auto ok = read_text_file(file);
  ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
  EXPECT_EQ(*ok, (DecodedText{"タイトル\n", "Shift_JIS"}));

  // Capturing starts after the good read, so the log checked below belongs to the failures.
  test::LogCapture log;
  auto missing = read_text_file(dir.path() / "missing.def");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code(), hresult::E_FILE_NOT_FOUND);
  EXPECT_TRUE(log.contains("missing.def")) << log.text();
  EXPECT_FALSE(read_text_file(dir.path()).has_value());  // a folder is no text file
}

// File names are arbitrary bytes, but their text form has to be valid UTF-8 and lead back to the
// same bytes. A byte that is not part of valid UTF-8 becomes the character U+EF00 plus its value,
// so 83 turns into U+EF83. In the EUC-JP row, A5 C9 A5 E9 A5 E0, the pair C9 A5 happens to be
// valid and stays as U+0265, while the other four bytes are escaped.
TEST(PathText, EveryNameGoesThroughItsTextFormUnchanged) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
    std::string shown;
  };
  // U+EF80 inside a real name is EE BE 80 in UTF-8 and is escaped byte by byte; left as it is, it
  // would be turned back into the single byte 80. The shown form is for display only: in the row
  // with FF and FE both become U+FFFD, so it cannot lead back to the file.
  const Case cases[] = {
      {"ascii", "/songs/a.zvn", "/songs/a.zvn", "/songs/a.zvn"},
      {"utf-8 is its own text form", "/曲/ドラム.wav", "/曲/ドラム.wav", "/曲/ドラム.wav"},
      // "ドラム" in Shift_JIS under a UTF-8 folder: the folder stays, the Shift_JIS part reads as Japanese.
      {"shift_jis component", "/曲/\x83h\x83\x89\x83\x80.wav", "/曲/\uEF83h\uEF83\uEF89\uEF83\uEF80.wav",
       "/曲/ドラム.wav"},
      // Bytes that happen to form UTF-8 in the middle of a name stay as they are; the name still goes through.
      {"euc-jp component", "/s/\xA5\xC9\xA5\xE9\xA5\xE0", "/s/\uEFA5\u0265\uEFE9\uEFA5\uEFE0", "/s/ドラム"},
      // A character of the escape block in a UTF-8 name stands as its escaped bytes.
      {"escape block in a name", "a\uEF80b", "a\uEFEE\uEFBE\uEF80b", "a\uEF80b"},
      {"bytes no encoding reads", "x\xFF\xFEy", "x\uEFFF\uEFFEy", "x\uFFFD\uFFFDy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_to_text(c.bytes), c.text) << c.label;
    EXPECT_TRUE(is_valid_utf8(path_to_text(c.bytes))) << c.label;
    EXPECT_EQ(path_from_text(c.text), c.bytes) << c.label;
    EXPECT_EQ(fs_path_of_text(c.text).native(), c.bytes) << c.label;
    EXPECT_EQ(text_of_fs_path(std::filesystem::path(c.bytes)), c.text) << c.label;
    EXPECT_EQ(shown_path_text(c.text), c.shown) << c.label;
  }
  // Every byte pair goes through.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; b += 7) {
      // The tail EF BE lacks its third byte, so each name ends in bytes that need escaping,
      // whatever the first two are.
      const std::string bytes{static_cast<char>(a), static_cast<char>(b), '\xEF', '\xBE'};
      ASSERT_EQ(path_from_text(path_to_text(bytes)), bytes) << a << " " << b;
    }
  }
}

// Unlike decode_text, these conversions replace nothing: a result is either exact or empty, so a
// name that cannot be expressed is not mistaken for another file's.
TEST(PathText, NamesInAChartsEncoding) {
  EXPECT_EQ(encode_text("ドラム.wav", "Shift_JIS"), "\x83h\x83\x89\x83\x80.wav");
  EXPECT_EQ(encode_text("ドラム", "EUC-JP"), "\xA5\xC9\xA5\xE9\xA5\xE0");
  EXPECT_EQ(encode_text("ドラム", "UTF-8"), "ドラム");
  // The character has no code in Shift_JIS; the row below fails because the encoding name is
  // unknown.
  EXPECT_EQ(encode_text("😀", "Shift_JIS"), std::nullopt);
  EXPECT_EQ(encode_text("a", "no such encoding"), std::nullopt);
  EXPECT_EQ(decode_strictly("\x83h\x83\x89\x83\x80", "Shift_JIS"), "ドラム");
  // A lead byte with no trail byte after it.
  EXPECT_EQ(decode_strictly("\x83", "Shift_JIS"), std::nullopt);
  EXPECT_EQ(decode_strictly("\xA5\xC9", "EUC-JP"), "ド");
}

TEST(PcwstrToString, ConvertsUtf16AndStopsOnNull) {
  EXPECT_EQ(pcwstr_to_string(u"aあ😀"), "aあ😀");
  EXPECT_EQ(pcwstr_to_string(u""), "");
  // Built from single units so that it can hold a high surrogate with no low one after it and a
  // low one with no high one before it. Each becomes one U+FFFD, and the final 0 ends the string.
  const char16_t unpaired[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(pcwstr_to_string(unpaired), "a\uFFFDb\uFFFD");
  // Null breaks the precondition and ends the process; gtest runs the statement in a child
  // process, so the test itself goes on.
  EXPECT_DEATH(pcwstr_to_string(nullptr), "assertion failed");
}

TEST(Platform, ComAndGameModeStandIns) {
  EXPECT_TRUE(com_init_mta().has_value());
  EXPECT_TRUE(com_init_mta().has_value());  // again on the same thread
  // One call for each successful initialisation above, including the repeated one.
  com_uninit();
  com_uninit();
  EXPECT_FALSE(has_expanded_resources());
}

TEST(Platform, AllowSystemSleepTogglesTheScreenSaver) {
  allow_system_sleep(false);  // no video subsystem yet: only remembered for a later start
  // Set before the video subsystem starts, because SDL picks its driver at that point; the dummy
  // driver needs no display.
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
  // Nothing was called since the start, so the request made before it has to hold now.
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  allow_system_sleep(true);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  allow_system_sleep(false);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Made with video shut down again, so that sleep is left allowed for whatever starts video next.
  allow_system_sleep(true);
}

// LC_ALL comes before LC_MESSAGES and that before LANG, and an empty value counts as not set. The
// codeset and modifier are cut off and the underscore becomes a hyphen: with LC_ALL empty,
// en_GB.ISO-8859-1@euro gives en-GB. C and POSIX name no language and give an empty string, as
// does having none of the three set.
TEST(Platform, UserDefaultLocaleName) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", "en_US.UTF-8", "de_DE", "ja-JP"},
      {"", "en_GB.ISO-8859-1@euro", "ja_JP", "en-GB"},
      {nullptr, nullptr, "ja_JP.eucJP", "ja-JP"},
      {nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, nullptr, "POSIX", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    ScopedEnv a("LC_ALL", c.lc_all);
    ScopedEnv b("LC_MESSAGES", c.lc_messages);
    ScopedEnv l("LANG", c.lang);
    EXPECT_EQ(user_default_locale_name(), c.expected) << (c.lang ? c.lang : "(unset)");
  }
}

TEST(Platform, TraceProviderEventsReachTheTraceSink) {
  std::vector<log::TraceEvent> events;
  auto previous = log::set_trace_sink([&](const log::TraceEvent& e) { events.push_back(e); });
  VXK_Etw_Logger::rawinput("HID", "usage 0x24");
  VXK_Etw_Logger::wm_handle("WM_KEYDOWN", "");
  // Put back before the checks: the sink refers to the local list, and a failed ASSERT returns
  // from the test at once.
  log::set_trace_sink(previous);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].provider, "VXK_Etw_Logger");
  EXPECT_EQ(events[0].event, "rawinput");
  using Fields = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(events[0].fields, (Fields{{"msg1", "HID"}, {"msg2", "usage 0x24"}}));
  EXPECT_EQ(events[1].event, "wm_handle");
  // An empty message still appears as a field, so the number of fields does not depend on the
  // text.
  EXPECT_EQ(events[1].fields, (Fields{{"msg1", "WM_KEYDOWN"}, {"msg2", ""}}));
}

TEST(KnownFolders, DataFolders) {
  {
    ScopedEnv home("HOME", "/home/player");
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(known_folders::app_data_base().value(), "/srv/data");
  }
  // Unset, empty and relative values all fall back to .local/share under HOME; a relative path
  // would otherwise depend on the current folder. The cast gives the list one element type, which
  // a bare nullptr beside string literals would prevent.
  for (const char* data_home : {static_cast<const char*>(nullptr), "", "relative/data"}) {
    ScopedEnv home("HOME", "/home/player");
    ScopedEnv data("XDG_DATA_HOME", data_home);
    EXPECT_EQ(known_folders::app_data_base().value(), "/home/player/.local/share");
  }
  EXPECT_EQ(known_folders::app_data("/home/player/.local/share"), "/home/player/.local/share/Zorvan4");

  const auto exe = known_folders::exe();
  ASSERT_TRUE(exe.has_value());
  // canonical resolves the invocation name against the current folder and follows links, so this
  // comparison needs the test to be started by a path.
  EXPECT_EQ(*exe, std::filesystem::canonical(program_invocation_name).parent_path());
}

TEST(KnownFolders, CreatingTheDataFolderCreatesItsParents) {
  test::TempDir dir;
  // Four levels are missing below the temporary folder: fresh-home, .local, share and the Zorvan4
  // folder that app_data appends.
  const auto folder = known_folders::app_data(dir.path() / "fresh-home" / ".local" / "share");
  ASSERT_TRUE(known_folders::create_folder(folder).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(known_folders::create_folder(folder).has_value());  // existing: nothing to do

  std::ofstream(dir.path() / "plain-file") << "x";
  // A plain file under the wanted name is a failure, not an existing folder, and neither can a
  // folder be made beneath one.
  EXPECT_FALSE(known_folders::create_folder(dir.path() / "plain-file").has_value());
  EXPECT_FALSE(known_folders::create_folder(dir.path() / "plain-file" / "Zorvan4").has_value());
}

TEST(KnownFolders, TheDataFolderIsTheUsersAlone) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  // symlink_status does not follow links, so a path's own mode is read, and the mask leaves just
  // the nine permission bits.
  const auto mode = [](const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::all; };
  // With 022, new folders would be 0755 and new files 0644, so the strict modes expected below can
  // come only from the call that follows. The umask belongs to the whole process and is restored
  // before the checks, which may leave the test early.
  const auto previous = ::umask(022);
  known_folders::keep_new_files_private();
  const auto fresh = known_folders::app_data(dir.path() / "new");
  ASSERT_TRUE(known_folders::create_folder(fresh).has_value());
  std::ofstream(fresh / "Zorvan.log") << "x";
  ::umask(previous);
  EXPECT_EQ(mode(fresh), fs::perms::owner_all);
  EXPECT_EQ(mode(fresh / "Zorvan.log"), fs::perms::owner_read | fs::perms::owner_write);

  // A folder an earlier version made for everyone to read; the link's target outside is left as it is.
  const auto old = dir.path() / "old";
  // Modes are set explicitly further down, so the starting point does not depend on the umask the
  // test was run under.
  fs::create_directories(old / "sub");
  std::ofstream(old / "ScoreDB.sqlite3") << "x";
  std::ofstream(old / "sub" / "songs.msgpack") << "x";
  std::ofstream(dir.path() / "outside") << "x";
  // chmod follows links, so tightening this entry by its path would change a file outside the
  // folder.
  fs::create_symlink(dir.path() / "outside", old / "link");
  for (const auto& p : {old, old / "sub"})
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  for (const auto& p : {old / "ScoreDB.sqlite3", old / "sub" / "songs.msgpack", dir.path() / "outside"}) {
    // 0644, readable by everyone; the file outside gets the same so that a change to it would
    // show.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  // Works through the whole tree: folders end as 0700, since their owner must still enter them,
  // and files as 0600.
  ASSERT_TRUE(known_folders::make_folder_private(old).has_value());
  EXPECT_EQ(mode(old), fs::perms::owner_all);
  EXPECT_EQ(mode(old / "sub"), fs::perms::owner_all);
  EXPECT_EQ(mode(old / "ScoreDB.sqlite3"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(old / "sub" / "songs.msgpack"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(mode(dir.path() / "outside") & fs::perms::others_read, fs::perms::none);
  // A missing folder is reported as an error rather than passed over as nothing to do.
  EXPECT_FALSE(known_folders::make_folder_private(dir.path() / "missing").has_value());
}

}  // namespace
