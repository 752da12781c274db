#pragma once
// Built-in pictures decoded ahead of their first use, on threads of their own, into the picture cache
// (`picture_cache.hpp`): a later `Texture2D::from_file_bytes` of the same bytes takes the decoded pixels instead of
// decoding them again, and the cache keeps them until those that asked have made their textures. A load never
// waits for a decode ahead still running: it decodes itself then (its caller may hold a lock guard). Start-up thus
// decodes while it makes the window.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <vxk/src/graphics/picture_cache.hpp>

namespace vxk::graphics {

/// Starts decoding `bytes` into the picture cache unless it keeps them decoded or a decode ahead of them runs
/// already; the picture is kept for one more load (each call adds one). The bytes must live as long as the
/// program (built-in files do). Without a thread to spare nothing is started.
void prefetch_picture(std::span<const std::uint8_t> bytes);

/// The same for a picture whose first use comes later than its owner's set-up, decoded as those for a later
/// screen are (`prefetch_pictures_for_later`).
void ensure_picture_prefetched(std::span<const std::uint8_t> bytes);

/// Starts decoding those of `pictures` (the program's own bytes, as for `prefetch_picture`) that the cache does
/// not keep and no decode ahead is running for, each once, one after the other on one thread of its own: the pictures
/// of the screens in `screens` (bits as the picture cache counts them), decoded while the one before still stands so
/// that their first frame does not decode them, and kept until those screens are made (`PictureCache::screens_made`).
/// Asked while a screen change is under way (by a screen's activation), the decodes start only once that change has
/// ended (`start_put_off_decodes`).
void prefetch_pictures_for_later(std::vector<std::span<const std::uint8_t>> pictures, std::uint32_t screens);

/// Starts the decodes for later screens asked for during the screen change that has just ended.
void start_put_off_decodes();

/// Tests and benchmarks see which pictures `Texture2D::from_file_bytes` had to decode itself, on its caller's
/// thread (the cache kept none): `hook` is called with their bytes (an empty function removes it).
void set_own_decode_hook(std::function<void(std::span<const std::uint8_t>)> hook);
/// Calls the hook `set_own_decode_hook` installed, if any.
void note_own_decode(std::span<const std::uint8_t> bytes);

/// Tests see every picture `Texture2D::from_file_bytes` makes a texture of, decoded ahead or not: `hook` is
/// called with its bytes (an empty function removes it).
void set_picture_load_hook(std::function<void(std::span<const std::uint8_t>)> hook);
/// Calls the hook `set_picture_load_hook` installed, if any.
void note_picture_load(std::span<const std::uint8_t> bytes);

/// The decoded picture of exactly these bytes the cache keeps (decoded ahead or by a load of this frame); none
/// while its decode runs or when none was made or it went. Takes none of its wanted loads; never waits.
SharedPicture decoded_picture(std::span<const std::uint8_t> bytes);

/// Whether the cache keeps these bytes decoded, so that a use would not decode; never waits itself.
bool prefetched_picture_ready(std::span<const std::uint8_t> bytes);

}  // namespace vxk::graphics
