// The play stage without a screen: its record after construction, the thread's messages and their phases
// with a scripted stand-in for the play thread, the viewer commands, and its small value rules.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include <vxk/src/core/join_later.hpp>
#include <vxk/src/timer/system_timer.hpp>
#include <zorvan_core/src/stored/score_dbs/score_db.hpp>

#include <zorvan_core/tests/support/wav_files.hpp>
#include <zorvan_stages_common/tests/support/headless.hpp>
#include "stage07_play/play_stage/play_stage.hpp"

namespace zorvan_stages::stage07_play::play_stage {
namespace {

namespace fu = fast_update;
namespace ev = fast_update::play_event;
using zorvan_core::app_context::AppContext;

/// Answers the stage's requests as the play thread does (`Stop` with `Stopped`, `End` with `Ended`).
class ScriptedThread {
 public:
  explicit ScriptedThread(PlayStage& stage) {
    auto [events_out, events_in] = fu::make_channel<PlayEvent>();
    auto [requests_out, requests_in] = fu::make_channel<PlayRequest>();
    stage.request_sender.reset();
    stage.event_receiver.reset();
    stage.request_sender.emplace(std::move(requests_out));
    stage.event_receiver.emplace(std::move(events_in));
    sender_ = std::make_shared<fu::Sender<PlayEvent>>(std::move(events_out));
    thread_ = std::thread([this, requests = std::make_shared<fu::Receiver<PlayRequest>>(std::move(requests_in))] {
      while (!stop_) {
        std::optional<PlayRequest> request;
        if (requests->recv_timeout(request, std::chrono::milliseconds(5)) != fu::RecvStatus::Received) continue;
        if (*request == PlayRequest::Stop) send(ev::Stopped{});
        if (*request == PlayRequest::Start) send(ev::PlayStarted{});
        if (*request == PlayRequest::End) {
          send(ev::Ended{});
          return;
        }
      }
    });
  }
  ~ScriptedThread() {
    stop_ = true;
    thread_.join();
  }
  void send(PlayEvent event) const { static_cast<void>(sender_->send(std::move(event))); }
  /// The thread's end of the event channel goes: the channel is then disconnected.
  void drop_sender() {
    stop_ = true;
    thread_.join();
    thread_ = std::thread([] {});
    sender_.reset();
  }

 private:
  std::shared_ptr<fu::Sender<PlayEvent>> sender_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PlayStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zorvan_stages_common::test::headless_context(context);
    context.config->write()->TimerType = zorvan_core::stored::config::TimerType::System;
    context.command_line_options = std::make_shared<zorvan_core::viewer::CommandLineOptions>();
    context.viewer_command_queue = std::make_shared<zorvan_core::viewer::ViewerCommandQueue>();
    context.system_timer = std::make_shared<vxk::timer::SystemTimer>();
    context.audio_timer = context.system_timer;
    // An empty chart stands for the loaded one.
    context.play_info->write()->zscf_score = std::make_shared<vxk::RwLockEx<zscformat::score::ZscfScore>>();
    stage = std::make_unique<PlayStage>(context.config, context.key_config, context.eye_catch_system,
                                        context.drums_input_system, context.system_sounds, context.drum_sounds,
                                        context.system_timer, context.audio_timer, context.play_info,
                                        context.command_line_options);
  }

  void viewer_mode() {
    auto options = std::make_shared<zorvan_core::viewer::CommandLineOptions>();
    options->再生停止 = true;
    context.command_line_options = options;
  }

  /// A viewer-mode stage, idle, with a command to play `chart` waiting (sound cache and output as a reload
  /// needs them, no chart loaded yet).
  void command_viewer_reload(const std::filesystem::path& chart) {
    context.wav_cache = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::WavCache>>();
    context.audio_system = std::shared_ptr<vxk::audio::AudioSystem>(context.play_info->read()->audio_system);
    auto options = std::make_shared<zorvan_core::viewer::CommandLineOptions>();
    options->再生開始 = true;
    context.command_line_options = options;
    context.play_info->write()->zscf_score.reset();
    stage->phase = PlayPhase::ViewerIdle;
    zorvan_core::viewer::CommandLineOptions start;
    start.再生開始 = true;
    start.Filename = chart.string();
    context.viewer_command_queue->write()->push_front(start);
  }

