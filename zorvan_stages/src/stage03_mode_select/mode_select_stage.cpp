/*
 * Lets the player pick one of two play modes. Activation loads the pictures and the cursor map;
 * update runs the numbered states 0 (open), 1 (wait for the opening), 2 (input), 3 and 4 (closing
 * after decide or cancel), then rests in one of the two final states. The chosen mode lives in
 * selected_mode_, which input changes, draw uses to place the cursor and a decision writes into
 * the configuration. Pictures are released at deactivation and disposal, and drawing copes with
 * missing ones.
 */
#include "stage03_mode_select/mode_select_stage.hpp"

#include <cmath>
#include <numbers>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_system.hpp>
#include <zorvan_core/src/eye_catch/song_start_eye_catch.hpp>
#include <zorvan_core/src/sound/system_sounds.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

#include "common/next_screen_pictures.hpp"

namespace zorvan_stages::stage03_mode_select {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage03_mode_select::mode_select_stage";
using zorvan_core::entity_system::EntityChild;
using zorvan_core::entity_system::make_entity;
using zorvan_core::eye_catch::EyeCatchKind;
using zorvan_core::eye_catch::EyeCatchPhase;
using zorvan_core::sound::SystemSoundType;
using namespace zorvan_stages_common;

struct SlotPictures {
  std::string_view english;
  std::string_view japanese;
};
// Rows follow the Slot enumeration, as do the places below; a new slot needs an entry at the same
// index in both. The last place is left empty because cursor_position supplies the cursor's
// corner.
constexpr std::array<SlotPictures, ModeSelectStage::kSlots> kPictures{{
    {"mode/panel.png", "mode/panel.png"},
    {"mode/guide_en.png", "mode/guide_ja.png"},
    {"mode/drummers.png", "mode/drummers.png"},
    {"mode/drummers_caption_en.png", "mode/drummers_caption_ja.png"},
    {"mode/gamers.png", "mode/gamers.png"},
    {"mode/gamers_caption_en.png", "mode/gamers_caption_ja.png"},
    {"mode/cursor.png", "mode/cursor.png"},
}};

/// Where each still picture's top-left corner stands, in design pixels.
constexpr std::array<PointF, ModeSelectStage::kSlots> kPlaces{
    {{568.0f, 69.0f}, {597.0f, 130.0f}, {593.0f, 290.0f}, {593.0f, 559.0f}, {593.0f, 643.0f}, {593.0f, 912.0f}, {}}};

/// The translation that puts a w × h quad's top-left corner at (x, y) of the design space.
Matrix4x4 top_left_at(PointF p, float w, float h, SizeF target) {
  // centred_at takes the quad's centre, hence the half sizes: a 600 by 800 panel at (568, 69) has
  // its centre at (868, 469).
  return centred_at(p.x + w / 2.0f, p.y + h / 2.0f, target);
}

}  // namespace

std::string_view ModeSelectStage::picture(Slot slot, std::string_view locale_name) {
  // The comparison is exact, so any other name, even a plain "ja", gets the English picture. at()
  // throws for a slot outside the table, such as kSlots.
  return locale_name == "ja-JP" ? kPictures.at(slot).japanese : kPictures.at(slot).english;
}

// Any mode other than 0 lands on the lower place.
PointF ModeSelectStage::cursor_position(std::uint8_t mode) { return {564.0f, mode == 0 ? 266.0f : 619.0f}; }

ModeSelectStage::ModeSelectStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
                                 vxk::timer::TimeSource clock)
    : stage_movie(make_entity<StageMovieEntity>()),
      curtain(make_entity<ObliqueBlackCurtainEntity>()),
      eye_catch(make_entity<zorvan_core::eye_catch::EyeCatchEntity>(std::move(eye_catch_system))),
      system_info(make_entity<SystemInfoEntity>()),
      clock_(clock),
      cursor_counter_(vxk::timer::Counter::new_stopped(clock)) {
  base_.add_child(EntityChild::new_(stage_movie, 0.0, -10.0, true));
  base_.add_child(EntityChild::new_(curtain, 0.0, -5.0, true));
  base_.add_child(EntityChild::new_(eye_catch, 0.0, 998.0, true));
  base_.add_child(EntityChild::new_(system_info, 0.0, 999.0, true));
}

vxk::Result<void> ModeSelectStage::activate(AppContext& context, RenderTargetWeak) {
  check();
  vxk::log::info(kTarget, "モード選択ステージを開始します。");
  // The transition a song starts with is decoded while the player heads for song selection.
  if (context.eye_catch_system) context.eye_catch_system->read()->song_start->lock_typed()->prefetch();
  zorvan_stages::common::prefetch_next_screen(zorvan_stages::common::NextScreen::SelectSong, context.locale_name);
  context.drums_input_system->read()->clear();
  for (std::size_t i = 0; i < kSlots; ++i) {
    // A slot whose picture is missing stays empty and draw skips it; the activation still
    // succeeds.
    images_[i] = load_texture(context, picture(static_cast<Slot>(i), context.locale_name));
  }
  cursor_rects_ = load_map(kCursorMap);
  // 100 steps of 10 ms make one pulse of the cursor last a second.
  cursor_counter_ = vxk::timer::Counter(0, 100, vxk::Duration::from_millis(10), clock_);
  const bool show_info = context.config->read()->ShowSystemInfo;
  base_.set_child_enabled(system_info, show_info);
  // Only the state starts over; selected_mode_ is left alone, so the cursor reappears on the last
  // choice.
  state_ = 0;
  return {};
}

