#pragma once
// ModeSelectStage: between the title and the song selection. Two play modes one above the other, Drummers
// (an electronic drum kit, heard as itself) and Gamers (keyboard or joypad, with the program's drum sounds);
// up and down move a pulsing frame, decide writes the choice into `Config`, saves the file and covers the
// screen for the song selection (state 6); cancel covers it with the fade with logo for the title (state 5).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <vxk/src/timer/counter.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_entity.hpp>
#include <zorvan_stages_common/src/oblique_black_curtain_entity.hpp>
#include <zorvan_stages_common/src/stage_movie_entity.hpp>
#include <zorvan_stages_common/src/system_info_entity.hpp>

namespace zorvan_stages::stage03_mode_select {

template <class T>
using Cell = std::shared_ptr<zorvan_core::entity_system::EntityCell<T>>;

class ModeSelectStage final : public zorvan_stages_common::Widget {
 public:
  /// The image slots, in decoding and table order.
  enum Slot : std::size_t {
    Panel,
    Guide,
    DrummersPicture,
    DrummersCaption,
    GamersPicture,
    GamersCaption,
    Cursor,
    kSlots
  };
  static constexpr std::string_view kCursorMap = "mode/cursor.yaml";
  /// The final states: the title again (cancelled), the song selection (a mode chosen).
  static constexpr std::uint8_t kToTitle = 5;
  static constexpr std::uint8_t kToSongSelection = 6;

  /// The built-in picture of a slot for a locale (three slots have a Japanese version, taken for "ja-JP").
  static std::string_view picture(Slot slot, std::string_view locale_name);
  /// The cursor's top-left corner in design pixels for a mode (0 Drummers, 1 Gamers).
  static zorvan_stages_common::PointF cursor_position(std::uint8_t mode);

  /// `clock` drives the cursor's pulse.
  explicit ModeSelectStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
                           vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  vxk::Result<void> update(zorvan_stages_common::AppContext& context,
                           zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> draw(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target,
                         const std::optional<zorvan_stages_common::Camera>& camera) override;
  void dispose() override;

  std::uint8_t state() const { return state_; }
  /// 0 Drummers, 1 Gamers; kept from one visit to the next.
  std::uint8_t selected_mode() const { return selected_mode_; }

  Cell<zorvan_stages_common::StageMovieEntity> stage_movie;
  Cell<zorvan_stages_common::ObliqueBlackCurtainEntity> curtain;
  Cell<zorvan_core::eye_catch::EyeCatchEntity> eye_catch;
  Cell<zorvan_stages_common::SystemInfoEntity> system_info;

 private:
  void release_images();

  std::array<std::optional<zorvan_stages_common::Texture2D>, kSlots> images_;
  vxk::timer::TimeSource clock_;
  vxk::timer::Counter cursor_counter_;
  std::optional<zorvan_stages_common::RectangleMap> cursor_rects_;
  std::uint8_t selected_mode_ = 0;
  std::uint8_t state_ = 0;
};

}  // namespace zorvan_stages::stage03_mode_select
