/*
 * Runs the screen shown after a play: it files the play for saving, shows how it compares with the
 * stored best, and then steps through phases until one of three exits is reached. Activation
 * copies the play out of the shared state and hands the save to a work object, which reports back
 * through a ticket held by both sides. Until that ticket yields an outcome, or the wait runs out,
 * each update polls it and the phase machine stands still. After that, one call per frame to the
 * phase function decides what happens, asking and acting through an interface that the stage
 * implements. The phase logic and the pad-sound selection are free functions that see nothing but
 * their arguments, so both can be driven without a stage.
 */
#include "stage08_result/result_stage.hpp"

#include <memory>
#include <optional>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_and_score/wav_manager.hpp>
#include <zorvan_core/src/sound/zscf_drum_sounds.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

#include "common/next_screen_pictures.hpp"
#include "common/play_movies.hpp"
#include "stage08_result/play_record.hpp"
#include <zorvan_core/src/held_work/held_work.hpp>
#include <zorvan_core/src/utils/utils.hpp>
#include "stage08_result/shown_song.hpp"

namespace zorvan_stages::stage08_result {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage08_result::result_stage";

using vxk::input::InputEventType;
using vxk::input::InputState;
using zorvan_core::drums_input::DrumInputEvent;
using zorvan_core::entity_system::make_entity;
using zorvan_core::eye_catch::EyeCatchKind;
using zorvan_core::eye_catch::EyeCatchPhase;
using zorvan_core::sound::SystemSoundType;

// The returned cell is the same one the base holds, so values set later through the stage's
// members reach the entity that is updated and drawn.
template <class T, class... Args>
std::shared_ptr<EntityCell<T>> add(EntityBase& base, double draw_order, Args&&... args) {
  auto cell = make_entity<T>(std::forward<Args>(args)...);
  base.add_child(EntityChild::new_(cell, 0.0, draw_order, true));
  return cell;
}

/// The chart's WAVs and the built-in drum sounds, each player already locked by the caller.
class PlayerSink final : public HitSoundSink {
 public:
  // Holds plain references, so a sink must not outlive the two write guards whose contents it was
  // built from.
  PlayerSink(zorvan_core::song_and_score::WavManager& wavs, zorvan_core::sound::ZscfDrumSounds& drums)
      : wavs_(wavs), drums_(drums) {}
  void play_wav(std::uint32_t wav_id, bool stop_group, std::uint8_t sound_group, float volume) override {
    // A WAV number the chart never defined plays nothing.
    wavs_.play(wav_id, stop_group, sound_group, volume, 0.0);
  }
  void play_drum(std::uint32_t chip_kind, bool stop_group, std::uint8_t sound_group, float volume) override {
    drums_.play(chip_kind, stop_group, sound_group, volume, 0.0);
  }

 private:
  zorvan_core::song_and_score::WavManager& wavs_;
  zorvan_core::sound::ZscfDrumSounds& drums_;
};

}  // namespace

// --- phases ---

