// The settings panels without a display: how each kind steps its value and when it calls back, the tree the
// panel list builds from `Config` (items, order, shown values), what every value callback writes and applies,
// and the panel list's menu operations and requests.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <vxk/src/core/folder_variables.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/song_and_score/wav_cache.hpp>
#include <zorvan_core/src/song_and_score/wav_manager.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_stages/src/stage05_settings/number_panel_entity.hpp>
#include <zorvan_stages/src/stage05_settings/panel_list_entity.hpp>

#include <vxk/tests/support/fake_input.hpp>
#include <vxk/tests/support/temp_folder.hpp>
#include <zorvan_core/tests/support/wav_files.hpp>
#include "support/panel_context.hpp"

namespace zorvan_stages::stage05_settings {
namespace {

namespace fs = std::filesystem;
using Config = zorvan_core::app_context::Config;
using Body = zorvan_core::stored::config::ConfigBody;
using vxk::input::test::ManualTimer;
using zorvan_core::stored::config::AutoPlay種別;
using zorvan_core::stored::config::TimerType;

/// Resources with the catalog and no pictures: enough to build and step panels.
struct Resources {
  // Members are initialised before this body runs, so `catalog` and `shared` already exist here
  // although they are declared below. The mutable loan `r` ends with the constructor. Panels built
  // afterwards can then borrow the same cell, where an overlapping loan would stop the program.
  explicit Resources(std::string locale = "en-US") {
    auto r = shared->borrow_mut();
    r->catalog = catalog;
    r->locale = std::move(locale);
  }
  std::shared_ptr<const zorvan_resources::MessageCatalog> catalog =
      std::make_shared<zorvan_resources::MessageCatalog>();
  // This is the handle each panel constructor receives. Copies of it lead to the same cell, so a
  // panel reads the catalog and locale that were set in the constructor.
  SharedResources shared = make_cell<PanelResources>();
};

// ---- the panel kinds ----

TEST(SettingsPanelKinds, ALongTitleBreaksWhereItsLinesComeOutClosestInWidth) {
  // The expected text holds at most one line break. "Total audio output latecy" could break after
  // 5, 11 or 18 characters; 11 against 13 is the closest pair, and the space at the break is
  // dropped. A change of case or of script also offers a break: "HHPedal" / "CrosstalkCancel" is 7
  // against 15, closer than the 16 against 6 of the later one.
  struct Case {
    const char* title;
    const char* lines;
  };
  for (const Case c : {
           Case{"Total audio output latecy", "Total audio\noutput latecy"},
           Case{"HHPedalCrosstalkCancel", "HHPedal\nCrosstalkCancel"},
           Case{"HHPedalクロストークキャンセル", "HHPedal\nクロストークキャンセル"},
           Case{"オーディオ出力デバイス", "オーディオ\n出力デバイス"},
           Case{"オーディオ総出力遅延", "オーディオ\n総出力遅延"},
           Case{"Initializesettings", "Initializ\nesettings"},  // no break: the middle
           Case{"A", "A"},
       }) {
    // With no place to break, the 18 letters of "Initializesettings" are cut 9 and 9. A single
    // character has nothing to divide and comes back without a line break.
    EXPECT_EQ(two_line_title(c.title), c.lines) << c.title;
  }
}

TEST(SettingsPanelKinds, ListsWrapOnPushAndStopAtTheEnds) {
  Resources res;
  std::vector<std::size_t> calls;
  // The last number is the index selected at the start, here "c". The callback receives the list
  // after the step, so `calls` records the new index and not the one that was left.
  ListPanelEntity list(res.shared, PanelColor::Green, "List", "", {{"a"}, {"b"}, {"c"}}, 2,
                       [&](const ChoiceList& l) { calls.push_back(l.selected); });
  EXPECT_EQ(list.info().kind, PanelKind::List);
  EXPECT_EQ(list.value_text(), "c");
  list.increment();  // at the last choice: nothing
  list.push();       // wraps to the first and calls back
  list.decrement();  // at the first: nothing
  list.increment();
  // Traced from index 2: the increment stays at 2 without a call, the push goes to 0 and records
  // it, the decrement stays at 0 without a call, and the last increment goes to 1 and records it.
  // Side steps at an end are therefore silent, while a push goes round.
  EXPECT_EQ(calls, (std::vector<std::size_t>{0, 1}));

  // One choice: a push keeps index 0 and still calls back.
  int single = 0;
  // A push on a list reports even when the index comes out the same, here 0 to 0. The number
  // panels further down differ: they call back on a real change.
  ListPanelEntity one(res.shared, PanelColor::Green, "One", "", {{"only"}}, 0, [&](const ChoiceList&) { ++single; });
  one.push();
  EXPECT_EQ(one.list().selected, 0u);
  EXPECT_EQ(single, 1);
}

TEST(SettingsPanelKinds, OnOffTogglesOnPushAndShowsTheCatalogTextsInTheirColours) {
  Resources res;
  std::vector<bool> calls;
  OnOffPanelEntity panel(res.shared, PanelColor::Red, "Flag", "", false, [&](bool on) { calls.push_back(on); });
  EXPECT_EQ(panel.info().kind, PanelKind::OnOff);
  // The order of the two choices carries the meaning: index 0 is off and index 1 is on. That is
  // why decrement leads to off and increment to on.
  ASSERT_EQ(panel.list().choices.size(), 2u);
  EXPECT_EQ(panel.list().choices[0].text, "Disable");
  EXPECT_EQ(panel.list().choices[0].color, (vxk::graphics::ColorF{1, 0, 0, 1}));
  EXPECT_EQ(panel.list().choices[1].text, "Enable");
  EXPECT_EQ(panel.list().choices[1].color, (vxk::graphics::ColorF{1, 1, 1, 1}));
  panel.decrement();  // already off
  panel.push();
  panel.increment();  // already on
  panel.push();
  panel.increment();
  // Five operations give three calls. Starting from off, the decrement changes nothing, the push
  // turns it on (true), the increment changes nothing, the next push turns it off (false) and the
  // last increment turns it on again (true).
  EXPECT_EQ(calls, (std::vector<bool>{true, false, true}));

  Resources japanese("ja-JP");
  // The callback may be null here because the panel is just built and read, with no step taken.
  // The shown text depends on the locale of the resources it was given, so a second set is needed
  // for Japanese.
  OnOffPanelEntity ja(japanese.shared, PanelColor::Red, "Flag", "", true, nullptr);
  EXPECT_EQ(ja.value_text(), "ON");
}

TEST(SettingsPanelKinds, NumbersWrapPastTheTopClampSideStepsAndCallBackOnlyOnChange) {
  Resources res;
  // `value` is where the panel starts and `expected` where it must stand after `op`. `called`
  // tells whether the callback must have run, which separates a step that was clamped to a new
  // value from one that had no room at all.
  struct Case {
    const char* name;
    std::function<void(IntegerPanelEntity&)> op;
    std::int32_t value, expected;
    bool called;
  };
  // With the range 0 to 10 and a step of 3: 7 + 3 lands on 10 and is kept, while a push from 10
  // would give 13 and wraps to 0. An increment from 9 would give 12 and is clamped to 10, and a
  // decrement from 1 would give -2 and is clamped to 0. Both clamped steps change the value, so
  // both call back.
  const std::vector<Case> cases = {
      {"push to exactly max", [](auto& p) { p.push(); }, 7, 10, true},
      {"push past max wraps", [](auto& p) { p.push(); }, 10, 0, true},
      {"increment overshoot clamps", [](auto& p) { p.increment(); }, 9, 10, true},
      {"decrement overshoot clamps", [](auto& p) { p.decrement(); }, 1, 0, true},
      {"increment at max", [](auto& p) { p.increment(); }, 10, 10, false},
      {"decrement at min", [](auto& p) { p.decrement(); }, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool called = false;
    // The numbers are, in order, the minimum, the maximum, the starting value and the step. A new
    // panel and a new `called` flag for each case keep one case's step from showing in the next.
    IntegerPanelEntity panel(res.shared, PanelColor::Violet, "N", "", 0, 10, c.value, 3, "ms",
                             [&](std::int32_t) { called = true; });
    c.op(panel);
    EXPECT_EQ(panel.value(), c.expected);
    EXPECT_EQ(called, c.called);
  }
  // The bare number until the first update writes the unit.
  IntegerPanelEntity latency(res.shared, PanelColor::Violet, "N", "", 0, 500, 20, 1, "ms", nullptr);
  EXPECT_EQ(latency.value_text(), "20");
  // A default context is enough for an update, which is needed because the shown text is written
  // there and not by the constructor or by a step.
  zorvan_core::app_context::AppContext context;
  ASSERT_TRUE(latency.update(context, {}));
  EXPECT_EQ(latency.value_text(), "20ms");
  EXPECT_EQ(latency.info().kind, PanelKind::Number);

  // The number is right-aligned in five places with two decimals, after "x" and one space. 1.0
  // thus gets a second space, while 10.25 fills the width, and the texts keep the same length.
  EXPECT_EQ(NumberPanelEntity::format(1.0), "x  1.00");
  EXPECT_EQ(NumberPanelEntity::format(1.5), "x  1.50");
  EXPECT_EQ(NumberPanelEntity::format(10.25), "x 10.25");
  std::vector<double> seen;
  // The range is 0.5 to 8.0 in steps of 0.25. All of these are exact in binary, so the recorded
  // values can be compared with `==` and reaching the maximum does not depend on rounding.
  NumberPanelEntity speed(res.shared, PanelColor::Yellow, "S", "", 0.5, 8.0, 7.75, 0.25,
                          [&](double v) { seen.push_back(v); });
  speed.push();       // 8.0
  speed.increment();  // at max: nothing
  speed.push();       // past max: wraps to 0.5
  speed.decrement();  // at min: nothing
  EXPECT_EQ(seen, (std::vector<double>{8.0, 0.5}));
  // The value is already 0.5 here, but the text still shows the starting 7.75. Steps change the
  // value and the next update refreshes the text, so code that needs the current number must read
  // the value.
  EXPECT_EQ(speed.value_text(), "x  7.75");
  ASSERT_TRUE(speed.update(context, {}));
  EXPECT_EQ(speed.value_text(), "x  0.50");
}

TEST(SettingsPanelKinds, FolderKnowsItsParentOnlyWhileItLivesAndDisposesItsSubtreeOnce) {
  Resources res;
  // The link to the parent and the list of children are set separately: the parent is passed at
  // construction, and each child is then appended to `children` by hand. An empty reference marks
  // a folder without a parent.
  PanelRef root = make_cell<SettingsPanel, FolderPanelEntity>(res.shared, PanelColor::Red, "root", "", PanelRef{});
  PanelRef sub = make_cell<SettingsPanel, FolderPanelEntity>(res.shared, PanelColor::Red, "sub", "", root);
  PanelRef leaf = make_cell<SettingsPanel, PlainPanelEntity>(res.shared, PanelColor::Red, "leaf", "");
  // The loan is a temporary that ends with the statement, which leaves the folder free for the
  // borrows that follow.
  sub->borrow_mut().as<FolderPanelEntity>()->children.push_back(leaf);
  root->borrow_mut().as<FolderPanelEntity>()->children.push_back(sub);
  EXPECT_FALSE(root->borrow().as<FolderPanelEntity>()->parent());
  EXPECT_EQ(sub->borrow().as<FolderPanelEntity>()->parent(), root);

  // Disposing the root reaches the leaf through the folder between them, so the caller need not
  // walk the tree. A panel disposed this way must not be used again; a push on it ends the
  // program.
  root->borrow_mut()->dispose();
  EXPECT_TRUE(leaf->borrow()->is_disposed());
  EXPECT_TRUE(sub->borrow()->is_disposed());
  // A death test runs its statement in a child process. The program that ends is that copy, and
  // the test goes on here with its panels unchanged.
  EXPECT_DEATH(leaf->borrow_mut()->push(), "既に dispose されているぞ");

  // Declared outside the block so that the child outlives its parent. Once the block ends, the
  // parent's last owner is gone and `parent()` gives null: a folder refers to its parent without
  // keeping it alive. An owning link would tie parent and child into a cycle that is never freed.
  PanelRef orphan;
  {
    PanelRef parent = make_cell<SettingsPanel, FolderPanelEntity>(res.shared, PanelColor::Red, "p", "", PanelRef{});
    orphan = make_cell<SettingsPanel, FolderPanelEntity>(res.shared, PanelColor::Red, "o", "", parent);
  }
  EXPECT_FALSE(orphan->borrow().as<FolderPanelEntity>()->parent());
}

TEST(SettingsPanelKinds, ConflictingLoansStopTheProgram) {
  Resources res;
  PanelRef panel = make_cell<SettingsPanel, PlainPanelEntity>(res.shared, PanelColor::Red, "p", "");
  // Both loans need names, because a named guard lives to the end of the block and the two then
  // overlap. As temporaries, the first would end before the second began and nothing would
  // conflict. The message tells which kind of loan was there first.
  EXPECT_DEATH(
      {
        auto shared = panel->borrow();
        auto exclusive = panel->borrow_mut();
      },
      "already borrowed");
  EXPECT_DEATH(
      {
        auto exclusive = panel->borrow_mut();
        auto shared = panel->borrow();
      },
      "already mutably borrowed");
  auto a = panel->borrow();
  auto b = panel->borrow();  // several shared loans are fine
  // Equal addresses show that both loans look at the one panel in the cell and not at copies of
  // it.
  EXPECT_EQ(&*a, &*b);
}

// ---- the tree and its callbacks ----

/// The data folder of this test process (the configuration's path is fixed on first use); its root goes when
/// the process ends with every test passed.
const fs::path& app_data() {
  // Function-local statics are set up once, at the first call, in the order written. The root must
  // come first because the folder's initialiser uses its path; at exit they are destroyed in
  // reverse order.
  static const vxk::test::TempFolder root("zorvan-settings-panels");
  static const fs::path folder = [] {
    fs::create_directories(root.path() / "AppData");
    vxk::FolderVariables::set("Exe", root.path().string());
    vxk::FolderVariables::set("AppData", (root.path() / "AppData").string());
    return root.path() / "AppData";
  }();
  return folder;
}

// The test framework makes a new fixture for each test, so the context, the clocks, the MIDI bus
// and the panel list start anew. The data folder from `app_data()` is shared by the whole process.
class SettingsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    app_data();
    auto& c = panel.context;
    c.message_catalog = std::make_shared<zorvan_resources::MessageCatalog>();
    c.wav_cache = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::WavCache>>();
    c.system_timer = system_timer;
    c.audio_timer = audio_timer;
    // The drum input starts on the audio clock and reads from the fake bus, so no MIDI device is
    // needed. The result is checked before it is moved into the lock that the context shares.
    auto drums = zorvan_core::drums_input::DrumsInputSystem::new_(audio_timer, vxk::input::test::test_window(),
                                                                  vxk::input::test::fake_midi_options(bus));
    ASSERT_TRUE(drums) << drums.error().to_string();
    c.drums_input_system =
        std::make_shared<vxk::RwLockEx<zorvan_core::drums_input::DrumsInputSystem>>(std::move(*drums));
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the drum input is shut down
    // while the bus and the clocks it was given still exist.
    zorvan_core::drums_input::DrumsInputSystem::dispose_shared(*panel.context.drums_input_system);
  }

