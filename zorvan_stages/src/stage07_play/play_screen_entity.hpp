#pragma once
// The form every play-screen entity shares: the entity base and disposed flag with their checks (from the
// shared widgets), the check that an operation needing loaded pictures runs on an active entity, the "draw"
// trace events around a draw, the built-in pictures and rectangle maps by name, the point-filtering sampler of
// stretched pictures, and the clock the entity's counters run on (replaceable by tests).
//
// The play stage builds each entity with its pictures absent, keeps it in an `EntityCell` and registers it as
// a child with the draw order of `kPlayScreenLayers`; every call into an entity is made on the frame thread
// while the entity's cell is locked.
#include <memory>
#include <optional>
#include <source_location>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/timer/counter.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_layout.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

using vxk::graphics::RenderTargetTexture2D;
using vxk::timer::Counter;
using vxk::timer::TimeSource;
using zorvan_stages_common::AppContext;
using zorvan_stages_common::Camera;
using zorvan_stages_common::RectangleMap;
using zorvan_stages_common::RenderTargetWeak;
using zorvan_stages_common::Texture2D;
using zorvan_stages_common::TextureDrawParam;

/// The stop message of an operation that needs the loaded pictures, called on an inactive entity.
inline constexpr std::string_view kInactiveMessage = "バグ: 非活性化状態で呼び出されたぞ！";

class PlayScreenEntity : public zorvan_stages_common::Widget {
 public:
  /// The clock of the entity's counters; tests replace it before the counters start.
  TimeSource counter_clock = &vxk::timer::PerformanceCounter::now;

 protected:
  /// Stops the program when disposed, then with `kInactiveMessage` when the entity is not active.
  void require_active(std::source_location loc = std::source_location::current()) const;

  /// A running counter on the entity's clock: `begin` to `end`, one step every `interval_ms`.
  Counter new_counter(std::int32_t begin, std::int32_t end, std::uint64_t interval_ms) const;
  /// A stopped counter on the entity's clock.
  Counter stopped_counter() const;
};

/// Writes the "draw" trace event with `name` and "start" when made and with "end" when it ends; an empty name
/// writes nothing (the entities that have no draw-event name).
class DrawEvent {
 public:
  explicit DrawEvent(std::string_view name);
  ~DrawEvent();
  DrawEvent(const DrawEvent&) = delete;
  DrawEvent& operator=(const DrawEvent&) = delete;

 private:
  std::string_view name_;
};

/// The render target of a draw; a target that is gone stops the program with "バグ: 弱参照が既に外れているぞ！".
std::shared_ptr<RenderTargetTexture2D> upgrade_target(const RenderTargetWeak& render_target,
                                                      std::source_location loc = std::source_location::current());

/// A built-in picture as a texture, none when it cannot be made (not reported).
std::optional<Texture2D> load_picture(const AppContext& context, std::string_view name);
/// A built-in rectangle map, none when it does not read (not reported).
std::optional<RectangleMap> load_rectangles(std::string_view name);
/// Gives `texture` the point-filtering, clamping sampler of stretched pictures; the sampler's failure is
/// returned (and logged by the sampler's maker).
vxk::Result<void> attach_scaled_sampler(const AppContext& context, Texture2D& texture);

/// Resets the texture's own transform and draws `params` in one batch; a failure is dropped (the next frame
/// tries again).
void draw_entries(const AppContext& context, Texture2D& texture, const std::vector<TextureDrawParam>& params,
                  const RenderTargetTexture2D& target, const std::optional<Camera>& camera);

/// A play-screen entity drawn from one built-in picture through its rectangle map: the two members, their
/// loading and release, and the draw and disposal these entities share.
class SpriteSheetEntity : public PlayScreenEntity {
 protected:
  /// Loads the picture and the map by name; either is left absent when it cannot be made.
  void load_sheet(const AppContext& context, std::string_view image, std::string_view sprites);
  void release_sheet();
  /// The draw of a sheet entity: the disposal check, the trace events named `event_name` around it, and
  /// `entries(target size)` drawn in one batch when the picture and the map are both loaded.
  template <class Entries>
  vxk::Result<void> draw_sheet(const AppContext& context, const RenderTargetWeak& render_target,
                               const std::optional<Camera>& camera, std::string_view event_name, Entries&& entries,
                               std::source_location loc = std::source_location::current()) {
    check(loc);
    const DrawEvent event(event_name);
    const auto target = upgrade_target(render_target, loc);
    if (image_ && sprites_) draw_entries(context, *image_, entries(target->size), *target, camera);
    return {};
  }
  /// The disposal check, the sheet released, then the children disposed and the entity marked disposed.
  void dispose_sheet(std::source_location loc = std::source_location::current());

  std::optional<Texture2D> image_;
  std::optional<RectangleMap> sprites_;
};

}  // namespace zorvan_stages::stage07_play
