/*
 * Runs a short result screen that opens, shows the rank, preview and names, and closes by itself
 * or on a decide press. The constructor creates the child entities; activation places them for the
 * target's size, restarts the timer and resets the state. Each update refreshes the drum input and
 * passes the state through `advance_simple_state`, which reaches the eye catch, input, timer and
 * stage number through the `ResultSimpleIo` interface alone. The stage's own `Io` implements that
 * interface for the length of one update.
 */
#include "stage08_result/result_simple_stage.hpp"

#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

#include "stage08_result/shown_song.hpp"

namespace zorvan_stages::stage08_result {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage08_result::result_simple_stage";

using zorvan_core::entity_system::make_entity;
using zorvan_core::eye_catch::EyeCatchKind;
using zorvan_core::eye_catch::EyeCatchPhase;

template <class T, class... Args>
std::shared_ptr<EntityCell<T>> add(EntityBase& base, double draw_order, Args&&... args) {
  auto cell = make_entity<T>(std::forward<Args>(args)...);
  base.add_child(EntityChild::new_(cell, 0.0, draw_order, true));
  return cell;
}

}  // namespace

// Takes at most one step per call and starts an eye catch only on leaving a state, so opening and
// closing are each started once per run.
ResultSimpleState advance_simple_state(ResultSimpleState state, ResultSimpleIo& io) {
  using S = ResultSimpleState;
  switch (state) {
    case S::Activated: io.start_open(); return S::Opening;
    case S::Opening:
      return io.eye_catch_phase() == static_cast<std::uint8_t>(EyeCatchPhase::Opened) ? S::Showing : S::Opening;
    case S::Showing:
      // The timer starts at activation, so the opening counts towards the three seconds: if it
      // takes 1 s, about 2 s of display remain. Presses are not looked at before this state.
      if (io.decide_pressed() || io.elapsed() > 3.0) {
        io.start_close();
        return S::Closing;
      }
      return S::Showing;
    case S::Closing:
      if (io.eye_catch_phase() == static_cast<std::uint8_t>(EyeCatchPhase::Closed)) {
        // Counted on the step into Finished, which has no way out here, so one run raises the
        // stage number once.
        io.count_stage();
        return S::Finished;
      }
      return S::Closing;
    case S::Finished: return S::Finished;
  }
  return state;
}

ResultSimpleStage::ResultSimpleStage(
    std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system, vxk::timer::TimeSource clock)
    : timer_(clock) {
  // Registration order: clear, rank, preview, names, eye catch.
  clear = make_entity<zorvan_stages_common::ClearEntity>();
  preview_image = make_entity<zorvan_stages_common::PreviewImageEntity>();
  names = make_entity<zorvan_stages_common::ScoreAndArtistNamesEntity>();
  // Shares the stage timer's clock, so the flash and the three-second limit follow the same time
  // source.
  rank_mini = make_entity<RankMiniEntity>(clock);
  eye_catch = make_entity<zorvan_core::eye_catch::EyeCatchEntity>(std::move(eye_catch_system));
  // The clear entity has the lowest draw order and the eye catch by far the highest, 998; anything
  // added to the stage's picture belongs between them.
  base_.add_child(EntityChild::new_(clear, 0.0, -10.0, true));
  base_.add_child(EntityChild::new_(rank_mini, 0.0, 10.0, true));
  base_.add_child(EntityChild::new_(preview_image, 0.0, 20.0, true));
  base_.add_child(EntityChild::new_(names, 0.0, 30.0, true));
  base_.add_child(EntityChild::new_(eye_catch, 0.0, 998.0, true));
}

