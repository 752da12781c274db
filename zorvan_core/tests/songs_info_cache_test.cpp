// The song-list cache: the bytes the writer chooses, the reader's rules and texts, and damaged files.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include <msgpack.hpp>

#include "songs_info/songs_info.hpp"
#include "songs_info/songs_info_inter_model.hpp"
#include "support/db_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/song_tree_fixtures.hpp"

// The cases name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace zorvan_core::songs_info;
using zorvan_core::song_and_score::ScoreInterModel;
using zorvan_core::song_and_score::SongInterModel;
using zorvan_core::song_trees::NodeInterModel;
using zorvan_core::song_trees::NodeType;
using zorvan_core::song_trees::SongTreeInterModel;
using zorvan_core::song_trees::SongTreeType;
using zorvan_core::test::LogCapture;
using zorvan_core::test::TempAppData;
using Bytes = std::vector<std::uint8_t>;

// Two digits per byte, so 5 becomes "05" and the output can be searched for byte sequences written
// as hex text.
std::string hex(const Bytes& b) {
  std::string out;
  for (const auto c : b) out += fmt::format("{:02x}", c);
  return out;
}

/// A small writer for hand-made files: any form the reader accepts, not only the writer's.
struct W {
  // Declared before the packer, which keeps a reference to it. For the same reason a W is passed
  // by reference: the packer in a copy would still write to the first buffer.
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> p{buffer};
  // Writes the length and then the bytes without checking them, which lets the tests store text
  // that is not valid UTF-8.
  W& str(std::string_view s) {
    p.pack_str(static_cast<std::uint32_t>(s.size()));
    p.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
    return *this;
  }
  W& bin(std::string_view s) {
    p.pack_bin(static_cast<std::uint32_t>(s.size()));
    p.pack_bin_body(s.data(), static_cast<std::uint32_t>(s.size()));
    return *this;
  }
  // A serial is 16 bytes, here the given number followed by fifteen zeros, so the cases can speak
  // of serials 1, 2 and 9.
  W& serial(std::uint8_t first) {
    std::string s(16, '\0');
    s[0] = static_cast<char>(first);
    return bin(s);
  }
  W& map(std::uint32_t n) {
    p.pack_map(n);
    return *this;
  }
  W& arr(std::uint32_t n) {
    p.pack_array(n);
    return *this;
  }
  W& nil() {
    p.pack_nil();
    return *this;
  }
  // The packer picks the shortest form for the value: 90 becomes the single byte 5a, not nine
  // bytes. Cases that need a particular width use raw instead.
  W& i(std::int64_t v) {
    p.pack_int64(v);
    return *this;
  }
  // Goes past the packer into the same buffer. The packer holds nothing back, so the bytes land
  // right after the last packed value.
  W& raw(std::initializer_list<std::uint8_t> bytes) {
    for (auto b : bytes) buffer.write(reinterpret_cast<const char*>(&b), 1);
    return *this;
  }
  Bytes bytes() const { return Bytes(buffer.data(), buffer.data() + buffer.size()); }
};

using Override = std::function<void(W&)>;
/// Field name to its replacement value; a field mapped to nullptr is left out.
using Fields = std::map<std::string, Override>;

/// Writes a record as a map of its fields in order, with replacements and omissions.
void record(W& w, const std::vector<std::pair<std::string, Override>>& defaults, const Fields& changes) {
  std::vector<std::pair<std::string, Override>> fields;
  for (const auto& [name, value] : defaults) {
    // Three outcomes: a name without a change keeps its default, one with a function gets the new
    // value, and one mapped to an empty function is skipped. A changed name that is not among the
    // defaults has no effect, so a misspelt name would test the plain file.
    const auto change = changes.find(name);
    if (change == changes.end()) {
      fields.emplace_back(name, value);
    } else if (change->second) {
      fields.emplace_back(name, change->second);
    }
  }
  // The map header comes before its entries and must give their exact number, so the fields are
  // gathered first. A chart record with 13 fields, less Title and Artist, gets the header 8b for
  // 11.
  w.map(static_cast<std::uint32_t>(fields.size()));
  for (const auto& [name, value] : fields) {
    w.str(name);
    value(w);
  }
}

