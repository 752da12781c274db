/*
 * Turns a song into its cache record and back, keeping each chart at its level index and empty
 * slots empty.
 */
#include "song_and_score/song_inter_model.hpp"

#include <vxk/src/core/panic.hpp>

namespace zorvan_core::song_and_score {

SongInterModel SongInterModel::from_song(const Song& song) {
  SongInterModel model;
  model.serial = song.serial;
  // This may read file times from disk if the song has none cached yet.
  model.last_write_time_ms = song.last_write_time();
  const auto scores = song.scores();
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (!scores[i]) continue;
    // The song still owns the score here, so the weak pointer can be upgraded.
    const auto score = vxk::upgrade_weak_or_panic(*scores[i]);
    model.scores[i] = ScoreInterModel::from_score(*score->read());
  }
  return model;
}

}  // namespace zorvan_core::song_and_score

namespace zorvan_core::song_and_score {

Song Song::from_inter_model(const SongInterModel& model) {
  Song song;
  song.serial = model.serial;
  *song.last_write_time_cache->write() = model.last_write_time_ms;
  for (std::size_t i = 0; i < model.scores.size(); ++i) {
    if (model.scores[i])
      song.slots[i] = std::make_shared<vxk::RwLockEx<Score>>(Score::from_inter_model(*model.scores[i]));
  }
  return song;
}

}  // namespace zorvan_core::song_and_score
