#include "zorvan.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/join_later.hpp>
#include <vxk/src/core/heap.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/effekseer/effekseer_system.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/gui_system.hpp>
#include <vxk/src/graphics/picture_cache.hpp>
#include <vxk/src/input/rs_raw_input.hpp>
#include <vxk/src/timer/timer.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_pictures.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/key_config/key_config.hpp>
#include <zorvan_core/src/trace/trace_provider.hpp>
#include <zorvan_stages/src/common/next_screen_pictures.hpp>
#include <zorvan_stages/src/stage02_title/credit_line_entity.hpp>

#include "quit_watch.hpp"

namespace zorvan {
namespace {

constexpr std::string_view kTarget = "zorvan::zorvan";

using vxk::log::Level;
using vxk::log::Span;
using zorvan_core::app_context::AppContext;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::trace::Zorvan_Etw_Logger;

std::size_t slot_index(CurrentStage stage) { return static_cast<std::size_t>(stage) - 1; }

bool viewer_mode(const AppContext& context) { return context.command_line_options->asks_for_play_operation(); }

/// How long the disposal waits for the workers the stages asked to stop; at the end of a quit, what is left of
/// its limit, but never less than the least.
constexpr std::chrono::seconds kWorkersEndLimit{10};
constexpr std::chrono::milliseconds kWorkersEndLeast{300};
constexpr std::chrono::seconds kWorkersEndLost{1};
/// How long the shut-down goes on waiting once only work another program holds is left, how long the farewell
/// then stays (a short moment when the player asked to leave at once), and how much of the quit's limit is
/// kept for the disposal after the waits.
constexpr std::chrono::milliseconds kHeldWait{200};
constexpr std::chrono::milliseconds kFarewellShown{1000};
constexpr std::chrono::milliseconds kFarewellAtOnce{300};
constexpr std::chrono::milliseconds kLeaveGrace{300};
constexpr std::chrono::milliseconds kDisposalReserve{1000};
/// The design y the foot notice's bottom edge keeps to on the title: a little above its credit line.
constexpr float kAboveTitleCredit = zorvan_stages::stage02_title::CreditLineEntity::kTop - 8.0f;

std::string config_path() { return zorvan_core::stored::config::CONFIG_PATH().unmasked(); }

}  // namespace

const StageSlot& Zorvan::stage(CurrentStage which) const {
  if (which == CurrentStage::Unset) vxk::panic("バグ: Unset にはステージがないぞ！");
  return stages_[slot_index(which)];
}

vxk::Result<std::unique_ptr<Zorvan>> Zorvan::new_(std::shared_ptr<SharedContext> shared_context,
                                                  const StageFactory& stages) {
  Span span("Zorvan::new", Level::info, kTarget);
  std::unique_ptr<Zorvan> z(new Zorvan());
  z->shared_context_ = std::move(shared_context);
  std::string version(zorvan_core::app_context::kVersion);
  // The handle is copied out: holding its lock through the whole construction would make the window
  // thread, which stores the handle again on every paint, give up on it while a slow start runs.
  const vxk::core::WindowHandle hwnd = *z->shared_context_->hwnd.read();
  auto context = AppContext::new_(version, hwnd, z->shared_context_->command_line_options, z->shared_context_->timer);
  if (!context) return vxk::fail(context.error().context("AppContext の生成に失敗しました。"));
  z->app_context_ = vxk::CountedShare(std::move(*context));
  // A failure from here on drops the context undisposed: its audio output is stopped first.
  struct StopAudioOnFailure {
    AppContext* context;
    bool armed = true;
    ~StopAudioOnFailure() {
      if (armed) context->audio_system->dispose();
    }
  } stop_audio{z->app_context_.get()};

  struct Step {
    CurrentStage stage;
    std::string_view created;
    std::string_view failed;
  };
  static constexpr Step kSteps[] = {
      {CurrentStage::Setup, "起動ステージを生成しました。", ""},
      {CurrentStage::Title, "タイトルステージを生成しました。", ""},
      {CurrentStage::ModeSelect, "モード選択ステージを生成しました。", ""},
      {CurrentStage::SelectSong, "選曲ステージを生成しました。", ""},
      {CurrentStage::Settings, "設定ステージを生成しました。", ""},
      {CurrentStage::Loading, "曲読み込みステージを生成しました。", ""},
      {CurrentStage::Play, "演奏ステージを生成しました。", "演奏ステージの生成に失敗しました。"},
      {CurrentStage::Result, "結果ステージを生成しました。", "結果ステージの生成に失敗しました。"},
      {CurrentStage::ResultSimple, "結果ステージ（シンプル版）を生成しました。", ""},
  };
  auto build = [&](CurrentStage which, std::string_view failed) -> vxk::Result<void> {
    auto slot = stages(which, *z->app_context_);
    if (!slot) {
      if (failed.empty()) return std::unexpected(std::move(slot.error()));
      return vxk::fail(slot.error().context(std::string(failed)));
    }
    z->stages_[slot_index(which)] = std::move(*slot);
    return {};
  };
  for (const auto& step : kSteps) {
    if (auto built = build(step.stage, step.failed); !built) return std::unexpected(std::move(built.error()));
    vxk::log::info(kTarget, "{}", step.created);
  }
  vxk::log::info(kTarget, "パイプラインサーバを生成しました。");
  z->current_stage_ = std::make_shared<vxk::MutexEx<CurrentStage>>(CurrentStage::Unset);
  for (const auto which : {CurrentStage::Exit, CurrentStage::RebootApp, CurrentStage::DoneApp}) {
    if (auto built = build(which, ""); !built) return std::unexpected(std::move(built.error()));
  }
  stop_audio.armed = false;
  vxk::log::info(kTarget, "Zorvanを生成しました。");
  return z;
}

vxk::Result<void> Zorvan::progress() {
  AppContext& context = *app_context_;
  // The graphics system is read-locked only around its own calls: a stage's update may write files or wait
  // for its workers, which no guard may outlast.
  const auto back_buffer = context.graphics_system->read()->back_buffer();

  // The full-screen key follows the window. The file is written by the save writer, which logs a failed save
  // and shows it to the player; the value stays in memory for the shut-down's save.
  const bool window_fullscreen = shared_context_->is_fullscreen.load();
  if (context.config->read()->Fullscreen != window_fullscreen) {
    context.config->write()->Fullscreen = window_fullscreen;
    context.save_config([window_fullscreen](const vxk::Result<void>& saved) {
      if (!saved) {
        vxk::log::error(kTarget, "Configファイルの保存に失敗しました。[{}]{}", config_path(), saved.error());
      } else {
        vxk::log::info(kTarget, "Configファイルを保存しました。[{}] Fullscreen: {}", config_path(), window_fullscreen);
      }
    });
  }

  context.effekseer_system->write()->update();
  if (auto animated = context.animation_system->read()->update(); !animated) return animated;
  context.eye_catch_system->write()->update(context, back_buffer);
  std::optional<std::string> copied;
  {
    const auto graphics = context.graphics_system->read();
    auto gui = context.gui_system->write();
    copied = gui->take_copied_text();
    gui->set_raw_input(shared_context_->take_raw_input(*graphics));
  }
  // What the last frame's text field copied or cut goes to the desktop's clipboard (the window's thread
  // writes it; a failure is logged there).
  if (copied) static_cast<void>(vxk::core::set_clipboard_text(*shared_context_->hwnd.read(), std::move(*copied)));

  // Stage passes: a stage activated by a switch is updated in the same step. Only this thread switches stages;
  // the current one is copied out, so that no stage's work runs under its lock.
  while (true) {
    Zorvan_Etw_Logger::update(0);
    const CurrentStage which = *current_stage_->lock();
    if (which == CurrentStage::Unset) break;
    const StageSlot& slot = stage(which);
    EntitySystem::update_root(context, *slot.entity);
    if (which == CurrentStage::RebootApp) {
      if (slot.close_request_sent()) shared_context_->restart_requested.store(true);
      break;
    }
    if (which == CurrentStage::DoneApp) {
      static_cast<void>(slot.entity->lock());
      break;
    }
    auto next = next_stage(which, slot.state(), viewer_mode(context), [&] { return context.config->read()->Scoring; });
    // A second Escape (or a close) during the farewell leaves at once.
    if (!next && which == CurrentStage::Exit && shared_context_->leave_now.load()) next = CurrentStage::DoneApp;
    if (!next) break;
    // The farewell is the quit's beginning: from here it ends within its limit, and Escape leaves at once.
    if (*next == CurrentStage::Exit) shared_context_->begin_quit();
    // Known before the reboot stage asks for the close, so that the close is not taken for the program's end.
    if (*next == CurrentStage::RebootApp) shared_context_->restart_requested.store(true);
    EntitySystem::deactivate(context, *slot.entity);
    zorvan_stages::common::screen_change_begins();
    screen_changed_ = true;
    screen_began_ = shared_context_->monotonic_now();
    changed_to_pictures_ |= picture_screen_bits(*next);
    EntitySystem::activate_root(context, *stage(*next).entity);
    *current_stage_->lock() = *next;
    // The reboot stage is first updated in the next step.
    if (which == CurrentStage::Settings && *next == CurrentStage::RebootApp) break;
  }
  Zorvan_Etw_Logger::update(9999);
  save_notice_.update(context);
  const double now = shared_context_->monotonic_now();
  frame_drawn_ = frame_rest_.draws(now, frame_signals());
  // What the last screens freed goes back to the system while nobody waits for a frame.
  if (frame_rest_.rest_began()) vxk::core::return_free_heap_memory();
  if (!frame_drawn_) return {};
  // A new screen's first frames (its textures, its first draws) come before the bulk work it started; later frames
  // share the processors with it, so that a load costs no more than the frames' own work.
  if (now - screen_began_ < kNewScreenSeconds) drawing_frame_.emplace();

  Zorvan_Etw_Logger::draw("zorvan", "start");
  const auto graphics = context.graphics_system->read();
  graphics->reset_draw_context();
  graphics->with_multithread_lock([&](vxk::graphics::ImmediateContext& immediate) {
    const auto target = vxk::upgrade_weak_or_panic(back_buffer);
    target->clear(*graphics, immediate);
  });
  std::optional<float> notice_above;
  {
    const CurrentStage which = *current_stage_->lock();
    if (which != CurrentStage::Unset && which != CurrentStage::RebootApp && which != CurrentStage::DoneApp) {
      EntitySystem::draw_root(context, *stage(which).entity);
    }
    // The title's credit line takes the foot: the notice goes just above it.
    if (which == CurrentStage::Title) notice_above = kAboveTitleCredit;
  }
  save_notice_.draw(context, back_buffer, notice_above);
  keys_to_text_field_.store(context.gui_system && context.gui_system->read()->text_field_has_keys());
  Zorvan_Etw_Logger::draw("zorvan", "end");
  return {};
}

void feed_raw_input(vxk::MutexEx<std::deque<TimedRawInput>>& queue, const std::function<double()>& monotonic_now,
                    const std::function<double()>& app_now,
                    const std::function<void(const vxk::input::RsRawInput&, double)>& handle) {
  auto records = queue.lock();
  while (!records->empty()) {
    TimedRawInput record = std::move(records->back());
    records->pop_back();
    const double now = monotonic_now();
    handle(record.raw, event_time(app_now(), now, record.capture_time()));
  }
}

namespace {

// While a text field holds the keyboard a key press goes to the field alone: neither the menus nor the drum
// input (whose history makes commands of it later) see it. Releases still pass, so no key stays held.
bool held_by_text_field(const vxk::input::RsRawInput& raw, const std::atomic<bool>& keys_to_text_field) {
  return raw.kind == vxk::input::RIM_TYPEKEYBOARD && (raw.keyboard.flags & vxk::input::RI_KEY_BREAK) == 0 &&
         keys_to_text_field.load();
}

void hand_to_drum_input(const AppContext& context, const vxk::input::RsRawInput& raw, double t) {
  const auto drums = context.drums_input_system->read();
  const auto input = vxk::upgrade_weak_or_panic(drums->input_system());
  input->write()->handle_raw_input(raw, t);
}

}  // namespace

void Zorvan::feed_raw_input() {
  AppContext& context = *app_context_;
  zorvan::feed_raw_input(
      shared_context_->raw_input_queue, [&] { return shared_context_->monotonic_now(); },
      [&] { return context.current_timer()->elapsed(); },
      [&](const vxk::input::RsRawInput& raw, double t) {
        if (!held_by_text_field(raw, keys_to_text_field_)) hand_to_drum_input(context, raw, t);
      });
}

void Zorvan::hand_raw_input(const TimedRawInput& record) {
  const AppContext& context = *app_context_;
  if (held_by_text_field(record.raw, keys_to_text_field_)) return;
  const double app_now = context.current_timer()->elapsed();
  hand_to_drum_input(context, record.raw, event_time(app_now, shared_context_->monotonic_now(), record.capture_time()));
}

vxk::Result<void> Zorvan::run() {
  AppContext& context = *app_context_;
  // From here on the window thread hands each press to the drum input itself; the frame loop only picks up
  // what was queued before.
  *shared_context_->raw_input_sink.write() = [this](const TimedRawInput& record) { hand_raw_input(record); };
  struct ClearSink {
    SharedContext& shared;
    ~ClearSink() { *shared.raw_input_sink.write() = nullptr; }
  } clear_sink{*shared_context_};
  {
    Span span("初期化", Level::info, kTarget);
    const bool fullscreen = context.config->read()->Fullscreen;
    if (!viewer_mode(context) && fullscreen) {
      Span s("全画面モードへの切り替え", Level::info, kTarget);
      context.enter_fullscreen_mode();
      vxk::log::info(kTarget, "完了");
    }
    {
      Span s("EyeCatchSystemの活性化", Level::info, kTarget);
      context.eye_catch_system->read()->activate(context);
      vxk::log::info(kTarget, "完了");
    }
    {
      Span s("パイプラインサーバの起動", Level::info, kTarget);
      pipe_server_.start(context.viewer_command_queue, viewer_mode(context));
      vxk::log::info(kTarget, "完了");
    }
    {
      Span s("デバッグ用モックの活性化", Level::debug, kTarget);
      vxk::log::debug(kTarget, "完了");
    }
    {
      Span s("最初のステージの活性化", Level::debug, kTarget);
      current_stage_ = std::make_shared<vxk::MutexEx<CurrentStage>>(CurrentStage::Setup);
      EntitySystem::activate_root(context, *stage(CurrentStage::Setup).entity);
      vxk::log::info(kTarget, "完了");
    }
    vxk::log::info(kTarget, "完了");
  }

  std::optional<vxk::Error> failure;
  while (true) {
    if (shared_context_->end_request.is_set()) {
      vxk::log::info(kTarget, "進行描画スレッドの終了要請を受信しました。");
      shared_context_->begin_quit();
      // From here on the window waits for the saves, however long they take.
      shared_context_->shutting_down.store(true);
      break;
    }
    Zorvan_Etw_Logger::mainloop(0);
    feed_raw_input();
    Zorvan_Etw_Logger::mainloop(1);
    if (auto waited = vxk::graphics::GraphicsSystem::wait_for_frame_latency(*context.graphics_system); !waited) {
      vxk::log::error(kTarget, "スワップチェーンの待機に失敗しました。{}", waited.error());
      failure = waited.error().context("スワップチェーンの待機に失敗しました。");
      break;
    }
    std::optional<ClientSize> client;
    if (*shared_context_->hwnd.read()) client = *shared_context_->client_size.read();
    if (!client) {
      vxk::Error err(vxk::hresult::from_win32(1400), "ウィンドウハンドルが無効です。");
      vxk::log::error(kTarget, "GetClientRect に失敗しました。{}", err);
      failure = err.context("GetClientRect に失敗しました。");
      break;
    }
    *context.client_rect.write() =
        vxk::graphics::RectF{0.0f, 0.0f, static_cast<float>(client->width), static_cast<float>(client->height)};
    Zorvan_Etw_Logger::mainloop(3);
    if (auto stepped = progress(); !stepped) {
      drawing_frame_.reset();
      vxk::log::error(kTarget, "進行描画処理に失敗しました。{}", stepped.error());
      failure = stepped.error().context("進行描画処理に失敗しました。");
      break;
    }
    Zorvan_Etw_Logger::mainloop(4);
    if (!frame_drawn_) {
      vxk::graphics::picture_cache().let_go_of_unwanted();
      // Nothing new to show: the loop keeps its pace without a present.
      vxk::graphics::GraphicsSystem::rest(*context.graphics_system);
      continue;
    }
    vxk::graphics::GraphicsSystem::present(*context.graphics_system);
    drawing_frame_.reset();
    let_go_of_pictures();
    prefetch_later_pictures();
    auto latency = context.graphics_system->read()->measure_present_latency();
    const vxk::Duration measured = latency ? *latency : vxk::Duration{};
    *context.present_latency->write() = measured;
    {
      const auto play_info = context.play_info->read();
      *play_info->present_latency->write() = measured.as_secs_f64();
    }
  }
  shut_down();
  if (failure) return vxk::fail(std::move(*failure));
  return {};
}

FrameSignals Zorvan::frame_signals() {
  AppContext& context = *app_context_;
  FrameSignals signals;
  signals.stage = *current_stage_->lock();
  const auto phase = context.eye_catch_system->read()->phase();
  signals.transition_running =
      phase != zorvan_core::eye_catch::EyeCatchPhase::Idle && phase != zorvan_core::eye_catch::EyeCatchPhase::Opened;
  if (const auto shown = context.gui_system->read()->last_shown()) {
    signals.dialog_shown = std::chrono::steady_clock::now() - *shown < std::chrono::seconds(1);
  }
  // Pads reach the menus through the drum input's poll, which the stage's update made.
  signals.input = shared_context_->take_input_seen();
  if (!signals.input) {
    const auto events = context.drums_input_system->read()->input_events().lock();
    signals.input = events && !events->read()->empty();
  }
  signals.client = *shared_context_->client_size.read();
  signals.fullscreen = shared_context_->is_fullscreen.load();
  signals.notice = save_notice_.text();
  if (const auto& state = stage(CurrentStage::Loading).state; signals.stage == CurrentStage::Loading && state) {
    signals.chart_loading = loads_a_chart(CurrentStage::Loading, state());
  }
  return signals;
}

void Zorvan::let_go_of_pictures() {
  if (!screen_changed_) {
    vxk::graphics::picture_cache().let_go_of_unwanted();
    return;
  }
  zorvan_stages::common::screens_shown(changed_to_pictures_);
  screen_changed_ = false;
  changed_to_pictures_ = 0;
}

void Zorvan::prefetch_later_pictures() {
  if (later_pictures_prefetched_) return;
  const CurrentStage shown = *current_stage_->lock();
  if (shown == CurrentStage::Unset || shown == CurrentStage::Setup) return;
  // Decoded on threads of their own while the player looks at the screen, rather than while the first
  // screens are made; a transition started before they are done waits for the rest of its picture's decode.
  zorvan_core::eye_catch::prefetch_eye_catch_pictures();
  later_pictures_prefetched_ = true;
}

void Zorvan::shut_down() {
  AppContext& context = *app_context_;
  // A frame that failed ends the loop without an end request: the quit's clock starts here then.
  shared_context_->begin_quit();
  {
    Span span("進行描画スレッドの終了", Level::info, kTarget);
    {
      Span s("現行化スレッドの終了", Level::info, kTarget);
      // Waited for without the updater's lock, whose deadline is hardly longer than the wait, and with the
      // frames going on: a refresh under way may take a second to answer.
      auto stopping = context.background_update->write()->begin_stop();
      draw_while([&] { return !stopping.ended(); }, false);
      if (stopping.ended()) {
        stopping.wait();
        vxk::log::info(kTarget, "完了。");
      } else {
        // A refresh held up by the disk or another program's lock ends on its own; the quit does not wait.
        stopping.release();
        vxk::log::warn(kTarget, "現行化スレッドの終了を待たずに続けます。");
      }
    }
    {
      Span s("現在のステージの非活性化", Level::info, kTarget);
      const CurrentStage current = *current_stage_->lock();
      if (current != CurrentStage::Unset) EntitySystem::deactivate(context, *stage(current).entity);
      vxk::log::info(kTarget, "完了。");
    }
    {
      // The movies the last stage stopped or let go end on the movie thread; the frames go on meanwhile.
      Span s("動画処理の完了待ち", Level::info, kTarget);
      draw_while([&] { return !context.movie_jobs->idle(); }, false);
      vxk::log::info(kTarget, "完了。");
    }
    // Each save is written by the save writer; both are asked before either is waited for, so that a slow
    // disk's time for the first does not put off asking the second. Each span waits with the frames going on.
    std::shared_ptr<SaveOutcome> config_saved;
    if (!shared_context_->restart_requested.load()) {
      config_saved = ask_save([&](auto done) { context.save_config(std::move(done)); });
    }
    const auto key_config_saved = ask_save([&](auto done) { context.save_key_config(std::move(done)); });
    {
      Span s("コンフィグの保存", Level::info, kTarget);
      if (config_saved) report_save("Config の保存に失敗しました。", *config_saved);
    }
    {
      Span s("キーコンフィグの保存", Level::info, kTarget);
      report_save("KeyConfig の保存に失敗しました。", *key_config_saved);
    }
    {
      // What else waits is written before the program ends, but a store another program holds does not keep
      // the player: that work is kept for the next start.
      Span s("保存の完了待ち", Level::info, kTarget);
      wait_for_last_saves();
      vxk::log::info(kTarget, "完了。");
    }
    vxk::log::info(kTarget, "完了。");
  }
  vxk::log::info(kTarget, "進行描画スレッドを終了します。");
}

std::shared_ptr<Zorvan::SaveOutcome> Zorvan::ask_save(
    const std::function<void(zorvan_core::stored::SaveWriter::Done)>& save) {
  auto outcome = std::make_shared<SaveOutcome>();
  save([outcome](const vxk::Result<void>& saved) { outcome->finish(saved); });
  return outcome;
}

void Zorvan::report_save(std::string_view failure, const SaveOutcome& outcome) {
  draw_while([&] { return !outcome.value(); });
  const auto saved = outcome.value();
  if (!saved) {
    // Told with the rest of what is left in the farewell.
    vxk::log::warn(kTarget, "保存の完了を待たずに続けます。");
  } else if (!*saved) {
    vxk::log::error(kTarget, "{}{}", failure, saved->error());
  } else {
    vxk::log::info(kTarget, "完了。");
  }
}

Zorvan::Clock::time_point Zorvan::waits_end() const {
  const auto began = shared_context_->quit_began().value_or(Clock::now());
  return began + quit_watch::kQuitLimit - kFarewellShown - kDisposalReserve;
}

bool Zorvan::stop_waiting() {
  const auto now = Clock::now();
  // Leaving at once still gives the saves under way a moment: on a disk that answers they are written in it.
  if (!leave_seen_ && shared_context_->leave_now.load()) leave_seen_ = now;
  return (leave_seen_ && now - *leave_seen_ >= kLeaveGrace) || now >= waits_end();
}

void Zorvan::wait_for_last_saves() {
  AppContext& context = *app_context_;
  // Work the disk could not take is tried once more now: space may have been freed since its last try.
  context.save_writer->retry_unwritten();
  const auto asked = Clock::now();
  // Everything left is work that another program's lock holds and that kept itself for the next start
  // (plays, record deletions, database resets), or work the disk cannot take that was tried again since the
  // quit began: the quit need not wait for it.
  const auto only_kept_work = [&context, asked](const zorvan_core::stored::SaveStatus& status) {
    const bool held_kept = status.held.empty() || context.held_work->kept() >= status.held.size();
    const bool tried = std::all_of(status.unwritten.begin(), status.unwritten.end(),
                                   [asked](const auto& u) { return u.last_try >= asked; });
    return held_kept && tried && (!status.held.empty() || !status.unwritten.empty()) &&
           status.held.size() + status.unwritten.size() == status.pending.size();
  };
  std::optional<Clock::time_point> only_held_since;
  draw_while([&] {
    if (context.save_writer->idle()) return false;
    const auto now = Clock::now();
    if (!only_kept_work(context.save_writer->status())) {
      only_held_since.reset();
    } else if (!only_held_since) {
      only_held_since = now;
    }
    return !(only_held_since && now - *only_held_since >= kHeldWait);
  });
  if (context.save_writer->idle()) return;

  const auto status = context.save_writer->status();
  save_notice_.set_farewell(context, status, context.held_work->kept() >= status.held.size(), asked);
  farewell_set_ = true;
  // The farewell stays a moment, and a short one when the player asked to leave at once.
  const auto shown = Clock::now();
  draw_frames_while([&] {
    const auto limit = shared_context_->leave_now.load() ? kFarewellAtOnce : kFarewellShown;
    return Clock::now() - shown < limit;
  });
  // The writer is let go: the held work has kept itself, and the program does not wait for it again.
  context.save_writer->dispose(vxk::Duration::from_millis(200));
  if (!context.save_writer->idle()) quit_watch::note_left_running();
}

void Zorvan::draw_while(const std::function<bool()>& waiting, bool for_saves) {
  const auto started = Clock::now();
  bool logged = false;
  draw_frames_while([&] {
    if (!waiting()) return false;
    if (stop_waiting()) return false;
    if (for_saves && !logged && Clock::now() - started > std::chrono::seconds(1)) {
      vxk::log::info(kTarget, "保存の完了を待っています。");
      logged = true;
    }
    return true;
  });
}

void Zorvan::draw_frames_while(const std::function<bool()>& waiting) {
  while (waiting()) {
    if (!draw_closing_frame()) vxk::sleep_for(std::chrono::milliseconds(10));
  }
}

bool Zorvan::draw_closing_frame() {
  AppContext& context = *app_context_;
  // A window destroyed from outside, or a display gone, shows nothing: the saves go on without frames.
  if (vxk::core::window_lost()) return false;
  Zorvan_Etw_Logger::mainloop(0);
  if (!vxk::graphics::GraphicsSystem::wait_for_frame_latency(*context.graphics_system)) return false;
  Zorvan_Etw_Logger::mainloop(3);
  {
    Zorvan_Etw_Logger::draw("zorvan", "start");
    const auto graphics = context.graphics_system->read();
    const auto back_buffer = graphics->back_buffer();
    graphics->reset_draw_context();
    graphics->with_multithread_lock([&](vxk::graphics::ImmediateContext& immediate) {
      if (const auto target = back_buffer.lock()) target->clear(*graphics, immediate);
    });
    closing_screen_.draw(context, back_buffer, !farewell_set_);
    save_notice_.update(context);
    save_notice_.draw(context, back_buffer);
    Zorvan_Etw_Logger::draw("zorvan", "end");
  }
  Zorvan_Etw_Logger::mainloop(4);
  vxk::graphics::GraphicsSystem::present(*context.graphics_system);
  return true;
}

void Zorvan::dispose() {
  if (disposed_.load()) vxk::panic_disposed();
  Span span("Zorvanの破棄", Level::info, kTarget);
  save_notice_.release();
  closing_screen_.release();
  pipe_server_.stop();
  for (const auto& slot : stages_) slot.entity->lock()->dispose();
  // Workers the stages asked to stop were handed to the joiner, not waited for under their locks: they may
  // still use the context's systems until they end. A quit waits for them only within its limit.
  auto workers_limit = std::chrono::duration_cast<std::chrono::nanoseconds>(kWorkersEndLimit);
  if (const auto began = shared_context_->quit_began()) {
    const auto left = *began + quit_watch::kQuitLimit - kDisposalReserve / 2 - Clock::now();
    workers_limit = std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(left),
                               std::chrono::nanoseconds(kWorkersEndLeast), workers_limit);
  }
  // A worker caught in a call to a window system that has gone never comes back from it.
  if (vxk::core::window_lost()) workers_limit = std::min<std::chrono::nanoseconds>(workers_limit, kWorkersEndLost);
  if (!vxk::wait_for_joined_later(workers_limit)) {
    // What they use stays as it is until the process ends: disposing it under them could crash the end.
    vxk::log::error(kTarget, "終了しないスレッドがあります。");
    quit_watch::note_left_running();
    shared_context_->end_request.reset();
    disposed_.store(true);
    return;
  }
  // Every stage, thread and system must have let the context go by now, weak references included.
  if (!app_context_.release_if_sole()) vxk::panic("バグ: まだ AppContext を所有しているものがいるぞ！");
  app_context_->dispose();
  shared_context_->end_request.reset();
  disposed_.store(true);
}

}  // namespace zorvan
