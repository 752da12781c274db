#pragma once
// Built-in pictures decoded ahead of their first use, on threads of their own: a later
// `Texture2D::from_file_bytes` of the same bytes takes the decoded pixels instead of decoding them again,
// waiting at most for the rest of a decode already running. Start-up thus decodes while it makes the window.
#include <cstdint>
#include <optional>
#include <span>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/image_decode.hpp>

namespace vxk::graphics {

/// Starts decoding `bytes`, which must live as long as the program (built-in files do), for one later use:
/// each call serves one `from_file_bytes` of the same bytes. Without a thread to spare nothing is started.
void prefetch_picture(std::span<const std::uint8_t> bytes);

/// Starts decoding `bytes` as `prefetch_picture` does unless a prefetch of them is waiting for its use already:
/// for a picture whose first use comes later than its owner's set-up.
void ensure_picture_prefetched(std::span<const std::uint8_t> bytes);

/// The outcome of a prefetch of exactly these bytes not used yet, once its decode has ended; nothing when none
/// was started or its decode has not ended yet (the caller decodes then: it never waits, since it may hold a
/// lock guard). Either way the prefetch is used up.
std::optional<Result<DecodedImage>> take_prefetched_picture(std::span<const std::uint8_t> bytes);

/// Whether a prefetch of exactly these bytes waits for its use with its decode ended, so that a use would not
/// wait; never waits itself.
bool prefetched_picture_ready(std::span<const std::uint8_t> bytes);

}  // namespace vxk::graphics
