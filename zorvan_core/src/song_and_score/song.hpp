#pragma once
// One entry of the song list: up to five charts of one piece, one per difficulty level 0 to 4.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/song_and_score/score.hpp>

namespace zorvan_core::song_and_score {

/// The default labels of the levels 0 to 4.
inline constexpr std::array<std::string_view, 5> kDefaultLevelLabels = {"BASIC", "ADVANCED", "EXTREME", "MASTER",
                                                                        "ULTIMATE"};

/// One level of a `set.def` block: the chart's file name and its label, each optional.
struct SetDefLevel {
  std::optional<std::string> file;
  std::optional<std::string> label;
};

using WeakScore = std::weak_ptr<vxk::RwLockEx<Score>>;

struct SongInterModel;

struct Song {
  std::shared_ptr<vxk::RwLockEx<std::optional<std::uint64_t>>> last_write_time_cache =
      std::make_shared<vxk::RwLockEx<std::optional<std::uint64_t>>>();
  std::array<std::uint8_t, 16> serial{};
  std::array<SharedScore, 5> slots{};
  bool disposed = false;

  /// The charts whose key could not be made (their files could not be read): the path's text form and why.
  using KeyFailures = std::vector<std::pair<std::string, vxk::Error>>;

  /// A song of the charts of one `set.def` block whose files exist; a missing file leaves its slot empty.
  static Song from_set_def(const std::array<SetDefLevel, 5>& levels, const std::filesystem::path& folder,
                           KeyFailures* failures = nullptr);
  /// A song restored from the song-list cache: its last-write time is taken from the record, not the files.
  static Song from_inter_model(const SongInterModel& model);
  /// A song of one chart file, in slot 2 with the label "FREE".
  static Song from_score_file(const std::filesystem::path& path, KeyFailures* failures = nullptr);

  /// The filled slot nearest to `level`: itself, else the lowest above, else the highest below.
  std::uint32_t nearest_level(std::uint32_t level) const;
  /// The score of `nearest_level`; none only when the song has no score.
  std::optional<WeakScore> nearest_score(std::uint32_t level) const;
  std::array<std::optional<WeakScore>, 5> scores() const;
  /// The newest last-write time of the chart files (ms since 1970), computed once and cached.
  std::uint64_t last_write_time() const;
  /// Disposes and drops every score. A second call stops the program.
  void dispose();
};

}  // namespace zorvan_core::song_and_score