ResultPhase advance_result_phase(ResultPhase phase, ResultStageIo& io) {
  using P = ResultPhase;
  switch (phase) {
    // The end of the animation is tested before any input. In the frame where it ends, a press
    // therefore neither skips nor leaves; the phase just moves to Waiting.
    case P::Presenting:
    case P::PresentingAgain:
      if (io.completion_finished()) return P::Waiting;
      // The first press merely ends the animations. Leaving takes another press, read in Waiting
      // in a later frame.
      if (io.decide_or_cancel()) {
        io.skip_animations();
        return P::Waiting;
      }
      if (io.quick_config_command()) {
        io.open_quick_config();
        return P::QuickConfig;
      }
      // Reached when nothing else claimed the frame, so a hit that also skips, leaves or opens the
      // menu makes no pad sound here.
      io.play_hit_sounds();
      return phase;
    case P::Waiting:
      if (io.decide_or_cancel()) {
        io.start_leaving();
        return P::FadingOut;
      }
      // Asked after decide and cancel, so when both come in one frame the stage leaves and the
      // command is not consumed.
      if (io.quick_config_command()) {
        io.open_quick_config();
        return P::QuickConfig;
      }
      io.play_hit_sounds();
      return phase;
    // While the menu is open this machine reads neither decide nor the command and plays no pad
    // sounds; it just watches the menu's outcome. Going back leads to PresentingAgain, so a
    // completion display that was still moving can finish or be skipped, and one already finished
    // passes to Waiting on the next frame.
    case P::QuickConfig:
      switch (io.quick_config_outcome()) {
        case 3: io.close_quick_config(); return P::PlayAgain;
        case 2: io.close_quick_config(); return P::ToSettings;
        case 1: io.close_quick_config(); return P::PresentingAgain;
        default: return phase;
      }
    case P::FadingOut:
      // The count goes up in the same call that leaves this phase, so one exit counts one stage
      // however many frames the transition takes. The exits to the settings and to another play do
      // not count.
      if (io.eye_catch_closed()) {
        io.count_stage();
        return P::ToSongSelection;
      }
      return phase;
    // Final phases hold their value, so the owner can read them at any later time; the next
    // activation sets the phase back to Presenting.
    case P::ToSettings:
    case P::PlayAgain:
    case P::ToSongSelection: return phase;
  }
  return phase;
}

// --- hit sounds ---

void play_hit_sounds(const zorvan_core::stored::config::ConfigBody& config, HitSoundSink& sink,
                     const zscformat::score::ZscfScore& score, std::span<const DrumInputEvent> events) {
  // Every mode other than Drummers takes the volume from the chart instead of from the strength of
  // the hit.
  const bool gamers = config.PlayMode != zorvan_core::stored::config::PlayMode::Drummers;
  for (const DrumInputEvent& event : events) {
    if (event.input_event.state != InputState::Pressed) continue;
    if (event.input_event.key.event_type == InputEventType::MidiInControlChange) continue;
    const auto targets = config.hit_targets_of(event.drums_input_type);
    if (targets.empty()) continue;
    const auto& chips = score.chips;
    const zscformat::score::Chip* chip = nullptr;
    // Searches from the end and stops at the first match, so the last matching chip in list order
    // wins. If a pad matches two chips, with WAV 3 earlier and WAV 7 later, each hit plays WAV 7.
    // A pad without a match costs a walk through the whole chart for each press.
    for (auto it = chips.rbegin(); it != chips.rend() && chip == nullptr; ++it) {
      const auto kind = static_cast<std::uint32_t>(it->kind);
      // The kind alone is not enough: the placement configured for that kind is part of the key,
      // so changing the placement can move a chip's sound to another pad.
      const zorvan_core::stored::config::ChipKey key{kind, config.chip_placement_value(kind)};
      if (std::find(targets.begin(), targets.end(), key) != targets.end()) chip = &*it;
    }
    if (chip == nullptr) continue;
    const auto kind = static_cast<std::uint32_t>(chip->kind);
    const auto* attribute = config.hit_attribute_of(kind);
    if (attribute == nullptr) continue;
    float volume = 1.0f;
    // Chart volumes count in eighths: 8 gives 1.0 and 4 gives 0.5. Otherwise a MIDI note scales
    // with its velocity, 127 giving 1.0 and 64 about 0.5, and a press from any other kind of input
    // stays at 1.0.
    if (gamers) {
      volume = static_cast<float>(chip->volume) * 0.125f;
    } else if (event.input_event.key.event_type == InputEventType::MidiInNote) {
      volume = static_cast<float>(event.input_event.velocity) / 127.0f;
    }
    // A WAV number of 0 means the chip names no WAV, so the built-in sound for its kind is used
    // instead.
    if (chip->wav_id != 0) {
      sink.play_wav(static_cast<std::uint32_t>(chip->wav_id), attribute->stop_group != 0, attribute->sound_group,
                    volume);
    } else {
      sink.play_drum(kind, attribute->stop_group != 0, attribute->sound_group, volume);
    }
  }
}