vxk::Result<void> ResultSimpleStage::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  vxk::log::info(kTarget, "結果ステージを開始します。");
  const auto config = context.config->read();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const float W = target->size.width;
  const float H = target->size.height;
  context.drums_input_system->read()->clear();
  // Without this restart, a stage activated again could pass the three-second limit at once.
  timer_.reset_to(0.0);
  const ShownSong shown = shown_song(context);
  const auto play_info = context.play_info->read();
  if (!play_info->current_score) vxk::panic("バグ: 演奏譜面が None だぞ！");
  // The play information holds the score weakly, so something else must keep it alive; an expired
  // one stops the program here.
  const auto score = vxk::upgrade_weak_or_panic(*play_info->current_score);
  const auto s = score->read();
  {
    auto rank = rank_mini->lock_typed();
    // Places are counted from the bottom edge. With H = 1080 the letter starts at y = 814 and is
    // 128 × 1.7 = 217.6 px high, so it ends at 1031.6; across, it ends at 257.6, before the
    // preview's x of 300.
    rank->position = {40.0f, H - 266.0f};
    rank->scale = 1.7f;
  }
  {
    auto preview = preview_image->lock_typed();
    preview->node = shown.node;
    preview->x = 300.0f;
    preview->y = H - 270.0f;
    preview->width = 230.0f;
    preview->height = 230.0f;
    preview->show_frame = false;
  }
  {
    auto n = names->lock_typed();
    // Title and artist exist only once the child's text images could be made.
    if (n->title_image() && n->artist_image()) {
      // The title's line and the artist's start 40 px apart: at the entity's own sizes the title would run
      // over the artist, so both take sizes whose lines fit that step.
      n->set_font_sizes(28.0f, 22.0f);
      n->set_names(s->score.Title, s->score.Artist);
    }
    n->title_rect = {560.0f, H - 250.0f, W, H};
    n->artist_rect = {560.0f, H - 210.0f, W, H};
  }
  {
    const auto eye_catch_system = context.eye_catch_system->read();
    eye_catch_system->fade->lock_typed()->set_image(nullptr);
  }
  // Makes the next update start the opening, also when the stage had already reached Finished.
  state_ = ResultSimpleState::Activated;
  return {};
}

vxk::Result<void> ResultSimpleStage::deactivate(AppContext& context) {
  check();
  const auto play_info = context.play_info->read();
  play_info->wav_manager.read()->stop_all();
  // Pausing the videos needs a write lock on their part, taken here while the record itself is
  // held for reading.
  play_info_part(play_info->avi_manager).write()->pause_all();
  return {};
}

class ResultSimpleStage::Io final : public ResultSimpleIo {
 public:
  // Stores references to the caller's arguments, including the guarded drum input, so it must not
  // outlive the update that creates it.
  Io(ResultSimpleStage& stage, AppContext& context, const RenderTargetWeak& target,
     const zorvan_core::drums_input::DrumsInputSystem& drums)
      : stage_(stage), context_(context), target_(target), drums_(drums) {}
  // The write lock lasts for this one statement, so a later phase query can take its read lock.
  void start_open() override { context_.eye_catch_system->write()->start_open(context_, target_); }
  std::uint8_t eye_catch_phase() override {
    return static_cast<std::uint8_t>(context_.eye_catch_system->read()->phase());
  }
  bool decide_pressed() override { return drums_.is_decide_pressed(); }
  double elapsed() override { return stage_.timer_.elapsed(); }
  void start_close() override {
    context_.eye_catch_system->write()->start_close(EyeCatchKind::FadeWithLogo, context_, target_);
  }
  void count_stage() override {
    const auto play_info = context_.play_info->read();
    *play_info_part(play_info->stage_number).write() += 1;
  }

 private:
  ResultSimpleStage& stage_;
  AppContext& context_;
  const RenderTargetWeak& target_;
  const zorvan_core::drums_input::DrumsInputSystem& drums_;
};

vxk::Result<void> ResultSimpleStage::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  // Refreshed before the read lock is taken, so the step below sees the latest presses; the lock
  // is then held until the step is done.
  context.update_drums_input();
  const auto drums = context.drums_input_system->read();
  Io io(*this, context, render_target, *drums);
  state_ = advance_simple_state(state_, io);
  return {};
}

void ResultSimpleStage::dispose() {
  check();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage08_result