// The default chart record. The order of the fields matters, because a reader may also be given a
// field by its position.
void score_db(W& w, const Fields& changes = {}) {
  record(w,
         {{"Key", [](W& x) { x.i(7); }},
          {"ScorePath", [](W& x) { x.str("/s/a.zvn"); }},
          {"Title", [](W& x) { x.str("A"); }},
          {"LastWriteTime", [](W& x) { x.str("2024-01-01 00:00:00"); }},
          {"Level",
           [](W& x) {
             // The marker cb and eight big-endian bytes make a float 64, here 3.5, the same bytes
             // the writer test looks for.
             x.raw({0xcb, 0x40, 0x0c, 0, 0, 0, 0, 0, 0});
           }},
          {"MinBPM",
           [](W& x) {
             // A float 64 of 120.0, checked by the reader test.
             x.raw({0xcb, 0x40, 0x5e, 0, 0, 0, 0, 0, 0});
           }},
          {"MaxBPM", [](W& x) { x.nil(); }},
          {"PreImage", [](W& x) { x.nil(); }},
          {"Artist", [](W& x) { x.str("B"); }},
          {"PreSound", [](W& x) { x.nil(); }},
          {"BGMAdjust", [](W& x) { x.i(-5); }},
          {"Rating", [](W& x) { x.i(3); }},
          {"Duration", [](W& x) { x.i(90); }}},
         changes);
}

// Changes apply to the outer record and db_changes to the nested one. Replacing "score" in changes
// discards db_changes, since the default function that uses them is then not called.
void score(W& w, const Fields& changes = {}, const Fields& db_changes = {}) {
  record(w,
         {{"key", [](W& x) { x.i(7); }},
          {"score", [db_changes](W& x) { score_db(x, db_changes); }},
          {"record", [](W& x) { x.nil(); }},
          {"label", [](W& x) { x.str("FREE"); }}},
         changes);
}

// The serial written here is only the one inside the record. The key in all_songs is written by
// cache_file, so a case can make the two disagree.
void song(W& w, std::uint8_t serial, const Fields& changes = {}, const Fields& score_changes = {},
          const Fields& db_changes = {}) {
  record(w,
         {{"serial", [serial](W& x) { x.serial(serial); }},
          {"last_write_time_ms", [](W& x) { x.i(1700000000000); }},
          {"scores",
           [score_changes, db_changes](W& x) {
             // The chart sits in slot 2 of exactly five. The header says five, so two empty slots
             // go before it and two after.
             x.arr(5).nil().nil();
             score(x, score_changes, db_changes);
             x.nil().nil();
           }}},
         changes);
}

// The children function must write exactly one value, normally an array, because it stands as the
// value of the "children" entry.
void node(W& w, NodeType type, std::uint8_t serial, std::optional<std::uint8_t> parent,
          std::optional<std::uint8_t> song_serial, const std::function<void(W&)>& children,
          const Fields& changes = {}) {
  // Indexed by the number of the NodeType, so the order must follow the enum. The same order gives
  // the index form used below, where 4 reads as Song.
  static const std::array<std::string_view, 6> kTypes = {"Back", "Box", "RandomSelect", "Root", "Song", "FindSongs"};
  record(w,
         {{"node_type", [type](W& x) { x.str(kTypes[static_cast<int>(type)]); }},
          {"serial", [serial](W& x) { x.serial(serial); }},
          {"parent_node", [parent](W& x) { parent ? (void)x.serial(*parent) : (void)x.nil(); }},
          {"last_write_time", [](W& x) { x.i(0); }},
          {"is_sorted", [](W& x) { x.p.pack_false(); }},
          {"sort_type", [](W& x) { x.str("Default"); }},
          {"song", [song_serial](W& x) { song_serial ? (void)x.serial(*song_serial) : (void)x.nil(); }},
          {"title", [](W& x) { x.str("t"); }},
          {"subtitle", [](W& x) { x.str(""); }},
          {"image_path", [](W& x) { x.nil(); }},
          {"children", children},
          {"random_list", [](W& x) { x.arr(0); }}},
         changes);
}

// One set of changes for each level of the file, all empty by default. The member root changes the
// outermost map, not the root node, which has no set of its own.
struct Variation {
  Fields root;
  Fields tree;
  Fields song_node;
  Fields song;
  Fields score;
  Fields score_db;
  bool second_song_same_serial = false;
};

