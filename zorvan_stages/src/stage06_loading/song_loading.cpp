#include "stage06_loading/song_loading.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include <vxk/core/log.hpp>
#include <vxk/core/maskable_path.hpp>
#include <vxk/core/numeric.hpp>
#include <vxk/core/panic.hpp>
#include <vxk/graphics/texture2d.hpp>
#include <vxk/timer/performance_counter.hpp>
#include <zorvan_core/etw/zorvan_etw_logger.hpp>

#include "common/play_info_parts.hpp"
#include "stage06_loading/loop_lead_in.hpp"

namespace zorvan_stages::stage06_loading {

namespace {

using zorvan_core::stored::config::MetronomeType;
using zorvan_core::stored::config::PlayMode;
using zscformat::score::v007::Chip;
using zscformat::score::v007::ChipKind;

constexpr std::string_view kLogTarget = "zorvan_stages::stage06_loading::song_loading";
constexpr double kLeadInSeconds = 2.0;
constexpr double kDoubledFootWindow = 0.001;
// The play speed range of the configuration: a viewer chart's own speed is held to it, since every chip time
// is divided by it (a zero or negative speed would give times that never come).
constexpr double kMinPlaySpeed = 0.01;
constexpr double kMaxPlaySpeed = 10.0;

Chip added_chip(ChipKind kind, std::int32_t bar, std::uint32_t position, std::uint32_t resolution,
                std::int32_t wav_id, bool visible, double time = 0.0) {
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

void progress(std::uint32_t step) { zorvan_core::etw::Zorvan_Etw_Logger::loading(step); }

bool cancelled(const SongLoadingInputs& inputs) { return inputs.cancel_event->is_set(); }

bool is_hihat(ChipKind kind) { return kind >= ChipKind::HiHat_Open && kind <= ChipKind::HiHat_Foot; }

}  // namespace

vxk::RwLockEx<double>& last_loaded_play_speed() {
  static vxk::RwLockEx<double> speed{1.0};
  return speed;
}

void sort_chips(ZscfScore& score) {
  if (score.chips.size() < 2) return;
  std::stable_sort(score.chips.begin(), score.chips.end(), [](const Chip& a, const Chip& b) {
    if (a.bar != b.bar) return a.bar < b.bar;
    const double pa = static_cast<double>(a.position) / static_cast<double>(a.resolution);
    const double pb = static_cast<double>(b.position) / static_cast<double>(b.resolution);
    if (pa != pb) return pa < pb;
    return zscformat::score::v007::chip_sort_priority(a.kind) > zscformat::score::v007::chip_sort_priority(b.kind);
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
        added.push_back(
            added_chip(ChipKind::Marker, bar, clamp_u32(100.0 * (0.25 * l + 0.125)), resolution, 6, false));
      }
    }
  }
  score.chips.insert(score.chips.end(), added.begin(), added.end());
}

void load_score_for_play(std::optional<ZscfScore> given, SongLoadingInputs inputs) {
  // Every return drops the chart copy and the shared references of `inputs` (they die with this frame).
  const double t0 = vxk::timer::PerformanceCounter::now();
  const bool viewer = inputs.command_line_options && is_viewer_mode(*inputs.command_line_options);
  auto& play_info_lock = *inputs.play_info;
  auto& config_lock = *inputs.config;

  // 0. The chart.
  progress(0);
  ZscfScore score;
  if (given) {
    score = std::move(*given);
    given.reset();
  } else {
    std::string path;
    {
      const auto info_guard = play_info_lock.read();
    auto* info = &common::parts_of(info_guard);
      const auto current = upgrade_current_score(*info);
      path = current->read()->score.ScorePath;
    }
    const std::string masked = vxk::MaskablePath::to_masked(path);
    vxk::log::info(kLogTarget, "譜面ファイルを読み込みます。[{}]", masked);
    auto loaded = ZscfScore::from_file(vxk::MaskablePath(path).unmasked());
    if (!loaded) {
      vxk::log::error(kLogTarget, "譜面ファイルの読み込みに失敗しました。{}[{}]", loaded.error().to_string(), masked);
      return;
    }
    score = std::move(*loaded);
  }
  if (cancelled(inputs)) return;

  // 1. The play speed and the lead-in bar.
  progress(1);
  {
    const auto info_guard = play_info_lock.read();
    auto* info = &common::parts_of(info_guard);
    const double speed = viewer ? score.usable_viewer_play_speed(kMinPlaySpeed, kMaxPlaySpeed)
                                : config_lock.read()->PlaySpeed;
    *info->play_speed.write() = speed;
  }
  add_lead_in_bar(score);
  if (cancelled(inputs)) return;

  // 2. Doubled hi-hat foot chips go in the Drummers layout, which shows no separate foot lane for them.
  progress(2);
  if (config_lock.read()->PlayMode == PlayMode::Drummers) remove_doubled_hihat_foot_chips(score);
  if (cancelled(inputs)) return;

  // 3. Loop markers, on a copy of the score's loop section.
  progress(3);
  zorvan_core::song_and_score::LoopSection loop;
  {
    const auto info_guard = play_info_lock.read();
    auto* info = &common::parts_of(info_guard);
    loop = upgrade_current_score(*info)->read()->loop_section;
  }
  if (!loop.off) {
    const auto config = config_lock.read();
    const std::int32_t last = score.last_bar_number();
    if (last >= 0) {
      if (loop.end >= last) loop.set_end_part(last - 1);
      if (!score.chips.empty() && loop.start >= 0 && loop.end >= 0 && loop.start <= loop.end) {
        score.chips.push_back(added_chip(ChipKind::Marker, loop.start, 0, 1, 1, true));
        const bool end_found = std::any_of(score.chips.begin(), score.chips.end(), [&](const Chip& chip) {
          return chip.kind == ChipKind::BarStart && chip.bar == loop.end + 1;
        });
        if (end_found) {
          score.chips.push_back(added_chip(ChipKind::Marker, loop.end + 1, 0, 1, 2, true));
          score.chips.push_back(added_chip(ChipKind::Marker, loop.end + 1, 1, 2, 3, true));
          if (loop.start > 0) {
            std::erase_if(score.chips, [&](const Chip& chip) {
              return !keep_chip_for_loop_lead_in(*config, chip, loop.start);
            });
          }
        } else {
          vxk::log::error(kLogTarget, "ループ区間の終了小節の次の小節の先頭チップの取得に失敗しました。[終了小節番号:{}]",
                          loop.end);
        }
      }
    }
  }
  if (cancelled(inputs)) return;

  // 4. Metronome clicks (never in a viewer play).
  progress(4);
  {
    const auto metronome = config_lock.read()->Metronome;
    if (metronome != MetronomeType::Off && !viewer) {
      const auto config = config_lock.read();
      add_metronome_chips(metronome, score);
    }
  }
  if (cancelled(inputs)) return;

  // 5. Order and times.
  progress(5);
  score.sort_and_time_chips();
  if (cancelled(inputs)) return;

  // 6. The play speed.
  progress(6);
  {
    const auto info_guard = play_info_lock.read();
    auto* info = &common::parts_of(info_guard);
    const double speed = *info->play_speed.read();
    for (auto& chip : score.chips) chip.time /= speed;
    if (cancelled(inputs)) return;
  }

  // 7 to 9. The play information's maps.
  progress(7);
  {
    const auto info_guard = play_info_lock.read();
    auto* info = &common::parts_of(info_guard);
    info->build_fill_in_sections(config_lock, score.chips);
    if (cancelled(inputs)) return;
  }
  progress(8);
  {
    const auto info_guard = play_info_lock.read();
    auto* info = &common::parts_of(info_guard);
    info->build_count_map_segments(config_lock, score.chips, 64);
    info->build_chip_time_map(score.chips);
    if (cancelled(inputs)) return;
  }
  progress(9);
  {
    const auto info_guard = play_info_lock.read();
    auto* info = &common::parts_of(info_guard);
    info->build_bar_start_map(score.chips);
    if (cancelled(inputs)) return;
  }

  // 10. Sounds.
  progress(10);
  {
    const auto info_guard = play_info_lock.read();
    auto* info = &common::parts_of(info_guard);
    *info->wav_manager.write() = zorvan_core::song_and_score::WavManager::new_(inputs.audio_system);
    inputs.wav_cache->write()->release_unused();
    const double speed = *info->play_speed.read();
    // Held through the whole sound loading: two loads never load sounds at once.
    auto last_speed = last_loaded_play_speed().write();
    if (speed != *last_speed) {
      inputs.wav_cache->write()->release_unused();
      *last_speed = speed;
    }
    for (const auto& [wav_id, definition] : score.wav_list) {
      auto cache = inputs.wav_cache->write();
      const auto path = vxk::MaskablePath(score.resolve_file(definition.file_name).string());
      const bool time_stretch = definition.bgm ? config_lock.read()->TimeStretch : false;
      info->wav_manager.write()->load_score_sounds(*cache, static_cast<std::uint32_t>(wav_id), path,
                                                    definition.multi && !definition.bgm, definition.bgm,
                                                    static_cast<float>(definition.pan), speed, time_stretch);
      if (cancelled(inputs)) return;
    }
  }

  // 11. Movies.
  progress(11);
  {
    const auto info_guard = play_info_lock.read();
    auto* info = &common::parts_of(info_guard);
    *info->avi_manager.write() = zorvan_core::song_and_score::AviManager::new_();
    bool movies_on = false;
    {
      const auto config = config_lock.read();
      movies_on = config->BackgroundMovie != zorvan_core::stored::config::BackgroundMovieType::Off ||
                  config->ShowMovieWindow;
    }
    if (movies_on) {
      const double speed = *info->play_speed.read();
      for (const auto& [avi_id, file_name] : score.avi_list) {
        {
          auto avi = info->avi_manager.write();
          const auto path = vxk::MaskablePath(score.resolve_file(file_name).string());
          avi->load_score_movies(static_cast<std::uint32_t>(avi_id), path, speed);
        }
        if (cancelled(inputs)) return;
      }
    }
  }

  // 12. The preview image of a chart the viewer loaded (the song list makes it for every other chart).
  progress(12);
  {
    const auto info_guard = play_info_lock.read();
    auto* info = &common::parts_of(info_guard);
    const auto current = upgrade_current_score(*info);
    auto guard = current->write();
    if (viewer && !guard->preview_texture && !score.preview_image.empty() && inputs.graphics_system) {
      auto name = score.preview_image;
      std::replace(name.begin(), name.end(), '\\', '/');
      const auto path = score.folder() / name;
      std::error_code error;
      if (std::filesystem::exists(path, error) && !error) {
        auto texture = vxk::graphics::Texture2D::from_file(*inputs.graphics_system, path);
        if (texture) {
          const float width = texture->size.width;
          const float height = texture->size.height;
          guard->preview_texture = std::make_shared<vxk::RwLockEx<vxk::graphics::Texture2D>>(std::move(*texture));
          vxk::log::debug(kLogTarget, "プレビュー画像を読み込みました。[{},{}x{}]", score.preview_image,
                          vxk::f32_text(width), vxk::f32_text(height));
        } else {
          vxk::log::error(kLogTarget, "プレビュー画像の読み込みに失敗しました。{}[{}]", texture.error().to_string(),
                          vxk::MaskablePath::to_masked(path.string()));
        }
      }
    }
  }

  // 13. Level and song length.
  progress(13);
  {
    const auto info_guard = play_info_lock.read();
    auto* info = &common::parts_of(info_guard);
    *info->level.write() = score.level;
    const double last_time = score.chips.empty() ? 0.0 : std::max(score.chips.back().time, 0.0);
    vxk::Duration length;
    if (!vxk::Duration::try_from_secs_f64(last_time, length)) length = vxk::Duration{};
    vxk::log::info(kLogTarget, "譜面の長さ: {} 秒", vxk::f32_text(static_cast<float>(last_time)));
    *info->score_length.write() = length;
  }

  // 14. Publish the chart: the only sign of success, written last under the whole record's write lock.
  progress(14);
  {
    auto info = play_info_lock.write();
    *info->first_chip_index.write() = -1;
    *info->play_start_position.write() = 0.0;
    info->zscf_score = std::make_shared<vxk::RwLockEx<ZscfScore>>(std::move(score));
    const auto current = upgrade_current_score(*info);
    const std::string path = current->read()->score.ScorePath;
    const double elapsed = vxk::timer::PerformanceCounter::now() - t0;
    vxk::log::info(kLogTarget, "曲ファイルを読み込みました。({}秒) [{}]", elapsed, vxk::MaskablePath::to_masked(path));
  }
  progress(15);
}

void song_loading_thread_main(SongLoadingInputs inputs) {
  // No apartment to enter on this platform: the thread loads at once.
  load_score_for_play(std::nullopt, std::move(inputs));
}

}  // namespace zorvan_stages::stage06_loading
