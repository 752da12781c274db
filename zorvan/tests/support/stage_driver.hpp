#pragma once
// The test's side of a real program's lives, for roads through several stages: each life is started with the
// driver's stages, every state read is counted as a visit of its stage, keys go to the window one at a time
// (the next only once a frame has taken the one before), pictures of the back buffer are taken once per
// name, and hits are injected into plays by threads of their own. A road derives from `StageDriver` and
// gives `on_state`, which starts with `begin_state`.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <vxk/input/raw_input.hpp>
#include <zorvan_core/app_context/app_context.hpp>
#include <zorvan_core/drums_input/drums_input_system.hpp>
#include <zorvan_core/song_trees/node.hpp>
#include <zorvan_core/songs_info/songs_info.hpp>
#include <zorvan_core/viewer/command_line_options.hpp>
#include <zorvan_stages_common/song_list_access.hpp>

#include "program_drive.hpp"
#include "zorvan_loader.hpp"

namespace zorvan::test {

class StageDriver {
 public:
  using Clock = std::chrono::steady_clock;
  using AppContext = zorvan_core::app_context::AppContext;

  explicit StageDriver(std::filesystem::path picture_folder) : picture_folder_(std::move(picture_folder)) {}
  virtual ~StageDriver() { stop_injecting(); }
  StageDriver(const StageDriver&) = delete;
  StageDriver& operator=(const StageDriver&) = delete;

  int life = 0;
  CurrentStage visiting = CurrentStage::Unset;
  /// The visit of the current stage in this life, from 1.
  int visit = 0;
  std::map<CurrentStage, int> visits;
  /// The stages of each life, in the order they were visited.
  std::vector<std::vector<CurrentStage>> stages_seen;
  /// The program's stages as built (the program owns them).
  std::map<CurrentStage, zorvan_core::entity_system::EntityWeak> entities;
  Clock::time_point entered;
  Clock::time_point pressed;
  bool closing = false;
  std::vector<std::string> screenshots;
  std::vector<std::string> failures;

  void on_built(CurrentStage kind, const zorvan_core::entity_system::EntityRef& entity) { entities[kind] = entity; }

  /// Seconds since the current stage was entered.
  double seconds() const { return std::chrono::duration<double>(Clock::now() - entered).count(); }

  /// Takes note of the frame's key press and of the stage; true when the stage was entered with this state.
  bool begin_state(CurrentStage stage, const AppContext& context) {
    if (const auto seen = frame_key_press(context); seen && seen != press_seen_) {
      press_seen_ = seen;
      press_unseen_ = false;
    }
    if (stage == visiting) return false;
    visiting = stage;
    visit = ++visits[stage];
    stages_seen.back().push_back(stage);
    entered = Clock::now();
    return true;
  }

  /// Presses `key` once the last press has reached a frame and `gap` has passed since it was sent; false when
  /// it is held back. A press no frame takes up within 3 s (one sent as the stage changed) stops holding the
  /// next one back.
  bool press(const AppContext& context, Key key, std::chrono::milliseconds gap = std::chrono::milliseconds(400)) {
    using namespace std::chrono_literals;
    if (press_unseen_ && Clock::now() - pressed < 3s) return false;
    if (Clock::now() - pressed < gap) return false;
    pressed = Clock::now();
    press_unseen_ = true;
    press_key(context, key);
    return true;
  }
  /// Whether a press was sent that no frame has taken up yet.
  bool press_unseen() const { return press_unseen_; }

  /// A picture of the back buffer as `name`.png in the picture folder, once per name.
  void screenshot(const AppContext& context, const std::string& name) {
    if (!shot_.insert(name).second) return;
    take_screenshot(context, picture_folder_, name, screenshots, failures);
  }
  bool shot(const std::string& name) const { return shot_.contains(name); }

  /// Asks the program to end this life (once); injections stop.
  void close(const AppContext& context) {
    if (closing) return;
    closing = true;
    for (auto& injection : injections_) injection->stop = true;
    context.close_window();
  }

  /// In song selection: moves the focus to the song titled `title` (into a box on the way) and, with
  /// `decide`, decides on it. True when the song has the focus.
  bool go_to_song(const AppContext& context, std::string_view title, bool decide,
                  std::chrono::milliseconds gap = std::chrono::milliseconds(400)) {
    using namespace std::chrono_literals;
    using zorvan_core::song_trees::NodeType;
    NodeType type = NodeType::Root;
    std::string focused;
    {
      const auto info = context.songs_info->read();
      const auto& tree = zorvan_stages_common::song_list::current_tree(*info);
      if (tree.focus_list().empty()) return false;  // the list is still being built
      const auto node = tree.focused_node().lock();
      if (!node) return false;
      const auto n = node->read();
      type = n->node_type;
      focused = n->title_of(true, tree.difficulty_level);
    }
    if (type == NodeType::Song && focused == title) {
      if (decide) press(context, kEnterKey, 1000ms);
      return true;
    }
    press(context, type == NodeType::Box ? kEnterKey : kDownKey, gap);
    return false;
  }

  /// Starts pressing `presses` into the play on the system clock, on a thread of its own.
  void inject(const AppContext& context, std::vector<Press> presses) {
    auto injection = std::make_unique<Injection>();
    injection->presses = std::move(presses);
    const HitTarget target{context.play_info, context.drums_input_system, context.system_timer};
    injection->thread =
        std::thread([i = injection.get(), target] { inject_presses(i->presses, target, i->armed, i->stop); });
    injections_.push_back(std::move(injection));
  }
  void stop_injecting() {
    for (auto& injection : injections_) {
      injection->stop = true;
      if (injection->thread.joinable()) injection->thread.join();
    }
    injections_.clear();
  }

 protected:
  /// Called as a new life starts, for the road's own per-life state.
  virtual void on_new_life() {}

 private:
  template <class Driver>
  friend vxk::Result<bool> run_life(const std::shared_ptr<Driver>& driver);

  struct Injection {
    std::vector<Press> presses;
    std::atomic<bool> armed{true};
    std::atomic<bool> stop{false};
    std::thread thread;
  };

  std::filesystem::path picture_folder_;
  std::set<std::string> shot_;
  bool press_unseen_ = false;
  std::optional<vxk::input::InputEvent> press_seen_;
  std::vector<std::unique_ptr<Injection>> injections_;
};

/// One life of the program with the driver's stages: whether it asked for a restart.
template <class Driver>
vxk::Result<bool> run_life(const std::shared_ptr<Driver>& driver) {
  StageDriver& d = *driver;
  ++d.life;
  d.visits.clear();
  d.visiting = CurrentStage::Unset;
  d.entities.clear();
  d.stages_seen.emplace_back();
  d.closing = false;
  d.on_new_life();
  auto restart = ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, driven_stages(driver));
  d.stop_injecting();
  d.entities.clear();
  return restart;
}

}  // namespace zorvan::test