// Shared by deactivate and dispose. Resetting an empty optional does nothing, so running it twice
// in a row does no harm.
void ModeSelectStage::release_images() {
  for (auto& image : images_) image.reset();
  cursor_rects_.reset();
}

vxk::Result<void> ModeSelectStage::deactivate(AppContext&) {
  check();
  vxk::log::info(kTarget, "モード選択ステージを終了します。");
  release_images();
  return {};
}

vxk::Result<void> ModeSelectStage::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  context.update_drums_input();
  switch (state_) {
    case 0:
      // The write lock is a temporary that ends with this statement. The nested update below reads
      // the same system in state 1, so a named guard here would still be held at that point.
      context.eye_catch_system->write()->start_open(context, render_target);
      state_ = 1;
      // State 1 is already set, so the call nests once and checks the phase in the same frame.
      return update(context, render_target);
    case 1: {
      const bool opened = context.eye_catch_system->read()->phase() == EyeCatchPhase::Opened;
      if (opened) {
        context.system_sounds->write()->play(SystemSoundType::モード選択ステージ_開始音);
        state_ = 2;
      }
      break;
    }
    case 2: {
      // The presses are copied out before the decision's other locks are taken.
      bool decide = false, cancel = false, up = false, down = false;
      {
        const auto drums = context.drums_input_system->read();
        decide = drums->is_decide_pressed();
        cancel = drums->is_cancel_pressed();
        up = drums->is_up_pressed();
        down = drums->is_down_pressed();
      }
      // One action per frame, in the order decide, cancel, up, down; with decide and down
      // together, the mode does not change before it is saved.
      if (decide) {
        context.system_sounds->write()->play(SystemSoundType::モード選択ステージ_確定音);
        {
          auto config = context.config->write();
          // The cast relies on selected_mode_ holding 0 or 1, the two values this class assigns.
          // Mode 1 turns the drum sound on, mode 0 turns it off, and both turn scoring on. The
          // enclosing block gives up the configuration lock before save_config is called.
          config->PlayMode = static_cast<zorvan_core::stored::config::PlayMode>(selected_mode_);
          config->DrumSound = selected_mode_ == 1;
          config->Scoring = true;
        }
        context.save_config([](const vxk::Result<void>& saved) {
          // A failed save is only logged: the transition goes on, and the configuration in memory
          // keeps the choice.
          if (!saved) vxk::log::error(kTarget, "Config ファイルの保存に失敗しました。");
        });
        context.eye_catch_system->write()->start_close(EyeCatchKind::RevolvingCurtainVantora, context, render_target);
        state_ = 3;
      } else if (cancel) {
        context.system_sounds->write()->play(SystemSoundType::取消音);
        context.eye_catch_system->write()->start_close(EyeCatchKind::FadeWithLogo, context, render_target);
        state_ = 4;
      } else if (up) {
        context.system_sounds->write()->play(SystemSoundType::カーソル移動音);
        // The selection does not wrap: up on mode 0 plays the sound and stays there, as down does
        // on mode 1.
        selected_mode_ = 0;
      } else if (down) {
        context.system_sounds->write()->play(SystemSoundType::カーソル移動音);
        selected_mode_ = 1;
      }
      break;
    }
    case 3:
    case 4:
      // Input has no effect while the screen closes. Once it is covered, 3 becomes 6 for the song
      // selection and 4 becomes 5 for the title.
      if (context.eye_catch_system->read()->phase() == EyeCatchPhase::Closed)
        state_ = state_ == 3 ? kToSongSelection : kToTitle;
      break;
    // The two final states end up here and wait for the next activation.
    default: break;
  }
  return {};
}

vxk::Result<void> ModeSelectStage::draw(AppContext& context, RenderTargetWeak render_target,
                                        const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto draw_whole = [&](Slot slot) {
    auto& image = images_[slot];
    if (!image) return;
    const std::array params{TextureDrawParam{
        top_left_at(kPlaces[slot], image->size.width, image->size.height, target->size), std::nullopt, std::nullopt}};
    // A picture that fails to draw is tried again next frame.
    static_cast<void>(image->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  };
  const auto draw_cursor = [&](std::string_view sprite, std::optional<float> opacity) {
    auto& sheet = images_[Cursor];
    if (!sheet || !cursor_rects_) return;
    // The rectangle chooses the part of the sheet to draw and also gives the quad its size, so
    // both cursor sprites share a top-left corner even if their sizes differ.
    const RectF source = cursor_rects_->get(sprite);
    const std::array params{TextureDrawParam{
        top_left_at(cursor_position(selected_mode_), source.width(), source.height(), target->size), opacity, source}};
    static_cast<void>(sheet->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  };
  draw_whole(Panel);
  draw_whole(Guide);
  // Half a sine wave per loop: progress 0 gives 0, 0.25 about 0.71, 0.5 gives 1, and the end
  // returns to 0, so the opacity does not jump when the loop restarts.
  const float pulse = std::sin(std::numbers::pi_v<float> * cursor_counter_.loop_progress());
  // Drawn before the mode pictures, so these cover the pulsing part where they overlap; the steady
  // "Inside" part comes last and lies on top.
  draw_cursor("Outside", pulse);
  draw_whole(DrummersPicture);
  draw_whole(DrummersCaption);
  draw_whole(GamersPicture);
  draw_whole(GamersCaption);
  draw_cursor("Inside", std::nullopt);
  return {};
}

// Frees the stage's own pictures first, then disposes of the children.
void ModeSelectStage::dispose() {
  check();
  release_images();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage03_mode_select
