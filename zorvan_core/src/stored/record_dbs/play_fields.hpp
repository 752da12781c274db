#pragma once
// What every version of the play-record row has in common: the chart's path, the time stamp, the seven
// counts, the play's count map and the nine auto-play flags. The rows of each version add their own columns.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/db_common/row.hpp>
#include <zorvan_core/src/stored/db_common/timestamp.hpp>

namespace zorvan_core::stored::record_dbs {

struct PlayFields {
  std::string ScorePath;
  /// 100-ns ticks since 1601-01-01 on the local wall clock; text in the table.
  std::int64_t Timestamp = 0;
  std::uint32_t TotalNotes = 0;
  std::uint32_t Perfect = 0;
  std::uint32_t Great = 0;
  std::uint32_t Good = 0;
  std::uint32_t Ok = 0;
  std::uint32_t Miss = 0;
  std::uint32_t MaxCombo = 0;
  /// Count-map text of the play.
  std::string CountMap;
  /// 1 when the lane group was played automatically, else 0.
  std::uint32_t AutoLeftCrash = 0;
  std::uint32_t AutoHiHat = 0;
  std::uint32_t AutoFoot = 0;
  std::uint32_t AutoSnare = 0;
  std::uint32_t AutoBass = 0;
  std::uint32_t AutoTom1 = 0;
  std::uint32_t AutoTom2 = 0;
  std::uint32_t AutoTom3 = 0;
  std::uint32_t AutoRightCrash = 0;

  friend bool operator==(const PlayFields&, const PlayFields&) = default;
};

/// Where the shared columns lie in a row of one version (`key` below 0: the version has no key).
struct PlayColumns {
  int key;
  int score_path;
  int timestamp;
  int first_count;
  int count_map;
};

/// Reads the shared columns in the order the stores always have: the time stamp first, then the key (into
/// `key`), the path, the counts and the map. The first column that breaks its type fails; `log_target`
/// names the reader in the time stamp's log line. `R` is any row type with the shared fields.
template <class R>
vxk::Result<void> read_play_fields(const vxk::sqlite::Statement& row, const PlayColumns& at,
                                   std::string_view log_target, R& out, std::int64_t* key = nullptr) {
  using namespace db_common;
  auto timestamp = read_timestamp(row, at.timestamp, log_target);
  if (!timestamp) return std::unexpected(timestamp.error());
  out.Timestamp = *timestamp;
  if (at.key >= 0) {
    auto k = read_i64(row, at.key);
    if (!k) return std::unexpected(k.error());
    *key = *k;
  }
  auto path = read_text(row, at.score_path);
  if (!path) return std::unexpected(path.error());
  out.ScorePath = std::move(*path);
  if (auto counts =
          read_u32s(row, at.first_count,
                    {&out.TotalNotes, &out.Perfect, &out.Great, &out.Good, &out.Ok, &out.Miss, &out.MaxCombo});
      !counts) {
    return counts;
  }
  auto map = read_text(row, at.count_map);
  if (!map) return std::unexpected(map.error());
  out.CountMap = std::move(*map);
  return {};
}

/// Reads the flags and then further unsigned columns right after them into `extra_fields`.
template <class R>
vxk::Result<void> read_flags_and(const vxk::sqlite::Statement& row, int first_flag, R& out,
                                 std::initializer_list<std::uint32_t*> extra_fields) {
  using namespace db_common;
  if (auto flags = read_u32s(row, first_flag,
                             {&out.AutoLeftCrash, &out.AutoHiHat, &out.AutoFoot, &out.AutoSnare, &out.AutoBass,
                              &out.AutoTom1, &out.AutoTom2, &out.AutoTom3, &out.AutoRightCrash});
      !flags) {
    return flags;
  }
  return read_u32s(row, first_flag + 9, extra_fields);
}

/// Binds the path, the time stamp (as its text), the counts and the map by name.
template <class R>
vxk::Result<void> bind_play_fields(vxk::sqlite::Statement& statement, const R& f) {
  using namespace db_common;
  if (auto b = bind_named(statement, ":ScorePath", f.ScorePath); !b) return b;
  if (auto b = bind_named(statement, ":Timestamp", format_timestamp(f.Timestamp)); !b) return b;
  if (auto b = bind_u32s(statement, {{":TotalNotes", f.TotalNotes},
                                     {":Perfect", f.Perfect},
                                     {":Great", f.Great},
                                     {":Good", f.Good},
                                     {":Ok", f.Ok},
                                     {":Miss", f.Miss},
                                     {":MaxCombo", f.MaxCombo}});
      !b) {
    return b;
  }
  return bind_named(statement, ":CountMap", f.CountMap);
}

/// Binds the nine flags by name.
template <class R>
vxk::Result<void> bind_flags(vxk::sqlite::Statement& statement, const R& f) {
  using namespace db_common;
  return bind_u32s(statement, {{":AutoLeftCrash", f.AutoLeftCrash},
                               {":AutoHiHat", f.AutoHiHat},
                               {":AutoFoot", f.AutoFoot},
                               {":AutoSnare", f.AutoSnare},
                               {":AutoBass", f.AutoBass},
                               {":AutoTom1", f.AutoTom1},
                               {":AutoTom2", f.AutoTom2},
                               {":AutoTom3", f.AutoTom3},
                               {":AutoRightCrash", f.AutoRightCrash}});
}

/// Carries the shared fields over from a row of one version to a row of the next.
template <class From, class To>
void copy_play_fields(From&& from, To& to) {
  to.ScorePath = std::move(from.ScorePath);
  to.Timestamp = from.Timestamp;
  to.TotalNotes = from.TotalNotes;
  to.Perfect = from.Perfect;
  to.Great = from.Great;
  to.Good = from.Good;
  to.Ok = from.Ok;
  to.Miss = from.Miss;
  to.MaxCombo = from.MaxCombo;
  to.CountMap = std::move(from.CountMap);
  to.AutoLeftCrash = from.AutoLeftCrash;
  to.AutoHiHat = from.AutoHiHat;
  to.AutoFoot = from.AutoFoot;
  to.AutoSnare = from.AutoSnare;
  to.AutoBass = from.AutoBass;
  to.AutoTom1 = from.AutoTom1;
  to.AutoTom2 = from.AutoTom2;
  to.AutoTom3 = from.AutoTom3;
  to.AutoRightCrash = from.AutoRightCrash;
}

}  // namespace zorvan_core::stored::record_dbs
