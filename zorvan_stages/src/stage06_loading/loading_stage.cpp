#include "stage06_loading/loading_stage.hpp"

#include "common/next_screen_pictures.hpp"

#include <vxk/src/core/join_later.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/graphics/screen_capture.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/sound/system_sounds.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages_common/src/save_notice.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>

#include "stage06_loading/song_loading.hpp"

namespace zorvan_stages::stage06_loading {

namespace {

constexpr std::string_view kLogTarget = "zorvan_stages::stage06_loading::loading_stage";
// The notice's layout width, top edge and height, in design pixels: under the caution (710 to 912).
constexpr float kNoticeWidth = 1500.0f;
constexpr float kNoticeTop = 925.0f;
constexpr float kNoticeHeight = 150.0f;
// The spinner's centre and size: in the free corner right of the caution, at half its picture's size.
constexpr float kSpinnerX = 1790.0f;
constexpr float kSpinnerY = 950.0f;
constexpr float kSpinnerScale = 0.5f;

using zorvan_core::entity_system::EntityChild;
using zorvan_core::eye_catch::EyeCatchKind;
using zorvan_core::eye_catch::EyeCatchPhase;
using zorvan_core::sound::SystemSoundType;

template <class T>
void add(EntityBase& base, const std::shared_ptr<EntityCell<T>>& child, double draw_order) {
  base.add_child(EntityChild::new_(child, 0.0, draw_order, true));
}

/// The time the screen's animations run on (the transitions' clock).
double screen_time(const AppContext& context) {
  if (context.animation_system) {
    if (auto t = context.animation_system->read()->timer()->get_time()) return *t;
  }
  return vxk::timer::PerformanceCounter::now();
}

}  // namespace

LoadingStage::LoadingStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system)
    : caution(zorvan_core::entity_system::make_entity<CautionEntity>()),
      preview_image(zorvan_core::entity_system::make_entity<zorvan_stages_common::PreviewImageEntity>()),
      song_duration(zorvan_core::entity_system::make_entity<zorvan_stages_common::SongDurationEntity>()),
      level(zorvan_core::entity_system::make_entity<LevelEntity>()),
      score_and_artist_names(
          zorvan_core::entity_system::make_entity<zorvan_stages_common::ScoreAndArtistNamesEntity>()),
      num_of_stages(zorvan_core::entity_system::make_entity<zorvan_stages_common::NumOfStages>()),
      eye_catch(zorvan_core::entity_system::make_entity<zorvan_core::eye_catch::EyeCatchEntity>(eye_catch_system)),
      loading_spinner(zorvan_core::entity_system::make_entity<zorvan_stages_common::LoadingSpinnerEntity>()),
      eye_catch_system_(std::move(eye_catch_system)),
      cancel_event_(std::make_shared<vxk::ManualResetEvent>(false)) {
  add(base_, caution, 15.0);
  add(base_, num_of_stages, 17.0);
  add(base_, preview_image, 20.0);
  add(base_, song_duration, 22.0);
  add(base_, level, 25.0);
  add(base_, score_and_artist_names, 30.0);
  add(base_, loading_spinner, 40.0);
  add(base_, eye_catch, 998.0);
  loading_spinner->lock_typed()->place(kSpinnerX, kSpinnerY, kSpinnerScale);
  show_spinner(false);
}

LoadingStage::~LoadingStage() { stop_worker(); }

void LoadingStage::check(std::source_location loc) const {
  if (disposed_) vxk::panic_disposed(loc);
}

const EntityBase& LoadingStage::base() const {
  check();
  return base_;
}

EntityBase& LoadingStage::base_mut() {
  check();
  return base_;
}

