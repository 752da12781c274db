#pragma once
// The chart-loading worker: turns the chart chosen for play into everything the play stage needs (the chart
// with its lead-in bar and added markers, timed for the play speed, the play information's maps, the sounds
// and movies) and publishes the chart in the play information as its very last step, so that the chart's
// presence there is the only sign of success. Between its steps it looks at a cancel event.
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_and_score/wav_cache.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>
#include <zscformat/src/score/score.hpp>

namespace zorvan_stages::stage06_loading {

using zscformat::score::ZscfScore;

/// What a load could not take, for the screen: the chart that failed to load and why, the chips it left out,
/// the sounds it could not load. Written by the worker before it ends.
struct LoadOutcome {
  std::vector<zorvan_core::song_trees::FolderProblem> problems;
};

/// What one load works with; every member is a shared reference the worker releases when it returns.
struct SongLoadingInputs {
  std::shared_ptr<vxk::RwLockEx<zorvan_core::play_info::PlayInfo>> play_info;
  std::shared_ptr<vxk::RwLockEx<zorvan_core::stored::config::Config>> config;
  std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::WavCache>> wav_cache;
  std::shared_ptr<vxk::RwLockEx<vxk::graphics::GraphicsSystem>> graphics_system;
  std::shared_ptr<vxk::audio::AudioSystem> audio_system;
  std::shared_ptr<const zorvan_core::viewer::CommandLineOptions> command_line_options;
  std::shared_ptr<vxk::ManualResetEvent> cancel_event;
  /// Where the load's problems go for the screen, and into the song-folder report (each may be none).
  std::shared_ptr<vxk::RwLockEx<LoadOutcome>> outcome;
  zorvan_core::song_trees::SharedFolderReport folder_report;
};

/// Loads `given` (or, without one, the chart file of the play information's current score) for play.
void load_score_for_play(std::optional<ZscfScore> given, SongLoadingInputs inputs);

/// The body of the thread "loading" of the loading stage.
void song_loading_thread_main(SongLoadingInputs inputs);

/// Moves every chip 2 s later and adds bar −1 (ratio 1.0) with its bar start, bar line and three beat lines.
void add_lead_in_bar(ZscfScore& score);

/// Adds the metronome markers (bar heads, quarter beats and, for `Eighth`, off-beats) to every bar from 0 up
/// to, but not including, the last bar.
void add_metronome_chips(zorvan_core::stored::config::MetronomeType type, ZscfScore& score);

/// Removes every hi-hat foot chip that lies within 1 ms of another hi-hat chip (of kinds 6 to 9), keeping
/// the order of the rest. The chips must be in chip order.
void remove_doubled_hihat_foot_chips(ZscfScore& score);

/// Orders the chips stably by bar, place in the bar and kind priority, without timing them.
void sort_chips(ZscfScore& score);

}  // namespace zorvan_stages::stage06_loading