  /// Builds the tree in `locale` from the configuration as it is now.
  void build(std::string locale = "en-US") {
    // The locale has to be set in two places: the context, which `text()` uses to look titles up,
    // and the list's resources, which the panels use. If they differed, `item()` would search for
    // a title in one language among panels named in another.
    panel.context.locale_name = locale;
    {
      // The inner block ends the mutable loan before the tree is built, since the panels being
      // built are given these same resources.
      auto r = list.resources->borrow_mut();
      r->catalog = panel.context.message_catalog;
      r->locale = locale;
    }
    // Each build replaces the tree. A panel fetched earlier belongs to the old one, so tests call
    // `item()` again after a rebuild to see the new state.
    list.build_panel_tree(panel.context);
  }
  std::string text(std::string_view key) const {
    return std::string(panel.context.message_catalog->get_text(panel.context.locale_name, key));
  }
  static std::vector<PanelRef> children(const PanelRef& folder) {
    // Returns a copy of the list, so the loan on the folder is over before a caller pushes or
    // focuses its children. The argument must be a folder, because `as` gives null for a panel of
    // another kind.
    return folder->borrow().as<FolderPanelEntity>()->children;
  }
  /// The item of the root (or of `folder`) titled with the text of `key`.
  PanelRef item(std::string_view key, PanelRef folder = nullptr) const {
    // Panels are found by the title they show, in the current locale, and the first match wins. A
    // null `folder` means the root; titles in subfolders are not searched.
    const std::string name = text(key);
    for (const auto& child : children(folder ? folder : list.root)) {
      if (child->borrow()->info().name == name) return child;
    }
    // A fatal assertion would need a function that returns nothing. This one has to return a
    // panel, so it records the failure and gives back null.
    ADD_FAILURE() << "no item " << key;
    return nullptr;
  }
  /// Focuses `panel` in the current folder and pushes it (with its action), as the menu's decide does.
  void focus(const PanelRef& target) {
    // This sets the focus index of the current folder and leaves the push to the caller, through
    // `list.push`. The target must be a direct child of that folder. For any other panel the index
    // stays as it was and the check at the end fails.
    auto folder = list.current_folder();
    const auto items = children(folder);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] == target) folder->borrow_mut().as<FolderPanelEntity>()->focus = i;
    }
    ASSERT_EQ(list.focused_panel(), target);
  }
  template <class F>
  auto read(F f) {
    // The read lock is held while `f` runs, so `f` must not write the configuration. The result is
    // returned by value and stays valid after the lock is released.
    const auto c = panel.context.config->read();
    return f(*c);
  }

  test::PanelContext panel;
  // The two clocks stand at different times, 5 and 9, so the time stamp on a drum event tells
  // which of them was used.
  std::shared_ptr<ManualTimer> system_timer = std::make_shared<ManualTimer>(5.0);
  std::shared_ptr<ManualTimer> audio_timer = std::make_shared<ManualTimer>(9.0);
  std::shared_ptr<vxk::input::test::FakeMidiBus> bus = std::make_shared<vxk::input::test::FakeMidiBus>();
  // Declared last and therefore destroyed first, so the panels go while the context they were
  // built from still exists.
  PanelListEntity list;
};