vxk::Result<void> LoadingStage::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  vxk::log::info(kLogTarget, "曲読み込みステージを開始します。");
  // From the loading to the play's end the buffer keeps its size: a narrowed one that broke would break in the
  // song.
  if (context.audio_system) context.audio_system->keep_buffer(true);
  play_pictures_asked_.reset();
  show_spinner(false);
  context.drums_input_system->read()->clear();

  background_.reset();
  background_ = zorvan_stages_common::load_texture(context, kBackground);

  {
    auto preview = preview_image->lock_typed();
    preview->node = zorvan_stages_common::song_list::chosen_or_focused_node(context.songs_info);
    preview->x = 386.0f;
    preview->y = 201.0f;
    preview->width = 444.0f;
    preview->height = 444.0f;
  }
  {
    auto names = score_and_artist_names->lock_typed();
    std::string title = "(unknown)";
    std::string artist = "(unknown)";
    {
      const auto info = context.play_info->read();
      if (info->current_score) {
        const auto score_lock = vxk::upgrade_weak_or_panic(*info->current_score);
        const auto score = score_lock->read();
        title = score->score.Title;
        artist = score->score.Artist;
      }
    }
    names->title_rect = {859.0f, 375.0f, 1560.0f, 455.0f};
    names->artist_rect = {859.0f, 460.0f, 1560.0f, 501.0f};
    names->set_names(title, artist);
    names->set_font_sizes(60.0f, 30.0f);
  }
  {
    auto stages = num_of_stages->lock_typed();
    stages->position = {1165.0f, 207.0f};
    stages->scale = 2.0f;
    stages->alignment = zorvan_stages_common::ConsoleAlignment::Left;
  }
  {
    auto duration = song_duration->lock_typed();
    duration->position = {389.0f, 600.0f};
    duration->text_margin = {20.0f, 4.0f};
    duration->scale = 1.0f;
  }
  {
    auto sounds = context.system_sounds->write();
    sounds->play(SystemSoundType::曲読み込みステージ_開始音);
    sounds->play(SystemSoundType::曲読み込みステージ_ループBGM);
    std::optional<vxk::graphics::Bitmap> capture;
    {
      const auto graphics = context.graphics_system->read();
      auto captured = vxk::graphics::capture_screen(*graphics);
      if (!captured) return std::unexpected(captured.error());
      capture = std::move(*captured);
    }
    const auto system_lock = vxk::upgrade_weak_or_panic(eye_catch_system_);
    auto system = system_lock->write();
    system->fade->lock_typed()->set_image(std::make_shared<vxk::RwLockEx<vxk::graphics::Bitmap>>(std::move(*capture)));
    system->start_open(context, render_target);
  }
  state_ = LoadingStageState::Loading;
  return {};
}

vxk::Result<void> LoadingStage::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  context.update_drums_input();
  const auto drums = context.drums_input_system->read();
  const bool cancel = drums->is_cancel_pressed();
  const bool decide = drums->is_decide_pressed();
  switch (state_) {
    case LoadingStageState::Loading: return update_loading(context, cancel);
    case LoadingStageState::LoadEnded: return update_load_ended(context, render_target, cancel, decide);
    case LoadingStageState::ClosingToSelectSong:
      if (vxk::upgrade_weak_or_panic(eye_catch_system_)->read()->phase() == EyeCatchPhase::Closed) {
        state_ = LoadingStageState::ToSelectSong;
      }
      return {};
    case LoadingStageState::ClosingToPlay:
      if (vxk::upgrade_weak_or_panic(eye_catch_system_)->read()->phase() == EyeCatchPhase::Closed) {
        state_ = LoadingStageState::ToPlay;
      }
      return {};
    case LoadingStageState::ToSelectSong:
    case LoadingStageState::ToPlay: {
      auto sounds = context.system_sounds->write();
      if (sounds->is_playing(SystemSoundType::選曲ステージ_ループBGM))
        sounds->stop(SystemSoundType::選曲ステージ_ループBGM);
      return {};
    }
  }
  // The value 1 is never set; it is handled as `Loading`.
  return update_loading(context, cancel);
}

