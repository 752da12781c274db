/*
 * Runs the start-up as a chain of phases, advanced by update once per frame: sounds, score and
 * record databases, song cache, song trees, background updater, then the closing eye catch. Slow
 * phases share one pattern on the single `worker_` slot: start a worker when the slot is empty,
 * return while it runs, and on completion empty the slot and move `phase_` on. Each phase must
 * leave the slot empty, or the next would take the old worker for its own. Workers report through
 * shared counters and lines, which the frame thread copies to the console.
 */
#include "stage01_setup/setup_stage.hpp"

#include <array>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/sound/system_sounds.hpp>
#include <zorvan_core/src/sound/zscf_drum_sounds.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

#include "stage01_setup/setup_song_list.hpp"

namespace zorvan_stages::stage01_setup {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage01_setup::setup_stage";
using vxk::log::Level;
using vxk::log::Span;
using zorvan_core::entity_system::EntityChild;
using zorvan_core::entity_system::make_entity;
using zorvan_core::eye_catch::EyeCatchKind;
using zorvan_core::eye_catch::EyeCatchPhase;
using zorvan_core::sound::SystemSounds;
using zorvan_core::sound::SystemSoundType;
using namespace zorvan_stages_common;

// False when there are no command line options at all. In this mode the setup plays no start
// sounds and ends right after the sounds are loaded.
bool viewer_mode(const AppContext& context) {
  return context.command_line_options && context.command_line_options->asks_for_play_operation();
}

}  // namespace

// The progress counter, template and lines are held through shared pointers because workers get
// copies of those pointers: a worker that runs on after the stage has let go of it still writes to
// live objects.
起動ステージ::起動ステージ(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
                           SetupWork work)
    : console(make_entity<ConsoleEntity>()),
      eye_catch(make_entity<zorvan_core::eye_catch::EyeCatchEntity>(std::move(eye_catch_system))),
      logo(make_entity<zorvan_core::SimpleLogoEntity>()),
      work_(std::move(work)),
      progress_count_(std::make_shared<std::atomic<std::uint32_t>>(0)),
      progress_template_(std::make_shared<vxk::RwLockEx<std::string>>()),
      progress_lines_(std::make_shared<vxk::RwLockEx<std::vector<std::string>>>()) {
  Span span("起動ステージ::new", Level::info, kTarget);
  base_.add_child(EntityChild::new_(console, 10.0, 10.0, true));
  base_.add_child(EntityChild::new_(eye_catch, 10.0, 999.0, true));
  base_.add_child(EntityChild::new_(logo, 10.0, 1000.0, true));
  auto l = logo->lock_typed();
  l->set_position(1608.0f, 982.0f);
  l->set_scale(0.5f);
}

void 起動ステージ::push_line(std::string line) { console->lock_typed()->lines->write()->push_back(std::move(line)); }

// Replaces the last console line instead of adding one, so polling every frame keeps a single line
// that counts up: "Updating ScoreDB..." becomes "Updating ScoreDB... 12". The caller must have
// pushed its own line first, otherwise an earlier line is overwritten.
void 起動ステージ::set_progress_line(std::string_view text, std::uint32_t count) {
  const auto c = console->lock_typed();
  auto lines = c->lines->write();
  if (!lines->empty()) lines->pop_back();
  lines->push_back(std::string(text) + " " + std::to_string(count));
}

// Finishes the line of the running phase, count included: "Updating ScoreDB... 12" becomes
// "Updating ScoreDB... 12 done.". Panics on an empty console, so a phase has to push its line
// before it reports an outcome.
void 起動ステージ::append_to_last(std::string_view suffix) {
  const auto c = console->lock_typed();
  auto lines = c->lines->write();
  if (lines->empty()) vxk::panic("バグ: コンソールに行がないぞ！");
  lines->back() += suffix;
}

// Gives a copy, so the caller holds neither the console's lock nor that of its lines afterwards.
std::vector<std::string> 起動ステージ::console_lines() { return *console->lock_typed()->lines->read(); }