// --- the stage ---

ResultStage::ResultStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system) {
  // The second argument is the draw order. The menu at 100 comes after the result elements, the
  // transition at 998 after the menu, and the system information at 999 last of all.
  clear_meter_panel = add<ClearMeterPanelEntity>(base_, 10.0);
  score_info_panel = add<ScoreInfoPanelEntity>(base_, 15.0);
  preview_image = add<zorvan_stages_common::PreviewImageEntity>(base_, 20.0);
  num_of_stages = add<zorvan_stages_common::NumOfStages>(base_, 21.0);
  player_panel = add<PlayerPanelEntity>(base_, 22.0);
  result_parameters = add<ResultParametersEntity>(base_, 30.0);
  level_and_skill = add<level_and_skill::LevelAndSkillEntity>(base_, 40.0);
  completion_rate = add<completion_rate::CompletionRateEntity>(base_, 40.0);
  completion_rate->lock_typed()->set_position(1297.0f, 392.0f);
  // Shares both order and position with the plain completion rate, because the two are
  // alternatives: show_outcome enables one and disables the other.
  completion_rate_update = add<completion_rate_update::CompletionRateUpdateEntity>(base_, 40.0);
  completion_rate_update->lock_typed()->set_position(1297.0f, 392.0f);
  rank_effect = add<RankEffectEntity>(base_, 50.0);
  gesture_hint = add<zorvan_stages_common::PlayerNameEntity>(base_, 60.0);
  {
    // A fitted line of text, as the player's name is shown.
    auto hint = gesture_hint->lock_typed();
    hint->area = {24.0f, 1043.0f, 900.0f, 1077.0f};
    hint->font_size = 24.0f;
    hint->colour = {0.85f, 0.85f, 0.85f, 1.0f};
  }
  quick_config = add<zorvan_stages_common::QuickConfigEntity>(base_, 100.0);
  sound_queue = add<SoundQueueEntity>(base_, 997.0);
  eye_catch = add<zorvan_core::eye_catch::EyeCatchEntity>(base_, 998.0, std::move(eye_catch_system));
  system_info = add<zorvan_stages_common::SystemInfoEntity>(base_, 999.0);
}

std::vector<SystemSoundType> ResultStage::result_sounds(std::uint32_t total_notes, std::uint32_t max_combo,
                                                        bool best_updated, bool all_auto) {
  std::vector<SystemSoundType> sounds{SystemSoundType::ステージクリア};
  // The check for zero matters because a chart without notes has 0 notes and a combo of 0, which
  // would otherwise count as a full combo.
  if (total_notes != 0 && total_notes == max_combo) sounds.push_back(SystemSoundType::フルコンボ);
  if (best_updated && !all_auto) sounds.push_back(SystemSoundType::ニューレコード);
  return sounds;
}

// Called on activation, deactivation and disposal; resetting an image that is already empty does
// nothing.
void ResultStage::release_images() {
  background_image_.reset();
  side_panel_image_.reset();
}

