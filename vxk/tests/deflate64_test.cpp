// The Deflate64 decoder: entries written by 7-Zip (a stream of dynamic blocks reaching back with the distance
// codes 30 and 31, longer than the window), and streams built here bit by bit for what 7-Zip does not write
// (length code 285 with its 16 extra bits, a copy from exactly 64 KiB back) and for damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "effekseer/deflate64.hpp"
#include "effekseer/effekseer_pkg_loader.hpp"
#include "effekseer/zip_archive.hpp"

namespace {

using vxk::effekseer::inflate64;

/// What a stream decodes to; none when it does not decode to its end.
std::optional<std::vector<std::uint8_t>> decoded(std::span<const std::uint8_t> stream) {
  std::vector<std::uint8_t> out;
  std::size_t largest_piece = 0;
  const bool ok = inflate64(stream, [&](std::span<const std::uint8_t> piece) {
    largest_piece = std::max(largest_piece, piece.size());
    out.insert(out.end(), piece.begin(), piece.end());
    return true;
  });
  EXPECT_LE(largest_piece, 65536u);
  if (!ok) return std::nullopt;
  return out;
}

/// A Deflate stream written bit by bit: values least significant bit first, Huffman codes most significant
/// bit first, with the fixed code's symbols.
struct StreamWriter {
  std::vector<std::uint8_t> bytes;
  int used = 8;

  void bits(std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() = static_cast<std::uint8_t>(bytes.back() | ((value >> i) & 1u) << used++);
    }
  }
  void code(std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) bits(value >> i, 1);
  }
  void stored(std::span<const std::uint8_t> data, bool last) {
    bits(last ? 1 : 0, 1);
    bits(0, 2);
    used = 8;
    const auto n = static_cast<std::uint32_t>(data.size());
    bits(n, 16);
    bits(~n & 0xFFFFu, 16);
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  void fixed_block(bool last) {
    bits(last ? 1 : 0, 1);
    bits(1, 2);
  }
  void symbol(int s) {
    if (s < 144)
      code(0x30 + s, 8);
    else if (s < 256)
      code(0x190 + s - 144, 9);
    else if (s < 280)
      code(s - 256, 7);
    else
      code(0xC0 + s - 280, 8);
  }
  /// A copy: its length symbol and extra bits, then distance symbol and extra bits.
  void copy(int length_symbol, std::uint32_t length_extra, int length_bits, int distance_symbol,
            std::uint32_t distance_extra, int distance_bits) {
    symbol(length_symbol);
    bits(length_extra, length_bits);
    code(static_cast<std::uint32_t>(distance_symbol), 5);
    bits(distance_extra, distance_bits);
  }
  void end_of_block() { symbol(256); }
};

