// The strict YAML helper of the stored files: scalar grammars, the writer's text forms, aliases, the nesting
// and repetition limits, document rules, record reading mechanics, the `Version` probe and atomic saves.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stored/yaml/reader.hpp"
#include "stored/yaml/record.hpp"
#include "stored/yaml/scalar.hpp"
#include "stored/yaml/stored_file.hpp"
#include "stored/yaml/writer.hpp"

namespace zorvan_core::stored::yaml {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// --- scalars ---

TEST(YamlScalar, IntegerNotations) {
  struct Case {
    std::string_view text;
    // Where this is false the text must be refused, and the two fields after it are not looked at.
    bool is_integer;
    bool negative;
    std::uint64_t magnitude;
  };
  // A prefix sets the base: `0x20` is 32, `0o17` is 15 and `0b101` is 5. A leading zero without a
  // prefix is refused, neither octal nor decimal, and so is a sign after the prefix. The last row
  // is 2^32, so magnitudes go beyond 32 bits.
  const Case cases[] = {
      {"0", true, false, 0},     {"42", true, false, 42},
      {"+42", true, false, 42},  {"-1", true, true, 1},
      {"0x20", true, false, 32}, {"0o17", true, false, 15},
      {"0b101", true, false, 5}, {"-0x10", true, true, 16},
      {"020", false, false, 0},  {"++1", false, false, 0},
      {"0x", false, false, 0},   {"0x+1", false, false, 0},
      {"1.0", false, false, 0},  {"12a", false, false, 0},
      {"", false, false, 0},     {"4294967296", true, false, 4294967296},
  };
  for (const auto& c : cases) {
    auto parsed = parse_integer(c.text);
    EXPECT_EQ(parsed.has_value(), c.is_integer) << c.text;
    if (parsed && c.is_integer) {
      EXPECT_EQ(parsed->negative, c.negative) << c.text;
      EXPECT_EQ(parsed->magnitude, c.magnitude) << c.text;
    }
  }
  // The value exceeds 2^64 - 1, about 1.8e19. It is still recognised as an integer, with the
  // overflow flagged, so a caller can tell a number too large from a text that is none.
  EXPECT_TRUE(parse_integer("99999999999999999999")->overflow);
}

TEST(YamlScalar, RealNotations) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view text;
    // No value means that the text is not accepted as a real number.
    std::optional<double> value;
  };
  const Case cases[] = {
      {"0.5", 0.5},
      {"+0.5", 0.5},
      {".5", 0.5},
      {"5e-1", 0.5},
      {"5.", 5.0},
      {"1", 1.0},
      {"-2.5E+2", -250.0},
      {".inf", inf},
      {"+.Inf", inf},
      {"-.INF", -inf},
      {"1e400", std::nullopt},
      {"inf", std::nullopt},
      {"NaN", std::nullopt},
      {"+-1", std::nullopt},
      {"+.nan", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_f64(c.text), c.value) << c.text;
  // NaN is unequal to itself, so it cannot stand in the table above.
  EXPECT_TRUE(std::isnan(*parse_f64(".NaN")));
  // Too small a number becomes 0, while one too large, as `1e400` above, is refused instead of
  // becoming infinity.
  EXPECT_EQ(*parse_f64("1e-400"), 0.0);
}

