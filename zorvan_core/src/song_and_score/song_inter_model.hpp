#pragma once
// The song-list cache's record of one song: its serial, newest chart write time and five chart slots.
#include <array>
#include <cstdint>
#include <optional>

#include <zorvan_core/src/song_and_score/score_inter_model.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>

namespace zorvan_core::song_and_score {

struct SongInterModel {
  std::array<std::uint8_t, 16> serial{};
  std::uint64_t last_write_time_ms = 0;
  std::array<std::optional<ScoreInterModel>, 5> scores{};

  /// The record of a song; each chart is copied under its own read lock.
  static SongInterModel from_song(const Song& song);

  friend bool operator==(const SongInterModel&, const SongInterModel&) = default;
};

}  // namespace zorvan_core::song_and_score