/// A file with one Default tree (a root holding one song node) and one song with a chart in slot 2.
Bytes cache_file(const Variation& v = {}) {
  W w;
  record(w,
         {{"song_trees",
           [&](W& x) {
             x.arr(1);
             record(x,
                    {{"tree_type", [](W& y) { y.str("Default"); }},
                     {"root_node",
                      [&](W& y) {
                        // The numbers tie the file together: the root is serial 1, its child is
                        // serial 2 with parent 1, and the child points to song 9, which all_songs
                        // must hold for the restore to succeed.
                        node(y, NodeType::Root, 1, std::nullopt, std::nullopt, [&](W& z) {
                          z.arr(1);
                          node(
                              z, NodeType::Song, 2, 1, 9, [](W& q) { q.arr(0); }, v.song_node);
                        });
                      }}},
                    v.tree);
           }},
          {"all_songs",
           [&](W& x) {
             // The count must match the pairs written below, or the reader would take the
             // following bytes for something else.
             x.map(v.second_song_same_serial ? 2 : 1);
             x.serial(9);
             song(x, 9, v.song, v.score, v.score_db);
             if (v.second_song_same_serial) {
               x.serial(9);
               // The second entry has the same key but the time 42, so a test can tell which of
               // the two was kept.
               song(x, 9, {{"last_write_time_ms", [](W& y) { y.i(42); }}}, v.score, v.score_db);
             }
           }}},
         v.root);
  return w.bytes();
}

// Turns success into a text as well, so accepted and refused files fit into one table of expected
// strings.
std::string error_of(const Bytes& bytes) {
  const auto r = 曲情報InterModel::deserialize(bytes);
  return r ? std::string("(decoded)") : r.error().message();
}

TEST(SongsInfoCacheWriter, EmptyListIsTheTwentyFourBytes) {
  const auto bytes = 曲情報InterModel{}.serialize();
  ASSERT_TRUE(bytes);
  // 82 opens a map of two, aa and a9 are the headers of the 10-byte and 9-byte names, 90 is an
  // empty array and 80 an empty map: 1 + 11 + 1 + 10 + 1 = 24 bytes.
  EXPECT_EQ(hex(*bytes), "82aa736f6e675f747265657390a9616c6c5f736f6e677380");
}

TEST(SongsInfoCacheWriter, ShortestFormsOfSongsAndCharts) {
  曲情報InterModel m;
  SongInterModel s;
  s.serial = vxk::Serial::from_parts(0, 9).bytes();
  s.last_write_time_ms = 1700000000000;
  ScoreInterModel chart;
  // The key is held unsigned but written signed. This value lies below -2147483648, so it needs
  // the full int 64 form.
  chart.key = static_cast<std::uint64_t>(-5'000'000'000ll);
  chart.score.Level = 3.5;
  chart.score.BGMAdjust = -200;
  // 31 bytes is the longest text whose length fits into the marker itself (bf). One byte more
  // needs the marker d9 and a separate length byte, 20 in hex.
  chart.score.Title = std::string(31, 'x');
  chart.score.Artist = std::string(32, 'y');
  // A default best record is enough, as only its number of fields matters: 24 is above the 15 a
  // one-byte map header can hold, so the header becomes de 00 18.
  chart.record.emplace();
  chart.label = "FREE";
  s.scores[1] = chart;
  m.all_songs.emplace(vxk::Serial(s.serial), s);
  const auto bytes = m.serialize();
  ASSERT_TRUE(bytes);
  const std::string h = hex(*bytes);
  EXPECT_NE(h.find("cf0000018bcfe56800"), std::string::npos) << "last_write_time_ms as uint 64";
  EXPECT_NE(h.find("95c0"), std::string::npos) << "five slots, the first empty";
  EXPECT_NE(h.find("d3fffffffed5fa0e00"), std::string::npos) << "a negative key below i32 as int 64";
  EXPECT_NE(h.find("cb400c000000000000"), std::string::npos) << "Level 3.5 as float 64";
  // -200 is below the int 8 limit of -128. As 16 bits it is 65536 - 200 = 65336, or ff38.
  EXPECT_NE(h.find("d1ff38"), std::string::npos) << "BGMAdjust -200 as int 16";
  EXPECT_NE(h.find("bf" + hex(Bytes(31, 'x'))), std::string::npos) << "31 bytes as fixstr";
  EXPECT_NE(h.find("d920" + hex(Bytes(32, 'y'))), std::string::npos) << "32 bytes as str 8";
  EXPECT_NE(h.find("de0018"), std::string::npos) << "the best record as map 16 of 24";
  // And everything reads back as it was written.
  const auto back = 曲情報InterModel::deserialize(*bytes);
  // The comparison also covers the negative key, which has to return to the same unsigned value.
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->all_songs.at(vxk::Serial(s.serial)).scores, s.scores);
}

