#pragma once
// The quick-configuration menu's values and the effects of its choice entries on the configuration: the 39
// play speeds with their texts, finding the configured speed among them (repairing a speed that is none of
// them), the no-scoring switch and the play speed written back.
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <vxk/sync/rw_lock_ex.hpp>
#include <zorvan_core/app_context/app_context.hpp>
#include <zorvan_core/song_and_score/song.hpp>

namespace zorvan_stages_common::quick_config {

using Config = zorvan_core::app_context::Config;
using SharedConfig = std::shared_ptr<vxk::RwLockEx<Config>>;

inline constexpr std::size_t kSpeedCount = 39;
/// The index of the speed 1.0.
inline constexpr std::size_t kNormalSpeedIndex = 18;
/// How close a configured speed must be to a listed one to be that one. Speeds stepped by ±0.05 elsewhere
/// gather rounding errors of a few units in the last place, never anywhere near this.
inline constexpr double kSpeedTolerance = 1e-6;

/// i × 0.05 + 0.1 for i = 0 … 38 (0.1 to 2.0).
const std::array<double, kSpeedCount>& speed_values();
/// "x" and the speed with two decimals in five characters: "x 0.10" … "x 2.00".
std::vector<std::string> speed_texts();
/// The index of the listed speed within the tolerance of `speed`, or none.
std::optional<std::size_t> find_speed_index(double speed);

/// The speed entry's first value for the configured `PlaySpeed`. A speed that is none of the list is logged
/// with a warning, replaced by 1.0 and the configuration saved (a failed save is dropped); the comparison's
/// read lock is released before the write lock is taken.
std::size_t initial_speed_index(const SharedConfig& config);

/// The speed at `index` into `PlaySpeed` (an index outside the list stops the program).
void set_play_speed(const SharedConfig& config, std::size_t index);
/// Scoring stays on for the first value ("OFF") and goes off for the other ("ON").
void set_scoring(const SharedConfig& config, std::size_t index);
/// The no-scoring entry's first value: 1 while scoring is off.
std::size_t scoring_index(const SharedConfig& config);

/// `Rating` := index on every chart of the song (the song read-locked, each chart write-locked in turn).
void set_song_rating(const std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>>& song, std::size_t index);

/// The rating entry's first value for a stored `Rating`: the rating itself for 0 … 5; a rating outside them
/// (written into the chart database by hand or by another program) shows "no rating" and is left as stored
/// until the player changes it.
std::size_t rating_index(std::uint32_t rating);

}  // namespace zorvan_stages_common::quick_config
