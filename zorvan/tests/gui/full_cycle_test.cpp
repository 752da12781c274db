// The whole game around one short generated chart, with the program's own stages on a display (Xvfb) and
// keys pressed on the window: title → mode select (Drummers) → song selection (the song picked with keys) →
// loading → play with every lane automatic (shown, not recorded) → result → song selection → play with injected
// hits → result →
// song selection → automatic play moved back to its start half way (not recorded) → result; then a new life on the same
// data folder: the play record in RecordDB.sqlite3 (read with SQL), shown by song selection, and after Gamers is chosen
// and the no-scoring switch of the quick-configuration menu is set, a play that ends on the simple result stage.
// Screenshots are written beside the data and named in the log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <vxk/src/core/sqlite_db.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/play_result.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_stage.hpp>
#include <zorvan_stages/src/stage06_loading/loading_stage.hpp>
#include <zorvan_stages/src/stage08_result/result_simple_stage.hpp>
#include <zorvan_stages/src/stage08_result/result_stage.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>

#include "support/stage_driver.hpp"
#include <zorvan_core/tests/support/wav_files.hpp>
#include "zorvan_loader.hpp"

namespace zorvan {
namespace {

using test::cell_of;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvan_core::判定種別;
using zorvan_core::app_context::AppContext;
using zorvan_core::entity_system::EntityCell;
using zorvan_core::song_trees::NodeType;
using zorvan_stages::select_song::SelectSongStage;
using zorvan_stages::select_song::SelectSongState;
using zorvan_stages::stage08_result::ResultPhase;
using zorvan_stages::stage08_result::ResultSimpleStage;
using zorvan_stages::stage08_result::ResultStage;

constexpr std::string_view kTitle = "Cycle Test";
constexpr double kLevel = 4.2;

fs::path root() {
  static const fs::path r = test::program_root("zorvan-full-cycle");
  return r;
}

class FullCycleEnvironment : public test::InProcessProgramEnvironment {
 public:
  FullCycleEnvironment() : InProcessProgramEnvironment(root()) {}
  void SetUp() override {
    InProcessProgramEnvironment::SetUp();
    // The song folder "$(Exe)" holds one song: a bar (2 s at 120 BPM) of quarters on three lanes, 8 notes.
    fs::create_directories(root() / "songs" / "cycle");
    zorvan_core::test::write_wav(root() / "songs" / "cycle" / "bgm.wav", 6.0, 220.0, 48000, 2);
    std::ofstream(root() / "songs" / "cycle" / "cycle.zscf")
        << "Title=" << kTitle << "\nArtist=Tests\nLevel=" << kLevel << "\nBgm=bgm.wav\n"
        << "Part=0;Lane=bgm;Resolution=4;Chips=0\n"
        << "Part=0;Lane=snare;Resolution=4;Chips=0,2\n"
        << "Part=0;Lane=bass;Resolution=4;Chips=1,3\n"
        << "Part=0;Lane=hihat;Resolution=4;Chips=0,1,2,3\n";
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FullCycleEnvironment);

// ---- What the rules give for a play of this chart, computed here from the counts ----

struct Expected {
  std::map<判定種別, std::uint32_t> counts;
  std::map<判定種別, std::uint32_t> percentages;
  std::uint32_t max_combo;
  std::uint32_t score;
  double rate;
  std::uint8_t rank;
  double skill;
};

double expected_rate(std::uint32_t notes, std::uint32_t perfect, std::uint32_t great, std::uint32_t max_combo) {
  // No lane or every lane automatic: the factor is 1.
  const double g = perfect + great <= notes ? great : notes - perfect;
  const double judgement = std::trunc((35.0 * g + 85.0 * perfect) / notes * 100.0) / 100.0;
  const double combo = std::trunc(15.0 * max_combo / notes * 100.0) / 100.0;
  return std::min(std::trunc((combo + judgement) * 1.0 * 100.0) / 100.0, 100.0);
}

std::uint8_t expected_rank(double rate) {
  std::uint8_t rank = 0;
  for (const double bound : {95.0, 80.0, 73.0, 63.0, 53.0, 43.0}) {
    if (rate >= bound) return rank;
    ++rank;
  }
  return 6;
}

double expected_skill(double rate) { return std::trunc(kLevel * rate * 20.0 / 100.0 * 100.0) / 100.0; }

/// Every note Perfect: 8 Perfect, combo 8, the full score.
Expected automatic_play() {
  Expected e;
  e.counts = {
      {判定種別::Perfect, 8}, {判定種別::Great, 0}, {判定種別::Good, 0}, {判定種別::Ok, 0}, {判定種別::Miss, 0}};
  e.percentages = {
      {判定種別::Perfect, 100}, {判定種別::Great, 0}, {判定種別::Good, 0}, {判定種別::Ok, 0}, {判定種別::Miss, 0}};
  e.max_combo = 8;
  e.score = 1'000'000;  // the last note completes an all-Perfect play
  e.rate = expected_rate(8, 8, 0, 8);
  e.rank = expected_rank(e.rate);
  e.skill = expected_skill(e.rate);
  return e;
}

/// The hits below, in judgement order: Perfect (combo 1), Miss, Perfect (1), Good (2), Great (3), Great (4),
/// Ok, Miss. Score points with fewer than 50 notes: floor(combo × value), value 1, 0.5, 0.2, 0, 0 by kind:
/// 1 + 1 + 0 + 1 + 2 = 5. Percentages of 2, 2, 1, 1, 2 of 8: the largest kind floored, the rest rounded
/// half up, nothing taken back: 25, 25, 13, 13, 25.
Expected injected_play() {
  Expected e;
  e.counts = {
      {判定種別::Perfect, 2}, {判定種別::Great, 2}, {判定種別::Good, 1}, {判定種別::Ok, 1}, {判定種別::Miss, 2}};
  e.percentages = {
      {判定種別::Perfect, 25}, {判定種別::Great, 25}, {判定種別::Good, 13}, {判定種別::Ok, 13}, {判定種別::Miss, 25}};
  e.max_combo = 4;
  e.score = 5;
  e.rate = expected_rate(8, 2, 2, 4);
  e.rank = expected_rank(e.rate);
  e.skill = expected_skill(e.rate);
  return e;
}

// Keys on the default keyboard pads, and the chip times: bar 0 starts 2 s into the play, quarters 0.5 s apart.
constexpr std::uint16_t kSnare = 88, kBass = 67, kHiHatClose = 90;
// Page down: back one bar, here from bar 0 to the start.
constexpr std::uint16_t kSeekBackward = 34;
constexpr double kBar0 = 2.0, kQuarter = 0.5;

std::vector<test::Press> injected_presses() {
  // The default windows: Perfect 49.8 ms, Great 83 ms, Good 99.6 ms, Ok 132.8 ms.
  std::vector<test::Press> presses = {
      {kSnare, kBar0, +0.030},                      // Perfect
      {kHiHatClose, kBar0, +0.200},                 // outside every window: the hi-hat chip is a Miss
      {kBass, kBar0 + kQuarter, +0.090},            // Good
      {kHiHatClose, kBar0 + kQuarter, 0.0},         // Perfect
      {kSnare, kBar0 + 2 * kQuarter, -0.070},       // Great
      {kHiHatClose, kBar0 + 2 * kQuarter, -0.070},  // Great
      {kBass, kBar0 + 3 * kQuarter, -0.120},        // Ok; the last hi-hat is never hit: Miss
  };
  std::stable_sort(presses.begin(), presses.end(), [](const test::Press& a, const test::Press& b) {
    return a.chip_time + a.offset < b.chip_time + b.offset;
  });
  return presses;
}

// ---- What the run saw ----

/// The result screen as its elements hold it.
struct ResultSeen {
  std::map<判定種別, std::uint32_t> counts;
  std::map<判定種別, std::uint32_t> percentages;
  std::uint32_t max_combo = 0;
  std::uint32_t max_combo_rate = 0;
  std::uint32_t score = 0;
  double level = 0.0;
  double skill = 0.0;
  std::uint8_t rank = 255;
  bool best_updated = false;
  double rate_difference = 0.0;
  /// The rate the displayed completion-rate element was given, and its number's texts once it settled.
  double shown_rate = -1.0;
  std::string shown_rate_text;
  bool shown_max = false;
  std::string count_map;
  std::string ideal_count_map;
};

struct SelectionSeen {
  bool record_current = false;
  std::optional<zorvan_core::stored::record_dbs::RecordDBRecord> record;
  std::uint64_t key = 0;
  bool panel_on_song = false;
  bool meter_ready = false;
  std::string meter_best;
  std::string meter_ideal;
};

/// The test's side of a program life: what each stage visit does, and what was seen.
struct Driver : test::StageDriver {
  Driver() : StageDriver(root()) {}

