#pragma once
// One chart as the song list knows it, and the content key that identifies its file.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/stored/db_common/chart_key.hpp>
#include <zorvan_core/src/stored/record_dbs/v013/record_db_record.hpp>
#include <zorvan_core/src/stored/score_dbs/v012/score_db_record.hpp>

namespace zorvan_core::song_and_score {

using stored::record_dbs::RecordDBRecord;
using stored::score_dbs::ScoreDBRecord;

/// The practice loop of a chart: bar numbers, i32::MAX meaning unset.
struct LoopSection {
  static constexpr std::int32_t kUnset = std::numeric_limits<std::int32_t>::max();

  std::int32_t start = kUnset;
  std::int32_t end = kUnset;
  /// While set, the loading worker does not apply the loop.
  bool off = true;

  /// start = bar; end follows when it is unset or before it.
  void set_start_part(std::int32_t bar);
  /// end = bar; start follows when it is unset or after it.
  void set_end_part(std::int32_t bar);
};

struct ScoreInterModel;

/// One playable chart as the song list knows it.
struct Score {
  ScoreDBRecord score;
  std::string label = "FREE";
  std::optional<RecordDBRecord> record;
  std::uint64_t key = 0;
  std::shared_ptr<vxk::RwLockEx<vxk::graphics::Texture2D>> preview_texture;
  std::shared_ptr<vxk::RwLockEx<vxk::graphics::TextTexture2D>> title_texture;
  std::shared_ptr<vxk::RwLockEx<vxk::graphics::TextTexture2D>> sub_title_texture;
  /// Kept for the song list's own bookkeeping; nothing here uses it.
  std::optional<std::unordered_map<std::uint64_t, std::uint64_t>> extra;
  LoopSection loop_section;
  bool synced = false;
  bool images_current = false;
  bool record_current = false;
  bool disposed = false;

  static Score default_() { return Score{}; }
  /// A chart restored from the song-list cache: key, chart record, best record and label; the rest default.
  static Score from_inter_model(const ScoreInterModel& model);
  /// 7 without a record; else 0 (best) to 6 from the record's achievement rate.
  std::uint8_t rank() const;
  /// Releases the three images. A second call stops the program.
  void dispose();
};

using SharedScore = std::shared_ptr<vxk::RwLockEx<Score>>;

// A chart's key lives with the stores, which key their rows by it.
using stored::db_common::compute_score_key;
using stored::db_common::score_key_of_bytes;

}  // namespace zorvan_core::song_and_score