TEST_F(SettingsTree, HoldsEveryItemInItsFolderWithItsKindAndColour) {
  build();
  const auto root = children(list.root);
  ASSERT_EQ(root.size(), 46u);
  struct Expect {
    // Positions count from 1, so the lookup below subtracts one: position 46 is the last of the 46
    // items, `root[45]`.
    std::size_t position;
    std::string_view key;
    PanelKind kind;
    PanelColor color;
  };
  using K = PanelKind;
  using C = PanelColor;
  for (const Expect& e :
       {Expect{1, "SETTINGS_自動演奏", K::Folder, C::Red}, Expect{2, "SETTINGS_プレイヤー名", K::Text, C::Orange},
        Expect{5, "SETTINGS_マスター音量", K::Number, C::Orange}, Expect{6, "SETTINGS_画面モード", K::List, C::Yellow},
        Expect{7, "SETTINGS_譜面スピード", K::Number, C::Yellow},
        Expect{14, "SETTINGS_判定ラインの表示", K::OnOff, C::Green},
        Expect{22, "SETTINGS_バスマーカーの表示", K::OnOff, C::Blue},
        Expect{27, "SETTINGS_Rideの表示位置", K::List, C::Indigo},
        Expect{32, "SETTINGS_演奏スピード", K::Number, C::Violet},
        Expect{38, "SETTINGS_オーディオ総出力遅延", K::Number, C::Violet},
        Expect{39, "SETTINGS_遅延調整", K::Plain, C::Violet},
        Expect{40, "SETTINGS_オーディオ出力デバイス", K::Plain, C::Violet},
        Expect{44, "SONGREPORT_曲フォルダのレポート", K::Plain, C::Violet},
        Expect{45, "SETTINGS_初期化", K::Folder, C::Violet}, Expect{46, "SETTINGS_設定完了", K::Action, C::Red}}) {
    SCOPED_TRACE(e.key);
    const auto guard = root[e.position - 1]->borrow();
    EXPECT_EQ(guard->info().name, text(e.key));
    // The latency's description goes on with what the device measures (checked below).
    EXPECT_TRUE(guard->info().description.starts_with(text(std::string(e.key) + "_説明")));
    EXPECT_EQ(guard->info().kind, e.kind);
    EXPECT_EQ(guard->info().color, e.color);
  }
  const auto auto_play = children(root[0]);
  // Eleven entries: the "toggle all" entry at index 0, the nine pads at 1 to 9 and the way back at
  // 10. Other tests address the pads by these indices.
  ASSERT_EQ(auto_play.size(), 11u);
  // The lanes by the names players know, not their identifiers.
  EXPECT_EQ(auto_play[1]->borrow()->info().name, "Left crash");
  EXPECT_EQ(auto_play[1]->borrow()->info().description, "Switches Left crash auto play ON/OFF.");
  EXPECT_EQ(auto_play[9]->borrow()->info().name, "Right crash");
  EXPECT_EQ(auto_play[10]->borrow()->info().kind, PanelKind::Action);
  EXPECT_EQ(auto_play[10]->borrow()->info().description, text("SETTINGS_自動演奏_設定完了_戻る_説明"));
  const auto reset = children(root[44]);
  ASSERT_EQ(reset.size(), 4u);
  EXPECT_EQ(reset[0]->borrow()->info().name, text("SETTINGS_戻る"));
  EXPECT_EQ(reset[3]->borrow()->info().name, text("SETTINGS_初期化_成績DBを初期化"));
  // The pads are also kept in a list of their own beside the tree. It must be emptied on each
  // build, or the second build below would leave 18 entries instead of 9.
  EXPECT_EQ(list.autoplay_panels->borrow()->size(), 9u);
  EXPECT_EQ(list.current_folder(), list.root);

  // Every text the tree shows comes from the catalog.
  const std::function<void(const PanelRef&)> walk = [&](const PanelRef& p) {
    // The guard stays on the folder while its children are visited. That is no conflict, because
    // these are shared loans. The lambda calls itself through the `std::function` it is stored in,
    // which it captures by reference.
    const auto guard = p->borrow();
    EXPECT_NE(guard->info().name, zorvan_resources::kNoText);
    EXPECT_NE(guard->info().description, zorvan_resources::kNoText) << guard->info().name;
    if (const auto* l = guard.as<ListPanelEntity>()) {
      for (const auto& choice : l->list().choices) EXPECT_NE(choice.text, zorvan_resources::kNoText);
    }
    if (const auto* f = guard.as<FolderPanelEntity>()) {
      for (const auto& child : f->children) walk(child);
    }
  };
  for (const auto& child : root) walk(child);

  // Building again (the next visit) replaces the tree and the pad panels.
  build();
  EXPECT_EQ(list.autoplay_panels->borrow()->size(), 9u);
}