  bool captured = false;

  /// Each passage from song selection to loading through the song-start transition (kind 7).
  struct Passage {
    bool closed = false;   // song selection left for loading once the transition had closed
    bool covered = false;  // the frame on screen when loading began showed the covered screen
    bool opening = false;  // loading's first update found the opening already started
    bool opened = false;   // the opening played out while loading
  };
  std::vector<Passage> passages;
  bool closed_on_leaving = false;

  std::vector<ResultSeen> results;
  std::optional<std::uint8_t> simple_rank;
  std::optional<SelectionSeen> selection;
  std::optional<Clock::time_point> song_focused_at;
  std::vector<zorvan_core::stored::config::PlayMode> modes;

  void set_auto_play(AppContext& context, bool on) {
    auto config = context.config->write();
    // The injected hits are stamped on the system clock.
    config->TimerType = zorvan_core::stored::config::TimerType::System;
    for (std::uint8_t k = 1; k <= 9; ++k) {
      config->AutoPlay[static_cast<zorvan_core::stored::config::AutoPlay種別>(k)] = on;
    }
  }

  void see_result(AppContext& context, ResultStage& stage, bool settled) {
    if (!settled) {
      ResultSeen seen;
      {
        const auto info = context.play_info->read();
        const auto result = info->play_result.read();
        seen.rank = result->rank;
        seen.count_map = result->current_count_map->read()->to_text();
        seen.ideal_count_map = result->ideal_count_map->read()->to_text();
      }
      const auto& rows = stage.result_parameters->lock_typed()->rows();
      const 判定種別 kinds[] = {判定種別::Perfect, 判定種別::Great, 判定種別::Good, 判定種別::Ok, 判定種別::Miss};
      if (rows.size() != 7) {
        failures.push_back("result parameters: " + std::to_string(rows.size()) + " rows");
        return;
      }
      for (std::size_t i = 0; i < 5; ++i) {
        seen.counts[kinds[i]] = rows[i].value;
        seen.percentages[kinds[i]] = rows[i].rate;
      }
      seen.max_combo = rows[5].value;
      seen.max_combo_rate = rows[5].rate;
      seen.score = rows[6].value;
      seen.level = stage.level_and_skill->lock_typed()->level->lock_typed()->value;
      seen.skill = stage.level_and_skill->lock_typed()->skill->lock_typed()->value;
      seen.best_updated = stage.best_updated();
      seen.rate_difference = stage.rate_difference();
      results.push_back(seen);
      return;
    }
    // Once the screen has settled: what the displayed completion rate shows.
    auto& seen = results.back();
    if (seen.best_updated) {
      const auto update = stage.completion_rate_update->lock_typed();
      seen.shown_rate = update->new_rate;
      const auto number = update->completion_number->lock_typed();
      seen.shown_rate_text = number->integer_text + number->decimal_text;
      seen.shown_max = number->current_value() == 100.0;
    } else {
      const auto plain = stage.completion_rate->lock_typed();
      seen.shown_rate = plain->rate;
      const auto number = plain->completion_number->lock_typed();
      seen.shown_rate_text = number->integer_text + number->fraction_text;
      seen.shown_max = number->is_max;
    }
  }