void ResultStage::save_record(AppContext& context) {
  // The configuration, the result and the chart are copied out; the save writer stores them.
  std::optional<zorvan_core::stored::config::ConfigBody> config;
  std::optional<PlayResult> result;
  zorvan_core::song_and_score::SharedScore score;
  {
    // This block keeps the configuration and play information locked just long enough to copy from
    // them. The chart is locked further down, after both guards are gone.
    config.emplace(*context.config->read());
    const auto play_info = context.play_info->read();
    result.emplace(*play_info->play_result.read());
    if (result->stored_as_record()) {
      if (!play_info->current_score) vxk::panic("バグ: 演奏譜面が None だぞ！");
      // The play information holds the chart weakly. The strong pointer taken here is captured by
      // the save functions and keeps the chart alive until they are released.
      score = vxk::upgrade_weak_or_panic(*play_info->current_score);
    }
  }
  // A save that fails keeps the stored record and shows the play without a new best; the screen then goes on
  // as usual rather than leaving at once to wherever the previous screen went.
  rate_difference_ = 0.0;
  best_updated_ = false;
  // Drops the ticket of an earlier activation. With no ticket, poll_record goes straight to
  // show_outcome with a difference of 0.0 and no new best, which is what a play not to be recorded
  // gets.
  record_ticket_.reset();
  outcome_shown_ = false;
  if (!result->stored_as_record()) return;  // nothing is stored; shown at once

  // The count maps are the play information's own, which the next play fills: the record takes copies.
  for (auto* map : {&result->current_count_map, &result->record_count_map, &result->ideal_count_map}) {
    // Replaces the pointer in the local copy of the result alone; the play information keeps its
    // own map. A null pointer stays null.
    if (*map) *map = std::make_shared<vxk::RwLockEx<zorvan_core::count_map::CountMap>>(*(*map)->read());
  }
  known_best_outcome_ = {};
  {
    const auto s = score->read();
    // A record in memory that is not marked current is not compared against, and the fallback
    // keeps its default values. Otherwise, a best of 85.0 and a play of 87.5 give a difference of
    // 2.5 and a new best. An equal rate gives 0.0 and no new best, and a first play counts its
    // whole rate as the difference.
    if (s->record_current) {
      known_best_outcome_.rate_difference =
          s->record ? result->achievement_rate - zorvan_core::play_result::achievement_rate(*s->record)
                    : result->achievement_rate;
      known_best_outcome_.best_updated = !s->record || known_best_outcome_.rate_difference > 0.0;
    }
  }
  // The work's functions capture this ticket and not the stage, so a save that ends after the
  // screen has closed, or after a new activation, does not touch the stage's members.
  auto ticket = std::make_shared<zorvan_core::stored::SaveTicket<vxk::Result<PlayRecordOutcome>>>();
  record_ticket_ = ticket;
  record_asked_ = std::chrono::steady_clock::now();
  namespace held_work = zorvan_core::held_work;
  // Every attempt stores the same play, at the moment it was asked for; the writer runs each attempt on a
  // copy of these functions, so the outcome is kept outside them.
  auto outcome = std::make_shared<PlayRecordOutcome>();
  const std::int64_t now = zorvan_core::utils::Utils::now_as_filetime();
  held_work::RecordWork work;
  // Takes copies of the configuration and the result because the keep function below moves the
  // originals out. Swapping the two assignments would leave this one with emptied values.
  work.write = [config = *config, result = *result, score, outcome, now]() -> vxk::Result<void> {
    auto saved = save_play_record(config, result, score, {.now = [now] { return now; }, .before_commit = {}});
    if (!saved) return std::unexpected(saved.error());
    *outcome = *saved;
    return {};
  };
  // Another program holds the store: the play alone is kept for later, merged with what waits for its chart.
  work.keep = [config = std::move(*config), result = std::move(*result), score, now] {
    // The chart is locked just to copy its key and path, and released before the play is merged
    // and kept.
    std::int64_t key = 0;
    std::string path;
    {
      const auto s = score->read();
      key = s->score.Key;
      path = s->score.ScorePath;
    }
    return held_work::keep_play(merge_play_record(std::nullopt, config, result, key, path, now),
                                result.achievement_rate);
  };
  work.finished = [ticket, outcome, score](const vxk::Result<void>& saved) {
    if (!saved) {
      vxk::log::error(kTarget, "演奏記録を保存できませんでした。{}", saved.error());
      // The error travels through the ticket, so poll_record sees a finished save without an
      // outcome and stops waiting.
      ticket->finish(std::unexpected(saved.error()));
      return;
    }
    // Held, it may have been written with what else was kept: the best the song list shows is read again.
    if (!ticket->held_reason().empty()) score->write()->record_current = false;
    // Comes after the flag is cleared, so whoever sees the ticket finished no longer finds the old
    // best marked as current.
    ticket->finish(*outcome);
  };
  work.held = [ticket](const std::string& reason) { ticket->hold(reason); };
  // Handed over last: the ticket, the time of asking and the fallback outcome are already in
  // place, however soon the work reports back.
  context.held_work->run_record_work(std::move(work));
}

