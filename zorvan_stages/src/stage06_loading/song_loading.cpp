#include "stage06_loading/song_loading.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/mod.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_core/src/count_map/count_map.hpp>
#include <zorvan_core/src/trace/trace_provider.hpp>

#include "common/play_info_parts.hpp"
#include "stage06_loading/loop_lead_in.hpp"

namespace zorvan_stages::stage06_loading {

namespace {

using Config = zorvan_core::stored::config::Config;
using zorvan_core::stored::config::MetronomeType;
using zorvan_core::stored::config::PlayMode;
using zscformat::score::Chip;
using zscformat::score::ChipKind;

constexpr std::string_view kLogTarget = "zorvan_stages::stage06_loading::song_loading";
constexpr double kLeadInSeconds = 2.0;
constexpr double kDoubledFootWindow = 0.001;
// The play speed range of the configuration: a viewer chart's own speed is held to it, since every chip time
// is divided by it (a zero or negative speed would give times that never come).
constexpr double kMinPlaySpeed = 0.01;
constexpr double kMaxPlaySpeed = 10.0;

Chip added_chip(ChipKind kind, std::int32_t bar, std::uint32_t position, std::uint32_t resolution, std::int32_t wav_id,
                bool visible, double time = 0.0) {
  Chip chip;
  chip.kind = kind;
  chip.bar = bar;
  chip.position = position;
  chip.resolution = resolution;
  chip.wav_id = wav_id;
  chip.visible = visible;
  chip.time = time;
  chip.bpm = 120.0;
  chip.volume = 7;
  chip.pan = 0;
  return chip;
}

/// trunc(v) held to the u32 range (not a number gives 0).
std::uint32_t clamp_u32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

bool is_viewer_mode(const zorvan_core::viewer::CommandLineOptions& options) {
  return options.再生開始 || options.再生停止;
}

std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> upgrade_current_score(
    const zorvan_core::play_info::PlayInfo& info) {
  if (!info.current_score) vxk::panic("バグ: 演奏譜面が None だぞ！");
  return vxk::upgrade_weak_or_panic(*info.current_score);
}

void progress(std::uint32_t step) { zorvan_core::trace::Zorvan_Etw_Logger::loading(step); }

bool is_hihat(ChipKind kind) { return kind >= ChipKind::HiHat_Open && kind <= ChipKind::HiHat_Foot; }

}  // namespace

void sort_chips(ZscfScore& score) {
  if (score.chips.size() < 2) return;
  std::stable_sort(score.chips.begin(), score.chips.end(), [](const Chip& a, const Chip& b) {
    if (a.bar != b.bar) return a.bar < b.bar;
    const double pa = static_cast<double>(a.position) / static_cast<double>(a.resolution);
    const double pb = static_cast<double>(b.position) / static_cast<double>(b.resolution);
    if (pa != pb) return pa < pb;
    return zscformat::score::chip_sort_priority(a.kind) > zscformat::score::chip_sort_priority(b.kind);
  });
}

void add_lead_in_bar(ZscfScore& score) {
  for (auto& chip : score.chips) chip.time += kLeadInSeconds;
  score.set_bar_length_ratio(-1, 1.0);
  score.chips.push_back(added_chip(ChipKind::BarStart, -1, 0, 1, 0, false, 0.0));
  score.chips.push_back(added_chip(ChipKind::BarLine, -1, 0, 1, 0, true, 0.0));
  for (std::uint32_t q = 1; q <= 3; ++q) {
    score.chips.push_back(added_chip(ChipKind::BeatLine, -1, q, 4, 0, true, 0.5 * q));
  }
  sort_chips(score);
}

void remove_doubled_hihat_foot_chips(ZscfScore& score) {
  const auto& chips = score.chips;
  std::unordered_set<std::uint64_t> doubled;
  for (std::size_t i = 0; i < chips.size(); ++i) {
    if (chips[i].kind != ChipKind::HiHat_Foot) continue;
    const double t = chips[i].time;
    bool found = false;
    for (std::size_t j = i; j-- > 0;) {
      if (!(std::abs(chips[j].time - t) <= kDoubledFootWindow)) break;
      if (is_hihat(chips[j].kind)) {
        found = true;
        break;
      }
    }
    for (std::size_t j = i + 1; !found && j < chips.size(); ++j) {
      if (!(std::abs(chips[j].time - t) <= kDoubledFootWindow)) break;
      if (is_hihat(chips[j].kind)) found = true;
    }
    if (found) doubled.insert(chips[i].id);
  }
  if (doubled.empty()) return;
  std::erase_if(score.chips, [&](const Chip& chip) { return doubled.contains(chip.id); });
}

void add_metronome_chips(MetronomeType type, ZscfScore& score) {
  const std::int32_t last = score.last_bar_number();
  std::vector<Chip> added;
  for (std::int32_t bar = 0; bar < last; ++bar) {
    const double r = score.bar_length_ratio(bar);
    const std::uint32_t resolution = std::max<std::uint32_t>(clamp_u32(100.0 * r), 1);
    added.push_back(added_chip(ChipKind::Marker, bar, 0, resolution, 4, false));
    for (std::uint32_t h = 1; r > 0.25 * h; ++h) {
      added.push_back(added_chip(ChipKind::Marker, bar, clamp_u32(100.0 * 0.25 * h), resolution, 5, false));
    }
    if (type == MetronomeType::Eighth) {
      for (std::uint32_t l = 0; r > 0.25 * l + 0.125; ++l) {
        added.push_back(added_chip(ChipKind::Marker, bar, clamp_u32(100.0 * (0.25 * l + 0.125)), resolution, 6, false));
      }
    }
  }
  score.chips.insert(score.chips.end(), added.begin(), added.end());
}

namespace {

/// One load as it goes from step to step. Each step takes the shared locks only to copy in what it needs
/// and to install what it made: no lock is held while a file is read or decoded, so the frame thread and
/// the other workers never wait for the disk.
struct Load {
  SongLoadingInputs inputs;
  bool viewer = false;
  double t0 = 0.0;
  std::optional<ZscfScore> given;
  ZscfScore score;
  /// The chart file's text form and key, and what the load could not take.
  std::string path;
  std::uint64_t key = 0;
  std::vector<zorvan_core::song_trees::FolderProblem> problems;