  void see_selection(AppContext& context, SelectSongStage& stage) {
    SelectionSeen seen;
    zorvan_core::song_and_score::SharedScore score;
    zorvan_core::song_trees::SharedNode node;
    {
      const auto info = context.songs_info->read();
      const auto& tree = zorvan_stages_common::song_list::current_tree(*info);
      node = tree.focused_node().lock();
      if (!node) return;
      const auto n = node->read();
      if (n->node_type != NodeType::Song || n->title_of(true, tree.difficulty_level) != kTitle || !n->song) return;
      const auto song = n->song->lock();
      if (!song) return;
      const auto chart = song->read()->nearest_score(tree.difficulty_level);
      if (!chart) return;
      score = chart->lock();
    }
    if (!score) return;
    {
      const auto s = score->read();
      seen.record_current = s->record_current;
      seen.record = s->record;
      seen.key = s->key;
    }
    if (!seen.record_current) return;  // the song list has not read the record yet
    {
      const auto panel = stage.level_and_results()->lock_typed();
      const auto focused = panel->focused_node ? panel->focused_node->lock() : nullptr;
      seen.panel_on_song = focused == node;
    }
    {
      const auto meter = stage.clear_meter_panel()->lock_typed();
      seen.meter_ready = meter->meter_ready();
      if (!seen.meter_ready) return;  // loaded at the panel's next update
      seen.meter_best = meter->best_map()->read()->to_text();
      seen.meter_ideal = meter->ideal_map()->read()->to_text();
    }
    selection = seen;
  }