  /// Frames (5 ms apart) until the reload has begun: the play is stopped first, which the thread answers.
  void frames_until_the_reload_begins() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stage->reload_thread && std::chrono::steady_clock::now() < until) {
      ASSERT_TRUE(stage->update(context, {}).has_value());
      if (!stage->reload_thread) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  AppContext context;
  zorvan_stages_common::test::WithPlayInfo with_play_info{context};
  std::unique_ptr<PlayStage> stage;
};

TEST_F(PlayStageTest, AfterConstructionItHas36ChildrenInDescendingDrawOrderAndNoThread) {
  const auto& children = stage->base().children;
  ASSERT_EQ(children.size(), 36u);
  std::set<const void*> entities;
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i].update_order, 0.0);
    EXPECT_TRUE(children[i].enabled);
    if (i > 0) {
      EXPECT_LE(children[i].draw_order, children[i - 1].draw_order);
    }
    entities.insert(children[i].entity.lock().get());
  }
  EXPECT_EQ(entities.size(), 36u);  // every child once
  // Where some children must stand: the overlay and the transition over everything, the judgement over the
  // chips, the two lane sets in play-mode pairs, the wallpaper and the clear at the back.
  const auto& c = stage->children;
  struct Place {
    std::size_t index;
    zorvan_core::entity_system::EntityRef child;
    double draw_order;
  };
  for (const Place& p :
       {Place{0, c.system_info, 999.0}, Place{1, c.eye_catch, 998.0}, Place{2, c.loading_spinner, 500.0},
        Place{3, c.fast_forward, 500.0}, Place{5, c.judge, 330.0}, Place{8, c.drumskit_and_hitbar, 300.0},
        Place{12, c.score_title_panel, 125.0}, Place{14, c.player_info, 125.0}, Place{24, c.drum_chip, 75.0},
        Place{25, c.drum_chip_gamers, 75.0}, Place{26, c.drumskit_and_hitbar_gamers, 65.0},
        Place{34, c.score_specific_wallpaper, 10.0}, Place{35, c.clear, 0.0}}) {
    EXPECT_EQ(children[p.index].entity.lock(), p.child) << p.index;
    EXPECT_EQ(children[p.index].draw_order, p.draw_order) << p.index;
  }
  EXPECT_FALSE(stage->request_sender);
  EXPECT_FALSE(stage->event_receiver);
  EXPECT_FALSE(stage->fast_update_thread);
  EXPECT_EQ(stage->state(), 0);
}

TEST_F(PlayStageTest, TheThreadsMessagesSetThePhaseBeforeTheFramesStep) {
  struct Case {
    const char* name;
    bool viewer;
    std::vector<PlayEvent> events;
    PlayPhase expected;
  };
  const std::vector<Case> cases = {
      {"pause then resume in one frame", false, {ev::Paused{}, ev::Resumed{}}, PlayPhase::Playing},
      {"finished", false, {ev::Finished{}}, PlayPhase::Cleared},
      {"finished in viewer mode", true, {ev::Finished{}}, PlayPhase::ViewerIdle},
      // A viewer run never ends a play as cancelled: the stage goes back to waiting for a command.
      {"thread error in viewer mode", true, {ev::Error{"x"}}, PlayPhase::ViewerIdle},
      {"a movie that is not there", false, {ev::MovieStart{7}}, PlayPhase::Paused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.viewer) viewer_mode();
    ScriptedThread thread(*stage);
    stage->phase = PlayPhase::Paused;
    for (const auto& event : c.events) thread.send(event);
    EXPECT_TRUE(stage->update(context, {}).has_value());
    EXPECT_EQ(stage->phase, c.expected);
  }
}

TEST_F(PlayStageTest, ViewerCommandsAreTakenInArrivalOrderAndTheStopGoesBackToIdle) {
  viewer_mode();
  ScriptedThread thread(*stage);
  stage->phase = PlayPhase::ViewerIdle;
  zorvan_core::viewer::CommandLineOptions stop;
  stop.再生停止 = true;
  stop.TimeStretch = true;
  stop.Filename = "first";
  zorvan_core::viewer::CommandLineOptions plain;
  plain.Filename = "second";
  {
    // The pipe server adds at the front; the stage takes from the back.
    auto queue = context.viewer_command_queue->write();
    queue->push_front(stop);
    queue->push_front(plain);
  }
  // The stop is asked for in the first frame and done in a frame after the thread has said it stopped.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    ASSERT_TRUE(stage->update(context, {}).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (stage->phase != PlayPhase::ViewerIdle && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(stage->phase, PlayPhase::ViewerIdle);
  const auto options = context.play_info->read()->viewer_options.read();
  ASSERT_TRUE(options->has_value());
  EXPECT_EQ((*options)->Filename, "second");
  EXPECT_TRUE(context.config->read()->TimeStretch);
  EXPECT_TRUE(context.viewer_command_queue->read()->empty());
}

TEST_F(PlayStageTest, DeactivationAfterTheThreadHasGoneFailsAtOnce) {
  ScriptedThread thread(*stage);
  thread.drop_sender();
  const auto ended = stage->deactivate(context);
  ASSERT_FALSE(ended.has_value());
  EXPECT_NE(ended.error().message().find("高頻度進行スレッドの終了に失敗しました。"), std::string::npos);
}

