#include "count_map/count_map.hpp"

#include <optional>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>

#include "stored/config/config_body.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "stored/record_dbs/v013/record_db_record.hpp"

namespace zorvan_core::count_map {

namespace {
constexpr char kDigits[] = "0123456789ABC";
constexpr std::string_view kTarget = "zorvan_core::count_map";

/// The length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead);

/// The number of characters (not bytes) of a UTF-8 text.
std::size_t character_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += sequence_length(static_cast<unsigned char>(text[pos]))) ++n;
  return n;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}
}  // namespace

CountMap CountMap::from_text(std::string_view text) {
  CountMap map;
  std::size_t i = 0;
  // Positions count characters, not bytes: a character outside ASCII takes one cell (left at 0).
  for (std::size_t pos = 0; pos < text.size() && i < kCells; ++i) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= '0' && c <= '9') {
      map.cells[i] = static_cast<std::uint8_t>(c - '0');
    } else if (c >= 'A' && c <= 'C') {
      map.cells[i] = static_cast<std::uint8_t>(c - 'A' + 10);
    }
    pos += sequence_length(c);
  }
  return map;
}

std::string CountMap::to_text(const CountMap& map) {
  std::string text(kCells, '0');
  for (std::size_t i = 0; i < kCells; ++i) {
    // Every value a cell may hold has its character; anything larger is written as the largest.
    text[i] = kDigits[map.cells[i] <= kMaxValue ? map.cells[i] : kMaxValue];
  }
  return text;
}

vxk::Result<std::pair<CountMap, CountMap>> load_from_record_db(const stored::config::ConfigBody& config,
                                                               std::int64_t key, std::string_view path) {
  using stored::record_dbs::RecordDB;
  using stored::record_dbs::RecordDBRecord;
  // Another program holding the store costs the chart's stored maps, not the player's wait for the play.
  auto store = RecordDB::open(std::chrono::milliseconds{250});
  if (!store) return std::unexpected(store.error());
  std::pair<CountMap, CountMap> maps;

  const auto found = RecordDBRecord::read_by_key(store->connection(), key);
  if (!found) {
    vxk::log::error(kTarget, "Connection::query_row: {}", found.error().message());
    return maps;
  }
  if (!*found) return maps;
  const RecordDBRecord& r = **found;

  // A record made under other auto-play settings contributes nothing; a stored number other than 0 or 1
  // matches neither setting.
  const auto same = [](std::uint32_t flag, bool setting) { return setting ? flag == 1 : flag == 0; };
  if (!same(r.AutoLeftCrash, config.AutoPlay_LeftCrash) || !same(r.AutoHiHat, config.AutoPlay_HiHat) ||
      !same(r.AutoFoot, config.AutoPlay_LeftFoot) || !same(r.AutoSnare, config.AutoPlay_Snare) ||
      !same(r.AutoBass, config.AutoPlay_Bass) || !same(r.AutoTom1, config.AutoPlay_Tom1) ||
      !same(r.AutoTom2, config.AutoPlay_Tom2) || !same(r.AutoTom3, config.AutoPlay_Tom3) ||
      !same(r.AutoRightCrash, config.AutoPlay_RightCrash)) {
    return maps;
  }

  const auto take = [&](const std::string& text, CountMap& map, std::string_view empty_message) {
    const std::size_t n = character_count(text);
    if (n == 0) {
      vxk::log::error(kTarget, "{}{}]", empty_message, vxk::MaskablePath::to_masked(path));
    } else if (n == CountMap::kCells) {
      map = CountMap::from_text(text);
    }
  };
  take(r.CountMap, maps.first, "RecordDB の CountMap の長さが異常です。[");
  take(r.IdealCountMap, maps.second, "RecordDB の CurrentIdealCountMap の長さが異常です。[");
  return maps;
}

}  // namespace zorvan_core::count_map