TEST_F(SettingsTree, ShowsWhatConfigHoldsAtBuildTime) {
  {
    // The write lock ends with this block, so the build that follows can read the configuration.
    auto c = panel.context.config->write();
    c->LaneOpacity = 30;
    c->AudioOutput.MasterVolume = 0.29;
    c->RideLeft = true;
    c->ChinaLeft = false;
    c->ScrollSpeed = 2.5;
    c->AudioOutput.TotalLatency = 0;
    c->PlayerName = "Drummer";
    c->AutoPlay[AutoPlay種別::LeftCrash] = true;
    c->AutoPlay[AutoPlay種別::Snare] = false;
  }
  build();
  // Gives a plain pointer into the tree, which stays usable until the next build replaces the
  // panel. This is why the latency panel is fetched after the last English build.
  const auto integer = [&](std::string_view key) { return item(key)->borrow().as<IntegerPanelEntity>(); };
  // The panel shows transparency while the configuration stores opacity, so 30 appears as 100 - 30
  // = 70.
  EXPECT_EQ(integer("SETTINGS_レーンの透明度")->value(), 70);
  // The volume the player set shows again as it was set (0.29 × 100 is just below 29).
  for (const auto& [stored, shown] :
       std::vector<std::pair<double, int>>{{0.29, 29}, {0.57, 57}, {0.58, 58}, {1.0, 100}, {0.0, 0}}) {
    // 0.29, 0.57 and 0.58 times 100 come out just below the whole number in binary. Cutting off
    // the fraction would show 28, 56 and 57, so the conversion has to round.
    panel.context.config->write()->AudioOutput.MasterVolume = stored;
    build();
    EXPECT_EQ(integer("SETTINGS_マスター音量")->value(), shown) << stored;
  }
  // For the left/right items index 0 is left and index 1 is right: `RideLeft` true gives 0 and
  // `ChinaLeft` false gives 1.
  EXPECT_EQ(item("SETTINGS_Rideの表示位置")->borrow().as<ListPanelEntity>()->list().selected, 0u);
  EXPECT_EQ(item("SETTINGS_Chinaの表示位置")->borrow().as<ListPanelEntity>()->list().selected, 1u);
  EXPECT_EQ(item("SETTINGS_譜面スピード")->borrow().as<NumberPanelEntity>()->value(), 2.5);
  EXPECT_EQ(item("SETTINGS_レーン表示プリセット")->borrow().as<ListPanelEntity>()->list().selected, 0u);
  EXPECT_EQ(item("SETTINGS_レーン表示プリセット")->borrow().as<ListPanelEntity>()->value_text(), "--");
  EXPECT_EQ(item("SETTINGS_プレイヤー名")->borrow().as<TextPanelEntity>()->value_text(), "Drummer");
  // "Toggle all" shows the left crash's entry.
  const auto auto_play = item("SETTINGS_自動演奏");
  // The snare was stored as off, so this entry does not mean that every pad is on; it takes its
  // state from the left crash.
  EXPECT_TRUE(item("SETTINGS_自動演奏_すべてONOFF", auto_play)->borrow().as<OnOffPanelEntity>()->value());
  // The latency's minimum is the device's, as measured when the tree is built; a stored value below it is shown
  // as it is. The measure follows the device's queue, which may move while the device settles: the tree is built
  // again until the measure read before and after its build agree.
  const auto build_on_a_still_measure = [&](const std::string& locale) {
    // The number of tries is bounded so that an unsteady device ends in a failure and not in an
    // endless loop. Success returns milliseconds (the measure is in seconds), and -1 says that no
    // build saw a steady value, which the callers check first.
    for (int tries = 0; tries < 50; ++tries) {
      const double before = panel.context.audio_system->output_latency();
      build(locale);
      if (panel.context.audio_system->output_latency() == before) return before * 1000.0;
    }
    return -1.0;
  };
  // `told` below captures this variable by reference. It has to be measured again for the Japanese
  // build, so that the lowest value is compared with the tree that is then shown.
  double device_ms = build_on_a_still_measure("en-US");
  ASSERT_GE(device_ms, 0.0) << "the device's output latency never held still over a build";
  const auto* latency = integer("SETTINGS_オーディオ総出力遅延");
  // The minimum is cut to whole milliseconds, so a measured 21.7 would give 21. The stored 0 may
  // lie below it and is still shown as 0, because building the tree does not clamp the value.
  EXPECT_EQ(latency->min(), static_cast<std::int32_t>(std::trunc(device_ms)));
  EXPECT_EQ(latency->max(), 500);
  EXPECT_EQ(latency->value(), 0);
  EXPECT_EQ(latency->unit(), "ms");
  // Its description tells the player the delay they hear now and where the lowest value comes from, in their
  // language.
  const auto told = [&](std::string_view now_label, std::string_view lowest_label) {
    const double delay_ms = panel.context.audio_system->output_delay() * 1000.0;
    const std::string& desc = item("SETTINGS_オーディオ総出力遅延")->borrow()->info().description;
    EXPECT_NE(desc.find(fmt::format("{}: {:.1f} ms\n", now_label, delay_ms)), std::string::npos) << desc;
    EXPECT_TRUE(desc.ends_with(fmt::format("{}: {} ms", lowest_label, std::trunc(device_ms)))) << desc;
  };
  told("Output delay now", "Lowest value (device queue)");

  // In Japanese the lane layouts keep their only texts; the pads are named in Japanese.
  device_ms = build_on_a_still_measure("ja-JP");
  ASSERT_GE(device_ms, 0.0) << "the device's output latency never held still over a build";
  EXPECT_EQ(item("SETTINGS_レーンレイアウト")->borrow().as<ListPanelEntity>()->list().choices[0].text, "Type A");
  EXPECT_EQ(children(item("SETTINGS_自動演奏"))[2]->borrow()->info().name, "ハイハット");
  EXPECT_EQ(item("SETTINGS_画面モード")->borrow().as<ListPanelEntity>()->list().choices[1].text, "全画面");
  told("今の出力遅延", "最小値（デバイスの待ち）");
}

