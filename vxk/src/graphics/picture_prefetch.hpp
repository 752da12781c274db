#pragma once
// Built-in pictures decoded ahead of their first use, on threads of their own: a later
// `Texture2D::from_file_bytes` of the same bytes takes the decoded pixels instead of decoding them again,
// waiting at most for the rest of a decode already running. Start-up thus decodes while it makes the window.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/image_decode.hpp>

namespace vxk::graphics {

/// Starts decoding `bytes`, which must live as long as the program (built-in files do), for one later use:
/// each call serves one `from_file_bytes` of the same bytes. Without a thread to spare nothing is started.
void prefetch_picture(std::span<const std::uint8_t> bytes);

/// Starts decoding `bytes` as `prefetch_picture` does unless a prefetch of them is waiting for its use already:
/// for a picture whose first use comes later than its owner's set-up.
void ensure_picture_prefetched(std::span<const std::uint8_t> bytes);

/// Starts decoding those of `pictures` (the program's own bytes, as for `prefetch_picture`) that no prefetch
/// waits for yet (a picture named n times is decoded until n wait), one after the other on one thread below the
/// ordinary priority: the pictures of a screen that comes next, decoded while the one before still stands, so that its
/// first frame does not decode them.
void prefetch_pictures_for_later(std::vector<std::span<const std::uint8_t>> pictures);

/// Tests and benchmarks see which pictures `Texture2D::from_file_bytes` had to decode itself, on its caller's
/// thread (none waited decoded): `hook` is called with their bytes (an empty function removes it).
void set_own_decode_hook(std::function<void(std::span<const std::uint8_t>)> hook);
/// Calls the hook `set_own_decode_hook` installed, if any.
void note_own_decode(std::span<const std::uint8_t> bytes);

/// The outcome of a prefetch of exactly these bytes not used yet, once its decode has ended; nothing when none
/// was started or its decode has not ended yet (the caller decodes then: it never waits, since it may hold a
/// lock guard). Either way the prefetch is used up.
std::optional<Result<DecodedImage>> take_prefetched_picture(std::span<const std::uint8_t> bytes);

/// Whether a prefetch of exactly these bytes waits for its use with its decode ended, so that a use would not
/// wait; never waits itself.
bool prefetched_picture_ready(std::span<const std::uint8_t> bytes);

}  // namespace vxk::graphics
