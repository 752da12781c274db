#pragma once
// AppContext: the one record that creates, owns and hands out every shared system of one life of the game
// window. Built on the frame thread "update" by the application object, handed to every entity operation,
// disposed last. Stages and worker threads take copies of the members they need; after construction the
// record itself changes only through its members' own locks, the present-latency and client-rectangle
// cells and the disposed flag.
#include <atomic>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/held_work/held_work.hpp>
#include <zorvan_core/src/song_and_score/movie_jobs.hpp>
#include <zorvan_core/src/stored/config/config_fwd.hpp>
#include <zorvan_core/src/stored/config/input_correction.hpp>
#include <zorvan_core/src/stored/key_config/key_config_fwd.hpp>
#include <zorvan_core/src/stored/save_writer.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>
#include <zorvan_core/src/viewer/pipeline_server.hpp>

// The members the record holds by reference: a file that reaches into one includes its header.
namespace vxk::audio {
class AudioSystem;
}
namespace vxk::effekseer {
class EffekseerSystem;
}
namespace vxk::graphics {
class GraphicsSystem;
class GuiSystem;
}  // namespace vxk::graphics
namespace vxk::timer {
class Timer;
}
namespace zorvan_resources {
class MessageCatalog;
}
namespace zorvan_core::animation {
class AnimationSystem;
}
namespace zorvan_core::drums_input {
class DrumsInputSystem;
}
namespace zorvan_core::eye_catch {
class EyeCatchSystem;
}
namespace zorvan_core::play_info {
class PlayInfo;
}
namespace zorvan_core::song_and_score {
class WavCache;
}
namespace zorvan_core::songs_info {
class BackgroundUpdate;
struct SongsInfo;
}  // namespace zorvan_core::songs_info
namespace zorvan_core::song_trees {
struct FolderReportState;
}
namespace zorvan_core::sound {
class SystemSounds;
class ZscfDrumSounds;
}  // namespace zorvan_core::sound

namespace zorvan_core::app_context {

template <class T>
using Shared = std::shared_ptr<vxk::RwLockEx<T>>;

using Config = stored::config::Config;
using TimerRef = std::shared_ptr<vxk::timer::Timer>;
using KeyConfig = stored::key_config::KeyConfig;
using InputCorrection = stored::config::InputCorrection;
using DrumsInputSystem = drums_input::DrumsInputSystem;
using EffekseerSystem = vxk::effekseer::EffekseerSystem;
using SystemSounds = sound::SystemSounds;
using ZscfDrumSounds = sound::ZscfDrumSounds;
using EyeCatchSystem = eye_catch::EyeCatchSystem;
using WavCache = song_and_score::WavCache;
using SongsInfo = songs_info::SongsInfo;
using PlayInfo = play_info::PlayInfo;
using BackgroundUpdate = songs_info::BackgroundUpdate;

/// The version text of the program.
inline constexpr std::string_view kVersion = "4.14.0";

class AppContext {
 public:
  /// Builds every member in the fixed order; on a failure the members built so far are released, and a
  /// running audio output is stopped first, so that no thread of a failed context stays behind.
  static vxk::Result<std::shared_ptr<AppContext>> new_(std::string version, vxk::core::WindowHandle hwnd,
                                                       std::shared_ptr<const viewer::CommandLineOptions> options,
                                                       TimerRef system_timer);

  /// The effect system on the graphics system's device and back buffer, with the context's effect camera (the
  /// aspect of the design size). The construction's step for it; tests that build a context by hand use it too.
  static Shared<EffekseerSystem> new_effekseer_system(const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics);

  /// The record before any member is built (every member empty).
  AppContext() = default;
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  /// Disposes the members in the fixed order, each under its own write lock, and sets `disposed`; a second
  /// call stops the program.
  void dispose();

  // --- services: each stops the program once the context is disposed ---