TEST_F(SettingsTree, EveryValueCallbackWritesItsField) {
  build();
  // On/off items: a push turns the field over.
  for (const auto& [key, field] : std::vector<std::pair<std::string_view, bool Body::*>>{
           {"SETTINGS_シンバルフリー", &Body::CymbalFree},
           {"SETTINGS_レーンの表示", &Body::ShowLane},
           {"SETTINGS_レーン模様の表示", &Body::ShowLanePattern},
           {"SETTINGS_小節線と拍線の表示", &Body::ShowPartLine},
           {"SETTINGS_判定ラインの表示", &Body::ShowTargetLine},
           {"SETTINGS_演奏中の壁紙表示", &Body::ShowScoreWall},
           {"SETTINGS_演奏中の動画窓表示", &Body::ShowMovieWindow},
           {"SETTINGS_フレームの表示", &Body::ShowFrame},
           {"SETTINGS_音量によるサイズ変化", &Body::NoteSizeByVolume},
           {"SETTINGS_判定FASTSLOW値の表示", &Body::ShowFastSlow},
           {"SETTINGS_バスマーカーの表示", &Body::ShowBassMarker},
           {"SETTINGS_次の足位置パネルの表示", &Body::ShowNextFoot},
           {"SETTINGS_フィルインエフェクト", &Body::EnableFillInEffect},
           {"SETTINGS_Missの強調", &Body::HighlightingMiss},
           {"SETTINGS_OkをMissと見なす", &Body::JudgeOkAsMiss},
           {"SETTINGS_システム情報の表示", &Body::ShowSystemInfo},
           {"SETTINGS_タイムストレッチ", &Body::TimeStretch},
           {"SETTINGS_最高記録の保存", &Body::SaveBestRecord},
           {"SETTINGS_HHPedalクロストークキャンセル", &Body::HHFootCrosstalkCancel}}) {
    SCOPED_TRACE(key);
    // The member pointer is copied into `f` because C++17 does not let a lambda capture a
    // structured binding directly. `read` has released its lock by the time of the push, whose
    // callback writes the configuration.
    const bool before = read([f = field](const Config& c) { return c.*f; });
    item(key)->borrow_mut()->push();
    EXPECT_EQ(read([f = field](const Config& c) { return c.*f; }), !before);
  }

  // Lists and numbers: one step each, the field as the conversion gives it.
  struct Step {
    // `op` takes one step on the panel and `check` looks at the field afterwards. The expected
    // values rest on the defaults, as no field in this table was set beforehand.
    std::string_view key;
    std::function<void(SettingsPanel&)> op;
    std::function<bool(const Config&)> check;
  };
  const auto inc = [](SettingsPanel& p) { p.increment(); };
  const auto dec = [](SettingsPanel& p) { p.decrement(); };
  using namespace zorvan_core::stored::config;
  const std::vector<Step> steps = {
      {"SETTINGS_レーンレイアウト", inc,
       [](const Config& c) { return c.GamersLaneLayout == Gamersレーンレイアウト種別::TypeB; }},
      {"SETTINGS_コンボの位置", inc, [](const Config& c) { return c.ComboPosition == ComboPositionType::RightOfLane; }},
      {"SETTINGS_演奏中の背景動画", dec, [](const Config& c) { return c.BackgroundMovie == BackgroundMovieType::Off; }},
      {"SETTINGS_演奏中の背景動画の拡大", dec,
       [](const Config& c) { return c.BackgroundMovieFill == BackgroundMovieFillType::Stretch; }},
      {"SETTINGS_メトロノーム", inc, [](const Config& c) { return c.Metronome == MetronomeType::Quater; }},
      {"SETTINGS_Rideの表示位置", dec, [](const Config& c) { return c.RideLeft; }},
      {"SETTINGS_Splashの表示位置", inc, [](const Config& c) { return !c.SplashLeft; }},
      {"SETTINGS_譜面スピード", inc, [](const Config& c) { return c.ScrollSpeed == 1.25; }},
      {"SETTINGS_レーンの透明度", inc, [](const Config& c) { return c.LaneOpacity == 55; }},
      {"SETTINGS_最大遅延フレーム数", inc, [](const Config& c) { return c.MaximumFrameLatency == 2; }},
      {"SETTINGS_オーディオ総出力遅延", inc, [](const Config& c) { return c.AudioOutput.TotalLatency == 11; }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    // The loan on the panel ends with this statement, before the configuration is read.
    step.op(*item(step.key)->borrow_mut());
    EXPECT_TRUE(read(step.check));
  }
  // The last combo position and the lane opacity's ends.
  auto combo = item("SETTINGS_コンボの位置");
  // More increments than there are positions left: the surplus ones do nothing at the end of the
  // list. Pushes would not do here, as they wrap back to the first choice.
  for (int i = 0; i < 5; ++i) combo->borrow_mut()->increment();
  EXPECT_EQ(read([](const Config& c) { return c.ComboPosition; }), ComboPositionType::OnLane);
  auto opacity = item("SETTINGS_レーンの透明度");
  // Raising the panel's transparency lowers the stored opacity, so the increments end at 0 and the
  // decrements at 100. Thirty steps are more than the range needs, and the surplus shows that the
  // ends hold.
  for (int i = 0; i < 30; ++i) opacity->borrow_mut()->increment();
  EXPECT_EQ(read([](const Config& c) { return c.LaneOpacity; }), 0u);
  for (int i = 0; i < 30; ++i) opacity->borrow_mut()->decrement();
  EXPECT_EQ(read([](const Config& c) { return c.LaneOpacity; }), 100u);
}

TEST_F(SettingsTree, MasterVolumeSetsTheMixersGainAtOnce) {
  build();
  auto volume = item("SETTINGS_マスター音量");
  // From the default 50 down to 29.
  for (int i = 0; i < 21; ++i) volume->borrow_mut()->decrement();
  // 21 steps of 1 lead from 50 to 29. Each step stores the hundredth part, 0.29, and sets the
  // mixer's gain as well, so no rebuild or restart is needed to hear it.
  EXPECT_EQ(volume->borrow().as<IntegerPanelEntity>()->value(), 29);
  EXPECT_DOUBLE_EQ(read([](const Config& c) { return c.AudioOutput.MasterVolume; }), 0.29);
  const auto holder = panel.context.audio_system->master_mixer();
  // The holder may be without a mixer, so this is a fatal check: the next line reads through the
  // value.
  ASSERT_TRUE(holder->read()->has_value());
  EXPECT_FLOAT_EQ((*holder->read())->gain(), 0.29f);
  // The next visit shows what was set.
  build();
  EXPECT_EQ(item("SETTINGS_マスター音量")->borrow().as<IntegerPanelEntity>()->value(), 29);
}

TEST_F(SettingsTree, ToggleAllDrivesEveryPadAndTheirEntries) {
  {
    // These two kinds are not pads in the list. They are put to false here so that the checks
    // after the push can show that "toggle all" leaves them alone.
    auto c = panel.context.config->write();
    c->AutoPlay[AutoPlay種別::Unknown] = false;
    c->AutoPlay[AutoPlay種別::AlwaysOn] = false;
  }
  build();
  const auto folder = item("SETTINGS_自動演奏");
  const auto pads = children(folder);
  // A pad alone does not change what "toggle all" shows.
  pads[4]->borrow_mut()->push();
  // Index 4 is the snare. It is now on while the other pads keep their state, which prepares the
  // next push: that one must set the snare to on and not turn it over.
  EXPECT_TRUE(read([](const Config& c) { return c.auto_play(AutoPlay種別::Snare); }));
  EXPECT_FALSE(pads[0]->borrow().as<OnOffPanelEntity>()->value());

  pads[0]->borrow_mut()->push();
  // Checked twice, in the panels here and in the configuration below, because both must follow.
  // Kinds 1 to 9 are the pads.
  for (std::size_t i = 1; i <= 9; ++i) EXPECT_TRUE(pads[i]->borrow().as<OnOffPanelEntity>()->value()) << i;
  for (std::uint8_t k = 1; k <= 9; ++k) {
    EXPECT_TRUE(read([k](const Config& c) { return c.auto_play(static_cast<AutoPlay種別>(k)); })) << int(k);
  }
  EXPECT_FALSE(read([](const Config& c) { return c.auto_play(AutoPlay種別::Unknown); }));
  EXPECT_FALSE(read([](const Config& c) { return c.auto_play(AutoPlay種別::AlwaysOn); }));
  pads[0]->borrow_mut()->push();
  EXPECT_FALSE(read([](const Config& c) { return c.auto_play(AutoPlay種別::Tom3); }));
}

TEST_F(SettingsTree, LanePresetSetsTheThreeFieldsAndTheirPanels) {
  build();
  auto preset = item("SETTINGS_レーン表示プリセット");
  // The order is lane, target line, part line, the same as in `shown`, so the two arrays can be
  // compared with the same expectation. One holds what is stored and the other what the panels
  // display.
  const auto flags = [&] {
    return read([](const Config& c) { return std::array{c.ShowLane, c.ShowTargetLine, c.ShowPartLine}; });
  };
  const auto shown = [&] {
    return std::array{item("SETTINGS_レーンの表示")->borrow().as<OnOffPanelEntity>()->value(),
                      item("SETTINGS_判定ラインの表示")->borrow().as<OnOffPanelEntity>()->value(),
                      item("SETTINGS_小節線と拍線の表示")->borrow().as<OnOffPanelEntity>()->value()};
  };
  preset->borrow_mut()->push();  // "--" → initial settings
  EXPECT_EQ(flags(), (std::array{true, true, true}));
  preset->borrow_mut()->push();  // HALF
  EXPECT_EQ(flags(), (std::array{false, true, true}));
  EXPECT_EQ(shown(), (std::array{false, true, true}));
  preset->borrow_mut()->push();  // FULL
  EXPECT_EQ(flags(), (std::array{false, false, false}));
  EXPECT_EQ(shown(), (std::array{false, false, false}));
  // Back to "--": nothing changes.
  preset->borrow_mut()->push();
  // The fourth push wraps round to index 0. "--" stands for no preset and has no values of its
  // own, so the fields keep what the third push gave them.
  EXPECT_EQ(flags(), (std::array{false, false, false}));
}

TEST_F(SettingsTree, PlaySpeedEmptiesTheWavCacheEvenWhenItComesBack) {
  build();
  const fs::path wav = app_data() / "clip.wav";
  zorvan_core::test::write_wav(wav, 0.1);
  // Loads one clip so that the cache has something to lose. The manager is local and ends with the
  // call, while the cache belongs to the context and outlives it.
  const auto fill = [&] {
    zorvan_core::song_and_score::WavManager manager(panel.context.audio_system);
    const std::vector<zorvan_core::song_and_score::WavLoadEntry> entries{{1, vxk::MaskablePath(wav.string())}};
    manager.load_chart_sounds(*panel.context.wav_cache, entries);
    ASSERT_EQ(panel.context.wav_cache->read()->size(), 1u);
  };
  auto speed = item("SETTINGS_演奏スピード");
  fill();
  speed->borrow_mut()->increment();
  EXPECT_DOUBLE_EQ(read([](const Config& c) { return c.PlaySpeed; }), 1.05);
  EXPECT_EQ(panel.context.wav_cache->read()->size(), 0u);
  // Filled again on purpose: on a cache that is still empty, the last check would pass without
  // proving anything. The decrement brings the speed back to where it began, and the cache is
  // emptied all the same.
  fill();
  speed->borrow_mut()->decrement();
  EXPECT_EQ(panel.context.wav_cache->read()->size(), 0u);
}

TEST_F(SettingsTree, TimerChoiceStampsTheDrumInputWithThatClock) {
  build();
  const std::string kit = "ALSA#Kit";
  bus->plug(kit, "Kit");
  const auto& drums = panel.context.drums_input_system;
  // The drum input hands out a weak reference, which is locked here to keep the input system alive
  // for the scan. The kit is plugged in first so that the scan can find its port.
  const auto input = drums->read()->input_system().lock();
  vxk::input::InputSystem::scan_midi_ports(*input);
  const auto stamp_of_next_note = [&] {
    EXPECT_TRUE(bus->send(kit, {0x99, 38, 100}));
    vxk::RwLockEx<zorvan_core::app_context::KeyConfig> keys(zorvan_core::app_context::KeyConfig::default_());
    drums->read()->update(keys);
    // The events are copied out under the lock, and the newest one is read from the copy. With no
    // event the result is -1, which matches neither clock and so fails the check.
    const auto events = *drums->read()->input_events().lock()->read();
    return events.empty() ? -1.0 : events.back().time;
  };
  auto timer = item("SETTINGS_タイマー");
  timer->borrow_mut()->increment();  // System
  EXPECT_EQ(read([](const Config& c) { return c.TimerType; }), TimerType::System);
  EXPECT_EQ(stamp_of_next_note(), 5.0);
  timer->borrow_mut()->decrement();  // Audio
  EXPECT_EQ(read([](const Config& c) { return c.TimerType; }), TimerType::Audio);
  EXPECT_EQ(stamp_of_next_note(), 9.0);
}

// ---- the panel list ----

TEST(SettingsPanelList, WheelRowsAndTheFocusedRowsFrameAndArrows) {
  // Three children around focus 0: the focused one in the fourth row and three rows away from it again.
  const auto rows = PanelListEntity::rows(3, 0, {637.0f, -2.0f}, 99.0f);
  // Row i shows child (focus + i - 3) modulo the count. With 3 children and focus 0, row 4 gives
  // child 1 and row 5 child 2, and short lists repeat until all eleven rows are filled.
  std::vector<std::size_t> order;
  for (const auto& row : rows) order.push_back(row.child);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1}));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Child 0 appears in rows 0, 3, 6 and 9, but just row 3 is the focused one. The mark goes by
    // the row and not by the child, or the repeats would be marked too.
    EXPECT_EQ(rows[i].focused, i == 3);
    EXPECT_EQ(rows[i].position, (PointF{637.0f, -2.0f + 99.0f * static_cast<float>(i)}));
  }
  // The wheel closes at both ends: with 44 children and focus 43, row 4 is 44 modulo 44 = 0, and
  // with focus 0, row 0 is -3, which becomes 41.
  EXPECT_EQ(PanelListEntity::rows(44, 43, {}, 99.0f)[3].child, 43u);
  EXPECT_EQ(PanelListEntity::rows(44, 43, {}, 99.0f)[4].child, 0u);
  EXPECT_EQ(PanelListEntity::rows(44, 0, {}, 99.0f)[0].child, 41u);

  // Four different offsets, so that an arrow that used another arrow's offset would show in the
  // positions checked below.
  const std::array<float, 4> bounce{1.0f, 2.0f, 3.0f, 4.0f};
  const auto names = [&](PanelKind kind) {
    std::vector<std::string_view> out;
    for (const auto& s : PanelListEntity::frame_sprites(kind, bounce)) out.push_back(s.name);
    return out;
  };
  for (const PanelKind kind : {PanelKind::OnOff, PanelKind::Number, PanelKind::List}) {
    EXPECT_EQ(names(kind), (std::vector<std::string_view>{"Frame", "UpArrow", "DownArrow", "LeftArrow", "RightArrow"}));
  }
  for (const PanelKind kind : {PanelKind::Plain, PanelKind::Folder, PanelKind::Text, PanelKind::Action}) {
    EXPECT_EQ(names(kind), (std::vector<std::string_view>{"UpArrow", "DownArrow"}));
  }
  // These indices hold for the kinds that have a frame. For the others the frame and the side
  // arrows are left out, and index 0 is the up arrow.
  const auto sprites = PanelListEntity::frame_sprites(PanelKind::List, bounce);
  EXPECT_EQ(sprites[0].position, (PointF{585.0f, 257.0f}));
  EXPECT_EQ(sprites[1].position, (PointF{594.0f, 263.0f}));
  EXPECT_EQ(sprites[2].position, (PointF{594.0f, 365.0f}));
  EXPECT_EQ(sprites[3].position, (PointF{951.0f, 315.0f}));
  EXPECT_EQ(sprites[4].position, (PointF{1249.0f, 316.0f}));
}