vxk::Result<void> 起動ステージ::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  Span span("起動ステージの活性化", Level::info, kTarget);
  vxk::log::info(kTarget, "起動ステージを開始します。");
  // The phases read an empty slot as "not started yet", so a worker left from an earlier run must
  // go before the phase returns to Boot.
  worker_.reset();
  context.drums_input_system->read()->clear();
  vxk::log::debug(kTarget, "入力履歴をクリアしました。");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  background_ = load_texture(context, kBackground);
  vxk::log::debug(kTarget, "背景 を生成しました。");
  {
    const auto c = console->lock_typed();
    // Puts the console at the corner (-width / 2, height / 2), the same corner draw lines the
    // background up with. For a 1920 x 1080 target that is (-960, 540).
    c->x = -target->size.width / 2.0f;
    c->y = target->size.height / 2.0f;
    c->z = 0.0f;
    auto lines = c->lines->write();
    lines->push_back("Zorvan " + context.version);
    lines->push_back("Drum rhythm game. Getting ready...");
    lines->push_back("");
  }
  vxk::log::debug(kTarget, "コンソールにタイトルを表示しました。");
  // The eye catch stays disabled through the whole setup; start_closing enables it.
  base_.set_child_enabled(eye_catch, false);
  restore_announced_ = false;
  failed_restores_ = 0;
  phase_ = SetupPhase::Boot;
  return {};
}

vxk::Result<void> 起動ステージ::deactivate(AppContext&) {
  check();
  Span span("起動ステージの非活性化", Level::info, kTarget);
  vxk::log::info(kTarget, "起動ステージを終了します。");
  background_.reset();
  // A worker still running is left to finish on its own.
  worker_.reset();
  // Done makes step do nothing, so an update after this starts no new work.
  phase_ = SetupPhase::Done;
  return {};
}

// The drum input is refreshed before the phase runs, in every phase including Done.
vxk::Result<void> 起動ステージ::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  context.update_drums_input();
  return step(context, render_target);
}

// Rebuilds the console text from scratch on each call: the lines saved when the rebuild began,
// followed by the rebuild's current lines. With 6 saved lines and 3 progress lines the console
// shows 9, however many frames have passed. The status template is copied first, so its lock is
// already free when the lock on the progress lines is taken.
void 起動ステージ::render_rebuild_view() {
  std::string status = *progress_template_->read();
  auto lines = progress_lines_->write();
  zorvan_core::songs_info::SongsInfo::show_progress_status(*lines, std::move(status), progress_count_->load(),
                                                           shown_status_);
  const auto c = console->lock_typed();
  auto shown = c->lines->write();
  *shown = console_snapshot_;
  shown->insert(shown->end(), lines->begin(), lines->end());
}

// Runs the current phase once. A phase moves on by setting `phase_`, which takes effect at the
// next call; only a skipped rebuild goes straight into its successor in the same call.
vxk::Result<void> 起動ステージ::step(AppContext& context, RenderTargetWeak render_target) {
  switch (phase_) {
    case SetupPhase::Boot: return boot(context);
    case SetupPhase::StartSound: return start_sound(context);
    case SetupPhase::CreateSounds: return create_sounds(context);
    case SetupPhase::UpdateScoreDB: return update_score_db(context);
    case SetupPhase::UpdateRecordDB: return update_record_db();
    case SetupPhase::RebuildSongCache: return rebuild_song_cache(context, render_target);
    case SetupPhase::RestoreSongTrees: return restore_song_trees(context);
    case SetupPhase::StartBackgroundUpdate: return start_background_update(context);
    case SetupPhase::WaitStartSound: return wait_start_sound(context);
    case SetupPhase::StartClosing: return start_closing(context, render_target);
    case SetupPhase::WaitClosed: return wait_closed(context);
    case SetupPhase::Done: return {};
  }
  return {};
}

vxk::Result<void> 起動ステージ::boot(AppContext& context) {
  push_line("Boot...");
  // The updater must exist and be paused before the song phases, since start_background_update
  // only queues nodes and resumes it.
  start_paused_background_update(context);
  append_to_last(" done.");
  phase_ = SetupPhase::StartSound;
  return {};
}

