#pragma once
// Decoded pictures kept only while something still has to make a texture of them: the screens coming next whose
// pictures were decoded ahead, and the known loads of a picture decoded ahead for them. A small picture that
// several entities load in one frame is decoded once; one nothing more wants goes at the end of the frame (a
// texture made of it keeps its own share until it uploads), so the cache holds next to nothing at rest. A large
// picture goes as soon as the load it was kept for has taken it. Bounded in bytes of pixels besides; the least
// recently used picture goes first.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/image_decode.hpp>
#include <vxk/src/sync/mutex_ex.hpp>

namespace vxk::graphics {

/// A decoded picture, shared by the cache and the textures still waiting to upload it; never changed.
using SharedPicture = std::shared_ptr<const DecodedImage>;

/// What identifies a picture's bytes. A built-in file: where its bytes lie and how many (the program's image
/// never changes them, and each built-in file lies apart). A file: its path, size and modification time (a file
/// written again is another picture).
struct PictureKey {
  const std::uint8_t* builtin = nullptr;
  std::size_t size = 0;
  std::string path;
  std::int64_t modified_ns = 0;

  static PictureKey of_builtin(std::span<const std::uint8_t> bytes);
  static PictureKey of_file(const std::filesystem::path& path, std::uint64_t size, std::int64_t modified_ns);
  friend auto operator<=>(const PictureKey&, const PictureKey&) = default;
};

/// Who still has to make a texture of a kept picture.
struct PictureWant {
  /// The screens (a bit each, numbered by the caller) whose next activation loads it.
  std::uint32_t screens = 0;
  /// How many loads outside a screen's activation (a transition's first start) will still take it.
  int loads = 0;
  bool any() const noexcept { return screens != 0 || loads > 0; }
};

/// From this many bytes of pixels on, a picture is kept only while a load still wants it: the first load of a screen
/// that asked for it takes it for good (a second load would decode it again; no screen loads a built-in picture
/// this large twice), and one that nothing wants is not kept to the end of the frame. A screen's textures upload
/// as they are made: its large pictures then go one by one, instead of all of them standing beside their
/// textures until its first frame is shown (some 45 MB at the play's start).
inline constexpr std::size_t kLargePictureBytes = std::size_t{1} << 20;

class PictureCache {
 public:
  explicit PictureCache(std::size_t limit_bytes, std::size_t large_bytes = kLargePictureBytes);
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;
  ~PictureCache();

  /// The picture kept under `key` for a load (one of its wanted loads is taken, or, for a large picture without
  /// any, its screens' want), now the most recently used; none when none is kept. Never waits for a decode.
  SharedPicture find(const PictureKey& key);
  /// The same without taking a load: for a look whether a picture is ready.
  SharedPicture peek(const PictureKey& key);
  /// Adds `want` to the picture kept under `key`, asked in the present round (`round()`); false when none is kept.
  bool want(const PictureKey& key, const PictureWant& want);
  /// Keeps `picture` under `key` (in place of one kept there, whose wants it takes over), the most recently used,
  /// wanted by `want` as asked in `asked_round`; the least recently used go until the pixels kept fit the limit.
  /// A picture larger than the whole limit is not kept, nor a large one nothing wants. Screens made since the ask
  /// no longer want it.
  void keep(const PictureKey& key, SharedPicture picture, PictureWant want = {}, std::uint64_t asked_round = 0);
  /// The picture kept under `key`, or else `decode`'s, run on the caller's thread outside every lock and kept.
  /// A failed decode is not kept. Two threads asking at once for a picture not kept may both decode it.
  Result<SharedPicture> get(const PictureKey& key, const std::function<Result<DecodedImage>()>& decode);
  /// The round of screen changes now: a screen's asks count as made in the round they were made in.
  std::uint64_t round();
  /// A screen change begins (the next screen is about to be activated): a new round.
  void begin_screen_change();
  /// Whether a screen change has begun and not yet ended (`screens_made`).
  bool changing();
  /// The screens in `screens` have been activated and shown: they no longer want any picture. Screens asked for
  /// only before this change began no longer want theirs either (the screen that asked has left, and the new one
  /// asks again for what still comes); every picture nothing wants any more goes.
  void screens_made(std::uint32_t screens);
  /// Lets go of every picture that nothing wants (those the loads of the last frame decoded and shared).
  void let_go_of_unwanted();
  /// The bytes of pixels kept.
  std::size_t kept_bytes();
  std::size_t limit_bytes() const noexcept { return limit_; }

 private:
  struct State;
  const std::size_t limit_;
  const std::size_t large_;
  std::unique_ptr<MutexEx<State>> state_;
};

/// The bytes of decoded pixels the program's cache keeps at most: room for the most decoded ahead at once (song
/// loading's and the play's pictures, some 70 MB at the song's choice) with some to spare.
inline constexpr std::size_t kPictureCacheBytes = std::size_t{96} << 20;

/// The program's cache of decoded pictures.
PictureCache& picture_cache();

/// Decodes `bytes` and finds what the pixels hold (`scan_contents`), so that a texture made of them only uploads.
Result<DecodedImage> decode_picture(std::span<const std::uint8_t> bytes);

/// Whether `bytes` lie wholly in a read-only part of the program's loaded image, as the built-in files do: such
/// bytes never change nor go away while the program runs, so where they lie identifies them. Bytes on the heap
/// or the stack never do (their place is reused for other bytes).
bool lies_in_program_image(std::span<const std::uint8_t> bytes);

/// The key of the regular file at `path` as it stands now; none when there is no regular file there (its reader
/// then refuses it with the reason). A blocking call (the file's attributes are read).
std::optional<PictureKey> file_picture_key(const std::filesystem::path& path,
                                           const std::source_location& loc = std::source_location::current());

}  // namespace vxk::graphics