TEST_F(SettingsTree, MenuMovesFoldersAndRaisesRequests) {
  build();
  // Up on the first item goes to the last; down from there back to the first.
  list.focus_previous();
  EXPECT_EQ(list.focused_panel()->borrow()->info().name, text("SETTINGS_設定完了"));
  list.focus_next();
  EXPECT_EQ(list.focused_panel()->borrow()->info().name, text("SETTINGS_自動演奏"));

  // Into the auto-play folder, down twice, out through "Back", in again: the focus is where it was.
  list.push(panel.context);
  const auto auto_play = item("SETTINGS_自動演奏");
  EXPECT_EQ(list.current_folder(), auto_play);
  list.focus_next();
  list.focus_next();
  list.leave_folder();
  EXPECT_EQ(list.current_folder(), list.root);
  list.push(panel.context);
  // Two steps down from index 0 lead to index 2, the hi-hat. Each folder keeps its own `focus`, so
  // leaving it does not reset the place, and the root still points at the folder on the second
  // push.
  EXPECT_EQ(list.focused_panel()->borrow()->info().name, "Hi-hat");
  focus(item("SETTINGS_設定完了_戻る", auto_play));
  list.push(panel.context);
  EXPECT_EQ(list.current_folder(), list.root);
  list.leave_folder();  // at the root: nothing
  EXPECT_EQ(list.current_folder(), list.root);

  struct Request {
    std::string_view key;
    PanelListRequest request;
  };
  for (const Request& r : {Request{"SETTINGS_プレイヤー名", PanelListRequest::PlayerNameEdit},
                           Request{"SETTINGS_オーディオ出力デバイス", PanelListRequest::AudioOutputDevice},
                           Request{"SETTINGS_入力割り当て", PanelListRequest::InputAssign},
                           Request{"SETTINGS_曲読み込みフォルダ", PanelListRequest::SongFolders},
                           Request{"SETTINGS_曲リストの更新", PanelListRequest::RebuildSongList},
                           Request{"SETTINGS_設定完了", PanelListRequest::Finish}}) {
    SCOPED_TRACE(r.key);
    // Done before each case, so that the request read afterwards comes from this push and not from
    // the one before.
    list.set_request_handled();
    focus(item(r.key));
    list.push(panel.context);
    EXPECT_EQ(list.request, r.request);
  }
  // Decide on a number selects it: the value stays (left and right change it).
  focus(item("SETTINGS_マスター音量"));
  // The list's push is not the panel's push. Called directly, a number panel steps its value;
  // through the list, two pushes leave the volume as it was.
  const double volume = read([](const Config& c) { return c.AudioOutput.MasterVolume; });
  list.push(panel.context);
  list.push(panel.context);
  EXPECT_EQ(read([](const Config& c) { return c.AudioOutput.MasterVolume; }), volume);
  // The frame-latency item steps its value, then asks for the restart.
  focus(item("SETTINGS_最大遅延フレーム数"));
  list.push(panel.context);
  EXPECT_EQ(list.request, PanelListRequest::Reboot);
  // The new value is already stored when the request is raised, so a restart would find it.
  EXPECT_EQ(read([](const Config& c) { return c.MaximumFrameLatency; }), 2u);

  const auto reset = item("SETTINGS_初期化");
  focus(reset);
  list.push(panel.context);
  EXPECT_EQ(list.current_folder(), reset);
  focus(item("SETTINGS_初期化_曲DBを初期化", reset));
  list.push(panel.context);
  EXPECT_EQ(list.request, PanelListRequest::ResetScoreDB);
  // Resetting the song database leaves the settings to be saved as usual. Resetting the
  // configuration sets the flag, as a save of the settings still in memory would undo the reset.
  EXPECT_FALSE(list.skip_config_save);
  focus(item("SETTINGS_初期化_設定を初期化", reset));
  list.push(panel.context);
  EXPECT_EQ(list.request, PanelListRequest::ResetConfig);
  EXPECT_TRUE(list.skip_config_save);
}

}  // namespace
}  // namespace zorvan_stages::stage05_settings
