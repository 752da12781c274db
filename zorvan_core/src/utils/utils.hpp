#pragma once
// Utils: stateless operations shared by the stages and the core: English ordinals, date-times as
// 100-nanosecond ticks of the local wall clock since 1601 (the stored "file time" scale), textures from stored
// paths, the sampler for scaled images, and identity tests of optional shared scores and song-tree nodes.
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace zorvan_core::utils {

/// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

struct Utils {
  /// n with its English ordinal suffix: 1st, 2nd, 3rd, 4th, 11th, 12th, 13th, 21st, 101st, 111th.
  static std::string to_ordinal(std::uint32_t n);

  /// Reads `text`, which must match `format` whole, as a local date and time, and gives its ticks. Formats
  /// are strftime-style: %Y %m %d %H %M %S, %.f %.3f %.6f %.9f (a dot and the fraction of the second, or
  /// nothing), %3f %6f %9f (exactly that many fraction digits), %F (%Y-%m-%d), %T (%H:%M:%S), %R (%H:%M),
  /// %%; a space matches any run of white space, every other character itself. The count is exact and
  /// saturates at the bounds of i64.
  static vxk::Result<std::int64_t> parse_datetime_to_filetime(std::string_view text, std::string_view format);

  /// The calendar date and time of `ticks`, without a time-zone shift, written with `format` (%Y %m %d %H %M
  /// %S, %.3f %.6f %.9f: a dot and exactly that many fraction digits, %%). The ticks pass through a double as
  /// nanoseconds since 1970, saturated to i64, so every time before 1677-09-21 00:12:43.145224192 (tick 0 among
  /// them) gives that time and every time after 2262-04-11 23:47:16.854775807 gives that one.
  static std::string format_filetime_to_datetime(std::int64_t ticks, std::string_view format);

  /// The ticks of the current local wall-clock time.
  static std::int64_t now_as_filetime();

  /// The texture of the image at `path`, or of its variant for the user's locale when there is one. A failure
  /// is logged with `display_name` and the path's stored form, and returned.
  static vxk::Result<vxk::graphics::Texture2D> create_texture_from_file(
      const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view display_name,
      const vxk::MaskablePath& path);

  /// The sampler that draws scaled images without smoothing: point sampling, clamped at the edges. A
  /// failure is logged and returned; a disposed graphics system stops the program.
  static vxk::Result<std::shared_ptr<vxk::graphics::SamplerState>> create_sample_state_for_scaled_image(
      const std::shared_ptr<vxk::RwLockEx<vxk::graphics::GraphicsSystem>>& graphics);

  /// Both absent, or both present with equal score keys (`key`). Each score is read-locked on its own, never
  /// both at once.
  template <class Score>
  requires requires(const Score& s) {
    { s.key } -> std::convertible_to<std::uint64_t>;
  }
  static bool is_same_score(std::shared_ptr<vxk::RwLockEx<Score>> a, std::shared_ptr<vxk::RwLockEx<Score>> b) {
    return is_same_by(std::move(a), std::move(b), [](const Score& s) { return static_cast<std::uint64_t>(s.key); });
  }

  /// Both absent, or both present with equal node ids (`serial`). Each node is read-locked on its own.
  template <class Node>
  requires requires(const Node& n) {
    { n.serial == n.serial } -> std::convertible_to<bool>;
  }
  static bool is_same_node(std::shared_ptr<vxk::RwLockEx<Node>> a, std::shared_ptr<vxk::RwLockEx<Node>> b) {
    return is_same_by(std::move(a), std::move(b), [](const Node& n) { return n.serial; });
  }

 private:
  template <class T, class KeyOf>
  static bool is_same_by(std::shared_ptr<vxk::RwLockEx<T>> a, std::shared_ptr<vxk::RwLockEx<T>> b, KeyOf key_of) {
    if (!a || !b) return !a && !b;
    const auto key_a = key_of(*a->read());
    const auto key_b = key_of(*b->read());
    return key_a == key_b;
  }
};

}  // namespace zorvan_core::utils
