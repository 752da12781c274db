// box.def and set.def: line grammar, values, encodings, Windows-style paths and letter case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "song_trees/boxdef.hpp"
#include "song_trees/def_lines.hpp"
#include "song_trees/node.hpp"
#include "song_trees/setdef.hpp"
#include "support/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zorvan_core::song_trees;

// Gives each test its own directory under the system temp path, removed again afterwards. The name
// joins the process id and the test name, so neither two tests nor two runs at once share files.
class DefFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zorvan_defs_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Parent directories come first because a stream does not create them, so a name such as
  // Images/Cover.PNG works. Binary mode keeps \r\n and BOM bytes as given, and the temporary
  // stream closes at the end of its statement, so the returned path can be loaded at once.
  fs::path write(const fs::path& name, std::string_view bytes) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

// An empty optional means the line does not carry the key, while an empty string means the key is
// there without a value: "#TITLE" gives the former, "#TITLE:" the latter. Keys match whole and in
// exact case, so SKINPATH must not pick up a SKINPATH100 line.
TEST(BoxDefLines, ValueOfKey) {
  struct Case {
    std::string_view line;
    std::string_view key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"#TITLE: My Song", "TITLE", "My Song"},
      {"# TITLE My Song", "TITLE", "My Song"},
      {" \t#TITLE My Song\t ", "TITLE", "My Song"},
      {"#TITLE\u3000My Song", "TITLE", "My Song"},  // an ideographic space separates
      {"#title My Song", "TITLE", std::nullopt},
      {"#TITLE My;Song", "TITLE", "My"},
      {"#TITLE", "TITLE", std::nullopt},
      {"#TITLE:", "TITLE", ""},
      {"#TITLE :: x", "TITLE", "x"},
      {"TITLE x", "TITLE", std::nullopt},
      {"#SKINPATH100 x", "SKINPATH", std::nullopt},
      {"#SKINPATH100 x", "SKINPATH100", "x"},
      {"#TITLEX y", "TITLE", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BoxDef::value_of_key(c.line, c.key), c.value) << c.line;
}

TEST(BoxDefLines, Values) {
  // The capture has to exist before the parse, or the GREATRANGE message checked below would be
  // missed.
  zorvan_core::test::LogCapture log;
  const auto def = BoxDef::parse(
      "#ARTIST someone\n#SKINPATH s\n#SKINPATH100 s100\n#FONTCOLOR #ff8000\n#PERFECTRANGE 34\n#GREATRANGE 34ms\n"
      "#POORRANGE 100\n#OKRANGE 80\n#COMMENT c\n#PREVIEW p.ogg\r\n#PREIMAGE i.png",
      "/x");
  EXPECT_EQ(def.title, "(no title)");
  EXPECT_EQ(def.artist, "someone");
  EXPECT_EQ(def.skinpath, "s");
  EXPECT_EQ(def.skinpath100, "s100");
  ASSERT_TRUE(def.font_color);
  EXPECT_FLOAT_EQ((*def.font_color)[0], 1.0f);
  EXPECT_NEAR((*def.font_color)[1], 0.502f, 0.001f);
  EXPECT_FLOAT_EQ((*def.font_color)[2], 0.0f);
  // Ranges are stored at a thousand times the written number: 34 becomes 34000.
  EXPECT_DOUBLE_EQ(*def.perfect_range, 34000.0);
  // "34ms" is not a plain number, so the range stays absent and the log names the key; the lines
  // after it are still read.
  EXPECT_FALSE(def.great_range);
  EXPECT_TRUE(log.contains("GREATRANGE:"));
  EXPECT_DOUBLE_EQ(*def.ok_range, 80000.0);
  EXPECT_EQ(def.comment, "c");
  EXPECT_EQ(def.preview, "p.ogg");
  EXPECT_EQ(def.preimage, "i.png");
  EXPECT_EQ(BoxDef::parse("", "/x").title, "(no title)");
}

