#pragma once
// The chart record: what the program keeps about one chart file without loading it. One row of the current
// (version 12) table `Scores`, the chart information of every `Score`, and a part of the song cache.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <msgpack.hpp>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/db_common/transaction.hpp>

namespace zscformat::score::v007 {
class ZscfScore;
}

namespace zorvan_core::stored::score_dbs::v012 {

/// The CREATE TABLE text of the current table.
std::string create_table_sql();
/// The REPLACE text of the current table: thirteen named parameters, ":Key" to ":Duration".
std::string replace_into_sql();

/// The `LastWriteTime` text of a local date-time: "%Y-%m-%d %H:%M:%S", the fraction of the second dropped.
std::string format_last_write_time(std::chrono::system_clock::time_point time);

/// Fields in column order; the same order names the parameters and orders the serialised form.
struct ScoreDBRecord {
  /// The chart file's content key, its 64 bits unchanged (a key with the top bit set is negative).
  std::int64_t Key = 0;
  /// The chart file's path with folder variables expanded.
  std::string ScorePath;
  std::string Title;
  /// The chart file's last-write time in local time.
  std::string LastWriteTime;
  double Level = 0.0;
  std::optional<double> MinBPM;
  std::optional<double> MaxBPM;
  std::optional<std::string> PreImage;
  std::string Artist;
  std::optional<std::string> PreSound;
  /// The player's BGM timing adjustment in milliseconds.
  std::int32_t BGMAdjust = 0;
  std::uint32_t Rating = 0;
  /// Play length in whole seconds.
  std::uint32_t Duration = 0;

  static constexpr std::string_view kExpecting = "struct ScoreDBRecord";
  static constexpr std::string_view kExpectingArray = "struct ScoreDBRecord with 13 elements";

  /// The record of a loaded chart; reads the chart file once more for its key and queries its metadata.
  static vxk::Result<ScoreDBRecord> new_(const zscformat::score::v007::ZscfScore& score);
  /// Loads the chart at `path` (its text form, folder variables expanded) and builds its record;
  /// `chips_refused`, when given, receives the number of chips the load left out beyond the chip cap.
  static vxk::Result<ScoreDBRecord> from_file(std::string_view path, std::uint64_t* chips_refused = nullptr);
  /// Overwrites every field with a copy of `other`'s.
  void copy_from(const ScoreDBRecord& other);
  /// Binds the thirteen fields by parameter name and runs the statement once; the number of changed rows.
  /// A missing name stops the binding with a failure before anything runs; nothing is logged.
  vxk::Result<std::int64_t> bind_and_execute(vxk::sqlite::Statement& statement) const;
  /// Reads the current row of a query on the current table, columns by position.
  static vxk::Result<ScoreDBRecord> from_row(const vxk::sqlite::Statement& row);
  /// Writes the record with the current REPLACE text inside the caller's transaction. A failed preparation is
  /// logged and returns an empty failure; a failed bind or execution is logged and returns E_FAIL.
  vxk::Result<void> replace_into(db_common::Transaction& transaction) const;

  /// One MessagePack value: a map of the thirteen field names (`as_map`) or an array of the values.
  template <class Stream>
  void serialize(msgpack::packer<Stream>& packer, bool as_map = true) const;
  /// Reads the MessagePack form back: a map (keys matched exactly, other keys skipped; a missing field is
  /// an error) or an array of 13 elements.
  static vxk::Result<ScoreDBRecord> from_msgpack(const msgpack::object& object);

  friend bool operator==(const ScoreDBRecord&, const ScoreDBRecord&) = default;
};

namespace detail {
/// A 64-bit float always as float 64 (0xcb and its 8 bytes): the packer's own `pack_double` writes whole
/// numbers as integers, which the stored form does not allow.
template <class Stream>
void pack_float64(msgpack::packer<Stream>& packer, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char bytes[9];
  bytes[0] = static_cast<char>(0xcb);
  for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
  packer.pack_str_body(bytes, sizeof bytes);  // the body writers append raw bytes
}
}  // namespace detail

template <class Stream>
void ScoreDBRecord::serialize(msgpack::packer<Stream>& packer, bool as_map) const {
  const auto name = [&](std::string_view n) {
    if (as_map) packer.pack_str(static_cast<std::uint32_t>(n.size())).pack_str_body(n.data(), n.size());
  };
  const auto text = [&](const std::string& s) {
    packer.pack_str(static_cast<std::uint32_t>(s.size())).pack_str_body(s.data(), s.size());
  };
  if (as_map) {
    packer.pack_map(13);
  } else {
    packer.pack_array(13);
  }
  name("Key");
  packer.pack_int64(Key);
  name("ScorePath");
  text(ScorePath);
  name("Title");
  text(Title);
  name("LastWriteTime");
  text(LastWriteTime);
  name("Level");
  detail::pack_float64(packer, Level);
  name("MinBPM");
  MinBPM ? detail::pack_float64(packer, *MinBPM) : (void)packer.pack_nil();
  name("MaxBPM");
  MaxBPM ? detail::pack_float64(packer, *MaxBPM) : (void)packer.pack_nil();
  name("PreImage");
  PreImage ? text(*PreImage) : (void)packer.pack_nil();
  name("Artist");
  text(Artist);
  name("PreSound");
  PreSound ? text(*PreSound) : (void)packer.pack_nil();
  name("BGMAdjust");
  packer.pack_int32(BGMAdjust);
  name("Rating");
  packer.pack_uint32(Rating);
  name("Duration");
  packer.pack_uint32(Duration);
}

}  // namespace zorvan_core::stored::score_dbs::v012

namespace zorvan_core::stored::score_dbs {
using v012::ScoreDBRecord;
}
