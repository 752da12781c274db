#pragma once
// The one record through which song selection, loading, play and the result stages hand over the current
// play: the chosen song and chart, the chart as loaded, its sounds and movies, the result being built, the
// maps derived from the chips, the per-chip play states and the scroll speed. Parts that several threads
// touch sit behind their own locks; the record itself is kept behind an outer lock by the application context.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/play_result.hpp>
#include <zorvan_core/src/song_and_score/avi_manager.hpp>
#include <zorvan_core/src/song_and_score/movie_jobs.hpp>
#include <zorvan_core/src/song_and_score/score.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>
#include <zorvan_core/src/song_and_score/wav_manager.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>
#include <zscformat/src/score/score.hpp>

namespace zorvan_core::play_info {

using stored::config::ConfigBody;
using zscformat::score::Chip;
using zscformat::score::ZscfScore;
using Config = stored::config::Config;

/// How one chip of the current play is shown and whether it has been judged and sounded.
struct ChipPlayState {
  std::int32_t kind = 0;
  /// 0: not shown.
  std::uint8_t display = 1;
  bool judged = false;
  bool played = false;

  static ChipPlayState new_(const ConfigBody& config, std::int32_t kind);
  /// Shows the chip as a play starts and clears both flags.
  void reset(const ConfigBody& config);
  /// A chip the play has skipped over: shown as after its automatic or manual reaction, judged and played.
  void mark_passed(const ConfigBody& config);
};

struct FillInSection {
  double start = 0.0;
  double end = 0.0;
  bool marked = false;
};

struct ChipScrollInfo {
  double elapsed = 0.0;
  double elapsed_again = 0.0;
  double corrected_elapsed = 0.0;
  /// Design pixels from the hit line (negative: above it, still to come).
  double offset_y = 0.0;
};

class PlayInfo {
 public:
  /// Scroll distance in design pixels per second at scroll speed 1.0.
  static constexpr double kScrollPixelsPerSecond = 329.0625;
  /// Vertical position of the hit line in design pixels.
  static constexpr double kHitLineY = 847.0;

  /// Keeps only a weak reference to the audio system.
  explicit PlayInfo(const std::shared_ptr<vxk::audio::AudioSystem>& audio_system);
  PlayInfo(const PlayInfo&) = delete;
  PlayInfo& operator=(const PlayInfo&) = delete;

  /// Back to the state before a chart was chosen (the caller holds the outer write lock); the stage number,
  /// viewer options and present latency stay. The last chart's movies are handed back rather than let go here:
  /// letting go waits for their decode threads, so do it with no lock held (`AviManager::dispose_taken`, or
  /// `reset_play_info`, which has the movie thread do it).
  [[nodiscard]] song_and_score::AviManager::TakenMovies reset();
  /// Releases the chart references, disposes the viewer score and the movies. A second call stops.
  void dispose();

  /// Progress 0.0 to 1.0 through the first fill-in section holding `t`; −1.0 outside every section.
  double fill_in_progress(double t) const;
  /// Whether `t` lies in a bar, and that bar (the last bar when it does not).
  std::pair<bool, std::int32_t> bar_number_at(double t) const;
  /// `t` less the output latency plus the chart's BGMAdjust.
  double corrected_time(const ConfigBody& config, double t) const;
  /// The current chart's BGMAdjust in milliseconds; without a current chart the program stops.
  double bgm_adjust() const;
  ChipScrollInfo chip_scroll_offset(const Chip& chip, double now, const ConfigBody& config) const;
  /// Calls `action` for each chip from `first_chip_index` on until one lies above the screen, with its play
  /// state (chips without one are skipped).
  void for_each_visible_chip(double now, const ConfigBody& config,
                             const std::function<void(const Chip&, ChipPlayState&, const ChipScrollInfo&)>& action);

  // Builders of the maps derived from a loaded chart's chips (in time order), run by the loading worker.
  void build_fill_in_sections(const vxk::RwLockEx<Config>& config, std::span<const Chip> chips);
  void build_count_map_segments(const vxk::RwLockEx<Config>& config, std::span<const Chip> chips,
                                std::uint32_t segments);
  void build_chip_time_map(std::span<const Chip> chips);
  void build_bar_start_map(std::span<const Chip> chips);

  std::weak_ptr<vxk::audio::AudioSystem> audio_system;
  vxk::RwLockEx<std::uint32_t> stage_number{1u};
  vxk::RwLockEx<double> level{0.0};
  std::optional<std::weak_ptr<vxk::RwLockEx<song_and_score::Song>>> current_song;
  std::optional<song_and_score::WeakScore> current_score;
  song_and_score::SharedScore viewer_score;
  std::shared_ptr<vxk::RwLockEx<ZscfScore>> zscf_score;
  vxk::RwLockEx<vxk::Duration> score_length;
  vxk::RwLockEx<double> play_speed{1.0};
  vxk::RwLockEx<song_and_score::WavManager> wav_manager;
  vxk::RwLockEx<song_and_score::AviManager> avi_manager;
  vxk::RwLockEx<play_result::PlayResult> play_result;
  /// The chart's best and ideal count maps from its stored record, read by the loading worker, so that a play
  /// (and each restart of it) takes them without reading the store on the frame thread; none before a load.
  vxk::RwLockEx<std::optional<std::pair<count_map::CountMap, count_map::CountMap>>> stored_count_maps;
  vxk::RwLockEx<std::vector<FillInSection>> fill_in_sections;
  vxk::RwLockEx<std::vector<std::uint64_t>> fill_in_end_chips;
  vxk::RwLockEx<std::unordered_map<std::uint64_t, vxk::Duration>> chip_times;
  vxk::RwLockEx<std::unordered_map<std::uint64_t, std::uint32_t>> chip_segments;
  vxk::RwLockEx<play_result::SegmentChips> segment_chips;
  vxk::RwLockEx<std::unordered_map<std::int32_t, double>> bar_start_times;
  vxk::RwLockEx<std::optional<viewer::CommandLineOptions>> viewer_options;
  vxk::RwLockEx<double> play_start_position{0.0};
  vxk::RwLockEx<std::int32_t> first_chip_index{-1};
  vxk::RwLockEx<std::unordered_map<std::uint64_t, ChipPlayState>> chip_play_states;
  vxk::RwLockEx<double> scroll_speed{1.0};
  /// The frame loop's latest present latency in seconds, shared with it.
  std::shared_ptr<vxk::RwLockEx<double>> present_latency = std::make_shared<vxk::RwLockEx<double>>(0.0);
  bool disposed = false;

 private:
  void check_disposed() const;
};

/// `PlayInfo::reset` under the record's write lock; the movies it hands back are let go on the movie thread.
void reset_play_info(vxk::RwLockEx<PlayInfo>& shared, song_and_score::MovieJobs& movie_jobs);

}  // namespace zorvan_core::play_info
