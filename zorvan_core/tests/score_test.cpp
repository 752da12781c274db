#include "song_and_score/score.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using zorvan_core::song_and_score::compute_score_key;
using zorvan_core::song_and_score::score_key_of_bytes;

class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("zorvan_score_test_" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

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

}  // namespace
