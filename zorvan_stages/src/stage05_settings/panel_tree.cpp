// The settings tree: which items exist, in which folder and order, of which kind and colour, which value each
// shows (read from `Config` when the tree is built) and what its value callback and action do. Every callback
// writes the shared `Config` at once under a short write lock of its own; a few apply the change at once too
// (the master mixer's gain, the window mode, the input clock, the WAV cache, other panels). No callback holds
// a lock while it takes another or runs another panel's callback.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>

#include <fmt/format.h>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/numeric.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/song_and_score/wav_cache.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_stages/src/stage05_settings/latency_calibration_dialog.hpp>
#include <zorvan_stages/src/stage05_settings/number_panel_entity.hpp>
#include <zorvan_stages/src/stage05_settings/panel_list_entity.hpp>

namespace zorvan_stages::stage05_settings {
namespace {

using Config = zorvan_core::app_context::Config;
using Body = zorvan_core::stored::config::ConfigBody;
using SharedConfig = std::shared_ptr<vxk::RwLockEx<Config>>;
using zorvan_core::stored::config::AutoPlay種別;
using zorvan_core::stored::config::BackgroundMovieFillType;
using zorvan_core::stored::config::BackgroundMovieType;
using zorvan_core::stored::config::ComboPositionType;
using zorvan_core::stored::config::Gamersレーンレイアウト種別;
using zorvan_core::stored::config::MetronomeType;
using zorvan_core::stored::config::TimerType;

constexpr vxk::graphics::ColorF kWhite{1.0f, 1.0f, 1.0f, 1.0f};

/// The nine pads of the auto-play folder, with the names shown in every language.
constexpr std::array<std::pair<AutoPlay種別, std::string_view>, 9> kPads = {{{AutoPlay種別::LeftCrash, "LeftCrash"},
                                                                             {AutoPlay種別::HiHat, "HiHat"},
                                                                             {AutoPlay種別::LeftFoot, "LeftFoot"},
                                                                             {AutoPlay種別::Snare, "Snare"},
                                                                             {AutoPlay種別::Bass, "Bass"},
                                                                             {AutoPlay種別::Tom1, "Tom1"},
                                                                             {AutoPlay種別::Tom2, "Tom2"},
                                                                             {AutoPlay種別::Tom3, "Tom3"},
                                                                             {AutoPlay種別::RightCrash, "RightCrash"}}};

/// A list index as an enumeration value, indices past the last value giving the last.
template <class E>
E capped(std::size_t index, std::size_t last) {
  // The cast is right only while the enumeration counts up from 0 without gaps and `last` is its
  // highest value, and the choices of the list must stand in the same order. With `last` 3, index
  // 2 gives the value 2 and index 7 gives the value 3.
  return static_cast<E>(std::min(index, last));
}

/// The master volume as the panel shows it: the stored fraction in whole percent, rounded so that a value set
/// on the panel shows as it was set (0.29 is 29), within 0 to 100; NaN shows 0.
std::int32_t volume_percent(double volume) {
  // NaN has to go before the rounding, because lround has no defined result for it and the clamp
  // would then work on an arbitrary number.
  if (std::isnan(volume)) return 0;
  // Rounding matters because a percent divided by 100 seldom comes back exact: 0.29 * 100.0 is
  // 28.999999999999996 in doubles, which truncation would show as 28. A stored 1.7 rounds to 170
  // and is clamped to 100.
  return static_cast<std::int32_t>(std::clamp<long>(std::lround(volume * 100.0), 0, 100));
}

/// Seconds as whole milliseconds, truncated toward zero, saturated to 32 bits; NaN gives 0.
std::int32_t whole_millis(double seconds) {
  // For example 0.0129 s is 12.9 ms and gives 12.
  const double ms = seconds * 1000.0;
  if (std::isnan(ms)) return 0;
  return vxk::sat_cast<std::int32_t>(std::trunc(ms));
}

/// An unsigned setting as a panel's signed value, and a panel's value as the unsigned setting, saturated.
std::int32_t to_panel(std::uint32_t v) {
  // The minimum is taken while the value is still unsigned, since a cast first could turn a large
  // setting negative: 3000000000 becomes 2147483647.
  return static_cast<std::int32_t>(std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
}
// Negative panel values become 0 before the cast, which would otherwise wrap them: -5 would turn
// into 4294967291.
std::uint32_t to_setting(std::int32_t v) { return static_cast<std::uint32_t>(std::max(v, 0)); }

/// The total latency's description: what the item is, the delay the player hears now (which a lengthened
/// buffer moves while the list is open), and where its lowest value of `lowest` ms comes from. Short lines: the
/// description's square holds a dozen; the calibration tells the delay's parts.
std::string latency_description(const zorvan_resources::MessageCatalog& texts, std::string_view language,
                                const HeardDelay& heard, std::int32_t lowest) {
  // The text is put together in one place for both the building of the tree and the refresh by
  // `show_output_delay`, which compares the whole string with the one on the panel. Different
  // wording in the two would count as a change.
  std::string out(texts.get_text(language, "SETTINGS_オーディオ総出力遅延_説明"));
  out +=
      fmt::format("\n{}: {:.1f} ms", texts.get_text(language, "SETTINGS_遅延調整_今の出力遅延"), heard.delay * 1000.0);
  // The share of the lengthening gets its own line when there is one. A delay of 0.0234 s with a
  // widening of 0.005 s reads 23.4 ms and then 5.0 ms.
  if (heard.lengthened()) {
    out += fmt::format("\n{}: {:.1f} ms", texts.get_text(language, "SETTINGS_遅延調整_広げた分_短"),
                       heard.widening * 1000.0);
  }
  out += fmt::format("\n{}: {} ms", texts.get_text(language, "SETTINGS_遅延調整_最小値"), lowest);
  return out;
}

/// A callback that stores the value it receives into one field of `Config`.
template <class V, class Set>
std::function<void(V)> store(const SharedConfig& config, Set set) {
  // The callback keeps its own shared pointer, so it works after the builder is gone. `set` runs
  // while the write lock is held and therefore must not lock `Config` again; the lock ends with
  // the callback.
  return [config, set](V value) {
    auto c = config->write();
    set(*c, value);
  };
}

/// A panel that was disposed while another panel's callback still drives it is a broken invariant.
void check_alive(const SettingsPanel& panel) {
  if (panel.is_disposed()) vxk::panic_disposed();
}

/// Sets an on/off panel to `on` and runs its callback with it.
void drive(const PanelRef& panel, bool on) {
  // The panel stays exclusively borrowed until its callback has returned, so a callback driven
  // from here must not borrow its own panel. Those of the pads and the lane items just write
  // `Config`.
  auto guard = panel->borrow_mut();
  check_alive(*guard);
  auto* on_off = guard.as<OnOffPanelEntity>();
  if (on_off == nullptr) vxk::panic("バグ: オンオフパネルじゃないぞ！");
  // The value is set first and the callback is called explicitly, so that the row on screen and
  // the setting behind it change together.
  on_off->set_value(on);
  on_off->run_callback(on);
}

/// The panels of `ShowLane`, `ShowTargetLine` and `ShowPartLine` as the lane-display preset refreshes them;
/// built after the preset's own panel, so the builder fills them in afterwards.
using LanePanels = std::shared_ptr<std::array<PanelRef, 3>>;

// Lives only for the duration of one `build_panel_tree` call and holds plain references to the
// list and the context. The callbacks and actions outlive it, so they must not capture `this`:
// each copies the shared pointers and values it needs, and the actions receive the list and the
// context as arguments when they run.
class TreeBuilder {
 public:
  TreeBuilder(PanelListEntity& list, AppContext& context) : list_(list), context_(context) {
    // The catalog is held strongly for the length of the build, as nearly every item looks texts
    // up in it. The panels themselves are handed the weak resources reference.
    const auto r = list.resources->borrow();
    catalog_ = vxk::upgrade_weak_or_panic(r->catalog);
    resources_ = list.resources;
  }

  PanelRef build();

 private:
  std::string text(std::string_view key) const { return std::string(catalog_->get_text(context_.locale_name, key)); }
  // An item's name and description share one key: "SETTINGS_戻る" finds its description under
  // "SETTINGS_戻る_説明". A new item made through these helpers needs both entries in the catalog.
  std::string description(std::string_view key) const { return text(std::string(key) + "_説明"); }
  template <class F>
  auto read(F f) const {
    // The read lock lasts while `f` runs, so `f` must not lock `Config` itself. The plain `auto`
    // return type makes the result a copy, so no reference into `Config` gets out of the lock.
    const auto c = context_.config->read();
    return f(*c);
  }

  PanelRef on_off(PanelColor color, std::string_view key, bool value, OnOffCallback callback) const {
    return make_cell<SettingsPanel, OnOffPanelEntity>(resources_, color, text(key), description(key), value,
                                                      std::move(callback));
  }
  /// An on/off item over one bool field of `Config`.
  PanelRef flag(PanelColor color, std::string_view key, bool Body::*field) const {
    // The value is read once, at building time; a later change of the field from elsewhere does
    // not reach the panel by itself. The member pointer belongs to `Body`, which works on `Config`
    // because it derives from it.
    const bool value = read([field](const Config& c) { return c.*field; });
    return on_off(color, key, value, store<bool>(context_.config, [field](Config& c, bool v) { c.*field = v; }));
  }
  /// A list item whose choices are catalog texts (a key starting with '-' is shown as it stands).
  PanelRef list(PanelColor color, std::string_view key, std::initializer_list<std::string_view> choices,
                std::size_t selected, ListCallback callback) const {
    std::vector<PanelChoice> items;
    // Only the exact text "--" bypasses the catalog. Other choices, including "OFF" and "左", are
    // used as keys and must exist there.
    for (const auto choice : choices) items.push_back({choice == "--" ? std::string(choice) : text(choice), kWhite});
    return make_cell<SettingsPanel, ListPanelEntity>(resources_, color, text(key), description(key), std::move(items),
                                                     selected, std::move(callback));
  }
  /// A list item that stores its index into one field with `set`.
  template <class Set>
  PanelRef enum_list(PanelColor color, std::string_view key, std::initializer_list<std::string_view> choices,
                     std::size_t selected, Set set) const {
    // A local copy of the pointer is made for the capture, since capturing the member directly
    // would capture `this`.
    auto config = context_.config;
    return list(color, key, choices, selected, [config, set](const ChoiceList& l) {
      auto c = config->write();
      set(*c, l.selected);
    });
  }
  PanelRef integer(PanelColor color, std::string_view key, std::int32_t min, std::int32_t max, std::int32_t value,
                   std::int32_t step, std::string unit, IntegerCallback callback) const {
    return make_cell<SettingsPanel, IntegerPanelEntity>(resources_, color, text(key), description(key), min, max, value,
                                                        step, std::move(unit), std::move(callback));
  }
  PanelRef number(PanelColor color, std::string_view key, double min, double max, double value, double step,
                  NumberCallback callback) const {
    return make_cell<SettingsPanel, NumberPanelEntity>(resources_, color, text(key), description(key), min, max, value,
                                                       step, std::move(callback));
  }
  PanelRef plain(PanelColor color, std::string_view key, PanelListRequest request, bool skip_save = false) const {
    auto panel = make_cell<SettingsPanel, PlainPanelEntity>(resources_, color, text(key), description(key));
    // The action merely leaves the request. `skip_config_save` is raised here but not lowered, so
    // an ordinary item pushed later does not cancel an earlier reset's wish.
    panel->borrow_mut()->info_mut().action = [request, skip_save](PanelListEntity& l, AppContext&) {
      l.request = request;
      if (skip_save) l.skip_config_save = true;
    };
    return panel;
  }
  /// The back items: up to the parent folder.
  PanelRef back(std::string_view key, std::string description_text) const {
    auto panel = make_cell<SettingsPanel, ActionPanelEntity>(resources_, PanelColor::Red, text(key),
                                                             std::move(description_text));
    panel->borrow_mut()->info_mut().action = [](PanelListEntity& l, AppContext& context) {
      // The order matters, as `flip_panels` works on the current folder: after leaving, it flips
      // the parent's panels in, while the other way round it would flip the ones just being left.
      // An action returns nothing, so a failed animation is dropped on purpose and the folder
      // change still stands.
      l.leave_folder();
      static_cast<void>(l.flip_panels(context.animation_system, 1.0));
    };
    return panel;
  }
  PanelRef folder(PanelColor color, std::string_view key, const PanelRef& parent) const {
    auto panel = make_cell<SettingsPanel, FolderPanelEntity>(resources_, color, text(key), description(key), parent);
    panel->borrow_mut()->info_mut().action = [](PanelListEntity& l, AppContext& context) {
      // Entering comes first for the same reason as in `back`: the flip has to reach the panels of
      // the folder that was opened, not those of the one that held it.
      l.enter_focused_folder();
      static_cast<void>(l.flip_panels(context.animation_system, 1.0));
    };
    return panel;
  }

  PanelRef auto_play_folder(const PanelRef& root);
  PanelRef reset_folder(const PanelRef& root);
  PanelRef lane_preset(const LanePanels& lanes) const;
  PanelRef master_volume() const;
  PanelRef screen_mode() const;
  PanelRef play_speed() const;
  PanelRef timer() const;
  PanelRef total_latency() const;

  PanelListEntity& list_;
  AppContext& context_;
  std::shared_ptr<const zorvan_resources::MessageCatalog> catalog_;
  WeakResources resources_;
};

PanelRef TreeBuilder::auto_play_folder(const PanelRef& root) {
  auto folder_ref = folder(PanelColor::Red, "SETTINGS_自動演奏", root);
  auto guard = folder_ref->borrow_mut();
  auto& children = guard.as<FolderPanelEntity>()->children;
  // The "all" switch has no setting of its own and starts with the state of LeftCrash. With
  // LeftCrash on and Snare off it begins as on.
  const bool left_crash = read([](const Config& c) { return c.auto_play(AutoPlay種別::LeftCrash); });
  children.push_back(
      on_off(PanelColor::Red, "SETTINGS_自動演奏_すべてONOFF", left_crash, [pads = list_.autoplay_panels](bool on) {
        // The vector is still empty when this callback is made; it shares the vector with the list
        // and sees the pads added below. The switch itself is not in it, so driving the pads does
        // not borrow the panel whose callback is running.
        const auto list = pads->borrow();
        for (const auto& pad : *list) drive(pad, on);
      }));
  const std::string pad_description = text("SETTINGS_自動演奏_パッドONOFF_説明");
  for (const auto& [kind, id] : kPads) {
    // The lane's name for the player, not its identifier.
    const std::string name = text("パッド名_" + std::string(id));
    std::string desc = pad_description;
    // The search goes on behind the inserted name, so a name that itself held "{}" could not be
    // replaced again without end. With "Snare" put in at position 0, the next search starts at 5.
    for (auto at = desc.find("{}"); at != std::string::npos; at = desc.find("{}", at + name.size())) {
      desc.replace(at, 2, name);
    }
    // The init capture copies the structured binding into an ordinary variable, which the stored
    // callback keeps after the loop has moved on.
    const bool value = read([kind = kind](const Config& c) { return c.auto_play(kind); });
    auto pad = make_cell<SettingsPanel, OnOffPanelEntity>(
        resources_, PanelColor::Red, name, std::move(desc), value,
        store<bool>(context_.config, [kind = kind](Config& c, bool v) { c.AutoPlay[kind] = v; }));
    children.push_back(pad);
    // The same panel goes into the folder and into the shared vector, so that "all" changes the
    // very rows the player sees. The borrow of the vector ends with this statement.
    list_.autoplay_panels->borrow_mut()->push_back(pad);
  }
  // The description is passed in because it does not follow the name's key here, unlike the back
  // item of the reset folder.
  children.push_back(back("SETTINGS_設定完了_戻る", text("SETTINGS_自動演奏_設定完了_戻る_説明")));
  return folder_ref;
}

PanelRef TreeBuilder::reset_folder(const PanelRef& root) {
  auto folder_ref = folder(PanelColor::Violet, "SETTINGS_初期化", root);
  auto guard = folder_ref->borrow_mut();
  auto& children = guard.as<FolderPanelEntity>()->children;
  children.push_back(back("SETTINGS_戻る", description("SETTINGS_戻る")));
  // Only this reset skips the save: deactivation would otherwise write the `Config` still in
  // memory over the settings that were just reset.
  children.push_back(plain(PanelColor::Red, "SETTINGS_初期化_設定を初期化", PanelListRequest::ResetConfig, true));
  children.push_back(plain(PanelColor::Red, "SETTINGS_初期化_曲DBを初期化", PanelListRequest::ResetScoreDB));
  children.push_back(plain(PanelColor::Red, "SETTINGS_初期化_成績DBを初期化", PanelListRequest::ResetRecordDB));
  return folder_ref;
}

PanelRef TreeBuilder::lane_preset(const LanePanels& lanes) const {
  auto config = context_.config;
  // The choice starts at "--" whatever the lanes show now, since the preset itself is not stored.
  // The panels in `lanes` do not exist yet at this point; the callback looks them up when it runs.
  return list(PanelColor::Green, "SETTINGS_レーン表示プリセット",
              {"--", "SETTINGS_レーン表示プリセット_初期設定", "SETTINGS_レーン表示プリセット_HALF",
               "SETTINGS_レーン表示プリセット_FULL"},
              0, [config, lanes](const ChoiceList& l) {
                // ShowLane, ShowTargetLine, ShowPartLine.
                static constexpr std::array<std::array<bool, 3>, 3> kPresets = {
                    {{true, true, true}, {false, true, true}, {false, false, false}}};
                // The fields, the columns of the presets and the slots of `lanes` share one order
                // and must be changed together.
                static constexpr std::array<bool Body::*, 3> kFields = {&Body::ShowLane, &Body::ShowTargetLine,
                                                                        &Body::ShowPartLine};
                // "--" changes nothing, and the upper bound keeps the index inside the table.
                // Choice 2 takes row 1, which turns ShowLane off and the other two on.
                if (l.selected == 0 || l.selected > 3) return;
                const auto& values = kPresets[l.selected - 1];
                for (std::size_t i = 0; i < 3; ++i) {
                  {
                    // The block ends the write lock before `drive`, whose callback takes the same
                    // lock again; held across it, the thread would wait for itself. The field is
                    // written here as well, so the preset takes effect even when a slot holds no
                    // panel.
                    auto c = config->write();
                    (*c).*kFields[i] = values[i];
                  }
                  if ((*lanes)[i]) drive((*lanes)[i], values[i]);
                }
              });
}

PanelRef TreeBuilder::master_volume() const {
  const std::int32_t shown = read([](const Config& c) { return volume_percent(c.AudioOutput.MasterVolume); });
  return integer(PanelColor::Orange, "SETTINGS_マスター音量", 0, 100, shown, 1, "%",
                 [config = context_.config, audio = context_.audio_system](std::int32_t value) {
                   {
                     // This lock is given up before the mixer's is taken, so the two are not held
                     // at once.
                     auto c = config->write();
                     // The divisor is a double on purpose: an integer division would make every
                     // value below 100 silent.
                     c->AudioOutput.MasterVolume = value / 100.0;
                   }
                   // `holder` is declared before the guard and so outlives it; the guard refers to
                   // what it keeps alive. Without a mixer the volume is just stored.
                   const auto holder = audio->master_mixer();
                   auto mixer = holder->write();
                   if (mixer->has_value()) (*mixer)->set_gain(static_cast<float>(value / 100.0));
                 });
}

PanelRef TreeBuilder::screen_mode() const {
  // The setting picks the starting choice but is not written by the callback, which only posts a
  // request to the window.
  const bool fullscreen = read([](const Config& c) { return c.Fullscreen; });
  return list(PanelColor::Yellow, "SETTINGS_画面モード", {"SETTINGS_ウィンドウ", "SETTINGS_全画面"}, fullscreen ? 1 : 0,
              [hwnd = context_.hwnd](const ChoiceList& l) {
                // The frame loop brings `Fullscreen` in line once the window has switched.
                if (l.selected == 0) {
                  AppContext::post_window_mode_request(hwnd);
                } else {
                  AppContext::post_fullscreen_mode_request(hwnd);
                }
              });
}

PanelRef TreeBuilder::play_speed() const {
  const double value = read([](const Config& c) { return c.PlaySpeed; });
  return number(PanelColor::Violet, "SETTINGS_演奏スピード", 0.1, 2.0, value, 0.05,
                [config = context_.config, cache = context_.wav_cache](double speed) {
                  {
                    // The new speed is stored before the cache is emptied. In the opposite order,
                    // a reader of `Config` between the two steps would still get the old speed and
                    // could fill the cache with it.
                    auto c = config->write();
                    c->PlaySpeed = speed;
                  }
                  // No sound made at the old speed is used again.
                  cache->write()->release_all();
                });
}

PanelRef TreeBuilder::timer() const {
  // The stored type doubles as the index of the choice, so the order of the texts has to follow
  // the enumeration: audio first, then system.
  const auto type = read([](const Config& c) { return c.TimerType; });
  return list(PanelColor::Violet, "SETTINGS_タイマー", {"SETTINGS_オーディオタイマー", "SETTINGS_システムタイマー"},
              static_cast<std::size_t>(type),
              [config = context_.config, drums = context_.drums_input_system, system = context_.system_timer,
               audio = context_.audio_timer](const ChoiceList& l) {
                {
                  // The lock is confined to this block because the function below is handed the
                  // lockable `Config` itself, not the guard, and must be free to lock it.
                  auto c = config->write();
                  c->TimerType = l.selected == 0 ? TimerType::Audio : TimerType::System;
                }
                zorvan_core::app_context::hand_drum_input_timer(*config, *drums, system, audio);
              });
}

PanelRef TreeBuilder::total_latency() const {
  // Asked of the audio system before the configuration is locked.
  const std::int32_t minimum = whole_millis(context_.audio_system->output_latency());
  // The lowest value is measured when the tree is built and stays fixed for this panel. An output
  // latency of 0.0129 s gives a range of 12 to 500 ms.
  const std::int32_t value = read([](const Config& c) { return to_panel(c.AudioOutput.TotalLatency); });
  std::string desc =
      latency_description(*catalog_, context_.locale_name, heard_delay_of(*context_.audio_system), minimum);
  // Made directly instead of through `integer`, which would take the bare catalog description and
  // leave out the measured delays.
  return make_cell<SettingsPanel, IntegerPanelEntity>(
      resources_, PanelColor::Violet, text("SETTINGS_オーディオ総出力遅延"), std::move(desc), minimum, 500, value, 1,
      "ms", store<std::int32_t>(context_.config, [](Config& c, std::int32_t v) {
        c.AudioOutput.TotalLatency = to_setting(v);
      }));
}

PanelRef TreeBuilder::build() {
  using C = PanelColor;
  // The root is not shown as an item, so its name is no catalog key. Its empty parent is what
  // marks the top of the tree.
  auto root = make_cell<SettingsPanel, FolderPanelEntity>(resources_, C::Red, "root", "", PanelRef{});
  list_.root = root;
  // The vector is emptied, not replaced, because the tree is built on every activation: without
  // this the nine new pads would join the old ones, and "all" would drive panels that are no
  // longer on screen.
  list_.autoplay_panels->borrow_mut()->clear();
  auto lanes = std::make_shared<std::array<PanelRef, 3>>();
  // The root stays exclusively borrowed until the build returns. The functions for the subfolders
  // therefore just pass `root` on as the parent and must not borrow it.
  auto guard = root->borrow_mut();
  auto& items = guard.as<FolderPanelEntity>()->children;
  const auto& config = context_.config;

  items.push_back(auto_play_folder(root));
  {
    const std::string name = read([](const Config& c) { return c.PlayerName; });
    auto panel = make_cell<SettingsPanel, TextPanelEntity>(resources_, C::Orange, text("SETTINGS_プレイヤー名"),
                                                           description("SETTINGS_プレイヤー名"), name);
    // The name is shown here but edited elsewhere; the push asks the stage for the editor.
    panel->borrow_mut()->info_mut().action = [](PanelListEntity& l, AppContext&) {
      l.request = PanelListRequest::PlayerNameEdit;
    };
    items.push_back(panel);
  }
  // The index is cast to the enumeration and back, so a choice may not be moved or inserted
  // without the same change in the enumeration. The number given to `capped` is the count of
  // choices less one, here and in the lists below.
  items.push_back(enum_list(
      C::Orange, "SETTINGS_レーンレイアウト", {"SETTINGS_TypeA", "SETTINGS_TypeB", "SETTINGS_TypeC", "SETTINGS_TypeD"},
      static_cast<std::size_t>(read([](const Config& c) { return c.GamersLaneLayout; })),
      [](Config& c, std::size_t i) { c.GamersLaneLayout = capped<Gamersレーンレイアウト種別>(i, 3); }));
  items.push_back(flag(C::Orange, "SETTINGS_シンバルフリー", &Body::CymbalFree));
  items.push_back(master_volume());
  // Kept in the list as well, since its update has to find this panel again to show the window's
  // mode.
  list_.screen_mode_panel = screen_mode();
  items.push_back(list_.screen_mode_panel);
  items.push_back(number(C::Yellow, "SETTINGS_譜面スピード", 0.5, 8.0,
                         read([](const Config& c) { return c.ScrollSpeed; }), 0.25,
                         store<double>(config, [](Config& c, double v) { c.ScrollSpeed = v; })));
  items.push_back(lane_preset(lanes));
  // The player sees transparency while the setting is opacity, so the value is turned round in
  // both directions: an opacity of 70 shows as 30, and 30 on the panel is stored as 70.
  items.push_back(integer(
      C::Green, "SETTINGS_レーンの透明度", 0, 100, 100 - to_panel(read([](const Config& c) { return c.LaneOpacity; })),
      5, "%", store<std::int32_t>(config, [](Config& c, std::int32_t v) { c.LaneOpacity = to_setting(100 - v); })));
  (*lanes)[0] = flag(C::Green, "SETTINGS_レーンの表示", &Body::ShowLane);
  items.push_back((*lanes)[0]);
  items.push_back(flag(C::Green, "SETTINGS_レーン模様の表示", &Body::ShowLanePattern));
  items.push_back(enum_list(C::Green, "SETTINGS_コンボの位置",
                            {"SETTINGS_コンボの位置_ゲージ上", "SETTINGS_コンボの位置_レーン右",
                             "SETTINGS_コンボの位置_レーン左", "SETTINGS_コンボの位置_レーン上"},
                            static_cast<std::size_t>(read([](const Config& c) { return c.ComboPosition; })),
                            [](Config& c, std::size_t i) { c.ComboPosition = capped<ComboPositionType>(i, 3); }));
  (*lanes)[2] = flag(C::Green, "SETTINGS_小節線と拍線の表示", &Body::ShowPartLine);
  // Slot 2 is filled before slot 1 because the items follow the order on screen and the slots
  // follow the preset's table.
  items.push_back((*lanes)[2]);
  (*lanes)[1] = flag(C::Green, "SETTINGS_判定ラインの表示", &Body::ShowTargetLine);
  items.push_back((*lanes)[1]);
  items.push_back(flag(C::Green, "SETTINGS_演奏中の壁紙表示", &Body::ShowScoreWall));
  items.push_back(enum_list(C::Orange, "SETTINGS_演奏中の背景動画",
                            {"OFF", "SETTINGS_演奏中の背景動画_全画面", "SETTINGS_演奏中の背景動画_中央寄せ"},
                            static_cast<std::size_t>(read([](const Config& c) { return c.BackgroundMovie; })),
                            [](Config& c, std::size_t i) { c.BackgroundMovie = capped<BackgroundMovieType>(i, 2); }));
  items.push_back(flag(C::Green, "SETTINGS_演奏中の動画窓表示", &Body::ShowMovieWindow));
  items.push_back(
      enum_list(C::Orange, "SETTINGS_演奏中の背景動画の拡大",
                {"SETTINGS_演奏中の背景動画の拡大_画面いっぱい", "SETTINGS_演奏中の背景動画の拡大_アスペクト比維持"},
                static_cast<std::size_t>(read([](const Config& c) { return c.BackgroundMovieFill; })),
                [](Config& c, std::size_t i) { c.BackgroundMovieFill = capped<BackgroundMovieFillType>(i, 1); }));
  items.push_back(flag(C::Green, "SETTINGS_フレームの表示", &Body::ShowFrame));
  items.push_back(flag(C::Green, "SETTINGS_音量によるサイズ変化", &Body::NoteSizeByVolume));
  items.push_back(flag(C::Green, "SETTINGS_判定FASTSLOW値の表示", &Body::ShowFastSlow));
  items.push_back(flag(C::Blue, "SETTINGS_バスマーカーの表示", &Body::ShowBassMarker));
  items.push_back(flag(C::Blue, "SETTINGS_次の足位置パネルの表示", &Body::ShowNextFoot));
  items.push_back(flag(C::Blue, "SETTINGS_フィルインエフェクト", &Body::EnableFillInEffect));
  items.push_back(flag(C::Blue, "SETTINGS_Missの強調", &Body::HighlightingMiss));
  items.push_back(flag(C::Blue, "SETTINGS_OkをMissと見なす", &Body::JudgeOkAsMiss));
  // Ride, China and Splash: choice 0 is the left lane.
  const auto side = [&](std::string_view key, bool Body::*field) {
    const bool left = read([field](const Config& c) { return c.*field; });
    // The index runs against the flag: true (left) is choice 0 and false is choice 1, so the
    // callback compares with 0 instead of casting. `config` is a reference here, but the capture
    // copies the shared pointer behind it.
    return list(C::Indigo, key, {"左", "右"}, left ? 0 : 1, [config, field](const ChoiceList& l) {
      auto c = config->write();
      (*c).*field = l.selected == 0;
    });
  };
  items.push_back(side("SETTINGS_Rideの表示位置", &Body::RideLeft));
  items.push_back(side("SETTINGS_Chinaの表示位置", &Body::ChinaLeft));
  items.push_back(side("SETTINGS_Splashの表示位置", &Body::SplashLeft));
  items.push_back(flag(C::Indigo, "SETTINGS_システム情報の表示", &Body::ShowSystemInfo));
  items.push_back(enum_list(C::Indigo, "SETTINGS_メトロノーム", {"OFF", "SETTINGS_4分音符", "SETTINGS_8分音符"},
                            static_cast<std::size_t>(read([](const Config& c) { return c.Metronome; })),
                            [](Config& c, std::size_t i) { c.Metronome = capped<MetronomeType>(i, 2); }));
  items.push_back(play_speed());
  items.push_back(flag(C::Violet, "SETTINGS_タイムストレッチ", &Body::TimeStretch));
  items.push_back(flag(C::Violet, "SETTINGS_最高記録の保存", &Body::SaveBestRecord));
  items.push_back(timer());
  {
    auto panel =
        integer(C::Violet, "SETTINGS_最大遅延フレーム数", 1, 2,
                to_panel(read([](const Config& c) { return c.MaximumFrameLatency; })), 1, "",
                store<std::int32_t>(config, [](Config& c, std::int32_t v) { c.MaximumFrameLatency = to_setting(v); }));
    // Changing the value stores it at once through the callback above, while pushing the item asks
    // for a reboot.
    panel->borrow_mut()->info_mut().action = [](PanelListEntity& l, AppContext&) {
      l.request = PanelListRequest::Reboot;
    };
    items.push_back(panel);
  }
  items.push_back(flag(C::Violet, "SETTINGS_HHPedalクロストークキャンセル", &Body::HHFootCrosstalkCancel));
  // Remembered so that `show_output_delay` can rewrite its description while the settings are
  // open.
  list_.total_latency_panel = total_latency();
  items.push_back(list_.total_latency_panel);
  items.push_back(plain(C::Violet, "SETTINGS_遅延調整", PanelListRequest::LatencyCalibration));
  items.push_back(plain(C::Violet, "SETTINGS_オーディオ出力デバイス", PanelListRequest::AudioOutputDevice));
  items.push_back(plain(C::Violet, "SETTINGS_入力割り当て", PanelListRequest::InputAssign));
  items.push_back(plain(C::Violet, "SETTINGS_曲読み込みフォルダ", PanelListRequest::SongFolders));
  items.push_back(plain(C::Violet, "SETTINGS_曲リストの更新", PanelListRequest::RebuildSongList));
  items.push_back(plain(C::Violet, "SONGREPORT_曲フォルダのレポート", PanelListRequest::FolderReport));
  items.push_back(reset_folder(root));
  {
    auto panel = make_cell<SettingsPanel, ActionPanelEntity>(resources_, C::Red, text("SETTINGS_設定完了"),
                                                             description("SETTINGS_設定完了"));
    panel->borrow_mut()->info_mut().action = [](PanelListEntity& l, AppContext&) {
      l.request = PanelListRequest::Finish;
    };
    items.push_back(panel);
  }
  // By now all three slots are filled. The list and the preset's callback hold the same panels
  // from here on.
  list_.show_lane_panel = (*lanes)[0];
  list_.show_target_line_panel = (*lanes)[1];
  list_.show_part_line_panel = (*lanes)[2];
  return root;
}

}  // namespace

void PanelListEntity::show_output_delay(AppContext& context) {
  // Without a tree or an audio system there is nothing to tell, so the call does nothing.
  if (!total_latency_panel || !context.audio_system) return;
  const auto catalog = vxk::upgrade_weak_or_panic(resources->borrow()->catalog);
  // The delay is fetched before the panel is borrowed, which keeps the exclusive borrow free of
  // calls into the audio system.
  const HeardDelay heard = heard_delay_of(*context.audio_system);
  auto panel = total_latency_panel->borrow_mut();
  const auto* number = panel.as<IntegerPanelEntity>();
  if (number == nullptr) return;
  // The lowest value comes from the panel, not from a new measurement, so the text agrees with the
  // limit the panel really applies even after the delay has moved.
  std::string desc = latency_description(*catalog, context.locale_name, heard, number->min());
  // The panel's data is opened for writing only when the text differs, so repeated calls with an
  // unchanged delay leave it alone. As the text has one decimal, a move from 23.41 to 23.44 ms
  // counts as no change.
  if (panel->info().description != desc) panel->info_mut().description = std::move(desc);
}

void PanelListEntity::build_panel_tree(AppContext& context) {
  check();
  TreeBuilder builder(*this, context);
  // The current folder is set once the whole tree stands, and it is the root, whichever folder was
  // open before.
  current_folder_ = builder.build();
}

}  // namespace zorvan_stages::stage05_settings
