#pragma once
// The play stage's high-frequency thread "fast_update": it polls the drum input about a thousand times a
// second, moves the play forward chip by chip, judges each hit by the hit's own time stamp, sounds the chips
// on the mixer from this thread and tells the play stage what happened through `PlayEvent` messages. The
// play stage starts, stops and ends it with `PlayRequest` messages.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <vxk/src/timer/per_second_counter.hpp>
#include <vxk/src/timer/timer.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>
#include <zorvan_core/src/sound/system_sounds.hpp>
#include <zorvan_core/src/sound/zscf_drum_sounds.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/key_config/key_config.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>
#include <zorvan_core/src/fast_update/channel.hpp>

namespace zorvan_core::fast_update {

template <class T>
using Shared = std::shared_ptr<vxk::RwLockEx<T>>;
template <class T>
using Weak = std::weak_ptr<vxk::RwLockEx<T>>;

using Config = zorvan_core::stored::config::Config;
using ConfigBody = zorvan_core::stored::config::ConfigBody;
using KeyConfig = zorvan_core::stored::key_config::KeyConfig;
using DrumsInputSystem = zorvan_core::drums_input::DrumsInputSystem;
using DrumInputEvent = zorvan_core::drums_input::DrumInputEvent;
using SystemSounds = zorvan_core::sound::SystemSounds;
using ZscfDrumSounds = zorvan_core::sound::ZscfDrumSounds;
using PlayInfo = zorvan_core::play_info::PlayInfo;
using CommandLineOptions = zorvan_core::viewer::CommandLineOptions;
using TimerRef = std::shared_ptr<vxk::timer::Timer>;
using PerSecondCounter = vxk::timer::PerSecondCounter;
using WeakScore = zorvan_core::song_and_score::WeakScore;

enum class PlayRunState : std::uint8_t { Stopped = 0, Playing = 1, Paused = 2 };

/// Sent by the play stage; any value other than `Start` and `Stop` ends the thread.
enum class PlayRequest : std::uint8_t { Start = 0, Stop = 1, End = 2 };

enum class StepResult : std::uint8_t { Continue = 0, Finished = 1, Cancelled = 3 };

/// A move of the play to a bar, queued by the commands and passed on by the thread loop.
struct MoveRequest {
  /// Bar number of the chart; −1 is the lead-in before bar 0.
  std::int32_t bar = 0;
  /// True for the jumps of the loop section, false for seeks.
  bool loop_jump = false;
  friend bool operator==(const MoveRequest&, const MoveRequest&) = default;
};

/// The messages of the thread to the play stage.
namespace play_event {
struct Error {
  std::string text;
};
struct Started {};
struct PlayStarted {};
struct Finished {};
struct Cancelled {};
struct Stopped {};
struct Ended {};
struct HiHatPosition {
  /// 0.0 open to 1.0 closed.
  float position = 0.0f;
};
struct LoopSectionChanged {
  std::int32_t start_bar = 0;
  std::int32_t end_bar = 0;
};
struct Judgement {
  /// Seconds, the hit or the judgement minus the chip time; positive when late.
  double time_difference = 0.0;
  /// A `表示レーン種別`.
  std::uint8_t lane = 0;
  /// A `判定種別`.
  std::uint8_t judgement = 0;
};
struct LaneHit {
  float volume = 0.0f;
  std::uint8_t lane = 0;
  /// 1 when the chip is not a judged note.
  std::uint8_t unjudged = 0;
  /// 1 when the chip lies in a fill-in section and fill-in effects are on.
  std::uint8_t in_fill_in = 0;
  /// 1 when the chip ends a fill-in section and the combo is not zero.
  std::uint8_t fill_in_success = 0;
};
struct EmptyHit {
  float volume = 0.0f;
  std::uint8_t lane = 0;
  std::uint8_t unjudged = 1;
};
struct MovieStart {
  std::int32_t movie = 0;
};
struct Paused {};
struct Resumed {};
struct MoveToBar {
  /// Set by the play stage once the play stands at the bar.
  std::shared_ptr<vxk::ManualResetEvent> completion;
  std::int32_t bar = 0;
  std::uint8_t loop_jump = 0;
};
}  // namespace play_event

using PlayEvent =
    std::variant<play_event::Error, play_event::Started, play_event::PlayStarted, play_event::Finished,
                 play_event::Cancelled, play_event::Stopped, play_event::Ended, play_event::HiHatPosition,
                 play_event::LoopSectionChanged, play_event::Judgement, play_event::LaneHit, play_event::EmptyHit,
                 play_event::MovieStart, play_event::Paused, play_event::Resumed, play_event::MoveToBar>;

/// Starts the short-lived thread that stores the score's record after a BGM adjustment.
using BgmAdjustStarter = std::function<void(std::optional<WeakScore>)>;

/// The shared references the play stage builds once and hands to every play thread it starts.
struct FastUpdateParams {
  Shared<PlayRunState> run_state;
  Weak<Config> config;
  Weak<KeyConfig> key_config;
  Weak<DrumsInputSystem> drums_input_system;
  Weak<SystemSounds> system_sounds;
  Weak<ZscfDrumSounds> drum_sounds;
  std::weak_ptr<vxk::timer::Timer> system_timer;
  std::weak_ptr<vxk::timer::Timer> audio_timer;
  Weak<PlayInfo> play_info;
  /// Owned by the play stage; one event per play step.
  Weak<PerSecondCounter> step_counter;
  std::weak_ptr<const CommandLineOptions> command_line_options;
  /// How a BGM adjustment reaches the chart database; without one the change stays in memory.
  BgmAdjustStarter bgm_adjust_starter;
  /// How long the loop waits for the stage to finish a move to a bar before it goes on without it.
  vxk::Duration move_timeout{5, 0};
  /// Seconds taken off each hit's stamp before it is judged (positive: the presses arrive late), for a kit, a
  /// keyboard or a screen that lags. Set by the play stage before it starts a thread; a thread of the last
  /// play may still be ending then, hence atomic.
  std::atomic<double> input_correction{0.0};
  /// How much later than with the player's setting the output is heard now (seconds: its buffer was widened):
  /// the chips' sounds start that much sooner, so that they are heard where the setting has them and a press
  /// on the heard beat is judged on time whatever the buffer. Set by the play stage every frame and before it
  /// starts a thread.
  std::atomic<double> output_widening{0.0};