// Called once per frame until it returns true. A finished save, a held store and an expired wait
// all end in show_outcome; a save that is still running within the wait returns false and is asked
// again in the next frame.
bool ResultStage::poll_record(AppContext& context) {
  if (outcome_shown_) return true;
  if (record_ticket_) {
    if (const auto saved = record_ticket_->value()) {
      // A failed save has a value but no outcome in it. The difference of 0.0 and the missing new
      // best set by save_record then stand.
      if (*saved) {
        rate_difference_ = (*saved)->rate_difference;
        best_updated_ = (*saved)->best_updated;
      }
    } else if (!record_ticket_->held_reason().empty() ||
               std::chrono::steady_clock::now() - record_asked_ >= kRecordWait) {
      // The record is still written later; the screen does not keep the player waiting for it.
      vxk::log::info(kTarget, "演奏記録の書き込みを待たずに結果を表示します。");
      // With the wait at 3000 ms, a save still unfinished 3.0 seconds after it was asked for ends
      // up here. An outcome that arrives later does not change the display, since the first line
      // of this method returns early from then on.
      rate_difference_ = known_best_outcome_.rate_difference;
      best_updated_ = known_best_outcome_.best_updated;
    } else {
      return false;
    }
  }
  show_outcome(context);
  return true;
}

// Runs once per activation. Setting the flag first ends the polling and lets update run the phases
// from the next frame on.
void ResultStage::show_outcome(AppContext& context) {
  outcome_shown_ = true;
  const auto config = context.config->read();
  const auto play_info = context.play_info->read();
  const auto result = play_info->play_result.read();
  {
    auto queue = sound_queue->lock_typed();
    for (const auto kind :
         result_sounds(result->total_notes, result->max_combo, best_updated_, config->is_all_auto_play())) {
      queue->push(kind);
    }
  }
  const double rate = result->achievement_rate;
  // The choice made here must match the one in completion_finished and skip_animations, which use
  // the same flag to pick the entity they talk to.
  if (best_updated_) {
    completion_rate_update->lock_typed()->set_rates(rate, rate_difference_);
    base_.set_child_enabled(completion_rate, false);
    base_.set_child_enabled(completion_rate_update, true);
  } else {
    {
      auto plain = completion_rate->lock_typed();
      plain->set_rate(rate);
      // The difference can be negative here: a play of 80.0 against a best of 85.0 gives -5.0.
      plain->set_difference(rate_difference_);
    }
    base_.set_child_enabled(completion_rate, true);
    base_.set_child_enabled(completion_rate_update, false);
  }
}

vxk::Result<void> ResultStage::activate(AppContext& context, RenderTargetWeak) {
  check();
  vxk::log::info(kTarget, "結果ステージを開始します。");
  // Resets the outcome state and starts the save before the images are decoded, so the time spent
  // loading counts towards the wait.
  save_record(context);
  // Clears the drum input before the first frame, so that hits from the play are not taken as
  // commands on this screen.
  context.drums_input_system->read()->clear();
  // Drops any images still held before new ones are loaded, so two sets are not in memory
  // together.
  release_images();
  // Decoded before the configuration is locked: its guard lives only to copy out.
  background_image_ = zorvan_stages_common::load_texture(context, kBackground);
  side_panel_image_ = zorvan_stages_common::load_texture(context, kSidePanel);
  const auto config = context.config->read();

  // The song list is read before the play information is locked.
  const ShownSong shown = shown_song(context);
  {
    auto preview = preview_image->lock_typed();
    preview->node = shown.node;
    preview->x = 675.0f;
    preview->y = 194.0f;
    preview->width = 573.0f;
    preview->height = 573.0f;
    preview->show_frame = false;
  }
  {
    auto stages = num_of_stages->lock_typed();
    stages->position = {961.5f, 84.0f};
    stages->scale = 2.5f;
    stages->alignment = zorvan_stages_common::ConsoleAlignment::Center;
  }
  result_parameters->lock_typed()->position = {1357.0f, 600.0f};
  // The result sounds and the completion display wait for the record's outcome (the first updates).
  base_.set_child_enabled(completion_rate, false);
  base_.set_child_enabled(completion_rate_update, false);
  base_.set_child_enabled(quick_config, false);
  quick_config->lock_typed()->position = {960.0f, 540.0f};
  gesture_hint->lock_typed()->set_name(
      std::string(context.message_catalog->get_text(context.locale_name, "結果_操作ヒント")));
  level_and_skill->lock_typed()->position = {1280.0f, 180.0f};
  // Stays disabled until start_leaving enables it for the closing transition.
  base_.set_child_enabled(eye_catch, false);
  base_.set_child_enabled(system_info, config->ShowSystemInfo);
  // The same stage object can be activated again, and its phase would otherwise still be the final
  // one of the last visit.
  phase_ = ResultPhase::Presenting;
  return {};
}

