// The life rules every widget shares: after `dispose` each operation but `is_disposed` stops the program, a
// second `dispose` too, and `dispose` disposes the registered children. The guide map checks only in `dispose`.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "character_entity.hpp"
#include "clear_entity.hpp"
#include "color_panel_entity.hpp"
#include "confirm_dialog_entity.hpp"
#include "console_entity.hpp"
#include "drums_gui_map.hpp"
#include "gui_host_entity.hpp"
#include "loading_spinner_entity.hpp"
#include "oblique_black_curtain_entity.hpp"
#include "pad_arrow_entity.hpp"
#include "pad_arrow_with_action_entity.hpp"
#include "play_time_entity.hpp"
#include "player_name_entity.hpp"
#include "score_and_artist_names_entity.hpp"
#include "stage_movie_entity.hpp"
#include "support/headless.hpp"
#include "system_info_entity.hpp"

namespace {

using namespace zorvan_stages_common;
using zorvan_core::entity_system::Entity;

struct Case {
  const char* name;
  std::function<std::unique_ptr<Entity>()> make;
};

const Case kCases[] = {
    {"ColorPanelEntity", [] { return std::make_unique<ColorPanelEntity>(); }},
    {"PadArrowEntity", [] { return std::make_unique<PadArrowEntity>(); }},
    {"PadArrowWithActionEntity", [] { return std::make_unique<PadArrowWithActionEntity>(); }},
    {"PlayerNameEntity", [] { return std::make_unique<PlayerNameEntity>(); }},
    {"ConsoleEntity", [] { return std::make_unique<ConsoleEntity>(); }},
    {"CharacterEntity", [] { return std::make_unique<CharacterEntity>(); }},
    {"ObliqueBlackCurtainEntity", [] { return std::make_unique<ObliqueBlackCurtainEntity>(); }},
    {"LoadingSpinnerEntity", [] { return std::make_unique<LoadingSpinnerEntity>(); }},
    {"StageMovieEntity", [] { return std::make_unique<StageMovieEntity>(); }},
    {"SystemInfoEntity", [] { return std::make_unique<SystemInfoEntity>(); }},
    {"ClearEntity", [] { return std::make_unique<ClearEntity>(); }},
    {"PlayTimeEntity", [] { return std::make_unique<PlayTimeEntity>(); }},
    {"ScoreAndArtistNamesEntity", [] { return std::make_unique<ScoreAndArtistNamesEntity>(); }},
    {"ConfirmDialogEntity", [] { return std::make_unique<ConfirmDialogEntity>(); }},
    {"GuiHostEntity", [] { return std::make_unique<GuiHostEntity>(); }},
};

TEST(WidgetLife, EveryOperationStopsAfterDispose) {
  zorvan_core::app_context::AppContext context;
  test::headless_context(context);
  const auto target = test::sized_target();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto e = c.make();
    EXPECT_FALSE(e->is_disposed());
    e->dispose();
    EXPECT_TRUE(e->is_disposed());
    EXPECT_DEATH(e->dispose(), "バグ: 既に dispose されているぞ！");
    EXPECT_DEATH(static_cast<void>(e->base()), "バグ: 既に dispose されているぞ！");
    EXPECT_DEATH(static_cast<void>(e->base_mut()), "バグ: 既に dispose されているぞ！");
    EXPECT_DEATH(static_cast<void>(e->activate(context, target)), "バグ: 既に dispose されているぞ！");
    EXPECT_DEATH(static_cast<void>(e->deactivate(context)), "バグ: 既に dispose されているぞ！");
    EXPECT_DEATH(static_cast<void>(e->update(context, target)), "バグ: 既に dispose されているぞ！");
    EXPECT_DEATH(static_cast<void>(e->draw(context, target, std::nullopt)), "バグ: 既に dispose されているぞ！");
  }
}

TEST(WidgetLife, GuideMapChecksOnlyInDispose) {
  zorvan_core::app_context::AppContext context;
  DrumsGuiMapEntity map;
  map.dispose();
  EXPECT_DEATH(map.dispose(), "バグ: 既に dispose されているぞ！");
  const auto target = test::sized_target();
  EXPECT_TRUE(map.activate(context, target).has_value());
  EXPECT_TRUE(map.update(context, target).has_value());
  EXPECT_TRUE(map.draw(context, target, std::nullopt).has_value()) << "no picture: nothing drawn";
  EXPECT_TRUE(map.deactivate(context).has_value());
  static_cast<void>(map.base());
}

TEST(WidgetLife, DisposeReachesTheChildrenInOrder) {
  PadArrowWithActionEntity arrows;
  const auto steady = arrows.steady_arrow();
  const auto flash = arrows.flash_arrow();
  arrows.dispose();
  EXPECT_TRUE(steady->lock_typed()->is_disposed());
  EXPECT_TRUE(flash->lock_typed()->is_disposed());

  ConfirmDialogEntity dialog;
  const auto left = dialog.left_arrow();
  dialog.dispose();
  EXPECT_TRUE(left->lock_typed()->is_disposed());

  SystemInfoEntity info;
  const auto console = info.console();
  info.dispose();
  EXPECT_TRUE(console->lock_typed()->is_disposed());
}

TEST(WidgetLife, DrawBeforeActivateDrawsNothingAndSucceeds) {
  zorvan_core::app_context::AppContext context;
  test::headless_context(context);
  const auto target = test::sized_target();
  for (const auto& c : kCases) {
    const std::string name = c.name;
    // These lock the graphics or GUI system before anything else.
    if (name == "ClearEntity" || name == "GuiHostEntity" || name == "ObliqueBlackCurtainEntity") continue;
    SCOPED_TRACE(name);
    auto e = c.make();
    EXPECT_TRUE(e->draw(context, target, std::nullopt).has_value());
  }
  // The names can only be set while activated.
  ScoreAndArtistNamesEntity names;
  EXPECT_DEATH(names.set_names("a", "b"), "バグ: 曲名画像が生成されていないぞ！");
  EXPECT_DEATH(names.set_font_sizes(60, 30), "バグ: 曲名画像が生成されていないぞ！");
}

}  // namespace