vxk::Result<void> 起動ステージ::start_sound(AppContext& context) {
  if (viewer_mode(context)) {
    // create_sounds appends " done." to the last line, so this shortcut pushes the line that the
    // normal path pushes together with its worker.
    push_line("Creating system sounds...");
    phase_ = SetupPhase::CreateSounds;
    return {};
  }
  // Decoded on a worker (a decode may wait for the one decoding ahead), played under the player's lock.
  if (!worker_) {
    push_line("Creating system sounds...");
    auto started = Worker::start("start_sounds", [sounds = context.system_sounds] {
      SystemSounds::load_sound(*sounds, SystemSoundType::起動ステージ_開始音);
      SystemSounds::load_sound(*sounds, SystemSoundType::起動ステージ_ループBGM);
      return true;
    });
    if (!started) return vxk::fail(started.error().context("システムサウンド生成用スレッドの生成に失敗しました。"));
    worker_ = std::move(*started);
    return {};
  }
  if (!worker_->finished()) return {};
  // The worker's result is always true and tells nothing, so it is dropped.
  static_cast<void>(worker_->collect());
  worker_.reset();
  {
    // Both sounds start under one hold of the player's lock, taken only once loading is over.
    auto sounds = context.system_sounds->write();
    sounds->play(SystemSoundType::起動ステージ_開始音);
    sounds->play(SystemSoundType::起動ステージ_ループBGM);
  }
  phase_ = SetupPhase::CreateSounds;
  return {};
}

vxk::Result<void> 起動ステージ::create_sounds(AppContext& context) {
  // Read once on the frame thread and copied into the worker, which therefore does not touch the
  // context. The same value picks the next phase below.
  const bool viewer = viewer_mode(context);
  if (!worker_) {
    auto started =
        Worker::start("create_sounds", [system = context.system_sounds, drums = context.drum_sounds, viewer] {
          {
            Span span("システムサウンドの生成", Level::info, kTarget);
            SystemSounds::load_all(*system, viewer);
            vxk::log::info(kTarget, "完了。");
          }
          {
            Span span("ドラムサウンドの生成", Level::info, kTarget);
            zorvan_core::sound::ZscfDrumSounds::load_all(*drums);
            vxk::log::info(kTarget, "完了。");
          }
          return true;
        });
    if (!started) return vxk::fail(started.error().context("サウンド生成用スレッドの生成に失敗しました。"));
    worker_ = std::move(*started);
    return {};
  }
  if (!worker_->finished()) return {};
  static_cast<void>(worker_->collect());
  worker_.reset();
  append_to_last(" done.");
  // A viewer run skips the databases, the song list, the background updater's resume and the
  // closing eye catch.
  phase_ = viewer ? SetupPhase::Done : SetupPhase::UpdateScoreDB;
  return {};
}

vxk::Result<void> 起動ステージ::update_score_db(AppContext& context) {
  Span span("ScoreDBのアップデート", Level::info, kTarget);
  if (!worker_) {
    vxk::log::info(kTarget, "開始。");
    // The counter and progress texts are shared by several phases, so they are cleared before the
    // worker starts. Clearing them later could wipe what the new worker has already reported.
    progress_count_->exchange(0);
    progress_template_->write()->clear();
    progress_lines_->write()->clear();
    push_line("Updating ScoreDB...");
    auto started = Worker::start("update_scoredb", [work = work_, config = context.config, count = progress_count_] {
      return update_scoredb_main(work, config, count);
    });
    if (!started)
      return vxk::fail(started.error().context("ScoreDB更新用スレッド[update_scoredb]の生成に失敗しました。"));
    worker_ = std::move(*started);
    vxk::log::info(kTarget, "ScoreDB更新用スレッド[update_scoredb]を生成しました。");
  } else if (!worker_->finished()) {
    set_progress_line("Updating ScoreDB...", progress_count_->load());
  } else {
    // The result has to be collected before the slot is emptied. True requests a rebuild of the
    // song cache; false leaves the flag as it is, so a request already made is not lost.
    const bool upgraded = worker_->collect();
    worker_.reset();
    if (upgraded) rebuild_needed_.store(true);
    append_to_last(" done.");
    vxk::log::info(kTarget, "完了。");
    phase_ = SetupPhase::UpdateRecordDB;
  }
  return {};
}