/// The stage's answers to the phase machine for one frame.
class ResultStage::Io final : public ResultStageIo {
 public:
  // Built anew for each frame. It refers to the configuration and input that update has locked, so
  // it must not be kept beyond that call.
  Io(ResultStage& stage, AppContext& context, const RenderTargetWeak& target,
     const zorvan_core::stored::config::ConfigBody& config, const zorvan_core::drums_input::DrumsInputSystem& drums)
      : stage_(stage), context_(context), target_(target), config_(config), drums_(drums) {}

  bool completion_finished() override {
    return stage_.best_updated_ ? stage_.completion_rate_update->lock_typed()->is_animation_finished()
                                : stage_.completion_rate->lock_typed()->is_animation_finished();
  }
  bool decide_or_cancel() override { return drums_.is_decide_pressed() || drums_.is_cancel_pressed(); }
  bool quick_config_command() override { return drums_.detect_command(config_, kQuickConfigCommand); }
  void skip_animations() override {
    if (stage_.best_updated_) {
      stage_.completion_rate_update->lock_typed()->skip_animation();
    } else {
      stage_.completion_rate->lock_typed()->skip_animation();
    }
    // These elements do not decide when the presentation ends, since completion_finished looks at
    // the completion rate alone. They are stopped too so that nothing goes on moving in Waiting.
    stage_.rank_effect->lock_typed()->stop();
    static_cast<void>(stage_.level_and_skill->lock_typed()->finish());
    stage_.player_panel->lock_typed()->skip_animation();
    stage_.result_parameters->lock_typed()->skip_animation();
  }
  void open_quick_config() override {
    context_.system_sounds->write()->play(SystemSoundType::決定音);
    // The menu is opened before it is enabled, so it is already set up when it first takes part in
    // a frame.
    stage_.quick_config->lock_typed()->open(context_, target_, true, true, false, false);
    stage_.base_.set_child_enabled(stage_.quick_config, true);
  }
  void play_hit_sounds() override {
    // With drum sounds turned off, this returns before the players are locked or the chart is
    // required.
    if (!context_.config->read()->DrumSound) return;
    const auto play_info = context_.play_info->read();
    // The guards on the drum sounds and the WAVs stay held until the method ends, because the sink
    // uses both players by reference.
    auto drum_sounds = context_.drum_sounds->write();
    auto wavs = play_info_part(play_info->wav_manager).write();
    // A missing chart is treated as a programming error, since this screen follows a play.
    if (!play_info->zscf_score) vxk::panic("バグ: ZSCF譜面が None だぞ！");
    const auto score = play_info->zscf_score->read();
    const auto list = vxk::upgrade_weak_or_panic(drums_.drum_events());
    const auto events = list->read();
    PlayerSink sink(*wavs, *drum_sounds);
    // The namespace is spelled out because this method has the same name and would hide the free
    // function.
    stage08_result::play_hit_sounds(config_, sink, *score, *events);
  }
  void start_leaving() override {
    // Song selection's pictures are decoded while the curtain closes, not while the result stands: a large
    // chart's memory is still held there.
    zorvan_stages::common::prefetch_next_screen(zorvan_stages::common::NextScreen::SelectSong, context_.locale_name);
    context_.system_sounds->write()->play(SystemSoundType::取消音);
    // Starts the closing that the FadingOut phase waits for through eye_catch_closed; without it
    // the stage would stay in that phase.
    context_.eye_catch_system->write()->start_close(EyeCatchKind::HalfTurnBlack, context_, target_);
    stage_.base_.set_child_enabled(stage_.eye_catch, true);
  }
  std::uint8_t quick_config_outcome() override {
    return static_cast<std::uint8_t>(stage_.quick_config->lock_typed()->state);
  }
  void close_quick_config() override { stage_.base_.set_child_enabled(stage_.quick_config, false); }
  bool eye_catch_closed() override { return context_.eye_catch_system->read()->phase() == EyeCatchPhase::Closed; }
  void count_stage() override {
    // A read lock on the play information is enough, as the stage number has a lock of its own
    // that is taken for writing.
    const auto play_info = context_.play_info->read();
    *play_info_part(play_info->stage_number).write() += 1;
  }

