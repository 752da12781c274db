/*
 * Decodes the stream block by block into a circular window, from which later copies take their
 * bytes. Bits come from the input least significant first, pass through canonical Huffman tables
 * as symbols, and end as literals or copies that share one output step. That step counts the bytes
 * written, and the count both picks the window slot and limits how far back a copy may reach. The
 * window goes to the caller's function whenever it fills, and the remainder goes out once the last
 * block has ended. A failed read, an invalid code or a refusal by the caller comes back as false
 * and ends the run.
 */
#include "effekseer/deflate64.hpp"

#include <array>
#include <memory>

namespace vxk::effekseer {
namespace {

constexpr int kMaxBits = 15;
// Matches the largest distance, 49153 + 16383 = 65536; such a copy reads the very slot its byte
// then replaces.
constexpr std::size_t kWindow = 65536;
constexpr int kLengthSymbols = 288;
constexpr int kDistanceSymbols = 32;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
// Code 285 is the one Deflate64 changes: base 3 with 16 extra bits instead of the fixed length 258.
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint16_t, 32> kDistanceBase = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

/// A canonical Huffman code: how many codes of each length, and the symbols in code order.
struct Huffman {
  // count[0] holds the number of symbols without a code; decode() starts at length 1 and never
  // reads it.
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, kLengthSymbols> symbol{};
};

/// Builds the code from its lengths; false when the lengths over-subscribe it, or leave it incomplete with
/// more than one code (a single code, and none at all, are allowed as in Deflate).
bool build(Huffman& h, std::span<const std::uint8_t> lengths) {
  h.count.fill(0);
  for (const std::uint8_t l : lengths) ++h.count[l];
  // An empty code passes here, but decode() matches nothing in it and fails after 15 bits.
  if (h.count[0] == lengths.size()) return true;
  // Codes still free at the current length. Lengths {1, 2, 2} give 2 - 1 = 1, then 1 * 2 - 2 = 0,
  // a complete code; {1, 1, 1} gives -1 and is refused.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - h.count[len];
    if (left < 0) return false;
  }
  // Where the symbols of each length start in h.symbol. Filling in symbol order keeps equal
  // lengths ascending, as canonical codes require; for {1, 2, 2}, length 1 starts at 0 and length
  // 2 at 1.
  std::array<std::uint16_t, kMaxBits + 2> offsets{};
  for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + h.count[len]);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) h.symbol[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  const std::size_t used = lengths.size() - h.count[0];
  return left == 0 || used == 1;
}

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> in, const std::function<bool(std::span<const std::uint8_t>)>& put)
      : in_(in), put_(put), window_(std::make_unique<std::uint8_t[]>(kWindow)) {}

  bool run() {
    bool last = false;
    while (!last) {
      int header = 0;
      if (!bits(1, last) || !bits(2, header)) return false;
      bool ok = false;
      switch (header) {
        case 0: ok = stored(); break;
        case 1: ok = fixed(); break;
        case 2: ok = dynamic(); break;
        default: return false;
      }
      if (!ok) return false;
    }
    return flush();
  }

 private:
  // Loading stops as soon as n bits are held, so at most 7 stay behind afterwards. With n = 0
  // nothing is read and out becomes 0, which codes without extra bits rely on.
  template <class T>
  bool bits(int n, T& out) {
    while (count_ < n) {
      if (at_ == in_.size()) return false;
      buffer_ |= static_cast<std::uint64_t>(in_[at_++]) << count_;
      count_ += 8;
    }
    out = static_cast<T>(buffer_ & ((std::uint64_t{1} << n) - 1));
    buffer_ >>= n;
    count_ -= n;
    return true;
  }

  bool out(std::uint8_t byte) {
    window_[written_ % kWindow] = byte;
    ++written_;
    // A full window must go out before the next byte overwrites slot 0.
    return written_ % kWindow != 0 || flush();
  }

  /// Hands out what the window holds since the last hand-over (it keeps its bytes for later copies).
  bool flush() {
    // out() flushes at each wrap, so pending bytes start at slot 0 and never run past the window's
    // end; one span covers them.
    const std::size_t begin = flushed_ % kWindow;
    const std::size_t n = static_cast<std::size_t>(written_ - flushed_);
    flushed_ = written_;
    return n == 0 || put_(std::span<const std::uint8_t>(window_.get() + begin, n));
  }

  // Fewer than 8 bits are held on entry, all from the byte before at_, so dropping them leaves the
  // input at a byte boundary.
  bool stored() {
    buffer_ = 0;  // the rest of the current byte
    count_ = 0;
    if (in_.size() - at_ < 4) return false;
    const unsigned len = in_[at_] | in_[at_ + 1] << 8;
    const unsigned nlen = in_[at_ + 2] | in_[at_ + 3] << 8;
    at_ += 4;
    // The second length is the complement of the first: 5 pairs with 0xFFFA. Checking the
    // remaining size here lets the loop index the input directly.
    if (len != (~nlen & 0xFFFFu) || in_.size() - at_ < len) return false;
    for (unsigned i = 0; i < len; ++i) {
      if (!out(in_[at_++])) return false;
    }
    return true;
  }

  /// The next symbol of the code, read a bit at a time (codes are stored bit-reversed).
  bool decode(const Huffman& h, int& symbol) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      int bit = 0;
      if (!bits(1, bit)) return false;
      code |= bit;
      const int count = h.count[len];
      // first is the lowest code of this length and index its place in h.symbol. With lengths {1,
      // 2, 2}, the bits 1, 0 miss at length 1, then give code 2, first 2 and index 1, so symbol 1.
      if (code - count < first) {
        symbol = h.symbol[index + (code - first)];
        return true;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return false;
  }

  bool codes(const Huffman& lengths, const Huffman& distances) {
    for (;;) {
      int symbol = 0;
      if (!decode(lengths, symbol)) return false;
      if (symbol < 256) {
        if (!out(static_cast<std::uint8_t>(symbol))) return false;
        continue;
      }
      if (symbol == 256) return true;
      symbol -= 257;
      // Symbols 286 and 287 have codes in the fixed table but no length, so they end the decoding.
      if (symbol >= static_cast<int>(kLengthBase.size())) return false;
      std::uint32_t extra = 0;
      if (!bits(kLengthExtra[symbol], extra)) return false;
      // Symbol 266 becomes index 9: base 13 with one extra bit, a length of 13 or 14.
      const std::uint32_t length = kLengthBase[symbol] + extra;
      int d = 0;
      if (!decode(distances, d) || d >= kDistanceSymbols) return false;
      if (!bits(kDistanceExtra[d], extra)) return false;
      const std::uint64_t distance = kDistanceBase[d] + extra;
      // Keeps a copy from reaching back before the first byte of output.
      if (distance > written_) return false;
      // Goes byte by byte because a copy may overlap its own output: distance 1 with length 5
      // repeats the last byte five times. written_ grows with each byte, so the source advances
      // too.
      for (std::uint32_t i = 0; i < length; ++i) {
        if (!out(window_[(written_ - distance) % kWindow])) return false;
      }
    }
  }

  bool fixed() {
    if (!fixed_ready_) {
      std::array<std::uint8_t, kLengthSymbols> lengths{};
      // All 288 symbols are needed to make this code complete, even the two that codes() refuses.
      for (int s = 0; s < kLengthSymbols; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      std::array<std::uint8_t, kDistanceSymbols> distances;
      distances.fill(5);
      build(fixed_lengths_, lengths);
      build(fixed_distances_, distances);
      fixed_ready_ = true;
    }
    return codes(fixed_lengths_, fixed_distances_);
  }

  bool dynamic() {
    int nlen = 0, ndist = 0, ncode = 0;
    if (!bits(5, nlen) || !bits(5, ndist) || !bits(4, ncode)) return false;
    nlen += 257;
    ndist += 1;
    ncode += 4;
    if (nlen > 286) return false;
    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    // Serves twice: first for the 19 lengths of the code-length code, then, once cleared, for at
    // most 286 + 32 real lengths.
    std::array<std::uint8_t, kLengthSymbols + kDistanceSymbols> lengths{};
    for (int i = 0; i < ncode; ++i) {
      if (!bits(3, lengths[kOrder[i]])) return false;
    }
    Huffman code_lengths;
    if (!build(code_lengths, std::span(lengths.data(), 19))) return false;
    lengths.fill(0);
    // Both codes' lengths form one sequence, so a repeat may run from the literal lengths into the
    // distances, but not past the total.
    for (int i = 0; i < nlen + ndist;) {
      int symbol = 0;
      if (!decode(code_lengths, symbol)) return false;
      if (symbol < 16) {
        lengths[i++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t repeated = 0;
      int times = 0;
      if (symbol == 16) {
        if (i == 0) return false;
        repeated = lengths[i - 1];
        if (!bits(2, times)) return false;
        times += 3;
      } else if (symbol == 17) {
        if (!bits(3, times)) return false;
        times += 3;
      } else {
        if (!bits(7, times)) return false;
        times += 11;
      }
      if (i + times > nlen + ndist) return false;
      while (times-- > 0) lengths[i++] = repeated;
    }
    // A block without an end-of-block code could never end.
    if (lengths[256] == 0) return false;
    Huffman literal_lengths, distances;
    if (!build(literal_lengths, std::span(lengths.data(), nlen))) return false;
    if (!build(distances, std::span(lengths.data() + nlen, ndist))) return false;
    return codes(literal_lengths, distances);
  }

  std::span<const std::uint8_t> in_;
  const std::function<bool(std::span<const std::uint8_t>)>& put_;
  std::size_t at_ = 0;
  std::uint64_t buffer_ = 0;
  int count_ = 0;
  std::unique_ptr<std::uint8_t[]> window_;
  // Total bytes written and handed out, not slots; the slot is the remainder by kWindow.
  std::uint64_t written_ = 0;
  std::uint64_t flushed_ = 0;
  bool fixed_ready_ = false;
  Huffman fixed_lengths_, fixed_distances_;
};

}  // namespace

bool inflate64(std::span<const std::uint8_t> in, const std::function<bool(std::span<const std::uint8_t>)>& put) {
  return Decoder(in, put).run();
}

}  // namespace vxk::effekseer