TEST_F(PlayStageTest, DisposalDuringAViewerReloadStopsTheReloadWithoutWaitingAndTheJoinerCollectsIt) {
  // A chart with many sounds keeps the reload busy long enough to be stopped half way.
  const auto folder = std::filesystem::path(::testing::TempDir()) / ("viewer-reload-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream chart(folder / "many.zvn");
  chart << "#TITLE many sounds\n";
  for (int i = 1; i <= 120; ++i) {
    const std::string name = "s" + std::to_string(i) + ".wav";
    zorvan_core::test::write_wav(folder / name, 0.5, 200.0 + i);
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    chart << "#WAV" << digits[i / 36] << digits[i % 36] << " " << name << "\n";
  }
  chart << "#00111: 01\n";
  chart.close();
  ScriptedThread thread(*stage);
  command_viewer_reload(folder / "many.zvn");
  frames_until_the_reload_begins();
  ASSERT_EQ(stage->phase, PlayPhase::ViewerReload);
  ASSERT_TRUE(stage->reload_thread);
  stage->dispose();
  EXPECT_FALSE(stage->reload_thread);
  // As the shut-down does, with no lock held.
  ASSERT_TRUE(vxk::wait_for_joined_later(std::chrono::seconds(20)));
  // The worker has ended and let go of everything it was given (its stop event among them).
  EXPECT_EQ(stage->reload_event.use_count(), 1);
  // The reload was stopped before it could publish the chart.
  EXPECT_FALSE(context.play_info->read()->zscf_score);
  std::filesystem::remove_all(folder);
}

TEST_F(PlayStageTest, AViewerReloadShowsTheLoadedChartsLengthAsTheDurationTotal) {
  // Viewer mode activates the stage before any chart is there, so activation leaves the total at 0.
  const auto folder = std::filesystem::path(::testing::TempDir()) / ("viewer-length-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = folder / "long.zscf";
  std::ofstream(path) << "Title=Long\nPart=0;Lane=snare;Resolution=4;Chips=0\n"
                      << "Part=50;Lane=bass;Resolution=4;Chips=2\n";
  const auto chart = zscformat::score::ZscfScore::from_file(path);
  ASSERT_TRUE(chart.has_value());
  const auto expected = zorvan_core::stored::score_dbs::duration_of(*chart);
  ASSERT_GT(expected, 60u);
  ScriptedThread thread(*stage);
  command_viewer_reload(path);
  frames_until_the_reload_begins();
  ASSERT_TRUE(stage->reload_thread);
  // The frame after the reload has ended takes its chart (this context has no drums to poll meanwhile).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stage->reload_thread->finished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(stage->update(context, {}).has_value());
  ASSERT_EQ(stage->phase, PlayPhase::ResetAfterReload);
  {
    const auto duration = stage->children.play_duration->lock_typed();
    EXPECT_EQ(duration->total, vxk::Duration::from_secs(expected));
    EXPECT_EQ(duration->remaining, duration->total);
  }
  stage->dispose();
  std::filesystem::remove_all(folder);
}

TEST(PlayStageRules, HiHatValuesAreScaledClampedAndTruncated) {
  EXPECT_EQ(hihat_value_of(0.5), 40);
  EXPECT_EQ(hihat_value_of(3.5), 255);
  EXPECT_EQ(hihat_value_of(-0.2), 0);
  EXPECT_EQ(hihat_value_of(0.0124), 0);
  EXPECT_EQ(hihat_value_of(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(PlayStageRules, TheStartBarComesFromTheLoopSectionOrTheViewerCommand) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  auto audio = vxk::audio::AudioSystem::create();
  ASSERT_TRUE(audio);
  zorvan_core::play_info::PlayInfo info(*audio);
  EXPECT_EQ(PlayStage::start_bar(info, false), -1);
  auto score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  info.current_score = zorvan_core::song_and_score::WeakScore(score);
  struct Case {
    zorvan_core::song_and_score::LoopSection loop;
    std::int32_t expected;
  };
  for (const auto& c : std::vector<Case>{{{5, 8, true}, -1}, {{0, 3, false}, -1}, {{5, 8, false}, 4}}) {
    score->write()->loop_section = c.loop;
    EXPECT_EQ(PlayStage::start_bar(info, false), c.expected);
  }
  EXPECT_EQ(PlayStage::start_bar(info, true), -1);
  zorvan_core::viewer::CommandLineOptions command;
  command.再生開始小節番号 = 12;
  *info.viewer_options.write() = command;
  EXPECT_EQ(PlayStage::start_bar(info, true), 12);
  (*audio)->dispose();
}

}  // namespace
}  // namespace zorvan_stages::stage07_play::play_stage
