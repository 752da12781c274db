/*
 * Checks how a chart's bytes become its key, how the loop section's setters behave, and the rank
 * and dispose rules of a score. The key is computed both from bytes in memory and from a file that
 * TempDir writes, and the two must agree, so the path adds nothing to it. The other tests work on
 * plain values and leave the disk alone. The rank follows whichever record the score holds at the
 * call, so one score can be given record after record.
 */
#include "song_and_score/score.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using zorvan_core::song_and_score::compute_score_key;
using zorvan_core::song_and_score::LoopSection;
using zorvan_core::song_and_score::RecordDBRecord;
using zorvan_core::song_and_score::Score;
using zorvan_core::song_and_score::score_key_of_bytes;

// The folder name carries the process id, so test processes running side by side do not share it.
// Two instances alive in one process would share it, and the first one destroyed would delete the
// other's files.
class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("zorvan_score_test_" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned. Binary mode keeps a newline from being translated, which would change the
    // key.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Gives 3 × 256 + 3 = 771 bytes: 48 stripes of 16 and a tail of 3, with zero bytes among them.
std::string long_bytes() {
  std::string s;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s + "xyz";
}

// Fixed keys for fixed bytes: they are stored in the databases, so they must never change between runs or machines.
TEST(ScoreKey, FixedKeysForFixedBytes) {
  struct Case {
    std::string bytes;
    std::uint64_t key;
  };
  const Case cases[] = {
      {"", 0xEEE60B79A79F4B78ull},  // the two seeds' hashes of empty input
      {"a", 0x731740C2D568E2D5ull},
      {"#TITLE test\n", 0x326DAB7850A0D705ull},  // under 16 bytes: the short path of the hash
      {long_bytes(), 0x9C5AF1B0EAA4C773ull},     // several 16-byte stripes and a tail
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(score_key_of_bytes(c.bytes), c.key);
    const auto key = compute_score_key(dir.write("chart" + std::to_string(n++) + ".zvn", c.bytes).string());
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, c.key);
  }
}

TEST(ScoreKey, SameBytesAtDifferentPathsShareTheKey) {
  TempDir dir;
  fs::create_directories(dir.path() / "sub");
  const auto a = compute_score_key(dir.write("a.zscf", "#BPM 120\n").string());
  const auto b = compute_score_key(dir.write("sub/b.zvn", "#BPM 120\n").string());
  const auto c = compute_score_key(dir.write("c.zvn", "#BPM 121\n").string());
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
}

TEST(ScoreKey, UnreadableFileReturnsTheReadError) {
  TempDir dir;
  const auto missing = compute_score_key((dir.path() / "missing.zvn").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code(), vxk::hresult::E_FILE_NOT_FOUND);
  EXPECT_FALSE(compute_score_key(dir.path().string()).has_value());  // a folder is not a chart
}

TEST(LoopSection, SettersKeepStartBeforeEnd) {
  constexpr auto U = LoopSection::kUnset;
  struct Case {
    std::int32_t start, end;
    bool set_start;
    std::int32_t bar;
    std::int32_t want_start, want_end;
  };
  for (const auto& c : {Case{U, U, false, 12, 12, 12}, Case{5, U, false, 3, 3, 3}, Case{5, 9, false, 12, 5, 12},
                        Case{5, 9, false, 7, 5, 7}, Case{5, 9, true, 12, 12, 12}, Case{5, 9, true, 7, 7, 9},
                        Case{U, U, true, 4, 4, 4}, Case{U, 9, true, 2, 2, 9}}) {
    LoopSection loop{c.start, c.end, true};
    // A bar set beyond the other end drags that end along: start 12 on 5 to 9 gives 12 to 12, and
    // end 3 on 5 to unset gives 3 to 3. An end set while the start is unset fills both.
    c.set_start ? loop.set_start_part(c.bar) : loop.set_end_part(c.bar);
    EXPECT_EQ(loop.start, c.want_start) << c.start << "," << c.end << " " << c.set_start << " " << c.bar;
    EXPECT_EQ(loop.end, c.want_end) << c.start << "," << c.end << " " << c.set_start << " " << c.bar;
    EXPECT_TRUE(loop.off);
  }
}

TEST(ScoreRecord, DefaultsAndRank) {
  Score score = Score::default_();
  EXPECT_EQ(score.label, "FREE");
  EXPECT_EQ(score.key, 0u);
  EXPECT_EQ(score.loop_section.start, LoopSection::kUnset);
  EXPECT_TRUE(score.loop_section.off);
  EXPECT_EQ(score.rank(), 7);  // no record
  struct Case {
    std::uint32_t n, p, g, m;
    std::uint32_t auto_bass;
    std::uint8_t rank;
  };
  // The first two rows have the same 90 % perfect and 10 % great; a combo one short of the 10000
  // notes turns rank 0 into rank 1. An all-perfect full combo with AutoBass set gets 5.
  for (const auto& c : {Case{100, 90, 10, 100, 0, 0}, Case{10000, 9000, 1000, 9999, 0, 1}, Case{100, 100, 0, 100, 1, 5},
                        Case{100, 0, 0, 0, 0, 6}, Case{0, 0, 0, 0, 0, 7} /* no note judged: no rank */}) {
    RecordDBRecord r;
    r.TotalNotes = c.n;
    r.Perfect = c.p;
    r.Great = c.g;
    r.MaxCombo = c.m;
    r.AutoBass = c.auto_bass;
    score.record = r;
    EXPECT_EQ(score.rank(), c.rank) << c.n << " " << c.p << " " << c.g << " " << c.m;
  }
}

TEST(ScoreRecordDeathTest, DisposedScoreStops) {
  Score score = Score::default_();
  score.dispose();
  EXPECT_TRUE(score.disposed);
  // The statement runs in a child process, so this score is still there for the next check.
  EXPECT_DEATH(score.dispose(), "既に dispose されているぞ");
  EXPECT_DEATH(static_cast<void>(score.rank()), "既に dispose されているぞ");
}

}  // namespace
