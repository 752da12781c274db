#pragma once
// What the chart-loading benchmarks share: the loading worker's inputs for one load of a chart. Header only.
#include <filesystem>
#include <memory>

#include <vxk/src/audio/audio_system.hpp>
#include <zorvan_stages/src/stage06_loading/song_loading.hpp>

namespace bench {

/// The inputs of one load of `chart` with an empty sound cache; `keep` holds the score the play information
/// refers to while the load runs.
inline zorvan_stages::stage06_loading::SongLoadingInputs chart_loading_inputs(
    const std::shared_ptr<vxk::audio::AudioSystem>& audio, const std::filesystem::path& chart,
    std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>>& keep) {
  using Config = zorvan_core::stored::config::Config;
  zorvan_stages::stage06_loading::SongLoadingInputs inputs;
  inputs.play_info = std::make_shared<vxk::RwLockEx<zorvan_core::play_info::PlayInfo>>(audio);
  inputs.config = std::make_shared<vxk::RwLockEx<Config>>(Config::default_());
  inputs.wav_cache = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::WavCache>>();
  inputs.audio_system = audio;
  inputs.command_line_options = std::make_shared<zorvan_core::viewer::CommandLineOptions>();
  inputs.cancel_event = std::make_shared<vxk::ManualResetEvent>(false);
  keep = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  keep->write()->score.ScorePath = chart.string();
  inputs.play_info->write()->current_score = zorvan_core::song_and_score::WeakScore(keep);
  return inputs;
}

}  // namespace bench