std::vector<std::uint8_t> varied(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

TEST(Deflate64, LengthCode285CarriesSixteenExtraBits) {
  struct Case {
    const char* what;
    std::uint32_t extra;
    std::size_t copied;
  };
  // In Deflate, code 285 is the fixed length 258; here it is 3 plus 16 extra bits.
  for (const Case& c :
       {Case{"shortest", 0, 3}, Case{"258 as Deflate would read it", 255, 258}, Case{"longest", 65535, 65538}}) {
    StreamWriter w;
    w.fixed_block(true);
    w.symbol('x');
    w.copy(285, c.extra, 16, 0, 0, 0);
    w.symbol('!');
    w.end_of_block();
    const auto out = decoded(w.bytes);
    ASSERT_TRUE(out) << c.what;
    std::vector<std::uint8_t> expected(c.copied + 1, 'x');
    expected.push_back('!');
    EXPECT_EQ(*out, expected) << c.what;
  }
}

TEST(Deflate64, DistanceCodes30And31ReachTheWholeWindow) {
  struct Case {
    int symbol;
    std::uint32_t extra;
    std::size_t distance;
  };
  for (const Case& c : {Case{29, 8191, 32768}, Case{30, 0, 32769}, Case{31, 0, 49153}, Case{31, 16383, 65536}}) {
    // 65,536 bytes in two stored blocks, then a fixed block copying 10 bytes from `distance` back.
    const auto data = varied(65536, 7);
    StreamWriter w;
    w.stored(std::span(data).first(65535), false);
    w.stored(std::span(data).subspan(65535), false);
    w.fixed_block(true);
    w.copy(264, 0, 0, c.symbol, c.extra, 14 - (c.symbol == 29 ? 1 : 0));
    w.end_of_block();
    const auto out = decoded(w.bytes);
    ASSERT_TRUE(out) << c.distance;
    ASSERT_EQ(out->size(), 65546u);
    const std::size_t from = 65536 - c.distance;
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ((*out)[65536 + i], data[from + i]) << c.distance << " at " << i;
  }
}

TEST(Deflate64, DamagedStreamsFailAndAStopEndsTheDecoding) {
  const auto block = [](const std::function<void(StreamWriter&)>& body) {
    StreamWriter w;
    w.fixed_block(true);
    w.symbol('a');
    body(w);
    return w.bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stream;
  };
  StreamWriter bad_stored;
  bad_stored.bits(1, 1);
  bad_stored.bits(0, 2);
  bad_stored.used = 8;
  bad_stored.bits(4, 16);
  bad_stored.bits(4, 16);  // not the complement
  bad_stored.bytes.insert(bad_stored.bytes.end(), 4, 'a');
  StreamWriter reserved;
  reserved.bits(1, 1);
  reserved.bits(3, 2);
  for (const Case& c : std::vector<Case>{
           {"a copy from before the start", block([](StreamWriter& w) {
              w.copy(257, 0, 0, 1, 0, 0);  // two back, one byte written
              w.end_of_block();
            })},
           {"length symbol 286", block([](StreamWriter& w) { w.symbol(286); })},
           {"no end of block", block([](StreamWriter&) {})},
           {"no last block",
            [] {
              StreamWriter w;
              w.stored(varied(10, 1), false);
              return w.bytes;
            }()},
           {"stored length without its complement", bad_stored.bytes},
           {"block type 3", reserved.bytes},
           {"nothing", {}},
       }) {
    EXPECT_FALSE(decoded(c.stream)) << c.what;
  }

  // The receiver stops the decoding: false, and nothing more is handed over.
  StreamWriter w;
  w.fixed_block(true);
  w.symbol('x');
  w.copy(285, 65535, 16, 0, 0, 0);
  w.copy(285, 65535, 16, 0, 0, 0);
  w.end_of_block();
  int pieces = 0;
  EXPECT_FALSE(inflate64(w.bytes, [&](std::span<const std::uint8_t>) { return ++pieces < 1; }));
  EXPECT_EQ(pieces, 1);
}

// Made with 7-Zip 26.02: `7zz a -tzip -mm=Deflate64 -mx=9 deflate64_7zip.zip metafile.json payload.bin`, the
// payload as `seven_zip_payload` makes it.
std::vector<std::uint8_t> seven_zip_payload() {
  std::vector<std::uint8_t> a;
  std::uint32_t x = 1;
  for (int i = 0; i < 3000; ++i) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    a.push_back((x >> 16) & 1u ? 'b' : 'a');
  }
  std::vector<std::uint8_t> out = a;
  const auto pairs = [&](const char* pair, int n) {
    for (int i = 0; i < n; ++i) out.insert(out.end(), pair, pair + 2);
  };
  pairs("cd", 16500);
  out.insert(out.end(), a.begin(), a.begin() + 1000);  // 36,000 back: distance code 30
  pairs("ef", 7500);
  out.insert(out.end(), a.begin() + 1000, a.end());  // about 51,000 back: distance code 31
  out.insert(out.end(), 70000, 'z');
  for (const char c : std::string_view("end\n")) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

TEST(Deflate64, EntriesWrittenBySevenZipReadWhole) {
  std::ifstream in(ZORVAN_TEST_DATA "/deflate64_7zip.zip", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  const auto archive = vxk::effekseer::ZipArchive::open(bytes);
  ASSERT_TRUE(archive.has_value());
  const auto* entry = archive->find("payload.bin");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->method, 9);
  const auto data = archive->read(*entry, 1u << 20);
  EXPECT_TRUE(data.complete) << "size and checksum as the archive states them";
  EXPECT_EQ(data.bytes, seven_zip_payload());

  // As a package: the manifest is a Deflate64 entry too.
  const auto package = vxk::effekseer::load_package(bytes);
  ASSERT_TRUE(package.has_value()) << package.error().to_string();
  EXPECT_EQ(package->version, "1.70b");
  EXPECT_EQ(package->files.at("payload.bin").data, seven_zip_payload());
}

}  // namespace