  /// The play clock `Config`'s `TimerType` selects: the system timer (System) or the audio timer (Audio).
  TimerRef current_timer() const;
  /// Hands the drum input the play clock `Config`'s `TimerType` selects (the last step of the construction
  /// but the late members): its MIDI events are stamped on that clock.
  void hand_drum_input_timer() const;
  /// Polls the drum input once (`drums_input_system` read, then `key_config` read; written only to bind a
  /// device seen for the first time).
  void update_drums_input() const;
  /// Asks the window to show (true) or hide (false) the mouse cursor.
  void show_mouse_cursor(bool show) const;
  /// Asks the window to close (the shut-down follows on the window thread); false when the request could not
  /// be posted (logged).
  bool close_window() const;
  /// Asks the window to switch to full screen.
  void enter_fullscreen_mode() const;
  /// The one save path of each settings file: the record's text made now under its write lock, the file
  /// (Configuration.yaml, KeyConfiguration.yaml, InputCorrection.yaml) written by `save_writer`; `done` is called
  /// with the outcome on the writer's thread.
  void save_config(stored::SaveWriter::Done done = {}) const;
  void save_key_config(stored::SaveWriter::Done done = {}) const;
  void save_input_correction(stored::SaveWriter::Done done = {}) const;
  /// The two window-mode requests take a bare window handle: no context, no disposed test.
  static void post_fullscreen_mode_request(vxk::core::WindowHandle hwnd);
  static void post_window_mode_request(vxk::core::WindowHandle hwnd);

  // --- members, in order ---
  std::string locale_name;
  std::string version;
  std::shared_ptr<const zorvan_resources::MessageCatalog> message_catalog;
  std::shared_ptr<const viewer::CommandLineOptions> command_line_options;
  std::shared_ptr<viewer::ViewerCommandQueue> viewer_command_queue;
  /// Writes the settings files and the play records while the program runs, off the frame thread.
  std::shared_ptr<stored::SaveWriter> save_writer = std::make_shared<stored::SaveWriter>();
  /// Hands `save_writer` the work on RecordDB and ScoreDB that keeps itself while another program holds them.
  std::shared_ptr<held_work::HeldWork> held_work = std::make_shared<held_work::HeldWork>(save_writer);
  /// Opens, rewinds and stops the play's movies, in the order asked, off the frame thread.
  std::shared_ptr<song_and_score::MovieJobs> movie_jobs = std::make_shared<song_and_score::MovieJobs>();
  Shared<Config> config;
  Shared<KeyConfig> key_config;
  /// Read when a play starts; written by the latency calibration.
  Shared<InputCorrection> input_correction = std::make_shared<vxk::RwLockEx<InputCorrection>>(InputCorrection{});
  /// Settings files refused at start and replaced by the defaults; the title stage shows them to the player once.
  std::vector<stored::yaml::ResetNotice> settings_reset;
  Shared<vxk::graphics::GraphicsSystem> graphics_system;
  std::shared_ptr<vxk::audio::AudioSystem> audio_system;
  Shared<EffekseerSystem> effekseer_system;
  Shared<DrumsInputSystem> drums_input_system;
  Shared<animation::AnimationSystem> animation_system;
  Shared<SystemSounds> system_sounds;
  Shared<ZscfDrumSounds> drum_sounds;
  Shared<EyeCatchSystem> eye_catch_system;
  Shared<vxk::graphics::GuiSystem> gui_system;
  Shared<WavCache> wav_cache;
  TimerRef system_timer;
  TimerRef audio_timer;
  Shared<SongsInfo> songs_info;
  /// The song-folder report shown to the player (what the song folders held that could not be taken).
  std::shared_ptr<vxk::RwLockEx<song_trees::FolderReportState>> folder_report;
  Shared<PlayInfo> play_info;
  Shared<BackgroundUpdate> background_update;
  Shared<vxk::Duration> present_latency;
  vxk::core::WindowHandle hwnd;
  /// The window's client rectangle: left, top, right, bottom.
  vxk::RwLockEx<vxk::graphics::RectF> client_rect;
  std::atomic<bool> disposed{false};

 private:
  void check_disposed(std::source_location loc = std::source_location::current()) const;
};

/// Hands `drums` the play clock `config`'s `TimerType` selects (`stored::config::chosen_timer`): its MIDI events
/// are stamped on that clock. The configuration's lock is let go before the drum input's is taken. The
/// context's `hand_drum_input_timer` and the settings' timer choice both hand it over here.
void hand_drum_input_timer(const vxk::RwLockEx<Config>& config, vxk::RwLockEx<DrumsInputSystem>& drums,
                           const TimerRef& system_timer, const TimerRef& audio_timer);

}  // namespace zorvan_core::app_context
