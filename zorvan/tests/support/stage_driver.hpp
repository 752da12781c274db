#pragma once
// The one way the whole-program tests drive the real program inside the test process: each life is started
// with the driver's stages, every state read is counted as a visit of its stage, keys go to the window one at
// a time (the next only once a frame has taken the one before), pictures of the back buffer are taken once
// per name, hits are injected into plays by threads of their own, and a test thread waits for what the frames
// saw with a time-out and asks the program to close. A test derives from `StageDriver` and gives `on_state`,
// which starts with `begin_state`; stages the program does not have yet are scripted (support/script_stage.hpp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <vxk/src/input/raw_input.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>

#include "program_drive.hpp"
#include "zorvan_loader.hpp"

namespace zorvan::test {

/// Where a test's pictures go: $ZORVAN_TOUR_DIR when set (scripts/screen_tour.sh keeps them), else `fallback`.
inline std::filesystem::path picture_folder(const std::filesystem::path& fallback) {
  const char* dir = std::getenv("ZORVAN_TOUR_DIR");
  std::filesystem::path folder = dir != nullptr && dir[0] != '\0' ? std::filesystem::path(dir) : fallback;
  std::filesystem::create_directories(folder);
  return folder;
}

/// One life of the program with the driver's stages, started with `options` as from the command line:
/// whether it asked for a restart.
template <class Driver>
vxk::Result<bool> run_life(const std::shared_ptr<Driver>& driver,
                           const zorvan_core::viewer::CommandLineOptions& options = {});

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
  /// How `press` sends a key; SDL's event queue when unset (a driver that types through the X server sets it).
  std::function<void(const AppContext&, Key)> send_key;

  void on_built(CurrentStage kind, const zorvan_core::entity_system::EntityRef& entity) { entities[kind] = entity; }

  /// Seconds since the current stage was entered.
  double seconds() const { return std::chrono::duration<double>(Clock::now() - entered).count(); }

  /// Takes note of the frame's key press and of the stage, and closes the program once a test thread asked
  /// for it; true when the stage was entered with this state.
  bool begin_state(CurrentStage stage, const AppContext& context) {
    if (close_asked_) close(context);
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
    if (send_key) {
      send_key(context, key);
    } else {
      press_key(context, key);
    }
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
  const std::filesystem::path& pictures_in() const { return picture_folder_; }

  /// The title and mode select on the way to song selection, Enter on each once it takes keys; false for
  /// any other stage.
  bool through_front(CurrentStage stage, std::uint8_t state, const AppContext& context) {
    using namespace std::chrono_literals;
    if (stage == CurrentStage::Title) {
      if (state == 3) press(context, kEnterKey, 1000ms);
      return true;
    }
    if (stage == CurrentStage::ModeSelect) {
      if (state == 2 && seconds() > 0.8) press(context, kEnterKey, 1000ms);
      return true;
    }
    return false;
  }

  /// Every lane but the hi-hat pedal plays itself: the play is recorded (one with every lane automatic is not).
  static void auto_play_but_the_pedal(const AppContext& context) {
    using zorvan_core::stored::config::AutoPlay種別;
    auto config = context.config->write();
    for (std::uint8_t k = 1; k <= 9; ++k) config->AutoPlay[static_cast<AutoPlay種別>(k)] = true;
    config->AutoPlay[AutoPlay種別::LeftFoot] = false;
  }

  /// Asks the program to end this life (once); injections stop.
  void close(const AppContext& context) {
    if (closing) return;
    closing = true;
    for (auto& injection : injections_) injection->stop = true;
    context.close_window();
  }
  /// From any thread: the next frame closes the program.
  void ask_to_close() { close_asked_ = true; }

  /// Whether the current stage has held the road up longer than `limit` seconds; if so it is named in
  /// `failures` and the program is closed, so a road that went astray ends instead of hanging.
  bool stuck(CurrentStage stage, std::uint8_t state, const AppContext& context, double limit) {
    if (seconds() <= limit) return false;
    failures.push_back("stuck in " + std::string(current_stage_name(stage)) + " state " + std::to_string(state));
    close(context);
    return true;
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
  friend vxk::Result<bool> run_life(const std::shared_ptr<Driver>& driver,
                                    const zorvan_core::viewer::CommandLineOptions& options);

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
  std::atomic<bool> close_asked_{false};
  std::vector<std::unique_ptr<Injection>> injections_;
};

template <class Driver>
vxk::Result<bool> run_life(const std::shared_ptr<Driver>& driver,
                           const zorvan_core::viewer::CommandLineOptions& options) {
  StageDriver& d = *driver;
  ++d.life;
  d.visits.clear();
  d.visiting = CurrentStage::Unset;
  d.entities.clear();
  d.stages_seen.emplace_back();
  d.closing = false;
  d.on_new_life();
  auto restart = ZorvanLoader::run(options, driven_stages(driver));
  d.stop_injecting();
  d.entities.clear();
  // A request to close, made before or during this life, was for this life.
  d.close_asked_ = false;
  return restart;
}

/// Lives one after another as the program's entry runs them, as long as each asks for a restart, at most
/// `most` of them and none begun after `limit`: whether each asked for a restart, or the first error.
template <class Driver>
vxk::Result<std::vector<bool>> run_lives(const std::shared_ptr<Driver>& driver, std::size_t most,
                                         std::chrono::seconds limit) {
  const auto deadline = StageDriver::Clock::now() + limit;
  std::vector<bool> restarts;
  while (StageDriver::Clock::now() < deadline && restarts.size() < most) {
    // A life that follows another needs the sound device the previous one released: the loader returns only
    // after the previous life's frame thread has disposed its audio system, which waits for that release.
    auto restart = run_life(driver);
    if (!restart) return vxk::fail(restart.error());
    restarts.push_back(*restart);
    if (!*restart) break;
  }
  return restarts;
}

/// From a test thread beside the program's: waits until `done` holds, polling every `step`, at most `limit`;
/// whether it held.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = StageDriver::Clock::now() + limit;
  while (!done()) {
    if (StageDriver::Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace zorvan::test
