// The pictures decoded ahead for each screen are the ones it loads: the real program on a display (Xvfb) walked
// through title → mode select → song selection → settings → song selection → loading → play → result → song
// selection → title, and every built-in picture a screen's activation and first frame made a texture of compared
// with the screen's list. A picture the list misses is decoded on the frame thread at the change; one it names
// that the screen does not load is decoded for nothing (and let go of unused once the screen is shown).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vxk/src/graphics/picture_prefetch.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_resources/src/assets.hpp>
#include <zorvan_stages/src/common/next_screen_pictures.hpp>

#include "support/stage_driver.hpp"

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zorvan_core::app_context::AppContext;
using zorvan_stages::common::NextScreen;

constexpr std::string_view kTitle = "Screen Pictures";

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-screen-pictures");
  return r;
}
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::SnareBarEnvironment(root(), "Screen Pictures", std::string(kTitle)));

std::optional<NextScreen> listed_screen(CurrentStage stage) {
  switch (stage) {
    case CurrentStage::Title: return NextScreen::Title;
    case CurrentStage::ModeSelect: return NextScreen::ModeSelect;
    case CurrentStage::SelectSong: return NextScreen::SelectSong;
    case CurrentStage::Settings: return NextScreen::Settings;
    case CurrentStage::Loading: return NextScreen::Loading;
    case CurrentStage::Play: return NextScreen::Play;
    case CurrentStage::Result: return NextScreen::Result;
    default: return std::nullopt;
  }
}

/// The song start's atlas: decoded ahead by the transition itself (from mode select on) for song selection to
/// make ready, kept for that one load rather than for a screen.
constexpr std::string_view kDecodedByItsTransition = "transition/kind7_atlas.png";

/// The built-in picture's name of these bytes; empty for bytes that are none.
std::string asset_name_of(std::span<const std::uint8_t> bytes) {
  for (const auto name : zorvan_resources::asset_names()) {
    const auto asset = zorvan_resources::asset_bytes(name);
    if (asset.data() == bytes.data() && asset.size() == bytes.size()) return std::string(name);
  }
  return {};
}

struct Load {
  Clock::time_point at;
  std::string name;
};

/// A screen's visit: from the previous screen's last update to the screen's second (its first frame is drawn
/// and shown in between).
struct Visit {
  CurrentStage stage;
  int visit = 0;
  Clock::time_point begin, end;
  int updates = 0;
};

struct Driver : test::StageDriver {
  Driver() : StageDriver(root()) {}
  std::vector<Visit> seen;
  Clock::time_point last_update;

  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    using namespace std::chrono_literals;
    const auto now = Clock::now();
    if (begin_state(stage, context)) seen.push_back(Visit{stage, visit, last_update, {}, 0});
    if (!seen.empty() && ++seen.back().updates == 2) seen.back().end = now;
    last_update = now;
    if (closing || stuck(stage, state, context, 30.0)) return state;
    if (through_front(stage, state, context)) {
      // The second title quits.
      if (stage == CurrentStage::Title && visit > 1 && state == 3) close(context);
      return state;
    }
    switch (stage) {
      case CurrentStage::SelectSong:
        if (state != 2 || seconds() < 1.0) break;
        // On to the settings (as the quick config's entry does) and back, then the song, then the title.
        if (visit == 1) return 9;
        if (visit == 2) {
          auto_play_but_the_pedal(context);
          go_to_song(context, kTitle, true);
        } else {
          press(context, test::kEscapeKey, std::chrono::milliseconds(1000));
        }
        break;
      case CurrentStage::Settings:
        if (state == 1 && seconds() > 1.0) return 18;
        break;
      case CurrentStage::Result:
        if (state == 2 && seconds() > 1.0) press(context, test::kEnterKey, std::chrono::milliseconds(1000));
        break;
      default: break;
    }
    return state;
  }
};

TEST(ScreenPictures, EachScreensPicturesDecodedAheadAreTheOnesItsFirstFrameLoads) {
  std::mutex mutex;
  std::vector<Load> loads;
  vxk::graphics::set_picture_load_hook([&](std::span<const std::uint8_t> bytes) {
    auto name = asset_name_of(bytes);
    if (name.empty()) return;
    std::lock_guard lock(mutex);
    loads.push_back(Load{Clock::now(), std::move(name)});
  });
  auto driver = std::make_shared<Driver>();
  const auto life = test::run_life(driver);
  vxk::graphics::set_picture_load_hook({});
  ASSERT_TRUE(life) << life.error().to_string();
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;

  std::set<NextScreen> checked;
  for (const auto& visit : driver->seen) {
    const auto screen = listed_screen(visit.stage);
    if (!screen || visit.end == Clock::time_point{}) continue;
    checked.insert(*screen);
    std::set<std::string> loaded;
    std::map<std::string, int> times;
    for (const auto& load : loads) {
      if (load.at > visit.begin && load.at <= visit.end && load.name != kDecodedByItsTransition) {
        loaded.insert(load.name);
        ++times[load.name];
      }
    }
    const auto names = zorvan_stages::common::next_screen_pictures(*screen, "en-US");
    const std::set<std::string> listed(names.begin(), names.end());
    std::vector<std::string> missing, unused;
    std::ranges::set_difference(loaded, listed, std::back_inserter(missing));
    std::ranges::set_difference(listed, loaded, std::back_inserter(unused));
    const std::string where = fmt::format("{} (visit {})", current_stage_name(visit.stage), visit.visit);
    EXPECT_TRUE(missing.empty()) << where << " loads pictures its list misses: " << fmt::format("{}", missing);
    EXPECT_TRUE(unused.empty()) << where << " does not load pictures its list names: " << fmt::format("{}", unused);
    // The cache lets a large picture go at its first load: a second would decode it on the frame thread.
    for (const auto& [name, count] : times) {
      const auto size = vxk::graphics::Texture2D::image_size(zorvan_resources::asset_bytes(name));
      if (!size || size->width * size->height * 4 < vxk::graphics::kLargePictureBytes) continue;
      EXPECT_EQ(count, 1) << where << " loads the large picture " << name << " " << count << " times";
    }
  }
  EXPECT_EQ(checked.size(), 7u) << "every screen with a list was visited";
}

}  // namespace
}  // namespace zorvan
