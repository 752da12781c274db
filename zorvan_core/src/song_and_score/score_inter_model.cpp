#include "song_and_score/score_inter_model.hpp"

namespace zorvan_core::song_and_score {

ScoreInterModel ScoreInterModel::from_score(const Score& score) {
  return ScoreInterModel{score.key, score.score, score.record, score.label};
}

}  // namespace zorvan_core::song_and_score
