#pragma once
// ResultSimpleStage: the short result screen after a play in the simple mode: the rank letter, the chart's
// preview, title and artist on black. It stores nothing, leaves by itself three seconds after activation or
// on decide, counts the stage and hands back to song selection.
#include <cstdint>
#include <memory>

#include <vxk/src/timer/system_timer.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_entity.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_system.hpp>
#include <zorvan_stages/src/stage08_result/rank_mini_entity.hpp>
#include <zorvan_stages_common/src/clear_entity.hpp>
#include <zorvan_stages_common/src/preview_image_entity.hpp>
#include <zorvan_stages_common/src/score_and_artist_names_entity.hpp>

namespace zorvan_stages::stage08_result {

/// 0 activated, 1 opening, 2 showing, 3 closing, 4 finished (to song selection).
enum class ResultSimpleState : std::uint8_t { Activated = 0, Opening = 1, Showing = 2, Closing = 3, Finished = 4 };

/// What one frame of the simple stage asks and does.
class ResultSimpleIo {
 public:
  virtual ~ResultSimpleIo() = default;
  virtual void start_open() = 0;
  /// The current transition's phase (3 closed, 4 opened).
  virtual std::uint8_t eye_catch_phase() = 0;
  virtual bool decide_pressed() = 0;
  /// Seconds since activation.
  virtual double elapsed() = 0;
  /// The fade with the logo starts closing.
  virtual void start_close() = 0;
  virtual void count_stage() = 0;
};

ResultSimpleState advance_simple_state(ResultSimpleState state, ResultSimpleIo& io);

class ResultSimpleStage final : public zorvan_stages_common::Widget {
 public:
  explicit ResultSimpleStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
                             vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  template <class T>
  using Cell = std::shared_ptr<EntityCell<T>>;

  Cell<zorvan_stages_common::ClearEntity> clear;
  Cell<zorvan_stages_common::PreviewImageEntity> preview_image;
  Cell<zorvan_stages_common::ScoreAndArtistNamesEntity> names;
  Cell<RankMiniEntity> rank_mini;
  Cell<zorvan_core::eye_catch::EyeCatchEntity> eye_catch;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  void dispose() override;

  ResultSimpleState simple_state() const { return state_; }
  std::uint8_t state() const { return static_cast<std::uint8_t>(state_); }

 private:
  class Io;
  vxk::timer::SystemTimer timer_;
  ResultSimpleState state_ = ResultSimpleState::Activated;
};

}  // namespace zorvan_stages::stage08_result