TEST(YamlScalar, RealTextIsShortestWithAPoint) {
  // A whole number gets `.0` so that it reads back as a real and not as an integer. With an
  // exponent no point is added, as in `1e+300`.
  const std::pair<double, std::string_view> cases[] = {
      {1.0, "1.0"},
      {0.0498, "0.0498"},
      {0.083, "0.083"},
      {100.0, "100.0"},
      {-0.0, "-0.0"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::infinity(), ".inf"},
      {-std::numeric_limits<double>::infinity(), "-.inf"},
      {std::nan(""), ".nan"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(f64_yaml_text(value), text);
    // NaN would fail any comparison. For -0.0 the sign is proved by the text check above alone,
    // since -0.0 == 0.0.
    if (!std::isnan(value)) {
      EXPECT_EQ(parse_f64(text), value) << text;
    }
  }
}

// --- the writer ---

std::string write_text_entry(std::string_view value) {
  Writer w;
  w.begin_mapping();
  // Inside a mapping each value must follow its name, and the document is taken with `finish` only
  // after the mapping is closed.
  w.name("Name");
  w.text(value);
  w.end_mapping();
  auto text = w.finish();
  EXPECT_TRUE(text.has_value());
  // A failed `finish` has been reported by the line above; the empty text lets the caller go on
  // without reading a missing value.
  return text.value_or("");
}

// Passes the callback on and returns whatever result type it has, so each test can read a document
// into its own type.
template <class F>
auto read(std::string_view text, F&& f) {
  return Reader::read_document(text, std::forward<F>(f));
}

// The value of the one key of a mapping, as text.
vxk::Result<std::string> read_entry_text(std::string_view text) {
  return read(text, [](Reader& r) -> vxk::Result<std::string> {
    Mark start;
    if (auto open = r.open_mapping("a map", start); !open) return std::unexpected(open.error());
    if (auto key = r.read_key_text(); !key) return std::unexpected(key.error());
    // The value is held back until the mapping is known to end. A document with a second key thus
    // fails with "more entries" instead of passing with its first value.
    auto value = r.read_text();
    if (auto ends = r.mapping_ends(); !ends || !*ends) return vxk::fail("more entries");
    return value;
  });
}

TEST(YamlWriter, TextsReadBackUnchangedAndQuoteWhatWouldReadAsAnotherType) {
  struct Case {
    std::string_view value;
    std::string_view written;  // the line as written, or "" when only the round trip matters
  };
  // A text is quoted when it could read as a number, flag or null. `020` is quoted although
  // `parse_integer` refuses it, while `Offset` stays plain because only whole words such as `Off`
  // count. Line breaks lead to a block text, whose `|-` says that no final line break belongs to
  // the value.
  const Case cases[] = {
      {"(no name)", "Name: (no name)\n"},
      {"$(Exe)", "Name: $(Exe)\n"},
      {"AudioGraph: default", "Name: 'AudioGraph: default'\n"},
      {"true", "Name: 'true'\n"},
      {"123", "Name: '123'\n"},
      {"1.5", "Name: '1.5'\n"},
      {"020", "Name: '020'\n"},
      {"0x1F", "Name: '0x1F'\n"},
      {"~", "Name: '~'\n"},
      {"null", "Name: 'null'\n"},
      {"Off", "Name: 'Off'\n"},  // YAML 1.1 flags
      {"yes", "Name: 'yes'\n"},
      {"N", "Name: 'N'\n"},
      {"Offset", "Name: Offset\n"},
      {"", "Name: ''\n"},
      {"ドラマー", "Name: ドラマー\n"},
      {"two\nlines", "Name: |-\n  two\n  lines\n"},
      {"- dash", ""},
      {"# hash", ""},
      {"it's", ""},
      {" leading and trailing ", ""},
      {"tab\tinside", ""},
      {"a\r\nb", ""},
      {"esc\x1b[0m", ""},
      {"a\n\nb\n", ""},
  };
  for (const auto& c : cases) {
    const std::string text = write_text_entry(c.value);
    if (!c.written.empty()) {
      EXPECT_EQ(text, c.written) << c.value;
    }
    auto back = read_entry_text(text);
    // The message after the check is evaluated only when the check fails, so `error()` is never
    // asked of a good result.
    ASSERT_TRUE(back.has_value()) << text << back.error().to_string();
    EXPECT_EQ(*back, c.value) << text;
  }
}

TEST(YamlWriter, EmptyCollectionsAreFlowForms) {
  Writer w;
  w.begin_mapping();
  w.name("List");
  // In block style an empty list would leave just `List:`, which YAML reads as null; the brackets
  // keep it a list.
  w.empty_sequence();
  w.name("Map");
  w.empty_mapping();
  w.end_mapping();
  EXPECT_EQ(w.finish().value(), "List: []\nMap: {}\n");
}

// --- reading: a small record for the mechanics ---

struct Inner {
  // The inner record has its own `read` and `serialize`, which lets it stand as a field of another
  // record. Both go through the one field table below.
  std::uint32_t A = 0;
  std::string B;
  static vxk::Result<Inner> read(Reader& r);
  void serialize(Writer& w) const;
};

// Holds a record and a flag, so that errors can be checked at two depths of the key path.
struct Outer {
  Inner First;
  bool Second = false;
};

// Each table pairs a key with a member and serves reading and writing alike, so the two cannot
// disagree on names. Its order is the order in which keys are written; reading accepts any order.
constexpr std::array<Field<Inner>, 2> kInnerFields = {field<Inner, &Inner::A>("A"), field<Inner, &Inner::B>("B")};
constexpr std::array<Field<Outer>, 2> kOuterFields = {field<Outer, &Outer::First>("First"),
                                                      field<Outer, &Outer::Second>("Second")};

vxk::Result<Inner> Inner::read(Reader& r) {
  Inner out;
  // The name given here is what messages show, as in "expected struct Inner". On failure the
  // partly filled record is dropped and only the error goes on.
  if (auto ok = read_record(r, "struct Inner", kInnerFields, out); !ok) return std::unexpected(ok.error());
  return out;
}
void Inner::serialize(Writer& w) const { write_record(w, kInnerFields, *this); }

vxk::Result<Outer> read_outer(std::string_view text) {
  // Gives a whole document to the outer field table; most record and reader tests below come
  // through here.
  return read(text, [](Reader& r) -> vxk::Result<Outer> {
    Outer out;
    if (auto ok = read_record(r, "struct Outer", kOuterFields, out); !ok) return std::unexpected(ok.error());
    return out;
  });
}

TEST(YamlRecord, WritesInFieldOrderAndReadsBack) {
  Outer o{Inner{7, "text"}, true};
  auto text = write_record_document(kOuterFields, o);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "First:\n  A: 7\n  B: text\nSecond: true\n");
  auto back = read_outer(*text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(back->First.A, 7u);
  EXPECT_EQ(back->First.B, "text");
  EXPECT_TRUE(back->Second);
}

TEST(YamlRecord, ErrorsNameTheKeyPathAndThePlace) {
  struct Case {
    std::string_view text;
    std::string_view error;  // the whole message
  };
  const Case cases[] = {
      {"First: {A: 1}\nSecond: true\n", "First: missing field `B` at line 1 column 8"},
      {"Second: true\nFirst:\n  A: x\n  B: y\n",
       "First.A: invalid type: string \"x\", expected u32 at line 3 column 6"},
      {"First: {A: 1, B: b}\nSecond: true\nSecond: [unreadable\n  ]\n", "duplicate field `Second` at line 1 column 1"},
      {"Second: 1\n", "Second: invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {"First: [1]\n", "First: invalid type: sequence, expected struct Inner at line 1 column 8"},
      {"First: ''\n", "First: invalid type: string \"\", expected struct Inner at line 1 column 8"},
      {"~\n", "invalid type: unit value, expected struct Outer at line 1 column 1"},
      {"First:\n", "First: missing field `A` at line 1 column 7"},
      {"? [k]\n: v\n", "invalid type: sequence, expected field identifier at line 1 column 3"},
      {"a: b\n---\nc: d\n",
       "deserializing from YAML containing more than one document is not supported at line 2 column 1"},
      {"Second: *nowhere\n", "unknown anchor at line 1 column 9"},
      {"First: &a {A: 1, B: *a}\n", "unknown anchor at line 1 column 21"},
      {"a: [b\n",
       "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = read_outer(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
    // The code is the same for every case, so only the message tells these errors apart.
    EXPECT_EQ(r.error().code(), vxk::hresult::E_FAIL);
  }
}

TEST(YamlRecord, UnknownKeysOfAnyShapeAreSkippedAndEmptyDocumentsReadAsEmptyRecords) {
  // Everything here could be skipped or read except the key that is itself a sequence, so this
  // document fails as a whole.
  auto r = read_outer(
      "x: {deep: [1, {y: z}], k: !tag v}\nFirst: {B: b, A: 2, extra: [a]}\nx: again\n? [complex, key]\n: v\n"
      "Second: false\n");
  // A sequence as an unknown key is still a key: the key matcher refuses it.
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), HasSubstr("expected field identifier"));

  // The same document without the sequence key. The unknown key `x` stands twice without an error,
  // so repetition is refused for known fields only, and `B` may come before `A`.
  auto ok = read_outer("x: {deep: [1, {y: z}], k: !tag v}\nFirst: {B: b, A: 2, extra: [a]}\nx: again\nSecond: false\n");
  ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
  EXPECT_EQ(ok->First.A, 2u);

  // No text, a lone comment and a bare document marker all act as a record without entries, so the
  // first field of the table is the one reported missing.
  for (std::string_view empty : {"", "# only a comment\n", "---\n"}) {
    auto e = read_outer(empty);
    ASSERT_FALSE(e.has_value()) << empty;
    EXPECT_THAT(e.error().message(), HasSubstr("missing field `First`")) << empty;
  }
}

TEST(YamlRecord, AliasesAreFollowedForKeysAndValues) {
  // The anchors are set under an unknown key, so skipping a value must still remember the anchors
  // in it. In `*key :` the space is needed, as a colon directly after the name could be read as
  // part of it.
  auto r = read_outer(
      "anchors: [&inner {A: 3, B: &text 'shared'}, &key Second, &flag true]\n"
      "First: *inner\n"
      "*key : *flag\n");
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(r->First.A, 3u);
  EXPECT_EQ(r->First.B, "shared");
  EXPECT_TRUE(r->Second);
}

// A record whose unknown key holds `depth` nested sequences.
std::string nested(std::size_t depth) {
  // The brackets start at column 7, after `deep: `, so bracket number n stands at column 6 + n.
  return "deep: " + std::string(depth, '[') + std::string(depth, ']') + "\nFirst: {A: 1, B: b}\nSecond: true\n";
}

TEST(YamlReader, NestingLimitCountsEveryCollection) {
  // The record itself takes one level of the 128.
  EXPECT_TRUE(read_outer(nested(127)).has_value());
  // With the record's own level, 128 brackets make 129 levels. The error points at the 128th
  // bracket, the first beyond the limit: column 6 + 128 = 134.
  auto deep = read_outer(nested(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_THAT(deep.error().message(), HasSubstr("deep: recursion limit exceeded at line 1 column 134"));
  // A nesting far beyond any limit fails too (how fast: bench/zorvan_core_config_read).
  auto bomb = read_outer(nested(200000));
  // Such a depth has to come back as an ordinary error, not use up the stack.
  ASSERT_FALSE(bomb.has_value());
  EXPECT_THAT(bomb.error().message(), HasSubstr("recursion limit exceeded"));
}

// Follows every alias and reads every node, as a loader of whole documents does.
vxk::Result<std::size_t> count_nodes(Reader& r) {
  // `peek_node` looks through an alias to the node it names, whereas the plain `peek` in the loop
  // below is enough to spot the end of a collection.
  auto next = r.peek_node();
  if (!next) return std::unexpected(next.error());
  // The kind is copied before `take` moves the reader past the event it was read from.
  const Event::Kind kind = (*next)->kind;
  auto taken = r.take();
  if (!taken) return std::unexpected(taken.error());
  // A scalar counts as one node; a collection counts itself and then, in the loop, all it holds.
  if (kind != Event::Kind::SequenceStart && kind != Event::Kind::MappingStart) return 1;
  std::size_t count = 1;
  const auto end = kind == Event::Kind::SequenceStart ? Event::Kind::SequenceEnd : Event::Kind::MappingEnd;
  while (true) {
    auto p = r.peek();
    if (!p) return std::unexpected(p.error());
    if ((*p)->kind == end) {
      // The end event is consumed here, so the caller goes on with the next sibling. It adds
      // nothing to the count.
      if (auto t = r.take(); !t) return std::unexpected(t.error());
      return count;
    }
    auto n = count_nodes(r);
    if (!n) return n;
    count += *n;
  }
}

// Nine lists, each holding nine entries, and from the second on each entry is an alias to the list
// before. A few hundred characters thus stand for 9^9 = 387,420,489 texts under the last key.
std::string billion_laughs() {
  std::string text = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char c = 'b'; c <= 'i'; ++c) {
    // `c - 1` is an int, so it is cast back to a char to be printed as a letter and not as a
    // number.
    text += fmt::format("{}: &{} [*{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}]\n", c, c,
                        fmt::arg("p", static_cast<char>(c - 1)));
  }
  return text;
}

TEST(YamlReader, AliasBombsAreSkippedWithoutExpansionAndStopWhenRead) {
  const std::string bomb = billion_laughs();
  // All the bomb's keys are unknown to the record. Skipping them must not follow their aliases, so
  // the fields after them are still read.
  auto skipped = read_outer(bomb + "First: {A: 1, B: b}\nSecond: true\n");
  EXPECT_TRUE(skipped.has_value()) << skipped.error().to_string();

  // Reading every node does follow the aliases, and the repetition limit ends it with an error
  // long before all are visited.
  auto expanded = read(bomb, [](Reader& r) { return count_nodes(r); });
  ASSERT_FALSE(expanded.has_value());
  EXPECT_THAT(expanded.error().message(), HasSubstr("repetition limit exceeded"));

  // A few aliases are read as often as they occur.
  auto small = read("a: &x [1, 2]\nb: [*x, *x, *x]\n", [](Reader& r) { return count_nodes(r); });
  ASSERT_TRUE(small.has_value());
  // The terms are the outer map, key `a`, its list with two numbers (3), key `b`, its list, and
  // three readings of the aliased list at 3 nodes each: 16 in all.
  EXPECT_EQ(*small, 1u + 1 + 3 + 1 + 1 + 3 * 3);
}

TEST(YamlReader, VariantsByNameOrLocalTag) {
  constexpr std::array<std::string_view, 2> kNames = {"Audio", "System"};
  struct Case {
    std::string_view text;
    // The position in `kNames`, or no value when an error holding the text below is expected.
    std::optional<std::size_t> position;
    std::string_view error;
  };
  // A variant may be given as plain or quoted text or as a local tag, with nothing or null after
  // the tag. Names match by exact case. These variants carry no value, so `!System 'x'` is refused
  // although the name is known.
  const Case cases[] = {
      {"System", 1, ""},
      {"'System'", 1, ""},
      {"!!str System", 1, ""},
      {"!System", 1, ""},
      {"!System ~", 1, ""},
      {"system", std::nullopt, "unknown variant `system`, expected `Audio` or `System`"},
      {"''", std::nullopt, "unknown variant ``, expected `Audio` or `System`"},
      {"!Clock", std::nullopt, "unknown variant `Clock`, expected `Audio` or `System`"},
      {"[System]", std::nullopt, "invalid type: sequence, expected a YAML tag starting with '!'"},
      {"{System: 1}", std::nullopt, "invalid type: map, expected a YAML tag starting with '!'"},
      {"!System 'x'", std::nullopt, "invalid type: string \"x\", expected unit"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text, [&](Reader& reader) { return reader.read_variant(kNames); });
    if (c.position) {
      ASSERT_TRUE(r.has_value()) << c.text << r.error().to_string();
      EXPECT_EQ(*r, *c.position);
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_THAT(r.error().message(), HasSubstr(c.error)) << c.text;
    }
  }
  // Three names are listed after "one of", while two are joined by "or", as the errors above show.
  EXPECT_EQ(expected_names_text(std::array<std::string_view, 3>{"Off", "Quater", "Eighth"}),
            "one of `Off`, `Quater`, `Eighth`");
}

TEST(YamlReader, LongTextsAreCutInMessages) {
  const std::string long_text(100000, 'x');
  auto r = read_outer(long_text);
  ASSERT_FALSE(r.has_value());
  // The message must stay short however long the offending text is; the size counts bytes. The
  // mark for the cut stands inside the closing quote, so the rest of the message remains readable.
  EXPECT_LT(r.error().message().size(), 400u);
  EXPECT_THAT(r.error().message(), HasSubstr("…\", expected struct Outer"));
}

TEST(YamlReader, DocumentVersionProbe) {
  using Status = Reader::DocumentVersion::Status;
  struct Case {
    std::string_view text;
    Status status;
    std::uint32_t version;
  };
  // Only an unquoted integer under a top-level `Version` of the first document counts, be it
  // direct or through an alias. The number is reduced to 32 bits: 4294967313 is 2^32 + 17 and
  // gives 17, and -1 gives 4294967295. A text without any document is told apart from a document
  // without a version.
  const Case cases[] = {
      {"Version: 17\nOther: [1]\n", Status::Found, 17},
      {"Other: {Version: 3}\nVersion: 0x10\n", Status::Found, 16},
      {"Version: 4294967313\n", Status::Found, 17},
      {"Version: -1\n", Status::Found, 4294967295u},
      {"Version: 5\n---\nVersion: 18\n", Status::Found, 5},
      {"v: &n 16\nVersion: *n\n", Status::Found, 16},
      {"Version: '17'\n", Status::Missing, 0},
      {"Version: 17.0\n", Status::Missing, 0},
      {"Version: true\n", Status::Missing, 0},
      {"Version: [17]\n", Status::Missing, 0},
      {"version: 17\n", Status::Missing, 0},
      {"[Version, 17]\n", Status::Missing, 0},
      {"", Status::NoDocument, 0},
      {"# nothing but a comment\n", Status::NoDocument, 0},
  };
  for (const auto& c : cases) {
    auto r = Reader::read_document_version(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(r->status, c.status) << c.text;
    // The version means something only when one was found, so the other rows do not compare it.
    if (c.status == Status::Found) {
      EXPECT_EQ(r->version, c.version) << c.text;
    }
  }
  // A syntax error in any document, or a nesting beyond the limit, fails the probe.
  EXPECT_FALSE(Reader::read_document_version("Version: 17\n---\n[unclosed\n").has_value());
  // The version is already known before the deep value begins, yet the probe reads on and fails.
  auto deep = Reader::read_document_version("Version: 17\nDeep: " + std::string(100000, '[') + "\n");
  ASSERT_FALSE(deep.has_value());
  EXPECT_THAT(deep.error().message(), HasSubstr("recursion limit exceeded"));
}

// --- files ---

class StoredFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the process id and the test's name, so neither parallel runs nor other
    // tests share it.
    dir_ = fs::temp_directory_path() / fmt::format("zorvan-yaml-{}-{}", ::getpid(),
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an earlier run could have the same name;
    // clearing it gives each test an empty start.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads the bytes as they are, without line end conversion. A file that cannot be opened also
  // gives an empty text.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(StoredFileTest, AtomicWriteCreatesReplacesKeepsModeAndLeavesNoTemporaryFile) {
  const fs::path file = dir_ / "Configuration.yaml";
  ASSERT_TRUE(write_file_atomically(file, "first\n").has_value());
  EXPECT_EQ(slurp(file), "first\n");
  struct stat created {};
  ASSERT_EQ(::stat(file.c_str(), &created), 0);
  EXPECT_EQ(created.st_mode & 0777, 0600u);  // a new file is its user's alone
  ::chmod(file.c_str(), 0640);
  // Replacing a file carries over its permissions: the 0640 set above must survive and not fall
  // back to the 0600 of a new file.
  ASSERT_TRUE(write_file_atomically(file, "second\n").has_value());
  EXPECT_EQ(slurp(file), "second\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The saved file is the folder's single entry, so the temporary one is gone after two saves.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // A link keeps naming its file.
  const fs::path link = dir_ / "link.yaml";
  fs::create_symlink(file, link);
  // Saving through a link has to replace the file it points to. Renaming onto the link's own path
  // would turn the link into a regular file and leave the target with the old text.
  ASSERT_TRUE(write_file_atomically(link, "third\n").has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(file), "third\n");

  // A folder that does not exist is the system's error.
  auto missing = write_file_atomically(dir_ / "no" / "such.yaml", "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().message(), HasSubstr("mkstemp: No such file or directory"));
}

TEST_F(StoredFileTest, BackupsGetATimestampAndACounter) {
  const fs::path file = dir_ / "Configuration.yaml";
  std::ofstream(file) << "one";
  auto first = move_to_backup(file);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_THAT(first->filename().string(), ::testing::MatchesRegex("Configuration\\.yaml\\.[0-9]{8}-[0-9]{6}\\.bak"));
  EXPECT_EQ(slurp(*first), "one");
  std::ofstream(file) << "two";
  auto second = move_to_backup(file);
  ASSERT_TRUE(second.has_value());
  // Both moves usually fall into the same second and would get the same timestamp, so a further
  // part must tell the names apart or the first backup would be lost.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(slurp(*first), "one");
  EXPECT_EQ(slurp(*second), "two");
  // The file has been moved away, so there is nothing left to back up, and that is an error.
  EXPECT_FALSE(move_to_backup(file).has_value());
}

// What stands at a settings file's place may be no settings file at all: it is read without waiting and
// refused with words for the player, never written or renamed over, and set aside as it is. (A link to a FIFO
// stands for a link to a device: a test never risks a rename over one.)
TEST_F(StoredFileTest, WhatIsNoRegularFileIsRefusedNeverWrittenOverAndSetAsideAsItIs) {
  // The target of the link case. It lives through all cases, which is why the cleanup at the end
  // of the loop spares it.
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    // A `std::function`, because the maker of the link captures the FIFO's path and so is no plain
    // function pointer.
    std::function<void(const fs::path&)> make;
    std::string_view words;
    // Tells whether a save may replace what stands there: yes for regular files, even empty or
    // oversized ones, no for anything else.
    bool writable;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "FAILURE_フォルダです", false},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "FAILURE_通常のファイルではありません", false},
      {"a link to a FIFO", [&](const fs::path& p) { fs::create_symlink(fifo, p); },
       "FAILURE_通常のファイルではありません", false},
      {"an empty file", [](const fs::path& p) { std::ofstream(p).flush(); }, "FAILURE_空です", true},
      {"a file larger than any settings file",
       [](const fs::path& p) {
         std::ofstream(p).flush();
         // Setting the length to 64 MiB (64 << 20 bytes) makes the file large without writing that
         // much data.
         fs::resize_file(p, 64u << 20);
       },
       "FAILURE_大きすぎます", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "Configuration.yaml";
    c.make(file);
    // `symlink_status` looks at the link itself and not at its target, so a link must still be a
    // link in the later checks.
    const auto kind = fs::symlink_status(file).type();
    const auto started = std::chrono::steady_clock::now();
    auto read = read_settings_text(file);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(refusal_words(file, read.error()), c.words);
    EXPECT_EQ(write_file_atomically(file, "Version: 18\n").has_value(), c.writable);
    // Opening a FIFO that has no other end can block, so reading and saving together are timed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "nothing waits on the file";
    if (c.writable) {
      EXPECT_EQ(slurp(file), "Version: 18\n");
    } else {
      EXPECT_EQ(fs::symlink_status(file).type(), kind) << "left as it was";
      auto backup = set_aside(file, "test", "Config");
      // The result has two layers: the call can fail, and even on success there may be no path.
      // Both must be there before the path is used.
      ASSERT_TRUE(backup.has_value() && backup->has_value());
      EXPECT_EQ(fs::symlink_status(**backup).type(), kind) << "kept as it was";
      // Asking about the path itself matters for the link: its own entry must be gone, whatever
      // has become of its target.
      EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    }
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // Each case uses the same file name, so the folder is emptied in between. `remove_all`
      // deletes a link without following it, so the FIFO behind it stays.
      if (entry.path() != fifo) fs::remove_all(entry.path());
    }
  }
}

}  // namespace
}  // namespace zorvan_core::stored::yaml
