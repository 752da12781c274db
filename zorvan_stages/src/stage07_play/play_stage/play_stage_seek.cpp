// Putting the play into a known position: a fresh result and chip states (`reset_play`), the play moved to a
// bar with its clock paused there (`seek_to_measure`), and every sound and movie stopped (`stop_media`).
#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <zorvan_core/src/count_map/count_map.hpp>

#include "common/play_info_parts.hpp"
#include "common/play_movies.hpp"
#include "stage07_play/play_stage/play_stage.hpp"

namespace zorvan_stages::stage07_play::play_stage {

namespace {

constexpr std::string_view kLogTarget = "zorvan_stages::stage07_play::play_stage";

using zorvan_core::play_info::ChipPlayState;
using zorvan_core::stored::config::BackgroundMovieType;
using zscformat::score::ChipKind;

ChipPlayState& state_of(std::unordered_map<std::uint64_t, ChipPlayState>& states, std::uint64_t id) {
  const auto found = states.find(id);
  if (found == states.end()) vxk::panic("バグ: チップの演奏状態に未登録のチップがあるぞ！");
  return found->second;
}

/// Stops the playing movies on the movie thread (which waits for their decode threads).
std::uint64_t stop_movies(const AppContext& context) {
  using zorvan_core::song_and_score::AviManager;
  return common::work_on_movies(
      context, "動画の停止", [](AviManager& manager) { return manager.take_playing(); }, &AviManager::stop_taken);
}

struct MovieStart {
  std::uint32_t id;
  /// Where the movie plays from; none: rewound only.
  std::optional<vxk::Duration> from;
};

/// Rewinds and plays the movies in the order given, on the movie thread (which opens their files); gives the
/// job's number.
std::uint64_t start_movies(const AppContext& context, std::vector<MovieStart> starts) {
  std::vector<std::uint32_t> ids;
  for (const auto& start : starts) {
    if (std::find(ids.begin(), ids.end(), start.id) == ids.end()) ids.push_back(start.id);
  }
  return common::work_on_movies(
      context, "動画の開始", [ids](zorvan_core::song_and_score::AviManager& manager) { return manager.take(ids); },
      [starts = std::move(starts)](common::TakenMovies& taken) {
        for (const auto& start : starts) {
          const auto found =
              std::find_if(taken.begin(), taken.end(), [&](const auto& node) { return node.key() == start.id; });
          if (found == taken.end()) continue;
          found->mapped().reset();
          if (start.from) found->mapped().play(*start.from);
        }
      });
}

}  // namespace

void PlayStage::seek_to_measure(AppContext& context, std::int32_t bar, bool wait_for_movies) {
  // The clock is chosen before the configuration is locked: choosing it reads the configuration too.
  const auto timer = context.current_timer();
  const bool viewer = is_viewer_mode(context);
  // A seek with no movie to start still waits, at a play start, for the stop to have run.
  movie_job = stop_movies(context);
  double position = 0.0;
  // Each movie chip in chart order: the movie is rewound, and played from the given point when its chip lies
  // before the new position. The files are opened after the locks below are released.
  std::optional<std::vector<MovieStart>> movie_starts;
  {
    const auto info_guard = context.play_info->read();
    auto* info = &common::parts_of(info_guard);
    if (!info->zscf_score) vxk::panic("バグ: 今回の演奏::ZSCF譜面 が None だぞ！");
    info->wav_manager.read()->stop_all();
    const auto config = context.config->read();
    const auto& chart_lock = *info->zscf_score;
    const std::int32_t first_before = *info->first_chip_index.read();

    {
      auto states = info->chip_play_states.write();
      const auto chart = chart_lock.read();
      for (const auto& chip : chart->chips) state_of(*states, chip.id).reset(*config);
    }

    if (first_before != -1) {
      if (!wait_for_movies) {
        std::int32_t bar_before = 0;
        bool known = false;
        {
          const auto chart = chart_lock.read();
          if (first_before >= 0 && static_cast<std::size_t>(first_before) < chart->chips.size()) {
            bar_before = chart->chips[static_cast<std::size_t>(first_before)].bar;
            known = true;
          }
        }
        if (known && bar_before != bar) children.show_fast_forward(bar_before > bar);
      }
      info->play_result.write()->mark_repositioned();
    }

    std::int32_t first = 0;
    {
      const auto chart = chart_lock.read();
      auto states = info->chip_play_states.write();
      for (std::size_t i = 0; i < chart->chips.size(); ++i) {
        const auto& chip = chart->chips[i];
        position = chip.time;
        first = static_cast<std::int32_t>(i);
        if (chip.bar >= bar) break;
        state_of(*states, chip.id).mark_passed(*config);
      }
    }

    for (auto& section : *info->fill_in_sections.write()) {
      if (section.end >= position) section.marked = false;
    }
    *info->first_chip_index.write() = first;
    *info->play_start_position.write() = position;

    timer->reset_to(position);
    timer->pause();

    if (config->BackgroundMovie != BackgroundMovieType::Off || config->ShowMovieWindow) {
      std::vector<std::pair<std::int32_t, double>> movie_chips;
      {
        const auto chart = chart_lock.read();
        for (const auto& chip : chart->chips) {
          if (chip.kind == ChipKind::BGV) movie_chips.emplace_back(chip.wav_id, chip.time);
        }
      }
      movie_starts.emplace();
      for (const auto& [movie_id, time] : movie_chips) {
        const double d = position - info->corrected_time(*config, time);
        std::optional<vxk::Duration> from;
        if (d >= 0.0) {
          from.emplace();
          if (!vxk::Duration::try_from_secs_f64(d, *from)) *from = vxk::Duration{};
        }
        movie_starts->push_back({static_cast<std::uint32_t>(movie_id), from});
      }
    }
  }

  if (movie_starts) {
    // The movies played from here are the ones a play start waits for (those whose file fails to open have
    // no player, and are not waited for).
    std::vector<std::int32_t> started;
    if (wait_for_movies) {
      for (const auto& start : *movie_starts) {
        if (start.from) started.push_back(static_cast<std::int32_t>(start.id));
      }
    }
    movie_job = start_movies(context, std::move(*movie_starts));
    *started_movies.write() = std::move(started);
  }

  const auto info_guard = context.play_info->read();
  auto* info = &common::parts_of(info_guard);
  const auto config = context.config->read();
  const auto& chart_lock = *info->zscf_score;
  {
    bool drum_sounds = true;
    if (viewer) {
      const auto options = info->viewer_options.read();
      drum_sounds = options->has_value() && (*options)->ドラム音を発声する;
    }
    info->wav_manager.write()->play_drum_sounds = drum_sounds;
  }

  struct BgmStart {
    std::int32_t wav_id;
    std::int32_t kind;
    std::int32_t volume;
    double time;
  };
  std::vector<BgmStart> bgm;
  {
    const auto chart = chart_lock.read();
    const auto states = info->chip_play_states.read();
    for (const auto& chip : chart->chips) {
      if (chip.kind != ChipKind::BGM) continue;
      const auto found = states->find(chip.id);
      if (found == states->end()) vxk::panic("no entry found for key");
      if (found->second.judged)
        bgm.push_back({chip.wav_id, static_cast<std::int32_t>(chip.kind), chip.volume, chip.time});
    }
  }
  for (const auto& start : bgm) {
    const auto* attribute = config->hit_attribute_of(static_cast<std::uint32_t>(start.kind));
    if (attribute == nullptr) vxk::panic("no entry found for key");
    const double d = position - info->corrected_time(*config, start.time);
    if (d >= 0.0) {
      info->wav_manager.write()->play(static_cast<std::uint32_t>(start.wav_id), attribute->stop_group != 0,
                                      attribute->sound_group, static_cast<float>(start.volume) * 0.125f, d);
    }
  }
  if (wait_for_movies) info->wav_manager.read()->pause_all();
  context.drums_input_system->read()->clear();
}

vxk::Result<void> PlayStage::reset_play(AppContext& context) {
  const bool viewer = is_viewer_mode(context);
  {
    const auto info_guard = context.play_info->read();
    auto* info = &common::parts_of(info_guard);
    std::optional<zorvan_core::play_result::PlayResult> result;
    {
      const auto config = context.config->read();
      if (!info->zscf_score) vxk::panic("バグ: ZSCF譜面が None だぞ！");
      const auto chart = info->zscf_score->read();
      result = zorvan_core::play_result::PlayResult::new_(*config, *chart);
      const bool invalid = viewer || !config->SaveBestRecord;
      result->invalid = invalid;
      vxk::log::debug(kLogTarget, "成績を初期化しました。今回の成績は {}", invalid ? "無効" : "有効");
    }
    *info->play_result.write() = std::move(*result);

    std::unordered_map<std::uint64_t, ChipPlayState> states;
    {
      const auto config = context.config->read();
      const auto chart = info->zscf_score->read();
      for (const auto& chip : chart->chips) {
        states.emplace(chip.id, ChipPlayState::new_(*config, static_cast<std::int32_t>(chip.kind)));
      }
    }
    vxk::log::info(kLogTarget, "チップの演奏状態を初期化しました。");
    *info->chip_play_states.write() = std::move(states);
  }

  if (auto reset = children.reset_for_play(context); !reset) return reset;

  {
    // The chart's stored maps were read by its load: a start of the play never reads the store.
    const auto info_guard = context.play_info->read();
    auto* info = &common::parts_of(info_guard);
    std::pair stored{zorvan_core::count_map::CountMap::new_(), zorvan_core::count_map::CountMap::new_()};
    if (const auto loaded = *info->stored_count_maps.read()) stored = *loaded;
    auto result = info->play_result.write();
    *result->record_count_map->write() = stored.first;
    *result->ideal_count_map->write() = stored.second;
    *result->current_count_map->write() = zorvan_core::count_map::CountMap::new_();
    result->base_ideal_count_map = stored.second;
    children.set_count_maps(result->current_count_map, result->record_count_map, result->ideal_count_map);
  }
  return {};
}

void PlayStage::stop_media(const AppContext& context) {
  movie_job = stop_movies(context);
  const auto info_guard = context.play_info->read();
  auto* info = &common::parts_of(info_guard);
  info->wav_manager.read()->stop_all();
  *info->first_chip_index.write() = -1;
}

}  // namespace zorvan_stages::stage07_play::play_stage