  bool cancelled() const { return inputs.cancel_event->is_set(); }
  const vxk::RwLockEx<zorvan_core::play_info::PlayInfo>& play_info() const { return *inputs.play_info; }
  const vxk::RwLockEx<Config>& config() const { return *inputs.config; }
  double play_speed() const {
    const auto info_guard = play_info().read();
    return *common::parts_of(info_guard).play_speed.read();
  }
};

/// A step returns false when the load ends there (failed or cancelled).
using Step = bool (*)(Load&);

// 0. The chart: the given one, or the file of the current score.
bool read_chart(Load& load) {
  using zorvan_core::song_trees::FolderProblem;
  using zorvan_core::song_trees::FolderProblemKind;
  const bool sent = load.given.has_value();
  if (load.given) {
    load.score = std::move(*load.given);
    load.given.reset();
    load.path = vxk::text_of_fs_path(load.score.score_path);
  } else {
    std::string path;
    {
      const auto info_guard = load.play_info().read();
      const auto current = upgrade_current_score(common::parts_of(info_guard));
      const auto score = current->read();
      path = score->score.ScorePath;
      load.key = score->key;
    }
    // The stored path is the file's text form: a name that is not UTF-8 is opened by its bytes.
    load.path = vxk::MaskablePath(path).unmasked();
    const std::string masked = vxk::MaskablePath::to_masked(path);
    vxk::log::info(kLogTarget, "譜面ファイルを読み込みます。[{}]", masked);
    auto loaded = ZscfScore::from_file(vxk::fs_path_of_text(load.path));
    if (!loaded) {
      vxk::log::error(kLogTarget, "譜面ファイルの読み込みに失敗しました。{}[{}]", loaded.error().to_string(), masked);
      load.problems.push_back(zorvan_core::song_trees::FolderReport::chart_failure(
          FolderProblemKind::ChartNotLoaded, load.path, loaded.error(), load.key));
      return false;
    }
    load.score = std::move(*loaded);
  }
  // The file changed since the list was made and now holds nothing to play (replaced by another file, cut
  // short), or the viewer was handed a file that is no chart: the screen and the report say so. A chart chosen
  // from the song folder is not played and song selection comes back; the viewer and a chart sent as it is show
  // what they have (an editor's chart may be empty while it is written), and a play without notes is not recorded.
  if (!zscformat::score::v007::has_playable_chip(load.score)) {
    vxk::log::error(kLogTarget, "演奏するチップがありません。[{}]", vxk::MaskablePath::to_masked(load.path));
    load.problems.push_back(
        FolderProblem{FolderProblemKind::ChartNoChips, load.path, {}, load.score.invalid_lines, load.key});
    if (!load.viewer && !sent) return false;
  }
  if (load.score.chips_refused > 0) {
    load.problems.push_back(
        FolderProblem{FolderProblemKind::ChartCut, load.path, {}, load.score.chips_refused, load.key});
  }
  return true;
}

// 1. The play speed and the lead-in bar.
bool lead_in(Load& load) {
  {
    const auto info_guard = load.play_info().read();
    const double speed = load.viewer ? load.score.usable_viewer_play_speed(kMinPlaySpeed, kMaxPlaySpeed)
                                     : load.config().read()->PlaySpeed;
    *common::parts_of(info_guard).play_speed.write() = speed;
  }
  add_lead_in_bar(load.score);
  return true;
}

// 2. Doubled hi-hat foot chips go in the Drummers layout, which shows no separate foot lane for them.
bool doubled_feet(Load& load) {
  const auto mode = load.config().read()->PlayMode;
  if (mode == PlayMode::Drummers) remove_doubled_hihat_foot_chips(load.score);
  return true;
}

// 3. Loop markers, on a copy of the score's loop section.
bool loop_markers(Load& load) {
  zorvan_core::song_and_score::LoopSection loop;
  {
    const auto info_guard = load.play_info().read();
    loop = upgrade_current_score(common::parts_of(info_guard))->read()->loop_section;
  }
  if (loop.off) return true;
  auto& score = load.score;
  const std::int32_t last = score.last_bar_number();
  if (last < 0) return true;
  if (loop.end >= last) loop.set_end_part(last - 1);
  if (score.chips.empty() || loop.start < 0 || loop.end < 0 || loop.start > loop.end) return true;
  score.chips.push_back(added_chip(ChipKind::Marker, loop.start, 0, 1, 1, true));
  const bool end_found = std::any_of(score.chips.begin(), score.chips.end(), [&](const Chip& chip) {
    return chip.kind == ChipKind::BarStart && chip.bar == loop.end + 1;
  });
  if (!end_found) {
    vxk::log::error(kLogTarget, "ループ区間の終了小節の次の小節の先頭チップの取得に失敗しました。[終了小節番号:{}]",
                    loop.end);
    return true;
  }
  score.chips.push_back(added_chip(ChipKind::Marker, loop.end + 1, 0, 1, 2, true));
  score.chips.push_back(added_chip(ChipKind::Marker, loop.end + 1, 1, 2, 3, true));
  if (loop.start > 0) {
    const auto config = load.config().read();
    std::erase_if(score.chips,
                  [&](const Chip& chip) { return !keep_chip_for_loop_lead_in(*config, chip, loop.start); });
  }
  return true;
}

// 4. Metronome clicks (never in a viewer play).
bool metronome(Load& load) {
  const auto type = load.config().read()->Metronome;
  if (type != MetronomeType::Off && !load.viewer) add_metronome_chips(type, load.score);
  return true;
}

// 5. Order and times.
bool timing(Load& load) {
  load.score.sort_and_time_chips();
  return true;
}

// 6. The play speed.
bool speed_times(Load& load) {
  const double speed = load.play_speed();
  for (auto& chip : load.score.chips) chip.time /= speed;
  return true;
}

// 7 to 9. The play information's maps.
bool fill_in_sections(Load& load) {
  const auto info_guard = load.play_info().read();
  common::parts_of(info_guard).build_fill_in_sections(load.config(), load.score.chips);
  return true;
}

bool count_maps(Load& load) {
  std::int64_t key = 0;
  {
    const auto info_guard = load.play_info().read();
    auto& info = common::parts_of(info_guard);
    info.build_count_map_segments(load.config(), load.score.chips, 64);
    info.build_chip_time_map(load.score.chips);
    if (info.current_score) key = static_cast<std::int64_t>(upgrade_current_score(info)->read()->key);
  }
  // The chart's stored maps, which every start of its play shows: read here, never on the frame thread.
  const zorvan_core::stored::config::ConfigBody config = *load.config().read();
  auto stored = zorvan_core::count_map::load_from_record_db(config, key, load.score.score_path.string());
  if (!stored) {
    vxk::log::error(kLogTarget, "ScoreDB からのカウントマップの取得に失敗しました。{}", stored.error().to_string());
    stored = std::pair{zorvan_core::count_map::CountMap::new_(), zorvan_core::count_map::CountMap::new_()};
  }
  const auto info_guard = load.play_info().read();
  *common::parts_of(info_guard).stored_count_maps.write() = std::move(*stored);
  return true;
}

bool bar_starts(Load& load) {
  const auto info_guard = load.play_info().read();
  common::parts_of(info_guard).build_bar_start_map(load.score.chips);
  return true;
}

/// Sound loading, one load at a time: a second load waits its turn (and stops waiting when it is cancelled).
/// The turn is a flag, not a lock held across the load: its lock lives only while the flag is looked at.
class SoundLoadingTurn {
 public:
  explicit SoundLoadingTurn(const Load& load) {
    auto& t = turn();
    auto busy = vxk::lock_with_timeout(t.mutex);
    while (!load.cancelled()) {
      if (!t.busy) {
        t.busy = true;
        held_ = true;
        return;
      }
      t.freed.wait_until(busy, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    }
  }
  ~SoundLoadingTurn() {
    if (!held_) return;
    auto& t = turn();
    auto busy = vxk::lock_with_timeout(t.mutex);
    t.busy = false;
    t.freed.notify_all();
  }
  SoundLoadingTurn(const SoundLoadingTurn&) = delete;
  SoundLoadingTurn& operator=(const SoundLoadingTurn&) = delete;
  bool held() const { return held_; }

 private:
  struct Turn {
    vxk::sync::TimedMutex mutex;
    vxk::sync::Condvar freed;
    bool busy = false;
  };
  static Turn& turn() {
    static Turn t;
    return t;
  }
  bool held_ = false;
};

// 10. Sounds: decoded on every core, with the cancel heard between files.
bool sounds(Load& load) {
  const double speed = load.play_speed();
  {
    const auto info_guard = load.play_info().read();
    *common::parts_of(info_guard).wav_manager.write() =
        zorvan_core::song_and_score::WavManager::new_(load.inputs.audio_system);
  }
  const SoundLoadingTurn turn(load);
  if (!turn.held()) return false;
  load.inputs.wav_cache->write()->release_for_load(speed);
  const bool time_stretch = load.config().read()->TimeStretch;
  std::vector<zorvan_core::song_and_score::WavLoadEntry> entries;
  entries.reserve(load.score.wav_list.size());
  for (const auto& [wav_id, definition] : load.score.wav_list) {
    entries.push_back({static_cast<std::uint32_t>(wav_id),
                       vxk::MaskablePath(load.score.resolve_file(definition.file_name).string()),
                       definition.multi && !definition.bgm, definition.bgm, static_cast<float>(definition.pan), speed,
                       definition.bgm && time_stretch});
  }
  auto manager = zorvan_core::song_and_score::WavManager::new_(load.inputs.audio_system);
  const auto failures = manager.load_chart_sounds(*load.inputs.wav_cache, entries, [&] { return load.cancelled(); });
  if (!failures.empty() && !load.cancelled()) {
    // The chart plays without them; the screen and the report say why (a sound too long, the chart's sounds
    // beyond their memory, any other failure) and name the first few of each.
    using zorvan_core::song_trees::FolderProblemKind;
    const auto kind_of = [](const vxk::Error& error) {
      if (error.code() == vxk::E_FILE_TOO_LARGE) return FolderProblemKind::SoundsTooLong;
      if (error.code() == vxk::hresult::E_OUTOFMEMORY) return FolderProblemKind::SoundsOverBudget;
      return FolderProblemKind::SoundsMissing;
    };
    for (const auto kind :
         {FolderProblemKind::SoundsMissing, FolderProblemKind::SoundsTooLong, FolderProblemKind::SoundsOverBudget}) {
      constexpr std::size_t kNamed = 5;
      std::string names;
      std::size_t count = 0;
      for (const auto& failure : failures) {
        if (kind_of(failure.error) != kind) continue;
        if (++count > kNamed) continue;
        if (!names.empty()) names += ", ";
        const auto file = std::filesystem::path(failure.path.unmasked()).filename();
        names += vxk::shown_path_text(vxk::text_of_fs_path(file));
      }
      if (count == 0) continue;
      if (count > kNamed) names += ", …";
      load.problems.push_back({kind, load.path, std::move(names), count, load.key});
    }
  }
  {
    // Installed also after a cancel: the sounds loaded so far stay, as after a per-sound cancel.
    const auto info_guard = load.play_info().read();
    *common::parts_of(info_guard).wav_manager.write() = std::move(manager);
  }
  return !load.cancelled();
}

// 11. Movies, opened without a lock and installed at once.
bool movies(Load& load) {
  bool movies_on = false;
  {
    const auto config = load.config().read();
    movies_on =
        config->BackgroundMovie != zorvan_core::stored::config::BackgroundMovieType::Off || config->ShowMovieWindow;
  }
  const auto install = [&](zorvan_core::song_and_score::AviManager manager) {
    // The movies it replaces are let go with no lock held: that waits for their decode threads.
    zorvan_core::song_and_score::AviManager::TakenMovies replaced;
    {
      const auto info_guard = load.play_info().read();
      auto avi = common::parts_of(info_guard).avi_manager.write();
      if (!avi->disposed()) replaced = avi->take_all();
      *avi = std::move(manager);
    }
    zorvan_core::song_and_score::AviManager::dispose_taken(replaced);
  };
  install(zorvan_core::song_and_score::AviManager::new_());
  if (!movies_on) return true;
  const double speed = load.play_speed();
  auto manager = zorvan_core::song_and_score::AviManager::new_();
  bool cancelled = false;
  for (const auto& [avi_id, file_name] : load.score.avi_list) {
    manager.load_score_movies(static_cast<std::uint32_t>(avi_id),
                              vxk::MaskablePath(load.score.resolve_file(file_name).string()), speed);
    if ((cancelled = load.cancelled())) break;
  }
  install(std::move(manager));
  return !cancelled;
}

// 12. The preview image of a chart the viewer loaded (the song list makes it for every other chart): the
// picture is read with no lock held, and set only when no other has been meanwhile.
bool preview_image(Load& load) {
  if (!load.viewer || load.score.preview_image.empty() || !load.inputs.graphics_system) return true;
  std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> current;
  {
    const auto info_guard = load.play_info().read();
    current = upgrade_current_score(common::parts_of(info_guard));
  }
  if (current->read()->preview_texture) return true;
  auto name = load.score.preview_image;
  std::replace(name.begin(), name.end(), '\\', '/');
  const auto path = load.score.folder() / name;
  std::error_code error;
  if (!std::filesystem::exists(path, error) || error) return true;
  auto texture = vxk::graphics::Texture2D::from_file(*load.inputs.graphics_system, path);
  if (!texture) {
    vxk::log::error(kLogTarget, "プレビュー画像の読み込みに失敗しました。{}[{}]", texture.error().to_string(),
                    vxk::MaskablePath::to_masked(path.string()));
    return true;
  }
  const float width = texture->size.width;
  const float height = texture->size.height;
  {
    auto guard = current->write();
    if (guard->preview_texture) return true;
    guard->preview_texture = std::make_shared<vxk::RwLockEx<vxk::graphics::Texture2D>>(std::move(*texture));
  }
  vxk::log::debug(kLogTarget, "プレビュー画像を読み込みました。[{},{}x{}]", load.score.preview_image,
                  vxk::f32_text(width), vxk::f32_text(height));
  return true;
}

// 13. Level and song length.
bool level_and_length(Load& load) {
  const double last_time = load.score.chips.empty() ? 0.0 : std::max(load.score.chips.back().time, 0.0);
  vxk::Duration length;
  if (!vxk::Duration::try_from_secs_f64(last_time, length)) length = vxk::Duration{};
  vxk::log::info(kLogTarget, "譜面の長さ: {} 秒", vxk::f32_text(static_cast<float>(last_time)));
  const auto info_guard = load.play_info().read();
  auto& info = common::parts_of(info_guard);
  *info.level.write() = load.score.level;
  *info.score_length.write() = length;
  return true;
}

// 14. Publish the chart: the only sign of success, written last under the whole record's write lock.
bool publish(Load& load) {
  auto chart = std::make_shared<vxk::RwLockEx<ZscfScore>>(std::move(load.score));
  std::string path;
  {
    auto info = load.inputs.play_info->write();
    *info->first_chip_index.write() = -1;
    *info->play_start_position.write() = 0.0;
    info->zscf_score = std::move(chart);
    path = upgrade_current_score(*info)->read()->score.ScorePath;
  }
  const double elapsed = vxk::timer::PerformanceCounter::now() - load.t0;
  vxk::log::info(kLogTarget, "曲ファイルを読み込みました。({}秒) [{}]", elapsed, vxk::MaskablePath::to_masked(path));
  return true;
}

/// What the load could not take goes to the screen and, unless it was cancelled, into the song-folder report
/// (replacing what an earlier load of the same chart found).
void tell_problems(Load& load) {
  using zorvan_core::song_trees::FolderProblemKind;
  if (load.inputs.outcome) load.inputs.outcome->write()->problems = load.problems;
  if (load.cancelled() || load.path.empty()) return;
  zorvan_core::song_trees::add_and_save(
      load.inputs.folder_report, std::move(load.problems), load.path,
      {FolderProblemKind::ChartUnreadable, FolderProblemKind::ChartNotLoaded, FolderProblemKind::ChartCut,
       FolderProblemKind::SoundsMissing, FolderProblemKind::ChartNoChips, FolderProblemKind::SoundsTooLong,
       FolderProblemKind::SoundsOverBudget});
}

/// The steps in their order; the cancel is tested after each of the first ten (and, inside steps 10 and 11,
/// between files).
constexpr std::array<Step, 15> kSteps = {read_chart, lead_in,     doubled_feet,     loop_markers,     metronome,
                                         timing,     speed_times, fill_in_sections, count_maps,       bar_starts,
                                         sounds,     movies,      preview_image,    level_and_length, publish};
constexpr std::size_t kLastCancelTest = 9;

}  // namespace

void load_score_for_play(std::optional<ZscfScore> given, SongLoadingInputs inputs) {
  // Every return drops the chart copy and the shared references of `inputs` (they die with `load`).
  Load load;
  load.t0 = vxk::timer::PerformanceCounter::now();
  load.viewer = inputs.command_line_options && is_viewer_mode(*inputs.command_line_options);
  load.given = std::move(given);
  load.inputs = std::move(inputs);
  std::size_t step = 0;
  for (; step < kSteps.size(); ++step) {
    progress(static_cast<std::uint32_t>(step));
    if (!kSteps[step](load)) break;
    if (step <= kLastCancelTest && load.cancelled()) break;
  }
  if (step == kSteps.size()) progress(15);
  tell_problems(load);
}

void song_loading_thread_main(SongLoadingInputs inputs) {
  // No apartment to enter on this platform: the thread loads at once.
  load_score_for_play(std::nullopt, std::move(inputs));
}

}  // namespace zorvan_stages::stage06_loading
