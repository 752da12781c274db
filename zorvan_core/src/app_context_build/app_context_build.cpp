// The application context's construction and disposal: the one place that needs every system the context
// owns. The record's header only names them, so that the systems that read the context (the eye catches)
// can include it without the context including them back.
#include <filesystem>
#include <system_error>
#include <numbers>
#include <thread>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/audio/audio_timer.hpp>
#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/effekseer/effekseer_system.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/gui_system.hpp>
#include <vxk/src/timer/timer.hpp>
#include <zorvan_resources/src/assets.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

#include "animation/animation_system.hpp"
#include "app_context/app_context.hpp"
#include "drums_input/drums_input_system.hpp"
#include "eye_catch/eye_catch_system.hpp"
#include "play_info.hpp"
#include "song_and_score/wav_cache.hpp"
#include "songs_info/background_update.hpp"
#include "song_trees/folder_report.hpp"
#include "songs_info/songs_info.hpp"
#include "sound/sound_prefetch.hpp"
#include "sound/system_sounds.hpp"
#include "sound/zscf_drum_sounds.hpp"
#include "stored/config/config.hpp"
#include "stored/key_config/key_config.hpp"
#include "stored/pending_saves/pending_store.hpp"
#include "stored/yaml/stored_file.hpp"

namespace zorvan_core::app_context {
namespace {

constexpr std::string_view kTarget = "zorvan_core::app_context";
constexpr float kDesignWidth = 1920.0f;
constexpr float kDesignHeight = 1080.0f;

template <class T>
Shared<T> share(T value) {
  return std::make_shared<vxk::RwLockEx<T>>(std::move(value));
}

/// How many times the audio output's start is waited for (6 seconds each) before the program goes on
/// without sound: long enough for a device waking up, short enough that the player is not left at a black
/// window.
constexpr int kAudioStartAttempts = 3;

vxk::Unexpected new_fail() { return vxk::fail(vxk::hresult::E_FAIL, ""); }

/// The temporary files that writes cut short (a killed process) left beside the data folder's files, removed by
/// the writer that writes the settings files, before any save of its own (a write of this process under way is
/// never taken for one).
void remove_stale_temp_files(stored::SaveWriter& writer) {
  std::vector<std::string> files{
      stored::config::CONFIG_PATH().unmasked(), stored::key_config::KeyConfigPath().unmasked(),
      stored::config::INPUT_CORRECTION_PATH().unmasked(), song_trees::FOLDER_REPORT_PATH().unmasked(),
      stored::pending_saves::pending_score_db_reset_path()};
  auto stores = files;
  writer.run("temporary files", std::move(stores), [files = std::move(files)] {
    for (const auto& file : files) {
      for (const auto& path : stored::remove_stale_temp_files(file)) {
        vxk::log::info(kTarget, "書き込み途中で残った一時ファイルを削除しました。[{}]",
                       vxk::FolderVariables::mask(path.string()));
      }
    }
    return stored::SaveAttempt::done();
  });
}

/// 1 to 3: who the program is and what it was asked on its command line.
void set_identity(AppContext& c, std::string version_text, std::shared_ptr<const viewer::CommandLineOptions> options) {
  c.locale_name = vxk::user_default_locale_name();
  c.version = std::move(version_text);
  c.message_catalog = std::make_shared<const zorvan_resources::MessageCatalog>();
  c.command_line_options = std::move(options);
  c.viewer_command_queue = std::make_shared<viewer::ViewerCommandQueue>();
}

/// What the settings' start-up held back in memory, handed to the save writer: the files that did not load set
/// aside, a repaired file's copy as it was (the file's next write replaces it), then the new files, upgrades and
/// repairs.
void hand_deferred_writes(AppContext& c, stored::yaml::DeferredWrites& deferred) {
  stored::yaml::hand_set_asides(*c.save_writer, deferred.take_set_asides());
  for (auto& [file, backup] : deferred.take_copies()) {
    c.save_writer->run(backup.filename().string(), {file.string()}, [file, backup] {
      std::error_code ec;
      if (!std::filesystem::copy_file(file, backup, std::filesystem::copy_options::none, ec)) {
        vxk::log::error(kTarget, "設定ファイルのバックアップに失敗しました。{} [{}]", ec.message(),
                        vxk::FolderVariables::mask(file.string()));
        return stored::SaveAttempt::failed(ec.message());
      }
      vxk::log::info(kTarget, "修正した設定ファイルの元のファイルを残しました。[{}]",
                     vxk::FolderVariables::mask(backup.string()));
      return stored::SaveAttempt::done();
    });
  }
  for (auto& write : deferred.take()) {
    c.save_writer->write_file(write.path, std::move(write.text), write.log_target);
  }
}

/// 4, 5: the settings files are loaded, else created with the defaults. What the start-up writes (a new file,
/// an upgrade, a repair) is made in memory and written by the save writer: the first frame waits for no disk.
vxk::Result<void> load_settings(AppContext& c) {
  auto deferred = std::make_unique<stored::yaml::DeferredWrites>();
  std::optional<stored::yaml::ResetNotice> config_reset;
  auto config = Config::load_at_startup(stored::config::CONFIG_PATH().unmasked(), &config_reset);
  if (!config) return std::unexpected(std::move(config.error()));
  c.config = share(std::move(*config));
  std::optional<stored::yaml::ResetNotice> key_config_reset;
  auto key_config = KeyConfig::load_at_startup(stored::key_config::KeyConfigPath().unmasked(), &key_config_reset);
  if (!key_config) return std::unexpected(std::move(key_config.error()));
  c.key_config = share(std::move(*key_config));
  // Without it the play judges presses uncorrected: a failure here costs no start.
  std::optional<stored::yaml::ResetNotice> correction_reset;
  auto correction =
      InputCorrection::load_at_startup(stored::config::INPUT_CORRECTION_PATH().unmasked(), &correction_reset);
  if (correction) c.input_correction = share(std::move(*correction));
  for (auto* reset : {&config_reset, &key_config_reset, &correction_reset}) {
    if (*reset) c.settings_reset.push_back(std::move(**reset));
  }
  remove_stale_temp_files(*c.save_writer);
  hand_deferred_writes(c, *deferred);
  return {};
}

/// 6: the graphics system on the window, at the design size.
vxk::Result<void> create_graphics(AppContext& c, vxk::core::WindowHandle window) {
  const auto cfg = c.config->read();
  auto graphics = vxk::graphics::GraphicsSystem::create_shared(window, kDesignWidth, kDesignHeight,
                                                               cfg->UseWaitableSwapchain, cfg->MaximumFrameLatency);
  if (!graphics) {
    vxk::log::error(kTarget, "GraphicsSystem の生成に失敗しました。{}", graphics.error());
    return new_fail();
  }
  vxk::log::info(kTarget, "GraphicsSystem を生成しました。");
  c.graphics_system = std::move(*graphics);
  return {};
}

/// 7: the audio output. A Bluetooth or USB output waking up may take longer than one wait: the same start is
/// waited for again; one that will not open leaves the game going on unheard rather than not at all (the title
/// screen says so). The output buffer starts at the configured duration (milliseconds); the audio system widens
/// it when the device underruns.
vxk::Result<void> start_audio(AppContext& c) {
  const auto buffer = vxk::Duration::from_millis(c.config->read()->AudioOutput.WASAPIParams.BufferDuration);
  auto audio = vxk::audio::AudioSystem::create(vxk::audio::AudioSystem::kStartTimeout, buffer);
  for (int attempt = 1; !audio && audio.error().code() == vxk::hresult::E_TIMEOUT && attempt < kAudioStartAttempts;
       ++attempt) {
    vxk::log::warn(kTarget, "オーディオデバイスの起動を待っています。({}/{})", attempt, kAudioStartAttempts - 1);
    audio = vxk::audio::AudioSystem::create(vxk::audio::AudioSystem::kStartTimeout, buffer);
  }
  if (!audio) {
    vxk::log::error(kTarget, "AudioSystem の生成に失敗しました。{}", audio.error());
    audio = vxk::audio::AudioSystem::create_silent(vxk::audio::AudioSystem::kStartTimeout, buffer);
    if (!audio) {
      vxk::log::error(kTarget, "AudioSystem の生成に失敗しました。{}", audio.error());
      return new_fail();
    }
    vxk::log::warn(kTarget, "オーディオデバイスを開けなかったため、音なしで起動します。");
  }
  vxk::log::info(kTarget, "AudioSystem を生成しました。");
  c.audio_system = std::move(*audio);
  // Decoded while the window's pictures are made, before the setup stage loads them (viewer mode loads the
  // reduced set of system sounds).
  const bool viewer = c.command_line_options && c.command_line_options->asks_for_play_operation();
  sound::prefetch_built_in_sounds(c.audio_system->mix_format(), viewer);
  return {};
}

/// 8: the master mixer at the configured volume.
void set_master_volume(const AppContext& c) {
  const double volume = c.config->read()->AudioOutput.MasterVolume;
  const auto holder = c.audio_system->master_mixer();
  auto mixer = holder->write();
  if (!mixer->has_value()) vxk::panic("バグ: マスターミキサーが生成されてないぞ！");
  const auto gain = static_cast<float>(volume);
  (*mixer)->set_gain(gain);
  vxk::log::debug(kTarget, "マスターミキサーの音量を {} に設定しました。", vxk::f32_text(gain));
}

/// 10, 11: the drum input (its MIDI events on `timer` until the play clock is handed over) and the animations.
vxk::Result<void> create_input_and_animation(AppContext& c, const TimerRef& timer, vxk::core::WindowHandle window) {
  auto drums = DrumsInputSystem::new_(timer, window);
  if (!drums) {
    vxk::log::error(kTarget, "DrumsInputSystem の生成に失敗しました。{}", drums.error());
    return std::unexpected(std::move(drums.error()));
  }
  vxk::log::info(kTarget, "DrumsInputSystem を生成しました。");
  c.drums_input_system = share(std::move(*drums));
  auto animation = animation::AnimationSystem::new_();
  if (!animation) {
    vxk::log::error(kTarget, "AnimationSystem の生成に失敗しました。{}", animation.error());
    return std::unexpected(std::move(animation.error()));
  }
  vxk::log::info(kTarget, "AnimationSystem を生成しました。");
  c.animation_system = share(std::move(*animation));
  return {};
}

/// 14, 15: the screen transitions and the dialogs' GUI. The dialogs' glyphs are drawn on a thread of their own:
/// the title does not wait for them.
vxk::Result<void> create_eye_catch_and_gui(AppContext& c) {
  auto eye_catch = EyeCatchSystem::new_(c.animation_system);
  if (!eye_catch) {
    vxk::log::error(kTarget, "EyeCatchSystem の生成に失敗しました。{}", eye_catch.error());
    return new_fail();
  }
  vxk::log::info(kTarget, "EyeCatchSystem を生成しました。");
  c.eye_catch_system = share(std::move(*eye_catch));
  auto gui = vxk::graphics::GuiSystem::create(*c.graphics_system, zorvan_resources::asset_bytes("fonts/gui.ttf"),
                                              zorvan_resources::asset_bytes("fonts/gui_symbols.ttf"),
                                              vxk::graphics::GuiFontBuild::Background);
  if (!gui) return std::unexpected(std::move(gui.error()));
  vxk::log::info(kTarget, "GuiSystem を生成しました。");
  c.gui_system = share(std::move(*gui));
  return {};
}

/// 16, 17: the chart sounds' cache and the two clocks.
void create_wav_cache_and_timers(AppContext& c, TimerRef timer) {
  c.wav_cache = std::make_shared<vxk::RwLockEx<WavCache>>();
  vxk::log::info(kTarget, "WAVキャッシュを生成しました。");
  c.system_timer = std::move(timer);
  c.audio_timer = std::make_shared<vxk::audio::AudioTimer>(c.audio_system);
  vxk::log::info(kTarget, "AudioTimer を生成しました。");
}

/// 19 to 22: the song list, the folder report, the play information and the updater.
void create_song_records(AppContext& c) {
  c.songs_info = share(SongsInfo::new_());
  c.folder_report = std::make_shared<vxk::RwLockEx<song_trees::FolderReportState>>();
  c.play_info = std::make_shared<vxk::RwLockEx<PlayInfo>>(c.audio_system);
  c.background_update = share(BackgroundUpdate::new_(std::weak_ptr(c.config), std::weak_ptr(c.graphics_system)));
  vxk::log::info(kTarget, "BackgroundUpdate を生成しました。");
  c.present_latency = share(vxk::Duration{});
}

}  // namespace

vxk::Result<std::shared_ptr<AppContext>> AppContext::new_(std::string version_text, vxk::core::WindowHandle window,
                                                          std::shared_ptr<const viewer::CommandLineOptions> options,
                                                          TimerRef timer) {
  auto c = std::make_shared<AppContext>();
  // A failed construction leaves no thread of its own behind: the audio output is the only member that
  // runs one by itself.
  struct StopAudioOnFailure {
    AppContext* context;
    bool armed = true;
    ~StopAudioOnFailure() {
      if (armed && context->audio_system) context->audio_system->dispose();
    }
  } stop_audio{c.get()};

  set_identity(*c, std::move(version_text), std::move(options));
  if (auto loaded = load_settings(*c); !loaded) return std::unexpected(std::move(loaded.error()));
  if (auto graphics = create_graphics(*c, window); !graphics) return std::unexpected(std::move(graphics.error()));
  if (auto audio = start_audio(*c); !audio) return std::unexpected(std::move(audio.error()));
  set_master_volume(*c);
  // 9
  c->effekseer_system = new_effekseer_system(*c->graphics_system);
  if (auto input = create_input_and_animation(*c, timer, window); !input) {
    return std::unexpected(std::move(input.error()));
  }
  // 12, 13
  c->system_sounds = share(SystemSounds::new_(c->audio_system));
  c->drum_sounds = share(ZscfDrumSounds(c->audio_system));
  if (auto screens = create_eye_catch_and_gui(*c); !screens) return std::unexpected(std::move(screens.error()));
  create_wav_cache_and_timers(*c, std::move(timer));
  // 18
  c->hand_drum_input_timer();
  create_song_records(*c);
  // 23
  c->hwnd = window;
  stop_audio.armed = false;
  return c;
}

Shared<EffekseerSystem> AppContext::new_effekseer_system(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics_lock) {
  const auto graphics = graphics_lock.read();
  const auto back_buffer = vxk::upgrade_weak_or_panic(graphics->back_buffer());
  EffekseerSystem effects = EffekseerSystem::new_(graphics->device(), *back_buffer, 0);
  const auto design = graphics->design_size()->read();
  effects.camera = vxk::effekseer::Camera{{0.0f, 0.0f, 10.0f},
                                          {0.0f, 0.0f, 0.0f},
                                          {0.0f, 1.0f, 0.0f},
                                          std::numbers::pi_v<float> / 4.0f,
                                          design->width / design->height,
                                          1.0f,
                                          500.0f};
  vxk::log::info(kTarget, "EffekseerSystem を生成しました。");
  return share(std::move(effects));
}

void AppContext::dispose() {
  check_disposed();
  // The shut-down has waited for every save with the frames going on; whatever is left now is waited for here.
  save_writer->dispose(vxk::Duration::from_secs(30));
  background_update->write()->dispose();
  // The shut-down has waited for the movie work too; its thread ends before the movies go.
  movie_jobs->dispose(vxk::Duration::from_secs(10));
  {
    // The movies' decode threads are waited for with no lock held. (The play information's parts carry
    // their own locks; its read lock only keeps the record in place.)
    song_and_score::AviManager::TakenMovies movies;
    {
      const auto info = play_info->read();
      movies = const_cast<PlayInfo&>(*info).avi_manager.write()->take_all();
    }
    song_and_score::AviManager::dispose_taken(movies);
  }
  play_info->write()->dispose();
  songs_info->write()->dispose();
  eye_catch_system->write()->dispose();
  drum_sounds->write()->dispose();
  system_sounds->write()->dispose();
  animation_system->write()->dispose();
  // The MIDI watcher's end and the ports' closing are waited for with the drum input's lock released.
  DrumsInputSystem::dispose_shared(*drums_input_system);
  effekseer_system->write()->dispose();
  audio_system->dispose();
  graphics_system->write()->dispose();
  disposed.store(true, std::memory_order_seq_cst);
}

}  // namespace zorvan_core::app_context