  /// The quick-configuration menu open in song selection: down to the no-scoring entry, switch it on, close.
  void set_no_scoring(AppContext& context, SelectSongStage& stage) {
    const std::string label(context.message_catalog->get_text(context.locale_name, "採点なしモード"));
    bool on_entry = false;
    {
      const auto menu = stage.quick_config()->lock_typed();
      const auto& items = menu->items();
      on_entry = menu->selected() < items.size() && items[menu->selected()]->item().label == label;
    }
    if (!context.config->read()->Scoring) {
      press(context, test::kEscapeKey);
    } else if (on_entry) {
      press(context, test::kEnterKey);
    } else {
      press(context, test::kDownKey, 250ms);
    }
  }

  /// Whether the back buffer (the frame drawn last) shows the song-start transition's covered screen: the belt
  /// across the middle and a dark-blue panel in each corner.
  bool covered(const AppContext& context) {
    const auto graphics = context.graphics_system->read();
    const auto target = vxk::upgrade_weak_or_panic(graphics->back_buffer());
    const auto pixels = target->read_pixels(*graphics);
    if (!pixels) return false;
    const auto w = static_cast<std::size_t>(target->size.width);
    const auto at = [&](std::size_t x, std::size_t y) {
      const auto* p = pixels->data() + (y * w + x) * 4;
      return std::array<int, 3>{p[2], p[1], p[0]};
    };
    const auto belt = at(60, 560);
    bool ok = belt[0] > 200 && belt[1] > 60 && belt[1] < 190 && belt[2] < 90;
    for (const auto& [x, y] : {std::pair{20, 20}, std::pair{1900, 20}, std::pair{20, 1060}, std::pair{1900, 1060}}) {
      const auto c = at(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
      ok = ok && c[2] > c[0] + 20 && c[0] < 80;
    }
    return ok;
  }

  /// The song-start transition as song selection hands over to loading, and while loading opens it.
  void watch_song_start(CurrentStage stage, std::uint8_t state, bool entering, const AppContext& context) {
    using zorvan_core::eye_catch::EyeCatchKind;
    using zorvan_core::eye_catch::EyeCatchPhase;
    const auto system = context.eye_catch_system->read();
    const bool song_start = system->kind() == EyeCatchKind::SongStart;
    if (stage == CurrentStage::SelectSong && static_cast<SelectSongState>(state) == SelectSongState::GoToLoading) {
      closed_on_leaving = song_start && system->phase() == EyeCatchPhase::Closed;
    } else if (stage == CurrentStage::Loading && entering) {
      Passage passage;
      passage.closed = closed_on_leaving;
      passage.opening = song_start && system->phase() == EyeCatchPhase::Opening;
      passage.covered = covered(context);
      if (passages.empty()) screenshot(context, "song_start_covered");
      passages.push_back(passage);
      closed_on_leaving = false;
    } else if (stage == CurrentStage::Loading && !passages.empty()) {
      // Loading closes towards the play only once the opening has played out; it starts that closing in the
      // same update in which it sees the opening end.
      const auto loading = static_cast<zorvan_stages::stage06_loading::LoadingStageState>(state);
      if ((song_start && system->phase() == EyeCatchPhase::Opened) ||
          loading == zorvan_stages::stage06_loading::LoadingStageState::ClosingToPlay) {
        passages.back().opened = true;
      }
    }
  }

  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    const bool entering = begin_state(stage, context);
    if (entering) captured = false;
    watch_song_start(stage, state, entering, context);
    if (closing) return state;
    switch (stage) {
      case CurrentStage::Title:
        if (state == 3) press(context, test::kEnterKey, 1000ms);
        break;
      case CurrentStage::ModeSelect:
        if (state != 2 || seconds() < 0.8) break;
        // Drummers with the keyboard (up, decide), Gamers with the pads (tom 2, left crash).
        if (pressed < entered) {
          test::press_key(context, life == 1 ? test::kUpKey : test::kTom2Pad);
          pressed = Clock::now();
        } else {
          press(context, life == 1 ? test::kEnterKey : test::kLeftCrashPad, 1000ms);
        }
        break;
      case CurrentStage::SelectSong: {
        auto select = cell_of<SelectSongStage>(entities[stage]);
        const auto s = static_cast<SelectSongState>(state);
        if (s == SelectSongState::QuickConfigOpen) {
          set_no_scoring(context, *select->lock_typed());
          break;
        }
        if (s != SelectSongState::Selecting) break;
        if (modes.size() < static_cast<std::size_t>(life)) modes.push_back(context.config->read()->PlayMode);
        if (life == 1 && visit <= 3) {
          set_auto_play(context, visit != 2);
          go_to_song(context, kTitle, true);
        } else if (life == 2 && visit == 1) {
          if (!selection) {
            // The panels take up a newly focused node in their next frames.
            if (!go_to_song(context, kTitle, false)) {
              song_focused_at.reset();
            } else if (!song_focused_at) {
              song_focused_at = Clock::now();
            } else if (Clock::now() - *song_focused_at > 500ms) {
              see_selection(context, *select->lock_typed());
            }
            if (selection) {
              entered = Clock::now();
            } else if (seconds() > 20.0) {
              failures.push_back("song selection never showed the record");
              close(context);
            }
            break;
          }
          if (seconds() < 1.5) break;  // the panels have come in
          screenshot(context, "select_song_with_record");
          if (context.config->read()->Scoring) {
            // The quick-configuration menu: the bass pad twice.
            if (Clock::now() - pressed > 1000ms) {
              test::press_key(context, test::kBassPad);
              test::press_key(context, test::kBassPad);
              pressed = Clock::now();
            }
            break;
          }
          set_auto_play(context, true);
          go_to_song(context, kTitle, true);
        } else {
          close(context);
        }
        break;
      }
      case CurrentStage::Play:
        if (life == 1 && !captured) {
          captured = true;
          if (visit == 2) inject(context, injected_presses());
          if (visit == 3) inject(context, {{kSeekBackward, kBar0, 0.3}});
        }
        break;
      case CurrentStage::Result: {
        auto result = cell_of<ResultStage>(entities[stage]);
        const auto phase = static_cast<ResultPhase>(state);
        // The record's outcome decides what the screen shows: seen once the writer has given it.
        if (result->lock_typed()->record_pending()) break;
        if (!captured) {
          captured = true;
          see_result(context, *result->lock_typed(), false);
        }
        if (phase == ResultPhase::Presenting && seconds() > 0.5) {
          press(context, test::kEnterKey, 1000ms);  // every animation to its end
        } else if (phase == ResultPhase::Waiting && Clock::now() - pressed > 800ms) {
          // The frame drawn last shows the settled screen.
          if (const auto name = fmt::format("result_{}", results.size()); !shot(name)) {
            see_result(context, *result->lock_typed(), true);
            screenshot(context, name);
          }
          press(context, test::kEnterKey, 1600ms);
        }
        break;
      }
      case CurrentStage::ResultSimple: {
        if (!simple_rank) {
          simple_rank =
              cell_of<ResultSimpleStage>(entities[stage])->lock_typed()->rank_mini->lock_typed()->shown_rank();
        }
        // The rank letter's flash is over after a second; the stage leaves by itself after three.
        if (seconds() > 1.2) screenshot(context, "result_simple");
        break;
      }
      default: break;
    }
    return state;
  }
};

/// One life of the program, which ends without asking for a restart.
void run_life(const std::shared_ptr<Driver>& driver) {
  const auto restart = test::run_life(driver);
  ASSERT_TRUE(restart) << restart.error().to_string();
  EXPECT_FALSE(*restart);
}

void expect_result(const ResultSeen& seen, const Expected& e) {
  EXPECT_EQ(seen.counts, e.counts);
  EXPECT_EQ(seen.percentages, e.percentages);
  EXPECT_EQ(seen.max_combo, e.max_combo);
  EXPECT_EQ(seen.max_combo_rate, e.max_combo * 100 / 8);
  EXPECT_EQ(seen.score, e.score);
  EXPECT_DOUBLE_EQ(seen.level, kLevel);
  EXPECT_DOUBLE_EQ(seen.skill, e.skill);
  EXPECT_EQ(seen.rank, e.rank);
  EXPECT_DOUBLE_EQ(seen.shown_rate, e.rate);
}

struct StoredRow {
  std::int64_t key = 0;
  std::string path;
  std::int64_t notes = 0, perfect = 0, great = 0, good = 0, ok = 0, miss = 0, max_combo = 0;
  std::string count_map, ideal_count_map;
  std::int64_t ideal_perfect = 0, ideal_great = 0, ideal_max_combo = 0, autos = 0;
};

std::vector<StoredRow> stored_rows() {
  std::vector<StoredRow> rows;
  auto db = vxk::sqlite::Connection::open(zorvan_core::stored::record_dbs::record_db_path());
  EXPECT_TRUE(db) << db.error().to_string();
  if (!db) return rows;
  auto statement = db->prepare(
      "SELECT Key, ScorePath, TotalNotes, Perfect, Great, Good, Ok, Miss, MaxCombo, CountMap, IdealCountMap, "
      "IdealPerfect, IdealGreat, IdealMaxCombo, AutoLeftCrash + AutoHiHat + AutoFoot + AutoSnare + AutoBass + "
      "AutoTom1 + AutoTom2 + AutoTom3 + AutoRightCrash FROM Records");
  EXPECT_TRUE(statement) << statement.error().to_string();
  if (!statement) return rows;
  while (true) {
    auto step = statement->step();
    EXPECT_TRUE(step) << step.error().to_string();
    if (!step || !*step) break;
    StoredRow r;
    r.key = statement->column_int64(0);
    r.path = statement->column_text(1);
    r.notes = statement->column_int64(2);
    r.perfect = statement->column_int64(3);
    r.great = statement->column_int64(4);
    r.good = statement->column_int64(5);
    r.ok = statement->column_int64(6);
    r.miss = statement->column_int64(7);
    r.max_combo = statement->column_int64(8);
    r.count_map = statement->column_text(9);
    r.ideal_count_map = statement->column_text(10);
    r.ideal_perfect = statement->column_int64(11);
    r.ideal_great = statement->column_int64(12);
    r.ideal_max_combo = statement->column_int64(13);
    r.autos = statement->column_int64(14);
    rows.push_back(r);
  }
  return rows;
}

TEST(FullCycle, PlaysShowTheirResultsTheRecordOutlivesARestartAndNoScoringEndsOnTheSimpleResult) {
  auto driver = std::make_shared<Driver>();

  // First life: Drummers; an automatic play, then one with injected hits.
  run_life(driver);
  const std::vector<CurrentStage> first_life = {
      CurrentStage::Setup,   CurrentStage::Title, CurrentStage::ModeSelect, CurrentStage::SelectSong,
      CurrentStage::Loading, CurrentStage::Play,  CurrentStage::Result,     CurrentStage::SelectSong,
      CurrentStage::Loading, CurrentStage::Play,  CurrentStage::Result,     CurrentStage::SelectSong,
      CurrentStage::Loading, CurrentStage::Play,  CurrentStage::Result,     CurrentStage::SelectSong};
  EXPECT_EQ(driver->stages_seen[0], first_life);
  ASSERT_EQ(driver->results.size(), 3u);
  const Expected automatic = automatic_play(), injected = injected_play();
  {
    // Every lane played automatically: shown as played, but it does not count and is not recorded.
    SCOPED_TRACE("automatic play");
    const auto& seen = driver->results[0];
    expect_result(seen, automatic);
    EXPECT_FALSE(seen.best_updated);
    EXPECT_EQ(seen.rate_difference, 0.0);
    EXPECT_TRUE(seen.shown_max);
  }
  {
    // The first play that counts is a new best: the celebration counts up to its rate.
    SCOPED_TRACE("injected hits");
    const auto& seen = driver->results[1];
    expect_result(seen, injected);
    EXPECT_TRUE(seen.best_updated);
    EXPECT_DOUBLE_EQ(seen.rate_difference, injected.rate);
    EXPECT_FALSE(seen.shown_max);
  }
  {
    // Moved back to the start during the play: shown as played, not recorded, no difference to a best.
    SCOPED_TRACE("automatic play, moved back");
    const auto& seen = driver->results[2];
    expect_result(seen, automatic);
    EXPECT_FALSE(seen.best_updated);
    EXPECT_EQ(seen.rate_difference, 0.0);
    EXPECT_TRUE(seen.shown_max);
  }

  // The record: the only play that counted, the one with injected hits, with its auto-play switches off.
  const auto rows = stored_rows();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(fs::path(row.path), root() / "songs" / "cycle" / "cycle.zscf");
  EXPECT_EQ(row.notes, 8);
  EXPECT_EQ(row.perfect, 2);
  EXPECT_EQ(row.great, 2);
  EXPECT_EQ(row.good + row.ok + row.miss, 4);
  EXPECT_EQ(row.max_combo, 4);
  EXPECT_EQ(row.autos, 0);
  EXPECT_EQ(row.count_map, driver->results[1].count_map);
  EXPECT_EQ(row.ideal_count_map, driver->results[1].ideal_count_map);
  EXPECT_EQ(row.ideal_great, 2);

  // Second life on the same folders: song selection shows the stored record; Gamers, no scoring, a play.
  // The first life's sound device is free again: the loader returned once its audio system had released it.
  run_life(driver);
  const std::vector<CurrentStage> second_life = {
      CurrentStage::Setup,   CurrentStage::Title, CurrentStage::ModeSelect,   CurrentStage::SelectSong,
      CurrentStage::Loading, CurrentStage::Play,  CurrentStage::ResultSimple, CurrentStage::SelectSong};
  ASSERT_EQ(driver->stages_seen.size(), 2u);
  EXPECT_EQ(driver->stages_seen[1], second_life);
  EXPECT_EQ(driver->modes, (std::vector{zorvan_core::stored::config::PlayMode::Drummers,
                                        zorvan_core::stored::config::PlayMode::Gamers}));
  ASSERT_TRUE(driver->selection);
  const auto& shown = *driver->selection;
  ASSERT_TRUE(shown.record);
  EXPECT_EQ(static_cast<std::int64_t>(shown.key), row.key);
  EXPECT_EQ(shown.record->Perfect, 2u);
  EXPECT_EQ(shown.record->IdealGreat, 2u);
  EXPECT_DOUBLE_EQ(zorvan_core::play_result::achievement_rate(*shown.record), injected.rate);
  EXPECT_TRUE(shown.panel_on_song);
  EXPECT_EQ(shown.meter_best, row.count_map);
  EXPECT_EQ(shown.meter_ideal, row.ideal_count_map);
  // The simple result shows the rank of the automatic play; it stores nothing.
  ASSERT_TRUE(driver->simple_rank);
  EXPECT_EQ(*driver->simple_rank, automatic.rank);
  EXPECT_EQ(stored_rows().size(), 1u);

  // Every passage from song selection to loading went through the song-start transition: closed before the
  // selection left, the covered screen on show until loading started the opening, which then played out.
  ASSERT_EQ(driver->passages.size(), 4u);
  for (std::size_t i = 0; i < driver->passages.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& passage = driver->passages[i];
    EXPECT_TRUE(passage.closed);
    EXPECT_TRUE(passage.covered);
    EXPECT_TRUE(passage.opening);
    EXPECT_TRUE(passage.opened);
  }

  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  for (const auto& shot : driver->screenshots) EXPECT_GT(fs::file_size(shot), 10'000u) << shot;
  EXPECT_EQ(driver->screenshots.size(), 6u);
}

}  // namespace
}  // namespace zorvan
