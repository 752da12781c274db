#pragma once
// What every version of the chart row has in common: the path, title, last-write time, level, BPM range,
// preview image and sound, artist and the player's two values. The rows of each version add their own
// columns (key, per-lane note totals, play length).
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <optional>
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/db_common/row.hpp>

namespace zorvan_core::stored::score_dbs {

struct ChartFields {
  std::string ScorePath;
  std::string Title;
  std::string LastWriteTime;
  double Level = 0.0;
  std::optional<double> MinBPM;
  std::optional<double> MaxBPM;
  std::optional<std::string> PreImage;
  std::string Artist;
  std::optional<std::string> PreSound;
  std::int32_t BGMAdjust = 0;
  std::uint32_t Rating = 0;

  friend bool operator==(const ChartFields&, const ChartFields&) = default;
};

/// Reads `ScorePath` to `MaxBPM` from six columns starting at `first`.
template <class R>
void read_chart_head(db_common::RowReader& reader, int first, R& r) {
  using namespace db_common;
  reader.read(r.ScorePath, read_text, first)
      .read(r.Title, read_text, first + 1)
      .read(r.LastWriteTime, read_text, first + 2)
      .read(r.Level, read_f64, first + 3)
      .read(r.MinBPM, read_optional_f64, first + 4)
      .read(r.MaxBPM, read_optional_f64, first + 5);
}

/// Reads `PreImage` to `Rating` from five columns starting at `first`.
template <class R>
void read_chart_tail(db_common::RowReader& reader, int first, R& r) {
  using namespace db_common;
  reader.read(r.PreImage, read_optional_text, first)
      .read(r.Artist, read_text, first + 1)
      .read(r.PreSound, read_optional_text, first + 2)
      .read(r.BGMAdjust, read_i32, first + 3)
      .read(r.Rating, read_u32, first + 4);
}

/// Binds the shared fields by name.
template <class R>
vxk::Result<void> bind_chart_fields(vxk::sqlite::Statement& statement, const R& r) {
  using db_common::bind_named;
  if (auto b = bind_named(statement, ":ScorePath", r.ScorePath); !b) return b;
  if (auto b = bind_named(statement, ":Title", r.Title); !b) return b;
  if (auto b = bind_named(statement, ":LastWriteTime", r.LastWriteTime); !b) return b;
  if (auto b = bind_named(statement, ":Level", r.Level); !b) return b;
  if (auto b = bind_named(statement, ":MinBPM", r.MinBPM); !b) return b;
  if (auto b = bind_named(statement, ":MaxBPM", r.MaxBPM); !b) return b;
  if (auto b = bind_named(statement, ":PreImage", r.PreImage); !b) return b;
  if (auto b = bind_named(statement, ":Artist", r.Artist); !b) return b;
  if (auto b = bind_named(statement, ":PreSound", r.PreSound); !b) return b;
  if (auto b = bind_named(statement, ":BGMAdjust", r.BGMAdjust); !b) return b;
  return bind_named(statement, ":Rating", r.Rating);
}

/// Binds nine per-lane totals to ":<prefix><lane>" for the lanes LeftCymbal to RightCymbal.
vxk::Result<void> bind_lane_totals(vxk::sqlite::Statement& statement, std::string_view prefix,
                                   const std::array<std::uint32_t, 9>& totals);

/// Carries the shared fields over from a row of one version to a row of another.
template <class From, class To>
void copy_chart_fields(From&& from, To& to) {
  to.ScorePath = std::move(from.ScorePath);
  to.Title = std::move(from.Title);
  to.LastWriteTime = std::move(from.LastWriteTime);
  to.Level = from.Level;
  to.MinBPM = from.MinBPM;
  to.MaxBPM = from.MaxBPM;
  to.PreImage = std::move(from.PreImage);
  to.Artist = std::move(from.Artist);
  to.PreSound = std::move(from.PreSound);
  to.BGMAdjust = from.BGMAdjust;
  to.Rating = from.Rating;
}

}  // namespace zorvan_core::stored::score_dbs
