// The CPU side of the busiest play-screen entities for one frame, without a GPU: the Drummers and Gamers chip
// walks over a dense chart (they hold the chart's lock against the play thread while they run), and the hit
// bursts with every lane's particle pools full. A frame at 60 Hz has 16.7 ms for everything.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_and_score/score.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_stages/src/stage07_play/chip_flash_entity.hpp>
#include <zorvan_stages/src/stage07_play/drum_chip_entity.hpp>
#include <zorvan_stages/src/stage07_play/drum_chip_gamers_entity.hpp>
#include <zscformat/src/score/score.hpp>

namespace {

using namespace zorvan_stages::stage07_play;
using zorvan_core::app_context::AppContext;
using zscformat::score::Chip;
using zscformat::score::ChipKind;

/// A context with a chart of `per_second` chips a second over two minutes, cycling through the drum lanes.
struct DenseChart {
  // Both shared members with default initialisers, the score and the render target, already exist
  // when this body runs, though they are declared below it.
  explicit DenseChart(int per_second, zorvan_core::stored::config::PlayMode mode) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The dummy driver is put in the environment before the audio system is created, and the final
    // 0 keeps a driver the user has already chosen.
    auto created = vxk::audio::AudioSystem::create();
    if (!created) std::abort();
    audio = *created;
    auto c = zorvan_core::app_context::Config::default_();
    c.PlayMode = mode;
    c.TimerType = zorvan_core::stored::config::TimerType::System;
    context.config = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::Config>>(std::move(c));
    context.audio_system = audio;
    context.play_info = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::PlayInfo>>(audio);
    auto animation = zorvan_core::animation::AnimationSystem::new_();
    if (!animation) std::abort();
    context.animation_system =
        std::make_shared<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>>(std::move(*animation));
    // Only the size is filled in; the benchmarks pass it to the layout calls, so no window or GPU
    // texture is needed.
    target->size = {1920, 1080};
    const ChipKind kinds[] = {ChipKind::HiHat_Close, ChipKind::Snare, ChipKind::Bass,      ChipKind::Tom1,
                              ChipKind::Tom2,        ChipKind::Tom3,  ChipKind::LeftCrash, ChipKind::HiHat_Foot};
    auto chart = std::make_shared<vxk::RwLockEx<zscformat::score::ZscfScore>>();
    {
      // The inner block ends this write lock before the chart is locked again for reading further
      // down.
      auto w = chart->write();
      for (int i = 0; i < per_second * 120; ++i) {
        Chip chip;
        chip.kind = kinds[i % 8];
        // The cast keeps the fraction: at 16 chips a second, chip 24 falls at 1.5 s. Integer
        // division would pile each second's chips onto one instant. Times rise with the index, so
        // the list is in time order.
        chip.time = static_cast<double>(i) / per_second;
        w->chips.push_back(chip);
      }
    }
    const auto config = context.config->read();
    auto info = context.play_info->write();
    info->zscf_score = chart;
    info->current_score = zorvan_core::song_and_score::WeakScore(score);
    auto states = info->chip_play_states.write();
    // Each chip's play state is stored under its id and built from the configuration, which is why
    // the mode is set before this point.
    for (const auto& chip : chart->read()->chips) {
      states->emplace(chip.id,
                      zorvan_core::play_info::ChipPlayState::new_(*config, static_cast<std::int32_t>(chip.kind)));
    }
    *info->first_chip_index.write() = 0;
  }
  // Runs before the members are destroyed, so the audio system is disposed while the context still
  // holds its pointer to it.
  ~DenseChart() { audio->dispose(); }

  AppContext context;
  std::shared_ptr<vxk::audio::AudioSystem> audio;
  // The play info receives this only as a WeakScore, so the fixture holds the owning pointer for
  // as long as the benchmark runs.
  std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> score =
      std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  std::shared_ptr<vxk::graphics::RenderTargetTexture2D> target =
      std::make_shared<vxk::graphics::RenderTargetTexture2D>();
};

// Building the chart and activating the entity stay outside the timed loop. Each pass takes the
// configuration's read lock and the entity's lock again, so their cost is part of the result, and
// the unchanged arguments repeat the same walk.
template <class Entity>
void chip_walk(benchmark::State& state, zorvan_core::stored::config::PlayMode mode) {
  DenseChart chart(static_cast<int>(state.range(0)), mode);
  const auto entity = zorvan_core::entity_system::make_entity<Entity>();
  zorvan_core::entity_system::EntitySystem::activate(chart.context, *entity, chart.target);
  std::size_t drawn = 0;
  for (auto _ : state) {
    const auto config = chart.context.config->read();
    const auto params = entity->lock_typed()->layout(chart.context, 0.0, *config, chart.target->size);
    drawn = params.size();
    benchmark::DoNotOptimize(params.data());
  }
  state.counters["entries"] = static_cast<double>(drawn);
}

// The entity type and the play mode have to be changed together, since the mode also shapes the
// configuration and the chip states.
void DrummersChipWalk(benchmark::State& state) {
  chip_walk<DrumChipEntity>(state, zorvan_core::stored::config::PlayMode::Drummers);
}
void GamersChipWalk(benchmark::State& state) {
  chip_walk<DrumChipGamersEntity>(state, zorvan_core::stored::config::PlayMode::Gamers);
}
// The argument is the chips per second: 16 gives 1,920 chips over the two minutes, 64 gives 7,680.
BENCHMARK(DrummersChipWalk)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(GamersChipWalk)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

/// Every lane's sparks, waves and clouds in flight: the largest batch the bursts make.
void ChipFlashFullPools(benchmark::State& state) {
  // One chip a second keeps the setup small, at 120 chips; the layout timed below is given only
  // the target size.
  DenseChart chart(1, zorvan_core::stored::config::PlayMode::Drummers);
  const auto entity = zorvan_core::entity_system::make_entity<ChipFlashEntity>();
  // The particles' clock stands still, so the pools stay full however long the benchmark runs.
  entity->lock_typed()->counter_clock = [] { return 0.0; };
  zorvan_core::entity_system::EntitySystem::activate(chart.context, *entity, chart.target);
  for (int hit = 0; hit < 20; ++hit) {
    // This lock covers the starts and the update of one round, and is released at the end of the
    // round, before the timed loop locks the entity again.
    auto flash = entity->lock_typed();
    for (const auto lane : kDisplayLanes) flash->start(lane, false, true, true, false);
    static_cast<void>(flash->update(chart.context, chart.target));
  }
  std::size_t drawn = 0;
  for (auto _ : state) {
    // Only the layout is timed. No update runs between passes, so each one lays out the particles
    // left by the 20 rounds above.
    const auto params = entity->lock_typed()->layout(chart.target->size);
    drawn = params.size();
    benchmark::DoNotOptimize(params.data());
  }
  state.counters["entries"] = static_cast<double>(drawn);
}
// Results are in microseconds, so a whole 60 Hz frame corresponds to about 16,700.
BENCHMARK(ChipFlashFullPools)->Unit(benchmark::kMicrosecond);

}  // namespace

// Expands to the program's main function, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