/// `bytes` with `extra` inserted after the first occurrence of `after`, and the map header `header` (the first
/// byte equal to it) raised by `added` entries.
Bytes insert_after(Bytes bytes, const Bytes& after, const Bytes& extra, std::uint8_t header, std::uint8_t added) {
  const auto at = std::search(bytes.begin(), bytes.end(), after.begin(), after.end());
  EXPECT_NE(at, bytes.end());
  bytes.insert(at + static_cast<std::ptrdiff_t>(after.size()), extra.begin(), extra.end());
  // Searched only after the insertion, which may move the bytes and make older iterators invalid.
  // The first equal byte is taken whatever it means, so the caller must see that no earlier byte
  // has that value.
  const auto h = std::find(bytes.begin(), bytes.end(), header);
  EXPECT_NE(h, bytes.end());
  *h = static_cast<std::uint8_t>(header + added);
  return bytes;
}

TEST(SongsInfoCacheReader, AcceptedForms) {
  const auto plain = 曲情報InterModel::deserialize(cache_file());
  ASSERT_TRUE(plain) << plain.error().message();
  const auto score_of = [](const 曲情報InterModel& m) { return *m.all_songs.begin()->second.scores[2]; };
  EXPECT_EQ(score_of(*plain).score.MinBPM, 120.0);
  EXPECT_EQ(score_of(*plain).score.BGMAdjust, -5);

  // Title given by its bytes and Artist by its position, after Duration: the same record.
  {
    // Duration is the last field of the chart record, with 5a for 90, so anything inserted after
    // it still belongs to that record.
    const Bytes duration = {0xa8, 'D', 'u', 'r', 'a', 't', 'i', 'o', 'n', 0x5a};
    // The first key is "Title" as a bin of five bytes; the second is the number 8, the position of
    // Artist when Key counts as 0.
    const Bytes extra = {0xc4, 0x05, 'T', 'i', 't', 'l', 'e', 0xa1, 'A', 0x08, 0xa1, 'B'};
    // The song time is replaced because 1700000000000 contains the byte 8b, which insert_after
    // would take for the header of the chart record. With Title and Artist left out that header is
    // 8b, and the two added entries raise it to 8d, 13 fields again.
    const auto bytes = insert_after(cache_file({.song = {{"last_write_time_ms", [](W& x) { x.i(1); }}},
                                                .score_db = {{"Title", nullptr}, {"Artist", nullptr}}}),
                                    duration, extra, 0x8b, 2);
    const auto m = 曲情報InterModel::deserialize(bytes);
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(score_of(*m), score_of(*plain));
  }
  // An unknown key whose value is a nested map is skipped.
  {
    const Bytes label = {0xa5, 'l', 'a', 'b', 'e', 'l', 0xa4, 'F', 'R', 'E', 'E'};
    // The key "extra" with the value {"a": [{1: 2}]}. Skipping must consume every nested part, or
    // the bytes left over would be read as the next key.
    const Bytes extra = {0xa5, 'e', 'x', 't', 'r', 'a', 0x81, 0xa1, 'a', 0x91, 0x81, 0x01, 0x02};
    const auto m = 曲情報InterModel::deserialize(insert_after(cache_file(), label, extra, 0x84, 1));
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(m->all_songs, plain->all_songs);
  }
  struct Case {
    const char* what;
    Variation v;
    std::function<void(const 曲情報InterModel&)> check;
  };
  // Optional fields may be missing, and a whole number is accepted where a float is expected. A
  // variant may be given by name, by index, or as a map of one entry whose value is nil.
  const std::vector<Case> cases = {
      {"MinBPM left out means no lowest BPM",
       {.score_db = {{"MinBPM", nullptr}}},
       [&](const auto& m) { EXPECT_FALSE(score_of(m).score.MinBPM); }},
      {"record left out means no best record",
       {.score = {{"record", nullptr}}},
       [&](const auto& m) { EXPECT_FALSE(score_of(m).record); }},
      {"Level as the positive fixint 3",
       {.score_db = {{"Level", [](W& x) { x.i(3); }}}},
       [&](const auto& m) { EXPECT_EQ(score_of(m).score.Level, 3.0); }},
      {"node_type as the index 4, sort_type as a one-entry map",
       {.song_node = {{"node_type", [](W& x) { x.i(4); }}, {"sort_type", [](W& x) { x.map(1).str("Default").nil(); }}}},
       [](const auto& m) { EXPECT_EQ(m.song_trees[0].root_node.children[0].node_type, NodeType::Song); }},
      {"the same serial twice in all_songs keeps the later song",
       {.second_song_same_serial = true},
       [](const auto& m) { EXPECT_EQ(m.all_songs.begin()->second.last_write_time_ms, 42u); }},
  };
  // The assertion comes before the check because a failed decode has no model to look at.
  for (const auto& c : cases) {
    const auto m = 曲情報InterModel::deserialize(cache_file(c.v));
    ASSERT_TRUE(m) << c.what << ": " << m.error().message();
    c.check(*m);
  }
}