TEST(BoxDefLines, FontColor) {
  struct Case {
    std::string_view value;
    std::optional<std::array<float, 3>> rgb;
  };
  // The last literal is split in two because \xA9 followed by ff would be read as one long hex
  // escape. Its value has six bytes after the #, so it passes a mere length check and must fail on
  // the digits. A pair may start with a plus sign (+F is 15) but not end with one.
  const Case cases[] = {
      {"#+F+F+F", std::array{15 / 255.0f, 15 / 255.0f, 15 / 255.0f}},
      {"#00FFaa trailing", std::array{0.0f, 1.0f, 170 / 255.0f}},
      {"#FF80", std::nullopt},
      {"red", std::nullopt},
      {"#F+F+F+", std::nullopt},
      {"#ff\xC3\xA9"
       "ff",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(def_lines::parse_font_color(c.value), c.rgb) << c.value;
}

/// "title [f1 f2 f3 f4 f5] [l1 l2 l3 l4 l5]" with "-" for an absent value.
std::string describe(const SetDefBlock& b) {
  // Generic so that one lambda prints both files and labels. A space goes in front of each value
  // once the text is no longer empty.
  auto list = [](const auto& values) {
    std::string out;
    for (const auto& v : values) out += (out.empty() ? "" : " ") + (v ? *v : std::string("-"));
    return "[" + out + "]";
  };
  return b.title + " " + list(b.files) + " " + list(b.labels);
}

TEST(SetDefLines, Blocks) {
  struct Case {
    std::string_view text;
    std::vector<std::string> blocks;
  };
  // A TITLE line starts a new block even when the current one is empty, and any other accepted
  // line opens an untitled block if none is open. So "#L1FILE a.zvn" followed by "#TITLE A" gives
  // two blocks. Default labels such as BASIC appear only in slots that have a file, and a label
  // without a file is dropped. Unlike box.def, keys match in any letter case.
  const Case cases[] = {
      {"nothing here\n#UNKNOWN x\n", {}},
      {"#TITLE A\n#L1FILE a.zvn\n#TITLE B\n#L3FILE b.zvn\n",
       {"A [a.zvn - - - -] [BASIC - - - -]", "B [- - b.zvn - -] [- - EXTREME - -]"}},
      {"#L1FILE a.zvn\n#TITLE A\n", {"(no title) [a.zvn - - - -] [BASIC - - - -]", "A [- - - - -] [- - - - -]"}},
      {"#TITLE A\n#TITLE B\n", {"A [- - - - -] [- - - - -]", "B [- - - - -] [- - - - -]"}},
      {"#l2file: x.zvn\n", {"(no title) [- x.zvn - - -] [- ADVANCED - - -]"}},
      {"#L2FILE x.zvn;comment\n", {"(no title) [- x.zvn - - -] [- ADVANCED - - -]"}},
      {"#L4LABEL HARD\n", {"(no title) [- - - - -] [- - - - -]"}},
      {"#L4LABEL HARD\n#L4FILE h.zvn", {"(no title) [- - - h.zvn -] [- - - HARD -]"}},
      {"#TITLE A\n#TITLE:\n", {"A [- - - - -] [- - - - -]", " [- - - - -] [- - - - -]"}},
      {"#FONTCOLOR oops\n#TITLE A\n", {"A [- - - - -] [- - - - -]"}},
      {"#L6FILE x.zvn\n", {}},
      {"#\u3000TITLE\u3000Ａ\u3000Ｂ\r\n#L5FILE\tz.zvn", {"Ａ\u3000Ｂ [- - - - z.zvn] [- - - - ULTIMATE]"}},
  };
  for (const auto& c : cases) {
    const auto def = SetDef::parse(c.text, "/f");
    std::vector<std::string> blocks;
    for (const auto& b : def.blocks) blocks.push_back(describe(b));
    EXPECT_EQ(blocks, c.blocks) << c.text;
  }
  // Checked apart from the table because describe leaves the colour out. A valid colour opens a
  // block by itself, whereas the unreadable "oops" above opens none.
  const auto colored = SetDef::parse("#FONTCOLOR #102030\n", "/f");
  ASSERT_EQ(colored.blocks.size(), 1u);
  EXPECT_TRUE(colored.blocks[0].font_color);
}

TEST_F(DefFiles, EncodingsAreDecoded) {
  // "#TITLE 曲" in UTF-8 with a BOM, UTF-16LE with a BOM and Shift_JIS without one.
  const std::string utf8 = "\xEF\xBB\xBF#TITLE \xE6\x9B\xB2\r\n#ARTIST \xE4\xBA\xBA\r\n";
  std::string utf16 = "\xFF\xFE";
  // Writes each unit low byte first, so 曲 (U+66F2) becomes F2 66. ASCII letters gain a zero byte,
  // which would end a C string literal early, hence the appending one char at a time.
  for (const char16_t c : std::u16string(u"#TITLE 曲\r\n#ARTIST 人\r\n")) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  const std::string sjis =
      "#TITLE \x8B\xC8\r\n#ARTIST \x90\x6C\r\n#COMMENT \x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\xB6\r\n";
  for (const auto& bytes : {utf8, utf16, sjis}) {
    const auto path = write("box.def", bytes);
    const auto def = BoxDef::load(vxk::MaskablePath(path.string()));
    ASSERT_TRUE(def);
    EXPECT_EQ(def->title, "曲");
    EXPECT_EQ(def->artist, "人");
    EXPECT_EQ(def->folder, dir_.string());
    const auto set_path = write("set.def", bytes);
    const auto set = SetDef::load(vxk::MaskablePath(set_path.string()));
    ASSERT_TRUE(set);
    // The ARTIST line means nothing to set.def and must not open a second block.
    ASSERT_EQ(set->blocks.size(), 1u);
    EXPECT_EQ(set->blocks[0].title, "曲");
  }
}

// The directory "none" is never created, so both loads fail on opening. They return an error and
// log a text with their own file name instead of throwing.
TEST_F(DefFiles, UnreadableFileIsAnError) {
  zorvan_core::test::LogCapture log;
  const auto missing = vxk::MaskablePath((dir_ / "none" / "box.def").string());
  EXPECT_FALSE(BoxDef::load(missing));
  EXPECT_TRUE(log.contains("box.def の読み込みに失敗しました。["));
  EXPECT_FALSE(SetDef::load(vxk::MaskablePath((dir_ / "none" / "set.def").string())));
  EXPECT_TRUE(log.contains("set.def の読み込みに失敗しました。["));
}

TEST_F(DefFiles, WindowsPathsAndLetterCaseResolve) {
  write("Images/Cover.PNG", "x");
  struct Case {
    std::string_view written;
    fs::path expected;
  };
  // Each part is matched against the real directory without regard to case, and a part that does
  // not exist stays as written, with its backslash turned into a separator. The "." is expected in
  // the result because paths compare part by part, without normalising.
  const Case cases[] = {
      {"images\\cover.png", dir_ / "Images" / "Cover.PNG"},
      {"Images/Cover.PNG", dir_ / "Images" / "Cover.PNG"},
      {".\\IMAGES\\COVER.png", dir_ / "." / "Images" / "Cover.PNG"},
      {"missing\\x.png", dir_ / "missing" / "x.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(def_lines::resolve_written_path(dir_, c.written), c.expected) << c.written;

  const auto path = write("box.def", "#TITLE Box\n#ARTIST Art\n#PREIMAGE images\\COVER.png\n");
  auto def = BoxDef::load(vxk::MaskablePath(path.string()));
  ASSERT_TRUE(def);
  const Node node = Node::from_box_def(std::move(*def), std::nullopt);
  EXPECT_EQ(node.node_type, NodeType::Box);
  EXPECT_EQ(node.title, "Box");
  EXPECT_EQ(node.subtitle, "Art");
  ASSERT_TRUE(node.image_path);
  EXPECT_EQ(node.image_path->unmasked(), (dir_ / "Images" / "Cover.PNG").string());

  // An absolute image path is kept and not joined to the folder.
  const Node absolute = Node::from_box_def(BoxDef::parse("#PREIMAGE /abs/i.png", dir_.string()), std::nullopt);
  EXPECT_EQ(absolute.image_path->unmasked(), "/abs/i.png");
  EXPECT_EQ(absolute.title, "(no title)");
}

// A relative path ends the process, unlike an unreadable file, which only returns an error. The
// texts are matched as regular expressions against what the dying child process prints to stderr.
TEST(DefFilesDeathTest, RelativePathStops) {
  EXPECT_DEATH((void)BoxDef::load(vxk::MaskablePath("rel/box.def")), "box.def は絶対パスで指定してください。");
  EXPECT_DEATH((void)SetDef::load(vxk::MaskablePath("rel/set.def")), "set.def は絶対パスで指定してください。");
}

}  // namespace