vxk::Result<void> 起動ステージ::update_record_db() {
  Span span("RecordDBのアップデート", Level::info, kTarget);
  if (!worker_) {
    // The score database phase used the same counter, and without this its last count would appear
    // behind the new line.
    progress_count_->exchange(0);
    push_line("Updating RecordDB...");
    auto started = Worker::start("update_recorddb",
                                 [work = work_, count = progress_count_] { return update_recorddb_main(work, count); });
    if (!started) {
      return vxk::fail(started.error().context("RecordDB更新用スレッド[update_recorddb]の生成に失敗しました。"));
    }
    worker_ = std::move(*started);
    vxk::log::info(kTarget, "RecordDB更新用スレッド[update_recorddb]を生成しました。");
  } else if (!worker_->finished()) {
    set_progress_line("Updating RecordDB...", progress_count_->load());
  } else {
    append_to_last(" done.");
    worker_.reset();
    vxk::log::info(kTarget, "完了。");
    phase_ = SetupPhase::RebuildSongCache;
  }
  return {};
}

// Runs only when `rebuild_needed_` is set, by an upgraded score database or by a failed restore.
// The flag stays set after the rebuild because start_background_update reads it to learn that the
// nodes are already queued.
vxk::Result<void> 起動ステージ::rebuild_song_cache(AppContext& context, RenderTargetWeak render_target) {
  Span span("曲キャッシュの再構築", Level::info, kTarget);
  if (!rebuild_needed_.load()) {
    vxk::log::info(kTarget, "スキップしました。");
    phase_ = SetupPhase::RestoreSongTrees;
    // A skipped rebuild costs no frame. The nested call goes one level deep, as restore_song_trees
    // does not call step itself.
    return step(context, render_target);
  }
  if (!worker_) {
    vxk::log::info(kTarget, "開始。");
    progress_count_->exchange(0);
    progress_template_->write()->clear();
    progress_lines_->write()->clear();
    shown_status_.clear();
    // Taken anew for each rebuild and before the worker starts, so after a failed restore the
    // saved text includes that restore's " failed." line.
    console_snapshot_ = console_lines();
    // The inputs share the stage's progress objects, which render_rebuild_view shows, and its
    // cancel flag, which dispose raises.
    RebuildInputs inputs{context.message_catalog, context.locale_name,  context.config,
                         context.graphics_system, context.songs_info,   context.background_update,
                         progress_lines_,         progress_count_,      progress_template_,
                         cancel_rebuild_,         context.folder_report};
    auto started = Worker::start("rebuild_song_cache", [work = work_, inputs = std::move(inputs)] {
      return rebuild_song_cache_main(work, inputs);
    });
    if (!started) {
      return vxk::fail(started.error().context("曲キャッシュ更新用スレッド[rebuild_song_cache]の生成に失敗しました。"));
    }
    worker_ = std::move(*started);
    vxk::log::info(kTarget, "曲キャッシュ更新用スレッド[rebuild_song_cache]を生成しました。");
  } else if (!worker_->finished()) {
    render_rebuild_view();
  } else {
    // The final count of the last step stays on screen.
    render_rebuild_view();
    worker_.reset();
    vxk::log::info(kTarget, "完了。");
    phase_ = SetupPhase::RestoreSongTrees;
  }
  return {};
}

// Takes at least two calls: the first announces the restore and starts the worker, later ones poll
// it. The outcome leads on to the background update, back to a rebuild, or, once the failures
// reach the limit, on with the list in memory.
vxk::Result<void> 起動ステージ::restore_song_trees(AppContext& context) {
  Span span("曲ツリーの復元", Level::info, kTarget);
  if (!restore_announced_) {
    push_line("Restoring chached songs...");
    restore_announced_ = true;
    // The cache is read and decoded on a worker: a large list or a slow disk never holds up a frame.
    auto started =
        Worker::start("restore_song_trees", [work = work_, &context] { return work.restore_song_list(context); });
    if (!started) return vxk::fail(started.error().context("曲ツリー復元用スレッドの生成に失敗しました。"));
    worker_ = std::move(*started);
    return {};
  }
  if (!worker_->finished()) return {};
  const bool restored = worker_->collect();
  worker_.reset();
  // Cleared so that a second pass after a rebuild announces itself and starts a new worker instead
  // of polling an empty slot.
  restore_announced_ = false;
  if (restored) {
    append_to_last(" done.");
    const auto [songs, charts] = song_list_counts(context);
    vxk::log::info(kTarget, "完了。（全{}曲、全{}譜面）", songs, charts);
    phase_ = SetupPhase::StartBackgroundUpdate;
  } else if (++failed_restores_ < kMaxFailedRestores) {
    // The failure is counted before the comparison: with a limit of 2, the first failure would
    // lead here and the second to the branch below. activate sets the count back to zero.
    append_to_last(" failed.");
    vxk::log::warn(kTarget, "失敗。曲キャッシュの再構築をやり直します。");
    rebuild_needed_.store(true);
    phase_ = SetupPhase::RebuildSongCache;
  } else {
    // A cache that cannot be read back even right after a rebuild would otherwise make the setup rebuild
    // forever: the rebuilt list in memory serves this run.
    append_to_last(" failed.");
    vxk::log::error(kTarget, "失敗。曲キャッシュを復元できないため、再構築した曲リストで続行します。");
    // Makes start_background_update resume the updater without queueing the nodes a second time.
    rebuild_needed_.store(true);
    phase_ = SetupPhase::StartBackgroundUpdate;
  }
  return {};
}

