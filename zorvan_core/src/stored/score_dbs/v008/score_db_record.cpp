#include "stored/score_dbs/v008/score_db_record.hpp"

#include "stored/db_common/row.hpp"

namespace zorvan_core::stored::score_dbs::v008 {

vxk::Result<ScoreDBRecord> ScoreDBRecord::from_row(const vxk::sqlite::Statement& row) {
  using namespace db_common;
  ScoreDBRecord r;
  RowReader reader(row);
  reader.read(r.ScorePath, read_text, 0)
      .read(r.Title, read_text, 1)
      .read(r.LastWriteTime, read_text, 2)
      .read(r.Level, read_f64, 3)
      .read(r.MinBPM, read_optional_f64, 4)
      .read(r.MaxBPM, read_optional_f64, 5);
  for (std::size_t i = 0; i < r.TotalNotes.size(); ++i) reader.read(r.TotalNotes[i], read_u32, 6 + static_cast<int>(i));
  reader.read(r.PreImage, read_optional_text, 15)
      .read(r.Artist, read_text, 16)
      .read(r.PreSound, read_optional_text, 17)
      .read(r.BGMAdjust, read_i32, 18)
      .read(r.Rating, read_u32, 19);
  return reader.finish(std::move(r));
}

}  // namespace zorvan_core::stored::score_dbs::v008
