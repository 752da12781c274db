/*
 * These tests pin down how a CountMap converts to and from its 64-character text form, and when
 * load_from_record_db takes such maps from a stored record. The text tests compare parsed maps
 * with maps built cell by cell. The load tests write a record into a temporary app data folder,
 * then read it back through the loader and check both returned maps and the log.
 */
#include <gtest/gtest.h>

#include "count_map/count_map.hpp"
#include "stored/config/config_body.hpp"
#include "stored/db_common/transaction.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "stored/record_dbs/v013/record_db_record.hpp"
#include "support/db_fixture.hpp"
#include "support/log_capture.hpp"

namespace {

using zorvan_core::count_map::CountMap;
using zorvan_core::count_map::load_from_record_db;
using zorvan_core::stored::config::ConfigBody;
using zorvan_core::stored::record_dbs::RecordDB;
using zorvan_core::stored::record_dbs::RecordDBRecord;
using zorvan_core::test::LogCapture;
using zorvan_core::test::TempAppData;

// Builds an expected map from index and value pairs; cells not listed keep their default, and a
// repeated index keeps the last value.
CountMap cells(std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
  CountMap map;
  for (const auto& [i, v] : set) map.cells[i] = v;
  return map;
}

TEST(CountMapText, ReadsCharactersAndIgnoresTheRest) {
  // 13 distinct digits plus 51 repeats of C fill exactly 64 positions, so cells 12 to 63 all hold
  // 12.
  const std::string ramp = "0123456789ABC" + std::string(51, 'C');
  CountMap ramp_map;
  for (std::size_t i = 0; i < 64; ++i) ramp_map.cells[i] = static_cast<std::uint8_t>(i < 13 ? i : 12);
  struct Case {
    std::string text;
    CountMap map;
  };
  // An unrecognised character still uses up its position: in "D 1" the D and the space leave cells
  // 0 and 1 at zero, and the 1 lands in cell 2. Lowercase letters are not digits, short text
  // leaves the remaining cells zero, and anything after position 64 is dropped.
  const Case cases[] = {
      {ramp, ramp_map},
      {"abc", CountMap::new_()},
      {"9", cells({{0, 9}})},
      {"", CountMap::new_()},
      {"D 1", cells({{2, 1}})},
      {std::string(64, 'C') + "123456",
       [] {
         CountMap m;
         m.cells.fill(12);
         return m;
       }()},
      // A two-byte character takes one position.
      {"\xC3\xA9" + std::string(63, 'C'),
       [] {
         CountMap m;
         m.cells.fill(12);
         m.cells[0] = 0;
         return m;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(CountMap::from_text(c.text), c.map) << c.text;
  EXPECT_EQ(CountMap::to_text(ramp_map), ramp);
  EXPECT_EQ(CountMap::new_().to_text(), std::string(64, '0'));
}

TEST(CountMapText, RoundTripsEveryValueInEveryCell) {
  CountMap map;
  // 7 and 13 share no factor, so the values run 0, 7, 1, 8 and so on, reaching all of 0 to 12
  // within the first 13 cells.
  for (std::size_t i = 0; i < 64; ++i) map.cells[i] = static_cast<std::uint8_t>((i * 7) % 13);
  EXPECT_EQ(CountMap::from_text(map.to_text()), map);
  EXPECT_EQ(map.to_text().size(), 64u);
}

/// Stores one record for key 7 with the given flags and map texts.
void store_record(std::uint32_t flag_value, const std::string& map, const std::string& ideal) {
  // A failed ASSERT leaves only this function, so the calling test carries on.
  auto store = RecordDB::open();
  ASSERT_TRUE(store);
  auto tx = zorvan_core::stored::db_common::Transaction::begin(store->connection());
  ASSERT_TRUE(tx);
  RecordDBRecord r;
  r.Key = 7;
  r.CountMap = map;
  r.IdealCountMap = ideal;
  r.AutoLeftCrash = r.AutoHiHat = r.AutoFoot = r.AutoSnare = r.AutoBass = r.AutoTom1 = r.AutoTom2 = r.AutoTom3 =
      r.AutoRightCrash = flag_value;
  ASSERT_TRUE(r.replace_into(*tx));
  ASSERT_TRUE(tx->commit());
}

TEST(CountMapLoad, UsesTheStoredMapsOnlyUnderTheSameAutoPlaySettings) {
  const std::string map = "0123456789ABC" + std::string(51, '1');
  const std::string ideal = std::string(64, 'C');
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool snare_auto;
    std::string map;
    std::string ideal;
    bool first_from_record;
    bool second_from_record;
    bool logged;
  };
  // Differing settings zero both maps without a log entry. Once settings match, each map stands
  // alone: an empty first map is logged, yet the second still loads. The 63-character map yields
  // zeros although from_text would accept short text, so the loader itself demands full length.
  const Case cases[] = {
      {"all off, same", 0, false, map, ideal, true, true, false},
      {"one setting on", 0, true, map, ideal, false, false, false},
      {"flag 2 never matches", 2, false, map, ideal, false, false, false},
      {"empty map logged", 0, false, "", ideal, false, true, true},
      {"63 characters", 0, false, std::string(63, '5'), ideal, false, true, false},
  };
  for (const auto& c : cases) {
    // A fresh folder per case must exist before the record is stored, and it keeps cases apart.
    TempAppData app;
    store_record(c.flags, c.map, c.ideal);
    ConfigBody config;
    config.AutoPlay_Snare = c.snare_auto;
    LogCapture log;
    auto maps = load_from_record_db(config, 7, app.dir().string() + "/songs/x.zvn");
    ASSERT_TRUE(maps) << c.name;
    EXPECT_EQ(maps->first, c.first_from_record ? CountMap::from_text(c.map) : CountMap::new_()) << c.name;
    EXPECT_EQ(maps->second, c.second_from_record ? CountMap::from_text(c.ideal) : CountMap::new_()) << c.name;
    // The expected message shows the app folder as $(AppData), not its real path.
    EXPECT_EQ(log.contains("RecordDB の CountMap の長さが異常です。[$(AppData)/songs/x.zvn]"), c.logged) << c.name;
  }
}

TEST(CountMapLoad, AChartWithoutARecordGivesZeroMapsSilently) {
  TempAppData app;
  LogCapture log;
  auto maps = load_from_record_db(ConfigBody{}, 12345, "/x");
  ASSERT_TRUE(maps);
  EXPECT_EQ(maps->first, CountMap::new_());
  EXPECT_EQ(maps->second, CountMap::new_());
  EXPECT_FALSE(log.contains("error"));
}

}  // namespace