TEST(SongsInfoCacheReader, ArrayFormReadsLikeMapForm) {
  曲情報InterModel m;
  SongInterModel s;
  s.serial = vxk::Serial::from_parts(1, 2).bytes();
  s.last_write_time_ms = 5;
  ScoreInterModel chart;
  chart.key = 11;
  chart.score.Title = "T";
  chart.label = "L";
  s.scores[0] = chart;
  m.all_songs.emplace(vxk::Serial(s.serial), s);
  W w;
  // Here each struct is an array without names, so the position alone decides the field: first the
  // empty tree list, then the map of songs, which stays a map.
  w.arr(2).arr(0).map(1);
  w.p.pack(vxk::Serial(s.serial));
  w.arr(3);
  w.p.pack(vxk::Serial(s.serial));
  w.i(5).arr(5);
  // The chart is an array of four, beginning with key 11 and the nested record of 13 values. This
  // line gives the first five of them, up to Level; the next gives the other eight. The chain ends
  // at pack_double because that returns the packer, not the W.
  w.arr(4).i(11).arr(13).i(0).str("").str("T").str("").p.pack_double(0);
  w.nil().nil().nil().str("").nil().i(0).i(0).i(0);
  // Finishes the chart with no best record and the label, then fills the other four slots.
  w.nil().str("L").nil().nil().nil().nil();
  const auto back = 曲情報InterModel::deserialize(w.bytes());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->all_songs, m.all_songs);
}

