// On a real display (Xvfb): every widget of the shared stage widgets drawn together on one screen, written as
// a PNG for a person to look at, with a few pixel checks; the sheet of every built-in picture of the widgets;
// the screen clear and the confirmation dialog's layout, which need real pictures.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>
#include <tuple>

#include <unistd.h>

#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/gui_system.hpp>
#include <vxk/src/graphics/png_file.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_resources/src/assets.hpp>

#include "character_entity.hpp"
#include "clear_meter_entity.hpp"
#include "song_duration_entity.hpp"
#include "stage_timer_entity.hpp"
#include <zorvan_core/src/play_info.hpp>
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
#include "quick_config_item.hpp"
#include "score_and_artist_names_entity.hpp"
#include "stage_movie_entity.hpp"
#include "support/headless.hpp"
#include "system_info_entity.hpp"
#include <zorvan_core/tests/support/graphics_window.hpp>

namespace {

using namespace std::chrono_literals;
using namespace zorvan_stages_common;
using vxk::RwLockEx;
using vxk::graphics::GraphicsSystem;
using vxk::graphics::RenderTargetTexture2D;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;
using zorvan_test::Graphics;
using zorvan_test::with_graphics;

using zorvan_test::Pixels;
using zorvan_test::write_for_review;

// Returns void because ASSERT_TRUE can only be used in a function that does; a failed assertion
// ends this function, not the test that called it.
void full_context(zorvan_core::app_context::AppContext& context, const Graphics& graphics) {
  // The headless base is filled in first, so that the real graphics system assigned after it is
  // the one the widgets find.
  test::headless_context(context, "ja-JP");
  context.graphics_system = graphics;
  context.system_sounds =
      std::make_shared<RwLockEx<zorvan_core::sound::SystemSounds>>(zorvan_core::sound::SystemSounds::new_(nullptr));
  auto gui = vxk::graphics::GuiSystem::create(*graphics, zorvan_resources::asset_bytes("fonts/gui.ttf"));
  ASSERT_TRUE(gui.has_value());
  context.gui_system = std::make_shared<RwLockEx<vxk::graphics::GuiSystem>>(std::move(*gui));
}

// Draws the widgets one after another onto the same back buffer. Later ones cover earlier ones, so
// the order of the blocks is the stacking order, and a widget moved or enlarged here can hide a
// pixel that is checked at the end.
TEST(WidgetsGui, EveryWidgetOnOneScreen) {
  with_graphics("widgets test", [](const Graphics& graphics) {
    zorvan_core::app_context::AppContext context;
    full_context(context, graphics);
    // Has to stay in scope for the whole test, since the stage timer further down works with the
    // play information in this context.
    const test::WithPlayInfo play_info(context);
    // Locking turns the weak reference to the back buffer into an owning one, which keeps the
    // target alive until the test body ends.
    const auto target = graphics->read()->back_buffer().lock();
    ASSERT_TRUE(target);
    target->clear(*graphics, std::array<float, 4>{0, 0, 0, 1});
    const auto activate = [&](const auto& cell) { EntitySystem::activate(context, *cell, target); };
    // Update runs before each draw because widgets place their parts there: the dialog lays out
    // its buttons in update and the stage number writes its console line there.
    const auto draw = [&](const auto& cell) {
      EntitySystem::update(context, *cell, target);
      EntitySystem::draw(context, *cell, target, std::nullopt);
    };

    // Background: the movie (once a frame is decoded), then the curtain.
    const auto movie = make_entity<StageMovieEntity>();
    activate(movie);
    // Decoding needs real time, so the movie is updated and drawn again every 20 ms until it has a
    // frame. The steady clock bounds the wait to about ten seconds, so a movie that never decodes
    // fails the check below instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      draw(movie);
      if (movie->lock_typed()->movie_player()->current_frame()) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(movie->lock_typed()->movie_player()->current_frame().has_value()) << "the movie shows a frame";
    const auto curtain = make_entity<ObliqueBlackCurtainEntity>();
    activate(curtain);
    draw(curtain);

    // The random source returns 0 on each call, which makes select_random pick the same picture on
    // every run and lets its exact size be checked.
    const auto character = make_entity<CharacterEntity>([] { return 0u; });
    activate(character);
    {
      // The guard lives only inside this block, so the entity is unlocked again before the draw
      // helper needs it. The blocks below follow the same pattern.
      auto c = character->lock_typed();
      c->select_random();
      const SizeF size = c->image_size();
      EXPECT_EQ(size, (SizeF{818, 1017}));
      // Puts the left edge at x = 40 and the top at y = 170. The quad is centred on its origin, so
      // half the scaled size is added: 818 × 0.55 / 2 = 224.95 gives x = -695.05, and 1017 × 0.55
      // / 2 = 279.675 gives y = 90.325, with y pointing up.
      c->transform =
          scale_translate(0.55f, 0.55f, -960 + 40 + size.width * 0.55f / 2, 540 - 170 - size.height * 0.55f / 2);
    }
    draw(character);

    const auto panel = make_entity<ColorPanelEntity>();
    activate(panel);
    {
      auto p = panel->lock_typed();
      const ColorType colours[] = {ColorType::White, ColorType::Black, ColorType::Blue, ColorType::Red,
                                   ColorType::NavyBlue};
      // Five 50-pixel squares, 60 pixels apart; the last runs from 760 to 810, which is where the
      // strip below them ends as well. The pixel checks at the end rely on these positions.
      for (int i = 0; i < 5; ++i) p->panels.push_back({520.0f + 60 * i, 230, 570.0f + 60 * i, 280, 1.0f, colours[i]});
      p->panels.push_back({520, 290, 810, 294, 1.0f, ColorType::NavyBlue});
    }
    draw(panel);

    const auto names = make_entity<ScoreAndArtistNamesEntity>();
    activate(names);
    {
      auto n = names->lock_typed();
      // The title's rectangle reaches down to 380 and the artist's starts at 372, so the two
      // overlap by 8 pixels.
      n->title_rect = {520, 300, 1150, 380};
      n->artist_rect = {520, 372, 1150, 413};
      n->set_font_sizes(60, 30);
      n->set_names("夜明けのドラムライン", "Zorvan Sound Team");
    }
    // The new texts take their measured size from the second frame on: the first goes to a scratch target.
    const auto scratch = RenderTargetTexture2D::create(*graphics, 1920, 1080);
    ASSERT_TRUE(scratch.has_value());
    EntitySystem::draw(context, *names, *scratch, std::nullopt);
    draw(names);

    const auto play_time = make_entity<PlayTimeEntity>();
    activate(play_time);
    {
      auto t = play_time->lock_typed();
      // The default anchor is checked before the block moves it to a free place on the screen.
      EXPECT_EQ(t->anchor_x, 78.0f);
      EXPECT_EQ(t->anchor_y, 390.0f);
      t->play_time = vxk::Duration::from_secs(59);
      // Update is called on the entity directly because the guard is already held here, and
      // because the text size read next belongs to the time set just before.
      ASSERT_TRUE(t->update(context, target).has_value());
      EXPECT_EQ(t->text_size(), (SizeF{85, 32})) << "five glyphs of 17 × 32";
      // 3725 seconds read 01:02:05, so the picture shows the longer form with hours.
      t->play_time = vxk::Duration::from_secs(3725);
      t->anchor_x = 520;
      t->anchor_y = 700;
    }
    draw(play_time);

    const auto player = make_entity<PlayerNameEntity>();
    player->lock_typed()->set_name("プレイヤー Zorvan");
    activate(player);
    // The area has to be set before drawing: while it is empty the name is scaled to zero and
    // nothing shows.
    player->lock_typed()->area = {520, 745, 889, 781};
    draw(player);

    const auto console = make_entity<ConsoleEntity>();
    activate(console);
    {
      auto c = console->lock_typed();
      // Text, position and scale are set after activation, because activating a console clears its
      // lines and resets its anchor and scale.
      c->lines->write()->assign({"1st STAGE", "{[ok]} ~ 100%"});
      // The console takes its anchor from the centre of the target with y pointing up, so the
      // pixel (1791, 150) is written as (831, 390).
      c->x = 1791 - 960;
      c->y = 540 - 150;
      c->alignment = ConsoleAlignment::Center;
    }
    draw(console);

    const auto guide = make_entity<DrumsGuiMapEntity>();
    activate(guide);
    {
      auto g = guide->lock_typed();
      g->x = 1720;
      g->y = 980;
      g->scale = 0.8f;
    }
    draw(guide);

    const auto arrows = make_entity<PadArrowEntity>();
    activate(arrows);
    // A single arrow entity is moved and drawn four times; each draw leaves its picture on the
    // target. The cast relies on the four directions having the values 0 to 3.
    for (int d = 0; d < 4; ++d) {
      {
        auto a = arrows->lock_typed();
        a->direction = static_cast<PadArrowDirection>(d);
        a->x = 1400.0f + 70 * d;
        a->y = 240;
        a->scale = 1.4f;
      }
      draw(arrows);
    }
    // Both animated widgets read this clock, which only the test moves, so the picture does not
    // depend on how fast the machine runs.
    const test::FakeClock clock;
    const auto flashing = make_entity<PadArrowWithActionEntity>(clock.source());
    activate(flashing);
    {
      auto f = flashing->lock_typed();
      f->set_direction(PadArrowDirection::Up);
      f->set_position(1860, 490);
      f->set_scale(1.4f);
      f->start_action();
    }
    // This update falls on the same instant as the start. After the 60 ms that follow, the 200 ms
    // flash is 30 % through: 1.5 × 1.3 = 1.95 times the base scale, at opacity 0.5 × 0.7 = 0.35.
    EntitySystem::update(context, *flashing, target);
    clock.advance_ms(60);
    draw(flashing);

    const auto spinner = make_entity<LoadingSpinnerEntity>(clock.source());
    activate(spinner);
    // Nothing moves the clock between activation and this draw, so no 100 ms interval passes and
    // the spinner is shown at its first step.
    draw(spinner);

    const auto dialog = make_entity<ConfirmDialogEntity>();
    {
      auto d = dialog->lock_typed();
      d->set_message("この曲の成績を削除します。\nよろしいですか？");
      d->center = {960, 880};
    }
    activate(dialog);
    // The dialog's first frame goes to the scratch target for the same reason as the names above:
    // new texts have their measured size only from the second frame on.
    EntitySystem::update(context, *dialog, *scratch);
    EntitySystem::draw(context, *dialog, *scratch, std::nullopt);
    draw(dialog);

    // Two quick-configuration entries as the menu places them.
    QuickConfigChoiceItem speed("演奏スピード", {"x 0.95", "x 1.00"}, 1, {});
    QuickConfigActionItem back("戻る");
    // The entries are driven by direct calls rather than through the entity system, so each result
    // is checked here and the entries are disposed by hand at the end.
    ASSERT_TRUE(speed.activate(context, target).has_value());
    ASSERT_TRUE(back.activate(context, target).has_value());
    speed.item_mut().position = {1180, 560};
    back.item_mut().position = {1180, 620};
    ASSERT_TRUE(speed.draw(context, target, std::nullopt).has_value());
    ASSERT_TRUE(back.draw(context, target, std::nullopt).has_value());

    // The stage timer in the top-right corner, the play stage's clear meter, a song duration panel.
    const auto timer = make_entity<StageTimerEntity>();
    activate(timer);
    draw(timer);
    {
      // Read after the draw, because it is the update that passes the number's position on to its
      // console: (1791, 8) becomes 1791 - 960 = 831 and 540 - 8 = 532.
      auto number = timer->lock_typed()->num_of_stages()->lock_typed();
      EXPECT_EQ(number->position, (PointF{1791, 8}));
      auto console = number->console()->lock_typed();
      EXPECT_EQ(console->x, 831.0f);
      EXPECT_EQ(console->y, 532.0f);
    }
    const auto meter = make_entity<ClearMeterEntity>();
    activate(meter);
    auto current = std::make_shared<RwLockEx<zorvan_core::count_map::CountMap>>(
        zorvan_core::count_map::CountMap::from_text("1111222211CCCCCCCCCCCC1CCCCCCCCCCC2CCCCCCCCCCC11CCCCCC"));
    auto best =
        std::make_shared<RwLockEx<zorvan_core::count_map::CountMap>>(zorvan_core::count_map::CountMap::from_text(
            "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC1CCCCCCCCCCCCCCCCCCCCC"));
    auto ideal = std::make_shared<RwLockEx<zorvan_core::count_map::CountMap>>(
        zorvan_core::count_map::CountMap::from_text(std::string(64, 'C')));
    {
      auto m = meter->lock_typed();
      // The 64 cells of the ideal map, 10 pixels high each, fill the 640 pixels between 192 and
      // 832; change the height and the rectangles together.
      m->cell_height = 10.0f;
      m->current_rect = {1386, 192, 1395, 832};
      m->best_rect = {1400, 192, 1409, 832};
      m->ideal_rect = {1414, 192, 1423, 832};
      m->current_count_map = current;
      m->best_count_map = best;
      m->ideal_count_map = ideal;
    }
    draw(meter);
    const auto duration = make_entity<SongDurationEntity>();
    duration->lock_typed()->position = {40, 990};
    activate(duration);
    // The time is set on the child entity that shows it; 154 seconds read 02:34.
    duration->lock_typed()->play_time_entity()->lock_typed()->play_time = vxk::Duration::from_secs(154);
    draw(duration);
    draw(duration);

    const auto info = make_entity<SystemInfoEntity>();
    activate(info);
    info->lock_typed()->state->write()->text = "Shared stage widgets\r\n(one screen)";
    EntitySystem::update(context, *info, target);
    EntitySystem::draw(context, *info, target, std::nullopt);

    const auto host = make_entity<GuiHostEntity>();
    activate(host);
    // Called directly instead of through the draw helper, so that the result can be checked.
    EXPECT_TRUE(host->lock_typed()->draw(context, target, std::nullopt).has_value())
        << "an empty host still runs a GUI frame";

    // Read back once, after the last widget, so both the picture and the checks see the finished
    // screen.
    const Pixels screen = zorvan_test::read_pixels(graphics, *target);
    write_for_review(screen, "zorvan_widgets_screen.png");
    // The colour panel's cells keep their exact colours.
    EXPECT_EQ(screen.rgba(545, 255), (std::array<int, 4>{255, 255, 255, 255}));
    // Each check takes the middle of a square: the third one runs from 640 to 690, the fifth from
    // 760 to 810. An exact match means that stretching the cell mixed in no neighbouring colour
    // and nothing drawn later covered it.
    EXPECT_EQ(screen.rgba(665, 255), (std::array<int, 4>{0, 66, 255, 255}));
    EXPECT_EQ(screen.rgba(785, 255), (std::array<int, 4>{47, 0, 110, 255}));
    // The guide map sits in the lower right corner (centre (1720, 980), 480 × 202.4).
    const auto guide_pixel = screen.rgba(1500, 980);
    // The map's left edge is at 1720 - 240 = 1480, so x = 1500 lies 20 pixels inside it and x =
    // 1470 lies 10 pixels outside.
    const auto outside = screen.rgba(1470, 980);
    EXPECT_NE(guide_pixel, outside);

    for (const auto& e : std::vector<std::function<void()>>{[&] { EntitySystem::deactivate(context, *movie); },
                                                            [&] { EntitySystem::deactivate(context, *curtain); }}) {
      e();
    }
    // Disposed inside the callback, while the graphics system handed to it still exists.
    movie->lock_typed()->dispose();
    speed.dispose();
    back.dispose();
  });
}

// Loads each picture straight from the assets, without its widget, so a file that is absent or
// cannot be decoded fails with its own name in the message.
TEST(WidgetsGui, ContactSheetOfEveryBuiltInPicture) {
  with_graphics("widgets test", [](const Graphics& graphics) {
    const char* const names[] = {
        "common/color_atlas.png",
        "common/pad_arrows.png",
        "common/console_font.png",
        "common/drum_guide.png",
        "common/character_0.png",
        "common/character_1.png",
        "common/character_2.png",
        "common/stage_timer_panel.png",
        "common/clear_meter_cells.png",
        "common/spinner.png",
        "common/quick_config_panel.png",
        "common/quick_config_highlight.png",
        "common/digits17_white.png",
        "common/no_image.png",
        "common/now_loading.png",
        "common/random_select_ja.png",
        "common/random_select_en.png",
        "common/back_ja.png",
        "common/back_en.png",
        "common/find_songs_ja.png",
        "common/find_songs_en.png",
        "common/box.png",
        "common/preview_frame.png",
        "common/confirm_panel.png",
        "common/confirm_plates.png",
        "common/confirm_cursor.png",
    };
    // Seven columns by four rows on one design-size target.
    constexpr int kColumns = 7, kCellW = 274, kCellH = 270;
    // Seven columns of 274 pixels take 1918 of the 1920 pixels and four rows of 270 take all 1080.
    // That makes 28 cells for the 26 names; a list of more than 28 needs smaller cells.
    auto sheet = RenderTargetTexture2D::create(*graphics, 1920, 1080);
    ASSERT_TRUE(sheet.has_value());
    const auto& target = *sheet;
    // On a mid grey both black and white parts of a picture stay visible.
    target->clear(*graphics, std::array<float, 4>{0.42f, 0.44f, 0.48f, 1.0f});
    const SizeF size = target->size;
    for (std::size_t i = 0; i < std::size(names); ++i) {
      // Cells fill row by row: index 8 is column 1 of row 1, so its centre is x = 274 + 137 = 411
      // and its top y = 270.
      const float cx = static_cast<float>(i % kColumns) * kCellW + kCellW / 2.0f;
      const float top = static_cast<float>(i / kColumns) * kCellH;
      auto picture = vxk::graphics::Texture2D::from_file_bytes(*graphics, zorvan_resources::asset_bytes(names[i]));
      ASSERT_TRUE(picture.has_value()) << names[i];
      // Small pictures are enlarged (up to eight times) so their cells can be seen; big ones shrunk to fit.
      const float fit = std::min({8.0f, 250.0f / picture->size.width, 232.0f / picture->size.height});
      picture->transform.value = scale_translate(fit, fit, cx - size.width / 2, size.height / 2 - (top + 122));
      ASSERT_TRUE(picture->draw(*graphics, target.get()).has_value());
      // Drops the seven characters of "common/". Each name in the list must start with that
      // folder, or its label loses other letters.
      auto label = vxk::graphics::TextTexture2D::with_text(*graphics, std::string(names[i]).substr(7));
      ASSERT_TRUE(label.has_value());
      label->set_font_size(16);
      label->transform.value = centred_at(cx, top + 254, size);
      ASSERT_TRUE(label->draw(*graphics, target.get()).has_value());
    }
    write_for_review(zorvan_test::read_pixels(graphics, *target), "zorvan_widget_pictures.png");
  });
}

TEST(WidgetsGui, ScreenClearAndDialogLayout) {
  with_graphics("widgets test", [](const Graphics& graphics) {
    zorvan_core::app_context::AppContext context;
    full_context(context, graphics);
    auto made = RenderTargetTexture2D::create(*graphics, 320, 180);
    ASSERT_TRUE(made.has_value());
    const auto target = *made;
    // Starting from white makes sure the black found afterwards comes from the entity's own clear.
    target->clear(*graphics, std::array<float, 4>{1, 1, 1, 1});
    const auto clear = make_entity<ClearEntity>();
    EntitySystem::activate(context, *clear, target);
    EntitySystem::draw(context, *clear, target, std::nullopt);
    Pixels p = zorvan_test::read_pixels(graphics, *target);
    // Two opposite corners and the middle: a clear that covered only part of the target would miss
    // one of them.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{319, 179}, std::pair{160, 90}}) {
      EXPECT_EQ(p.rgba(x, y), (std::array<int, 4>{0, 0, 0, 255}));
    }
    // The colour is changed without activating again and must take effect on the next draw.
    clear->lock_typed()->clear_colour = {1, 0, 0, 1};
    EntitySystem::draw(context, *clear, target, std::nullopt);
    p = zorvan_test::read_pixels(graphics, *target);
    EXPECT_EQ(p.rgba(100, 100), (std::array<int, 4>{255, 0, 0, 255}));

    // The curtain dims the whole target and darkens its band once more.
    auto full = RenderTargetTexture2D::create(*graphics, 1920, 1080);
    ASSERT_TRUE(full.has_value());
    (*full)->clear(*graphics, std::array<float, 4>{1, 1, 1, 1});
    const auto curtain = make_entity<ObliqueBlackCurtainEntity>();
    EntitySystem::activate(context, *curtain, *full);
    EntitySystem::draw(context, *curtain, *full, std::nullopt);
    p = zorvan_test::read_pixels(graphics, **full);
    // On white, one layer leaves about 134 of 255 and the second halves that to 67 inside the
    // band. The points at 67 run from the upper right through the centre to the lower left, which
    // fixes the band's slant; the other two lie on either side of it.
    for (const auto& [x, y, level] : {std::tuple{100, 540, 134}, std::tuple{1800, 100, 134}, std::tuple{960, 540, 67},
                                      std::tuple{1600, 50, 67}, std::tuple{300, 1070, 67}}) {
      const auto px = p.rgba(x, y);
      EXPECT_NEAR(px[0], level, 2) << x << "," << y;
      // Red equal to blue: the curtain darkens without tinting.
      EXPECT_EQ(px[0], px[2]);
      EXPECT_EQ(px[3], 255);
    }

    // Only the size of this target matters, since the dialog is laid out but not drawn here. Its
    // pictures still have to be real, because without them update lays nothing out.
    const auto screen = test::sized_target();
    const auto dialog = make_entity<ConfirmDialogEntity>();
    EntitySystem::activate(context, *dialog, screen);
    for (const std::uint8_t selection : {0, 1}) {
      auto d = dialog->lock_typed();
      // Writes the field directly, which changes the selection without going through set_selection
      // and its sounds.
      d->selection = selection;
      ASSERT_TRUE(d->update(context, screen).has_value());
      EXPECT_EQ(d->ok_position(), (PointF{860, 590}));
      EXPECT_EQ(d->cancel_position(), (PointF{1060, 590}));
      const float left = d->left_arrow()->lock_typed()->x;
      const float right = d->right_arrow()->lock_typed()->x;
      // The arrows stand 91 pixels to either side of the selected button's centre: 860 - 91 = 769
      // and 860 + 91 = 951. Selecting the other button moves both by the 200 pixels between the
      // buttons.
      EXPECT_EQ(left, selection == 0 ? 769.0f : 969.0f);
      EXPECT_EQ(right, selection == 0 ? 951.0f : 1151.0f);
      EXPECT_EQ(d->left_arrow()->lock_typed()->y, 590.0f);
    }
  });
}

}  // namespace