 private:
  ResultStage& stage_;
  AppContext& context_;
  const RenderTargetWeak& target_;
  const zorvan_core::stored::config::ConfigBody& config_;
  const zorvan_core::drums_input::DrumsInputSystem& drums_;
};

vxk::Result<void> ResultStage::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  // No phase runs in this branch, so the stage cannot be left before the outcome is shown.
  if (!outcome_shown_) {
    // The frame goes on while the record is written; presses meanwhile are taken and let go. The display
    // shown now starts in the next frame, before the phases ask whether it has finished.
    context.update_drums_input();
    static_cast<void>(poll_record(context));
    return {};
  }
  const auto config = context.config->read();
  // Input is refreshed before the read guard is taken. The guard is then held through the phase
  // step, so decide, cancel, the command and the pad hits all come from the same frame.
  context.update_drums_input();
  const auto drums = context.drums_input_system->read();
  Io io(*this, context, render_target, *config, *drums);
  phase_ = advance_result_phase(phase_, io);
  return {};
}

vxk::Result<void> ResultStage::draw(AppContext& context, RenderTargetWeak render_target,
                                    const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const SizeF size = target->size;
  // An image that is not loaded is skipped, and the results of the draw calls are ignored, so a
  // picture that fails to draw does not fail the stage.
  if (background_image_) {
    background_image_->transform.value = Matrix4x4::identity();
    static_cast<void>(
        background_image_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  }
  if (side_panel_image_) {
    const SizeF s = side_panel_image_->size;
    // Shifts the panel from the centre to the border by half the difference in size. A panel 400
    // wide on a target 1920 wide moves by -760, which puts its left edge at -960, the target's
    // left border. When the heights are equal, the vertical shift is 0.
    side_panel_image_->transform.value =
        Matrix4x4::translation((s.width - size.width) * 0.5f, (size.height - s.height) * 0.5f, 0.0f);
    static_cast<void>(
        side_panel_image_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  }
  return {};
}

vxk::Result<void> ResultStage::deactivate(AppContext& context) {
  check();
  vxk::log::info(kTarget, "結果ステージを終了します。");
  release_images();
  {
    const auto play_info = context.play_info->read();
    // The chart's sounds and movies belong to the play information and would outlast this stage,
    // so they are stopped and paused here.
    play_info->wav_manager.read()->stop_all();
    play_info_part(play_info->avi_manager).write()->pause_all();
  }
  // Rewinding is needed just when the same chart is played again. The phase must still hold its
  // final value here, which is why activation resets it and not this method.
  if (phase_ == ResultPhase::PlayAgain) common::reset_all_movies(context);
  return {};
}

void ResultStage::dispose() {
  check();
  // Covers a stage that is disposed of without having been deactivated first.
  release_images();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage08_result