vxk::Result<void> LoadingStage::update_loading(AppContext& context, bool cancel) {
  vxk::log::Span span("曲の読み込み", vxk::log::Level::info, kLogTarget);
  if (!loading_thread_) {
    vxk::log::info(kLogTarget, "開始。");
    vxk::log::debug(kLogTarget, "曲読み込みスレッドを生成します。");
    cancel_event_->reset();
    outcome_->write()->problems.clear();
    notice_text_.clear();
    notice_.reset();
    notice_until_.reset();
    SongLoadingInputs inputs{context.play_info,    context.config,
                             context.wav_cache,    context.graphics_system,
                             context.audio_system, context.command_line_options,
                             cancel_event_,        outcome_,
                             context.folder_report};
    auto done = std::make_shared<vxk::ManualResetEvent>(false);
    auto thread = vxk::spawn_thread("loading", [inputs = std::move(inputs), done]() mutable {
      // What the load took for a while (the files read, the sounds decoded before they were converted) went back
      // to the system as it was freed (`vxk::core::kMappedBlockBytes`): no sweep of the heap here, whose locks a
      // sound server's real-time client would wait for as the play begins.
      song_loading_thread_main(std::move(inputs));
      done->set();
    });
    if (!thread) {
      vxk::log::error(kLogTarget, "thread::spawn: {}", thread.error().to_string());
      vxk::log::error(kLogTarget, "生成に失敗しました。");
      return std::unexpected(thread.error());
    }
    loading_thread_ = std::move(*thread);
    loading_done_ = std::move(done);
    show_spinner(true);
    vxk::log::debug(kLogTarget, "生成しました。");
    return {};
  }
  if (loading_done_->is_set()) {
    // The body has returned: the thread is collected off this frame, which holds the stage's lock.
    vxk::join_later(std::move(*loading_thread_));
    loading_thread_.reset();
    loading_done_.reset();
    state_ = LoadingStageState::LoadEnded;
    // The play's pictures are decoded once the chart's sounds are in, not beside the load: a large chart's
    // memory and the pictures' pixels are never held at once. A chart that failed or a cancelled load goes
    // back to song selection: nothing to decode for.
    const bool loaded = context.play_info->read()->zscf_score != nullptr;
    if (loaded && !cancel_event_->is_set()) {
      zorvan_stages::common::prefetch_next_screen(zorvan_stages::common::NextScreen::Play, context.locale_name);
      play_pictures_asked_ = screen_time(context);
    } else {
      show_spinner(false);
    }
  } else if (cancel && !cancel_event_->is_set()) {
    cancel_event_->set();
    vxk::log::info(kLogTarget, "キャンセルを通知しました。");
  }
  return {};
}

vxk::Result<void> LoadingStage::update_load_ended(AppContext& context, RenderTargetWeak render_target, bool cancel,
                                                  bool decide) {
  const auto system_lock = vxk::upgrade_weak_or_panic(eye_catch_system_);
  const EyeCatchPhase phase = system_lock->read()->phase();
  if (phase == EyeCatchPhase::Opened) {
    // What the load could not take stays on screen a while before the stage goes on (a failed chart goes
    // back to song selection; a cut chart, or one without some sounds, is played). Not after a cancel.
    if (!cancel_event_->is_set()) {
      bool loaded = false;
      {
        const auto info = context.play_info->read();
        loaded = info->zscf_score != nullptr;
      }
      const double now = screen_time(context);
      if (!notice_until_ && prepare_notice(context, !loaded)) {
        notice_until_ = now + (loaded ? kPartNoticeSeconds : kFailureNoticeSeconds);
        show_spinner(false);
        return {};
      }
      if (notice_until_ && now < *notice_until_) {
        if (cancel && loaded) {
          vxk::log::error(kLogTarget, "読み込みがキャンセルされました。");
          system_lock->write()->start_close(EyeCatchKind::HalfTurnBlack, context, render_target);
          state_ = LoadingStageState::ClosingToSelectSong;
          return {};
        }
        if (!cancel && !decide) return {};
      }
    }
    // The loading screen stands until the play's pictures are decoded (a moment; at most a second), so that
    // the play's first frame only makes their textures.
    if (play_pictures_asked_ && screen_time(context) - *play_pictures_asked_ < kPlayPicturesWaitSeconds &&
        !cancel_event_->is_set() &&
        !zorvan_stages::common::next_screen_ready(zorvan_stages::common::NextScreen::Play, context.locale_name)) {
      return {};
    }
    show_spinner(false);
    const auto info = context.play_info->read();
    if (info->zscf_score) {
      vxk::log::info(kLogTarget, "読み込みに成功しました。");
      std::optional<vxk::graphics::Bitmap> capture;
      {
        const auto graphics = context.graphics_system->read();
        auto captured = vxk::graphics::capture_screen(*graphics);
        if (!captured) return std::unexpected(captured.error());
        capture = std::move(*captured);
      }
      auto system = system_lock->write();
      system->start_close(EyeCatchKind::FadeoutlessFade, context, render_target);
      system->fadeoutless_fade->lock_typed()->set_image(std::move(capture));
      state_ = LoadingStageState::ClosingToPlay;
    } else {
      vxk::log::error(kLogTarget, "{}",
                      cancel_event_->is_set() ? "読み込みがキャンセルされました。" : "読み込みが失敗しました。");
      system_lock->write()->start_close(EyeCatchKind::HalfTurnBlack, context, render_target);
      state_ = LoadingStageState::ClosingToSelectSong;
    }
  } else if (cancel) {
    vxk::log::error(kLogTarget, "読み込みがキャンセルされました。");
    show_spinner(false);
    system_lock->write()->start_close(EyeCatchKind::HalfTurnBlack, context, render_target);
    state_ = LoadingStageState::ClosingToSelectSong;
  }
  return {};
}