  /// The record with a new run state holding `Stopped`.
  static std::shared_ptr<FastUpdateParams> new_(
      Weak<Config> config, Weak<KeyConfig> key_config, Weak<DrumsInputSystem> drums_input_system,
      Weak<SystemSounds> system_sounds, Weak<ZscfDrumSounds> drum_sounds, std::weak_ptr<vxk::timer::Timer> system_timer,
      std::weak_ptr<vxk::timer::Timer> audio_timer, Weak<PlayInfo> play_info, Weak<PerSecondCounter> step_counter,
      std::weak_ptr<const CommandLineOptions> command_line_options, BgmAdjustStarter bgm_adjust_starter = {});

  /// A viewer play: the options of this start ask to start or stop a play.
  bool is_viewer_play() const;
};

/// The thread's own record, passed to every step.
struct FastUpdateContext {
  Sender<PlayEvent> event_sender;
  Receiver<PlayRequest> request_receiver;
  std::shared_ptr<FastUpdateParams> params;
  vxk::RwLockEx<std::vector<MoveRequest>> move_list;

  FastUpdateContext(Sender<PlayEvent> sender, Receiver<PlayRequest> receiver, std::shared_ptr<FastUpdateParams> p)
      : event_sender(std::move(sender)), request_receiver(std::move(receiver)), params(std::move(p)) {}

  /// Sends and forgets: a play stage that has gone does not stop the thread.
  void send(PlayEvent event) const { static_cast<void>(event_sender.send(std::move(event))); }
};

/// The play clock `Config`'s `TimerType` chooses: the system timer for `System`, else the audio timer.
TimerRef current_play_timer(const FastUpdateParams& params, const ConfigBody& config);
/// The same, read-locking `Config` itself.
TimerRef current_play_timer(const FastUpdateParams& params);

/// One step of a running play.
StepResult fast_update_step(FastUpdateContext& context);

/// A running play thread as the play stage holds it.
struct FastUpdateThread {
  std::thread thread;
  Receiver<PlayEvent> events;
  Sender<PlayRequest> requests;
  /// Set by the thread as its last act: whether it has ended is asked without waiting.
  std::shared_ptr<vxk::ManualResetEvent> done;
};

/// Creates both channels and starts "fast_update", the one way the play thread starts; its loop runs until
/// `End` or a disconnected request channel.
vxk::Result<FastUpdateThread> spawn_fast_update(std::shared_ptr<FastUpdateParams> params);

}  // namespace zorvan_core::fast_update
