// Deflate64 streams as an effect package's entries hold them: whatever the bytes, the decoding ends, hands
// over pieces of at most the window's size, and a receiver that stops it early gets a prefix of the whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "effekseer/deflate64.hpp"
#include "fuzz_support.hpp"

namespace {

constexpr std::size_t kLimit = 8u << 20;

/// Decodes keeping at most `limit` bytes; whether the stream ended before the limit stopped it.
bool decode(std::span<const std::uint8_t> in, std::size_t limit, std::vector<std::uint8_t>& out) {
  return vxk::effekseer::inflate64(in, [&](std::span<const std::uint8_t> piece) {
    if (piece.empty() || piece.size() > 65536) std::abort();
    const std::size_t room = limit - out.size();
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(std::min(room, piece.size())));
    return piece.size() <= room;
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte is the seeds' selector: the stream follows it.
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  std::vector<std::uint8_t> whole;
  const bool ended = decode(in, kLimit, whole);
  // The same stream stopped after 100,000 bytes: the start of the same output.
  std::vector<std::uint8_t> start;
  const bool short_ended = decode(in, 100000, start);
  if (start.size() > whole.size() || !std::equal(start.begin(), start.end(), whole.begin())) std::abort();
  if (short_ended && (!ended || start != whole)) std::abort();
  return 0;
}
