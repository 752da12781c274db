/*
 * Copies a chart's key, database row, play record and label to and from its cache record.
 */
#include "song_and_score/score_inter_model.hpp"

namespace zorvan_core::song_and_score {

ScoreInterModel ScoreInterModel::from_score(const Score& score) {
  return ScoreInterModel{score.key, score.score, score.record, score.label};
}

}  // namespace zorvan_core::song_and_score

namespace zorvan_core::song_and_score {

Score Score::from_inter_model(const ScoreInterModel& model) {
  // Starting from the defaults gives the members absent from the record a defined value.
  Score score = Score::default_();
  score.key = model.key;
  score.score = model.score;
  score.record = model.record;
  score.label = model.label;
  return score;
}

}  // namespace zorvan_core::song_and_score