TEST(SongsInfoCacheReader, FailureTexts) {
  // The added byte c1 is a reserved marker that fails when read, so "(decoded)" proves that
  // reading stops after the first complete value.
  const auto with_trailing = [](Bytes b) {
    b.push_back(0xc1);
    return b;
  };
  const auto cut = [](Bytes b, std::size_t keep) {
    b.resize(keep);
    return b;
  };
  const Bytes whole = cache_file();
  // The first serial's content starts after "serial" c4 10.
  const Bytes serial_key = {0xa6, 's', 'e', 'r', 'i', 'a', 'l', 0xc4, 0x10};
  // Keeping five bytes beyond the marker and length cuts the file inside a 16-byte serial. That
  // gives a different text from a file that ends where a marker is due.
  const auto serial_at = static_cast<std::size_t>(
      std::search(whole.begin(), whole.end(), serial_key.begin(), serial_key.end()) - whole.begin());
  struct Case {
    Bytes bytes;
    std::string text;
  };
  // Texts are compared in full, so a change of wording fails here. Too few and too many elements
  // read differently: four slots give "invalid length 4", while six give "array had incorrect
  // length".
  const std::vector<Case> cases = {
      {{}, "IO error while reading marker: failed to fill whole buffer"},
      {cut(whole, serial_at + serial_key.size() + 5), "IO error while reading data: unexpected end of file"},
      {cut(whole, 1), "IO error while reading marker: failed to fill whole buffer"},
      {{0xdc, 0x00}, "IO error while reading data: failed to fill whole buffer"},
      {with_trailing(whole), "(decoded)"},
      {{0xc1}, "wrong msgpack marker Reserved"},
      {{0xc0}, "invalid type: unit value, expected struct 曲情報InterModel"},
      {{0x80}, "missing field `song_trees`"},
      {{0x91, 0x90}, "invalid length 1, expected struct 曲情報InterModel with 2 elements"},
      {{0x93, 0x90, 0x80, 0x00}, "array had incorrect length, expected 2"},
      {{0x82, 0xa9, 'a', 'l', 'l', '_', 's', 'o', 'n', 'g', 's', 0x80,
        0xa9, 'a',  'l', 'l', '_', 's', 'o', 'n', 'g', 's', 0x80},
       "duplicate field `all_songs`"},
      {{0x81, 0xff, 0x80}, "invalid type: integer `-1`, expected field identifier"},
      {{0x81, 0x00, 0x80}, "invalid type: map, expected a sequence"},
      {{0x82, 0x00, 0x90, 0x01, 0x90}, "invalid type: sequence, expected a map"},
      {cache_file({.song_node = {{"serial", [](W& x) { x.serial(2); }}}}), "(decoded)"},
      {cache_file({.song = {{"scores", [](W& x) { x.arr(4).nil().nil().nil().nil(); }}}}),
       "invalid length 4, expected an array of length 5"},
      {cache_file({.song = {{"scores", [](W& x) { x.arr(6).nil().nil().nil().nil().nil().nil(); }}}}),
       "array had incorrect length, expected 5"},
      {cache_file({.score_db = {{"Key", nullptr}}}), "missing field `Key`"},
      {cache_file({.score_db = {{"BGMAdjust",
                                 [](W& x) {
                                   // A uint 32 of 2147483648, one more than an i32 can hold.
                                   x.raw({0xce, 0x80, 0x00, 0x00, 0x00});
                                 }}}}),
       "invalid value: integer `2147483648`, expected i32"},
      {cache_file({.score_db = {{"Rating", [](W& x) { x.i(-1); }}}}), "invalid value: integer `-1`, expected u32"},
      {cache_file({.score_db = {{"Key",
                                 [](W& x) {
                                   // 2 to the power of 63, one more than an i64 can hold.
                                   x.raw({0xcf, 0x80, 0, 0, 0, 0, 0, 0, 0});
                                 }}}}),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {cache_file({.score_db = {{"Key",
                                 [](W& x) {
                                   // The float 1.0 is refused although it is a whole number:
                                   // integers are accepted for float fields, but not the reverse.
                                   x.raw({0xcb, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0});
                                 }}}}),
       "invalid type: floating point `1.0`, expected i64"},
      {cache_file({.score_db = {{"Key", [](W& x) { x.str("k"); }}}}), "wrong msgpack marker FixStr(1)"},
      {cache_file({.score_db = {{"Title", [](W& x) { x.i(5); }}}}), "invalid type: integer `5`, expected a string"},
      {cache_file({.score_db = {{"Title", [](W& x) { x.str("a\xff"); }}}}),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {cache_file({.score_db = {{"Title", [](W& x) { x.str("a\xe3\x81"); }}}}),
       "string found to be invalid utf8: incomplete utf-8 byte sequence from index 1"},
      {cache_file({.score_db = {{"Level", [](W& x) { x.p.pack_true(); }}}}),
       "invalid type: boolean `true`, expected f64"},
      {cache_file({.song_node = {{"node_type", [](W& x) { x.i(6); }}}}),
       "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {cache_file({.song_node = {{"node_type", [](W& x) { x.str("Leaf"); }}}}),
       "unknown variant `Leaf`, expected one of `Back`, `Box`, `RandomSelect`, `Root`, `Song`, `FindSongs`"},
      {cache_file({.song_node = {{"sort_type", [](W& x) { x.str("Name"); }}}}),
       "unknown variant `Name`, expected `Default`"},
      {cache_file({.song_node = {{"node_type", [](W& x) { x.i(-1); }}}}),
       "invalid type: integer `-1`, expected variant identifier"},
      {cache_file({.song_node = {{"sort_type", [](W& x) { x.map(1).str("Default").i(1); }}}}),
       "wrong msgpack marker FixPos(1)"},
      {cache_file({.song_node = {{"is_sorted", [](W& x) { x.nil(); }}}}),
       "invalid type: unit value, expected a boolean"},
      {cache_file({.song_node = {{"serial", [](W& x) { x.bin("short"); }}}}),
       "array had incorrect length, expected 16"},
      {cache_file({.song = {{"serial", [](W& x) { x.arr(4).i(1).i(2).i(3).i(4); }}}}),
       "array had incorrect length, expected 16"},
      {cache_file({.song = {{"last_write_time_ms", [](W& x) { x.str("soon"); }}}}), "wrong msgpack marker FixStr(4)"},
      {cache_file({.tree = {{"tree_type", [](W& x) { x.i(3); }}}}),
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {cache_file({.song_node = {{"children", [](W& x) { x.map(0); }}}}), "invalid type: map, expected a sequence"},
      {cache_file({.song_node = {{"random_list", [](W& x) { x.bin("\x05"); }}}}),
       "invalid type: integer `5`, expected an integer between 0 to 340282366920938463463374607431768211455"},
      {cache_file({.song = {{"scores", [](W& x) { x.str("x"); }}}}),
       "invalid type: string \"x\", expected an array of length 5"},
  };
  // The label is limited to 80 hex digits, the first 40 bytes, to keep a failure readable.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.text) << hex(c.bytes).substr(0, 80);
}

/// A tree nested `depth` levels below its root: box inside box, with no songs.
Bytes nested_file(int depth) {
  W w;
  w.map(2).str("song_trees").arr(1).map(2).str("tree_type").str("Default").str("root_node");
  // A std::function rather than a plain lambda, because the body calls itself by name.
  std::function<void(W&, int)> level = [&](W& x, int d) {
    // The serial is one byte, so it repeats after 256 levels, and no parents are given. Decoding
    // alone does not object to either; such links matter only when the list is restored.
    node(x, d == 0 ? NodeType::Root : NodeType::Box, static_cast<std::uint8_t>(d % 256), std::nullopt, std::nullopt,
         [&](W& y) {
           if (d == depth) {
             y.arr(0);
           } else {
             y.arr(1);
             level(y, d + 1);
           }
         });
  };
  level(w, 0);
  w.str("all_songs").map(0);
  return w.bytes();
}

TEST(SongsInfoCacheReader, DepthBudget) {
  // 509 levels below the root is the deepest tree accepted, and one more is refused. Changing how
  // many nested reads a node takes would move this limit.
  EXPECT_EQ(error_of(nested_file(509)), "(decoded)");
  EXPECT_EQ(error_of(nested_file(510)), "depth limit exceeded");
  // A skipped value counts too.
  Bytes deep = {0x81, 0xa1, 'x'};
  // An unknown key holding 1100 arrays, each inside the last, around a nil. Without a limit on
  // skipped values, nesting depth would be set by the file alone.
  deep.insert(deep.end(), 1100, 0x91);
  deep.push_back(0xc0);
  EXPECT_EQ(error_of(deep), "depth limit exceeded");
}

TEST(SongsInfoCacheReader, HugeLengthHeadersNeedNoMemory) {
  // Announced counts without the bytes behind them end as a cut-short file, not as a reservation.
  for (const Bytes& b : {Bytes{0xdd, 0xff, 0xff, 0xff, 0xff}, Bytes{0xdf, 0x7f, 0xff, 0xff, 0xff, 0xc0},
                         Bytes{0xc6, 0xff, 0xff, 0xff, 0xff, 0x00}}) {
    EXPECT_NE(error_of(b), "(decoded)");
  }
}

Bytes cut_file(Bytes b, std::size_t keep) {
  b.resize(keep);
  return b;
}

/// Restoring from the file on disk.
class CacheFile : public ::testing::Test {
 protected:
  // SongsInfo::from_cache_file takes no path, so the tests reach it by placing songs.msgpack in
  // this directory. Each test gets a new fixture object and so starts without a cache file.
  TempAppData app_;
  std::filesystem::path file() const { return app_.dir() / "songs.msgpack"; }
  // Opening the stream empties an existing file, so a shorter cache leaves no old bytes at its
  // end. The stream closes with the statement, before anything reads the file.
  void write(const Bytes& b) const {
    std::ofstream(file(), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
};

TEST_F(CacheFile, MissingOrBrokenFilesFailWithTheirTexts) {
  {
    // Must run before the first write, since it needs the file to be missing. Each block has its
    // own capture, so a message from one cannot satisfy a check in another.
    LogCapture log;
    EXPECT_FALSE(SongsInfo::from_cache_file());
    EXPECT_TRUE(log.contains("曲キャッシュファイルの読み込みに失敗しました。"));
  }
  {
    write(cut_file(cache_file(), 40));
    LogCapture log;
    EXPECT_FALSE(SongsInfo::from_cache_file());
    EXPECT_TRUE(log.contains("キャッシュファイルからの復元に失敗しました。IO error while reading"));
  }
  // An empty file is no cache a write of the game's leaves: set aside, for the rebuild to write anew.
  {
    write(Bytes{});
    LogCapture log;
    EXPECT_FALSE(SongsInfo::from_cache_file());
    EXPECT_TRUE(log.contains("曲キャッシュファイルの読み込みに失敗しました。ファイルが空です。"));
    EXPECT_TRUE(log.contains("使えない曲キャッシュファイルを退避しました。"));
    // The file is gone from its usual place, not merely refused.
    EXPECT_FALSE(std::filesystem::exists(file()));
  }
}

TEST_F(CacheFile, FilesThatDecodeButDoNotFormTheListAreRefused) {
  // Each variation decodes without error but breaks a link between records, so the refusal has to
  // come from the step that builds the list. In the fourth case the key in all_songs is 9 while
  // the record says 8.
  const std::vector<std::pair<const char*, Variation>> cases = {
      {"a song node whose song is not in all_songs", {.song_node = {{"song", [](W& x) { x.serial(77); }}}}},
      {"a node whose parent is itself (a cycle)", {.song_node = {{"parent_node", [](W& x) { x.serial(2); }}}}},
      {"a child with the root's serial (a cycle)", {.song_node = {{"serial", [](W& x) { x.serial(1); }}}}},
      {"a song filed under another serial", {.song = {{"serial", [](W& x) { x.serial(8); }}}}},
      {"no tree of the song folders first", {.tree = {{"tree_type", [](W& x) { x.str("Find"); }}}}},
  };
  for (const auto& [what, v] : cases) {
    write(cache_file(v));
    LogCapture log;
    EXPECT_FALSE(SongsInfo::from_cache_file()) << what;
    EXPECT_TRUE(log.contains("キャッシュファイルからの復元に失敗しました。")) << what;
  }
  // An empty tree list is refused as well.
  write(曲情報InterModel{}.serialize().value());
  // The model is valid and decodes, but there is no tree to start from.
  EXPECT_FALSE(SongsInfo::from_cache_file());
}

TEST_F(CacheFile, DamagedBytesNeverStopTheProgram) {
  const Bytes good = cache_file();
  write(good);
  // The undamaged file has to load first; otherwise refusals in the loop would say nothing about
  // the damage.
  ASSERT_TRUE(SongsInfo::from_cache_file());
  std::size_t refused = 0;
  LogCapture quiet;
  for (std::size_t i = 0; i < good.size(); ++i) {
    // Flips the lowest bit, the highest bit and then all bits of one byte at a time, so three
    // files are tried for each byte.
    for (const std::uint8_t flip : {0x01, 0x80, 0xff}) {
      Bytes b = good;
      b[i] ^= flip;
      write(b);
      // Not every flip can be refused: the title "A" with its lowest bit flipped is "@", still a
      // valid text. The test therefore asks for some refusals and, above all, that the loop
      // reaches its end.
      if (!SongsInfo::from_cache_file()) ++refused;
    }
  }
  EXPECT_GT(refused, 0u);
}

TEST_F(CacheFile, RestoreBuildsTheChartTableAndLinksSongNodes) {
  write(cache_file());
  auto info = SongsInfo::from_cache_file();
  ASSERT_TRUE(info) << info.error().to_string();
  EXPECT_EQ(info->trees.size(), 1u);
  EXPECT_EQ(info->current_tree_index, 0u);
  ASSERT_EQ(info->songs.size(), 1u);
  ASSERT_EQ(info->scores.size(), 1u);
  // The table is keyed by the chart key, 7 in the default file, and holds weak references. The
  // lock succeeds only while the song that owns the chart is alive.
  const auto chart = info->scores.at(7).lock();
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->read()->score.Title, "A");
  // Images are not marked current after a restore, even though the chart data is there.
  EXPECT_FALSE(chart->read()->images_current);
  const auto& root = info->current_song_tree().root_node;
  const auto song_node = root->read()->children->read()->at(0);
  // Compares the pointers: the node must refer to the very song object in the list, not to an
  // equal copy.
  EXPECT_EQ(song_node->read()->song->lock(), info->songs.begin()->second);
  EXPECT_EQ(info->songs.begin()->second->read()->last_write_time(), 1700000000000u);
}

}  // namespace