vxk::Result<void> 起動ステージ::start_background_update(AppContext& context) {
  Span span("現行化の開始", Level::info, kTarget);
  // After a rebuild the rebuild has queued the nodes itself.
  resume_background_update(context, !rebuild_needed_.load());
  vxk::log::info(kTarget, "完了。");
  phase_ = SetupPhase::WaitStartSound;
  return {};
}

vxk::Result<void> 起動ステージ::wait_start_sound(AppContext& context) {
  Span span("起動ステージ開始音終了待ち", Level::info, kTarget);
  if (!worker_) {
    push_line("All setup done.");
    auto started = Worker::start("", [sounds = context.system_sounds] { return playback_wait_thread_main(sounds); });
    // Unlike the other phases, which return an error when their thread cannot be created, this one
    // panics.
    if (!started) vxk::panic(started.error().to_string());
    worker_ = std::move(*started);
    vxk::log::info(kTarget, "再生完了待ちスレッドを生成しました。");
  } else if (worker_->finished()) {
    {
      // The check and the stop share one write guard, so the music's state cannot be changed by
      // another user of the lock in between. The music is left alone if it is no longer playing.
      auto sounds = context.system_sounds->write();
      if (sounds->is_playing(SystemSoundType::起動ステージ_ループBGM))
        sounds->stop(SystemSoundType::起動ステージ_ループBGM);
    }
    worker_.reset();
    vxk::log::info(kTarget, "完了。");
    phase_ = SetupPhase::StartClosing;
  }
  return {};
}

vxk::Result<void> 起動ステージ::start_closing(AppContext& context, RenderTargetWeak render_target) {
  // The eye catch entity is enabled before the closing begins, so it is already active for the
  // first frame of the animation.
  base_.set_child_enabled(eye_catch, true);
  base_.set_child_enabled(logo, false);
  context.eye_catch_system->write()->start_close(EyeCatchKind::FadeWithLogo, context, render_target);
  phase_ = SetupPhase::WaitClosed;
  return {};
}

vxk::Result<void> 起動ステージ::wait_closed(AppContext& context) {
  // Polls under the read lock once per frame. Until the eye catch reports Closed the phase stays
  // and the stage keeps being updated.
  if (context.eye_catch_system->read()->phase() == EyeCatchPhase::Closed) phase_ = SetupPhase::Done;
  return {};
}

// Draws only the background; the console, logo and eye catch are children of `base_` and are not
// drawn here. Without a background, as after deactivate, nothing is drawn, but an expired render
// target panics even then.
vxk::Result<void> 起動ステージ::draw(AppContext& context, RenderTargetWeak render_target,
                                     const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!background_) return {};
  const float w = background_->size.width, h = background_->size.height;
  // Half the picture's size minus half the target's moves the picture from the centre to the
  // target's corner. A 1280 x 720 picture on a 1920 x 1080 target gets (640 - 960, 540 - 360) =
  // (-320, 180); one as large as the target gets (0, 0).
  const std::array params{TextureDrawParam{
      Matrix4x4::translation(w / 2.0f - target->size.width / 2.0f, target->size.height / 2.0f - h / 2.0f, 0.0f),
      std::nullopt, RectF{0.0f, 0.0f, w, h}}};
  static_cast<void>(background_->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void 起動ステージ::dispose() {
  check();
  Span span("起動ステージの破棄", Level::info, kTarget);
  // The shared systems a running rebuild works with are disposed next.
  cancel_rebuild_->store(true);
  background_.reset();
  worker_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage01_setup
