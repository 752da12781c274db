// The quick-configuration menu's speed list and its effects on the configuration.
#include "quick_config_entity.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <vxk/src/core/folder_variables.hpp>
#include <zorvan_core/src/stored/db_common/transaction.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>

#include "support/headless.hpp"

namespace {

using namespace zorvan_stages_common;

TEST(QuickConfigSpeeds, ValuesAndTexts) {
  const auto texts = quick_config::speed_texts();
  ASSERT_EQ(texts.size(), 39u);
  EXPECT_EQ(texts.front(), "x 0.10");
  EXPECT_EQ(texts[1], "x 0.15");
  EXPECT_EQ(texts[18], "x 1.00");
  EXPECT_EQ(texts.back(), "x 2.00");
  EXPECT_EQ(quick_config::speed_values()[18], 1.0);
}

TEST(QuickConfigSpeeds, SpeedsSteppedElsewhereAreFoundNotReset) {
  // The settings stage steps the speed by ±0.05; the sums are rarely bit-equal to the list's values.
  double up = 1.0;
  double down = 1.0;
  for (int step = 1; step <= 18; ++step) {
    down -= 0.05;
    EXPECT_EQ(quick_config::find_speed_index(down), 18u - static_cast<std::size_t>(step)) << down;
  }
  for (int step = 1; step <= 20; ++step) {
    up += 0.05;
    EXPECT_EQ(quick_config::find_speed_index(up), 18u + static_cast<std::size_t>(step)) << up;
  }
  EXPECT_NE(1.0 - 0.05, quick_config::speed_values()[17]) << "the case that needs the tolerance";
  for (const double odd : {1.23, 0.01, 2.05, 10.0, 0.1251})
    EXPECT_EQ(quick_config::find_speed_index(odd), std::nullopt);
}

TEST(QuickConfigSpeeds, AnOddSpeedIsRepairedAndSavedAListedOneKept) {
  const auto folder = std::filesystem::path(::testing::TempDir()) / ("zorvan-qc-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  vxk::FolderVariables::set("AppData", folder.string());
  zorvan_core::app_context::AppContext context;
  test::headless_context(context);

  context.config->write()->PlaySpeed = 1.0 - 0.05;
  EXPECT_EQ(quick_config::initial_speed_index(context), 17u);
  EXPECT_EQ(context.config->read()->PlaySpeed, 1.0 - 0.05) << "a listed speed is left as it is";
  EXPECT_FALSE(std::filesystem::exists(folder / "Configuration.yaml"));

  context.config->write()->PlaySpeed = 1.23;
  EXPECT_EQ(quick_config::initial_speed_index(context), 18u);
  EXPECT_EQ(context.config->read()->PlaySpeed, 1.0);
  ASSERT_TRUE(context.save_writer->wait_idle(vxk::Duration::from_secs(10)));
  EXPECT_TRUE(std::filesystem::exists(folder / "Configuration.yaml")) << "the repair is saved";
  std::filesystem::remove_all(folder);
}

TEST(QuickConfigActions, SpeedScoringAndRating) {
  zorvan_core::app_context::AppContext context;
  test::headless_context(context);
  quick_config::set_play_speed(context.config, 38);
  EXPECT_EQ(context.config->read()->PlaySpeed, quick_config::speed_values()[38]);
  EXPECT_DEATH(quick_config::set_play_speed(context.config, 39), "index out of bounds");

  quick_config::set_scoring(context.config, 1);
  EXPECT_FALSE(context.config->read()->Scoring);
  EXPECT_EQ(quick_config::scoring_index(context.config), 1u);
  quick_config::set_scoring(context.config, 0);
  EXPECT_TRUE(context.config->read()->Scoring);
  EXPECT_EQ(quick_config::scoring_index(context.config), 0u);

  for (std::uint32_t r = 0; r <= 5; ++r) EXPECT_EQ(quick_config::rating_index(r), r);
  for (const std::uint32_t r : {6u, 100u, 4294967295u}) EXPECT_EQ(quick_config::rating_index(r), 0u) << r;
}

TEST(QuickConfigActions, RatingGoesToEveryChartOfTheSong) {
  using zorvan_core::song_and_score::Score;
  using zorvan_core::song_and_score::Song;
  auto song = std::make_shared<vxk::RwLockEx<Song>>();
  {
    auto s = song->write();
    s->slots[0] = std::make_shared<vxk::RwLockEx<Score>>();
    s->slots[3] = std::make_shared<vxk::RwLockEx<Score>>();
    s->slots[3]->write()->score.Rating = 9;  // out of range in the database
  }
  quick_config::set_song_rating(song, 3);
  const auto s = song->read();
  EXPECT_EQ(s->slots[0]->read()->score.Rating, 3u);
  EXPECT_EQ(s->slots[3]->read()->score.Rating, 3u);
}

/// The rows of `Records` for a key.
std::int64_t stored_rows(std::int64_t key) {
  auto store = zorvan_core::stored::record_dbs::RecordDB::open();
  if (!store) return -1;
  auto query = store->connection().prepare("SELECT COUNT(*) FROM Records WHERE Key = ?1");
  if (!query || !query->bind(1, key) || !query->step()) return -1;
  return query->column_int64(0);
}

TEST(QuickConfigActions, RecordsGoFromTheStoreBeforeTheyGoFromTheScreenAndLoopSectionsFromMemory) {
  using zorvan_core::song_and_score::Score;
  const auto folder = std::filesystem::path(::testing::TempDir()) / ("zorvan-qc-delete-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "data");
  std::ofstream(folder / "a-file") << "not a folder";
  zorvan_core::stored::record_dbs::RecordDBRecord row;
  row.Key = 42;
  row.ScorePath = "/songs/chart.zvn";
  row.TotalNotes = 10;
  row.Perfect = 10;
  const auto chart = std::make_shared<vxk::RwLockEx<Score>>();
  {
    auto c = chart->write();
    c->score.Key = 42;
    c->score.Title = "Chart";
    c->record = row;
    c->loop_section = {2, 5, false};
  }

  // A store that cannot be opened: the record stays, on screen as in the store.
  vxk::FolderVariables::set("AppData", (folder / "a-file" / "data").string());
  EXPECT_FALSE(quick_config::delete_chart_records(chart));
  EXPECT_TRUE(chart->read()->record.has_value());

  // A store that takes the deletion: the row and then the best on screen go.
  vxk::FolderVariables::set("AppData", (folder / "data").string());
  {
    auto store = zorvan_core::stored::record_dbs::RecordDB::open();
    ASSERT_TRUE(store);
    auto tx = zorvan_core::stored::db_common::Transaction::begin(store->connection());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(row.replace_into(*tx));
    ASSERT_TRUE(tx->commit());
  }
  ASSERT_EQ(stored_rows(42), 1);
  EXPECT_TRUE(quick_config::delete_chart_records(chart));
  EXPECT_EQ(stored_rows(42), 0);
  EXPECT_FALSE(chart->read()->record.has_value());

  quick_config::delete_loop_section(chart);
  EXPECT_TRUE(chart->read()->loop_section.off);
  EXPECT_EQ(chart->read()->loop_section.start, zorvan_core::song_and_score::LoopSection::kUnset);
  std::filesystem::remove_all(folder);
}

}  // namespace