bool LoadingStage::prepare_notice(AppContext& context, bool failed) {
  std::vector<zorvan_core::song_trees::FolderProblem> problems = outcome_->read()->problems;
  if ((problems.empty() && !failed) || !context.message_catalog) return false;
  const auto& catalog = *context.message_catalog;
  std::string text;
  if (failed) text = catalog.get_text(context.locale_name, "LOADING_読み込めませんでした");
  for (const auto& problem : problems) {
    if (!text.empty()) text += '\n';
    // The chart's own name is on the screen already: the reason alone.
    const std::string described =
        zorvan_core::song_trees::FolderReport::describe(problem, catalog, context.locale_name);
    text += described.substr(described.find('\n') + 1);
  }
  notice_text_ = vxk::utf8_prefix(text, 600);
  vxk::log::info(kLogTarget, "読み込みの問題を表示します。{}", notice_text_);
  // A long name or number breaks where it must.
  auto image = zorvan_stages_common::notice_image(context, 32.0f, 2, vxk::graphics::SizeF{kNoticeWidth, kNoticeHeight});
  if (!image) return true;  // logged by the text layer; the time to read it still passes
  image->set_text(notice_text_);
  notice_.emplace(std::move(*image));
  return true;
}

vxk::Result<void> LoadingStage::draw(AppContext& context, RenderTargetWeak render_target,
                                     const std::optional<Camera>& camera) {
  check();
  if (background_ && context.graphics_system) {
    const auto target = render_target.lock();
    background_->transform.value = vxk::math::Matrix4x4::identity();
    static_cast<void>(
        background_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  }
  if (notice_ && context.graphics_system && notice_->update_texture(*context.graphics_system)) {
    const auto target = render_target.lock();
    const auto size = notice_->layout_size();
    // Centred across the screen, under the chart's information.
    notice_->transform.value =
        vxk::math::Matrix4x4::translation(0.0f, target->size.height / 2.0f - kNoticeTop - size.height / 2.0f, 0.0f);
    static_cast<void>(notice_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  }
  return {};
}

vxk::Result<void> LoadingStage::deactivate(AppContext&) {
  check();
  vxk::log::info(kLogTarget, "曲読み込みステージを終了します。");
  background_.reset();
  notice_.reset();
  return {};
}

void LoadingStage::stop_worker() {
  if (!loading_thread_) return;
  // Asked to stop and handed to the joiner: the caller holds the stage's lock, which no wait may outlast. The
  // shut-down waits for the joiner before it disposes the play information and the audio system the worker
  // uses.
  cancel_event_->set();
  vxk::join_later(std::move(*loading_thread_));
  loading_thread_.reset();
  loading_done_.reset();
}

void LoadingStage::dispose() {
  check();
  background_.reset();
  stop_worker();
  for (const auto& child : base_.children) {
    vxk::upgrade_weak_or_panic(child.entity)->lock()->dispose();
  }
  disposed_ = true;
}

}  // namespace zorvan_stages::stage06_loading
