#pragma once
// Deflate64 (ZIP method 9): Deflate with a 64 KiB window, length code 285 carrying 16 extra bits (lengths 3
// to 65,538) and the distance codes 30 and 31 (up to 65,536 back). No library here decodes it.
#include <cstdint>
#include <functional>
#include <span>

namespace vxk::effekseer {

/// Decodes a raw Deflate64 stream, handing the output to `put` in pieces of at most 64 KiB; `put` returns
/// false to stop. True when the last block ended; false for a damaged or cut-short stream, or a stop.
bool inflate64(std::span<const std::uint8_t> in, const std::function<bool(std::span<const std::uint8_t>)>& put);

}  // namespace vxk::effekseer
