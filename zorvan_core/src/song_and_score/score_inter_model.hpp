#pragma once
// The song-list cache's record of one chart: its key, chart-database row, best play record and label.
#include <cstdint>
#include <optional>
#include <string>

#include <zorvan_core/src/song_and_score/score.hpp>

namespace zorvan_core::song_and_score {

struct ScoreInterModel {
  std::uint64_t key = 0;
  ScoreDBRecord score;
  std::optional<RecordDBRecord> record;
  std::string label;

  /// The record of a chart (the caller holds its read lock); images and loop section are not kept.
  static ScoreInterModel from_score(const Score& score);

  friend bool operator==(const ScoreInterModel&, const ScoreInterModel&) = default;
};

}  // namespace zorvan_core::song_and_score
