/*
 * Builds songs from set.def levels or a single chart file, then answers which chart serves a level
 * and when the files last changed. The song owns its scores through shared pointers and hands out
 * weak ones, so holders must lock them before use. Disposal ends this: afterwards the level and
 * score lookups, and a second disposal, panic.
 */
#include "song_and_score/song.hpp"

#include <chrono>
#include <system_error>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>

namespace zorvan_core::song_and_score {

namespace {

constexpr std::string_view kTarget = "zorvan_core::song_and_score::song";

/// A score of the chart at `path` (its text form) with its key; a key that cannot be made is logged and left 0.
SharedScore score_of(const std::string& path, std::string title, std::string label, Song::KeyFailures* failures) {
  Score score = Score::default_();
  score.label = std::move(label);
  score.score.ScorePath = path;
  score.score.Title = std::move(title);
  const auto key = compute_score_key(path);
  if (key) {
    score.key = *key;
  } else {
    // The score is still returned, so an unreadable chart fills its slot with key 0.
    vxk::log::error(kTarget, "譜面ファイルのキーの生成に失敗しました。{}", key.error());
    if (failures) failures->emplace_back(path, key.error());
  }
  // The row stores the same 64 bits as signed: key 0xFFFFFFFFFFFFFFFF becomes -1.
  score.score.Key = static_cast<std::int64_t>(score.key);
  return std::make_shared<vxk::RwLockEx<Score>>(std::move(score));
}

void check_level(std::uint32_t level) {
  if (level > 4) vxk::panic("バグ: 0～4 以外の難易度レベルが指定されたぞ！");
}

}  // namespace

Song Song::from_set_def(const std::array<SetDefLevel, 5>& levels, const std::filesystem::path& folder,
                        KeyFailures* failures) {
  Song song;
  song.serial = vxk::random_id_bytes();
  for (std::size_t level = 0; level < 5; ++level) {
    const auto& entry = levels[level];
    if (!entry.file) continue;
    const auto path = folder / *entry.file;
    std::error_code ec;
    // With the error code, a check that fails counts as a missing file instead of throwing.
    if (!std::filesystem::exists(path, ec)) continue;
    const std::string text = vxk::text_of_fs_path(path);
    const std::string label = entry.label ? *entry.label : std::string(kDefaultLevelLabels[level]);
    song.slots[level] = score_of(text, vxk::shown_path_text(text), label, failures);
  }
  return song;
}

Song Song::from_score_file(const std::filesystem::path& path, KeyFailures* failures) {
  Song song;
  song.serial = vxk::random_id_bytes();
  // Its title until the chart is read: the path as the player reads it (a Shift_JIS name decoded).
  const std::string text = vxk::text_of_fs_path(path);
  song.slots[2] = score_of(text, vxk::shown_path_text(text), "FREE", failures);
  return song;
}

std::uint32_t Song::nearest_level(std::uint32_t level) const {
  if (disposed) vxk::panic_disposed();
  check_level(level);
  if (slots[level]) return level;
  // Upward wins even over a closer lower slot: with slots 1 and 4 filled, level 2 gives 4.
  for (std::uint32_t l = level + 1; l < 5; ++l) {
    if (slots[l]) return l;
  }
  // The test runs before the decrement, so the unsigned counter stops safely: level 2 visits 1,
  // then 0.
  for (std::uint32_t l = level; l-- > 0;) {
    if (slots[l]) return l;
  }
  // Reached only when all slots are empty, so callers must still check the returned slot.
  return level;
}

std::optional<WeakScore> Song::nearest_score(std::uint32_t level) const {
  const auto nearest = nearest_level(level);
  if (!slots[nearest]) return std::nullopt;
  return WeakScore(slots[nearest]);
}

std::array<std::optional<WeakScore>, 5> Song::scores() const {
  if (disposed) vxk::panic_disposed();
  std::array<std::optional<WeakScore>, 5> out;
  for (std::size_t i = 0; i < 5; ++i) {
    if (slots[i]) out[i] = WeakScore(slots[i]);
  }
  return out;
}

std::uint64_t Song::last_write_time() const {
  // The write lock is held through the whole scan, so a concurrent caller waits and then finds the
  // cached value.
  auto cache = last_write_time_cache->write();
  if (*cache) return **cache;
  std::uint64_t newest = 0;
  for (const auto& slot : slots) {
    if (!slot) continue;
    const auto score = slot->read();
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(vxk::fs_path_of_text(score->score.ScorePath), ec);
    if (ec) {
      vxk::log::error(kTarget, "譜面の最終更新日時の取得に失敗しました。{}", ec.message());
      // An unreadable file is left out; if none can be read, 0 is cached.
      continue;
    }
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // Times before 1970 are raised to 0 first, since -1 cast to unsigned would beat every real
    // time.
    newest = std::max(newest, static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)));
  }
  *cache = newest;
  return newest;
}

void Song::dispose() {
  if (disposed) vxk::panic_disposed();
  for (auto& slot : slots) {
    if (!slot) continue;
    // Disposing takes the score's write lock, so it waits for current readers before the slot lets
    // go.
    slot->write()->dispose();
    slot.reset();
  }
  disposed = true;
}

}  // namespace zorvan_core::song_and_score
