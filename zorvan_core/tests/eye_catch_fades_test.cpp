// The fades (kinds 1, 2 and 3) and the system's bookkeeping, on a clock the test sets: phases,
// visibility and opacity at sample times, speed factors, and what a failed start leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vxk/src/core/log.hpp>

#include "eye_catch/eye_catch_entity.hpp"
#include "eye_catch/eye_catch_system.hpp"
#include "eye_catch_frames.hpp"

namespace {

using namespace zorvan_core::eye_catch;
using zorvan_core::test::Frames;
using P = EyeCatchPhase;

constexpr double kEps = 1e-9;

// Searches the whole rendered message for a piece of it, so a test can name the failing call
// without fixing the rest of the text.
bool mentions(const vxk::Error& e, const std::string& text) { return e.to_string().find(text) != std::string::npos; }

// Runs one fade through close, hold and open. The clock moves through f.at, which runs the
// animation manager, while the phase moves on in fade.update; both are needed, in that order,
// before a phase or visibility check means anything.
TEST(FadeEyeCatch, EachHalfTakesHalfASecondDividedByTheSpeedFactor) {
  struct Case {
    float speed;
    double seconds;
  };
  // Both durations come from 0.5 s divided by the factor: 0.5 / 1 = 0.5 and 0.5 / 2 = 0.25.
  for (const auto c : {Case{1.0f, 0.5}, Case{2.0f, 0.25}}) {
    SCOPED_TRACE(c.speed);
    Frames f;
    auto fade = *フェード::new_(*f.context.animation_system);
    fade.base_mut().animation_speed = c.speed;
    ASSERT_TRUE(fade.activate(f.context, {}));
    EXPECT_EQ(fade.phase(), P::Idle);
    EXPECT_EQ(fade.hide_status(), 5);
    EXPECT_FALSE(fade.visible());

    ASSERT_TRUE(fade.start_close(f.context, {}));
    EXPECT_EQ(fade.phase(), P::Closing);
    EXPECT_EQ(fade.hide_status(), 1);
    // Only scheduled: the status equals the hide status, so nothing is drawn yet.
    ASSERT_TRUE(fade.update(f.context, {}));
    EXPECT_FALSE(fade.visible());
    // Does not advance time, but gives the manager its first run since the start. That takes the
    // storyboard out of its scheduled state, so the next update shows the fade although its value
    // is still 0.
    f.at(0.0);
    ASSERT_TRUE(fade.update(f.context, {}));
    EXPECT_TRUE(fade.visible());
    EXPECT_NEAR(fade.variable()->get_value(), 0.0, kEps);
    f.at(c.seconds / 2);
    EXPECT_NEAR(fade.variable()->get_value(), 0.5, 1e-6);
    // One millisecond before the end the phase must still be Closing. Together with the check at
    // the exact end this pins the duration from both sides.
    f.at(c.seconds - 0.001);
    ASSERT_TRUE(fade.update(f.context, {}));
    EXPECT_EQ(fade.phase(), P::Closing);
    f.at(c.seconds);
    ASSERT_TRUE(fade.update(f.context, {}));
    EXPECT_EQ(fade.phase(), P::Closed);
    EXPECT_TRUE(fade.visible()) << "a closed fade keeps covering the screen";
    // Exact comparison on purpose: a finished fade must rest on 1.0 itself, not near it, or the
    // covered screen would stay slightly see-through.
    EXPECT_EQ(fade.variable()->get_value(), 1.0);
    // Updated again and again (twice per frame in the game) it stays closed.
    f.at(c.seconds + 3.0);
    ASSERT_TRUE(fade.update(f.context, {}));
    ASSERT_TRUE(fade.update(f.context, {}));
    EXPECT_EQ(fade.phase(), P::Closed);
    EXPECT_TRUE(fade.visible());

    ASSERT_TRUE(fade.start_open(f.context, {}));
    EXPECT_EQ(fade.phase(), P::Opening);
    // The opening swaps the hide status from 1 to 6. With 1 a finished closing goes on being
    // drawn; with 6 the finished opening is hidden.
    EXPECT_EQ(fade.hide_status(), 6);
    // The opening was started at c.seconds + 3.0, so this is its midpoint: 3.75 at factor 1 (3.5
    // to 4.0), 3.375 at factor 2 (3.25 to 3.5). It is also the manager's first run since that
    // start, so progress counts from the moment of the start, not from the first run.
    f.at(c.seconds + 3.0 + c.seconds / 2);
    ASSERT_TRUE(fade.update(f.context, {}));
    EXPECT_TRUE(fade.visible());
    EXPECT_NEAR(fade.variable()->get_value(), 0.5, 1e-6);
    f.at(c.seconds * 2 + 3.0);
    ASSERT_TRUE(fade.update(f.context, {}));
    EXPECT_EQ(fade.phase(), P::Opened);
    EXPECT_FALSE(fade.visible()) << "the update that reports opened also hides it";
  }
}

TEST(FadeEyeCatch, ARestartBeginsFromTheNewHalfsFirstValueAndTheImageStaysUntilActivation) {
  Frames f;
  auto fade = *フェード::new_(*f.context.animation_system);
  ASSERT_TRUE(fade.activate(f.context, {}));
  ASSERT_TRUE(fade.start_close(f.context, {}));
  f.at(0.25);
  EXPECT_NEAR(fade.variable()->get_value(), 0.5, 1e-6);
  // Restarts at 0.25 s, half way through the first closing. The same clock time is then set again,
  // because the new storyboard needs a manager run before its first value replaces the old 0.5.
  ASSERT_TRUE(fade.start_close(f.context, {}));
  f.at(0.25);
  EXPECT_EQ(fade.variable()->get_value(), 0.0) << "a half-closed fade starts again from transparent";

  auto image = std::make_shared<vxk::RwLockEx<vxk::graphics::Bitmap>>();
  fade.set_image(image);
  fade.set_color({1.0f, 0.5f, 0.25f, 0.0f});
  ASSERT_TRUE(fade.start_open(f.context, {}));
  // The opening began at 0.25 s and ends at 0.75 s, so 1.0 s lies well past its end and one update
  // is enough to report Opened.
  f.at(1.0);
  ASSERT_TRUE(fade.update(f.context, {}));
  EXPECT_EQ(fade.phase(), P::Opened);
  EXPECT_EQ(fade.image(), image) << "an opened fade keeps its image";
  fade.set_image(nullptr);
  EXPECT_EQ(fade.image(), nullptr);
  // Puts the image back after the null check; otherwise the activation below would have nothing to
  // clear and the test would prove nothing about it.
  fade.set_image(image);
  ASSERT_TRUE(fade.activate(f.context, {}));
  EXPECT_EQ(fade.image(), nullptr);
  // Activation drops the image but leaves the colour, including its alpha of 0, just as it was
  // set.
  EXPECT_EQ(fade.color(), (vxk::graphics::ColorF{1.0f, 0.5f, 0.25f, 0.0f}));
}

// Contrasts with the plain fade: the closing takes no clock time, it just needs one manager run,
// and the speed factor shows in the opening alone.
TEST(FadeoutlessFadeEyeCatch, CoversAtOnceAndFadesOutInHalfASecondDividedByTheSpeedFactor) {
  for (const float speed : {1.0f, 2.0f}) {
    SCOPED_TRACE(speed);
    Frames f;
    FadeoutlessFadeEyeCatch kind;
    kind.base_mut().animation_speed = speed;
    ASSERT_TRUE(kind.activate(f.context, {}));
    EXPECT_FALSE(kind.visible());
    // No variable exists until the first start, so a caller must check for null before reading it.
    EXPECT_EQ(kind.variable(), nullptr);

    ASSERT_TRUE(kind.start_close(f.context, {}));
    EXPECT_EQ(kind.phase(), P::Closing);
    EXPECT_EQ(kind.variable()->get_value(), 0.0) << "in the frame of the start the cover is still transparent";
    // Same clock time as the start. This one manager run takes the variable from 0 to 1 and ends
    // the storyboard, which lets the following update report Closed.
    f.at(0.0);
    ASSERT_TRUE(kind.update(f.context, {}));
    EXPECT_EQ(kind.phase(), P::Closed) << "closed at the first update after the manager ran once";
    EXPECT_TRUE(kind.visible());
    EXPECT_EQ(kind.variable()->get_value(), 1.0);

    ASSERT_TRUE(kind.start_open(f.context, {}));
    // The opening starts with the clock at 0, so its length is also its end time: 0.5 s at factor
    // 1, 0.25 s at factor 2.
    const double seconds = 0.5 / speed;
    f.at(seconds - 0.001);
    ASSERT_TRUE(kind.update(f.context, {}));
    EXPECT_EQ(kind.phase(), P::Opening);
    EXPECT_TRUE(kind.visible());
    f.at(seconds);
    ASSERT_TRUE(kind.update(f.context, {}));
    EXPECT_EQ(kind.phase(), P::Opened);
    EXPECT_FALSE(kind.visible());
  }
}

TEST(FadeWithLogoEyeCatch, TheFadeDecidesThePhaseAndASecondStoryboardDrivesTheLogo) {
  Frames f;
  auto kind = *ロゴ付きフェード::new_(*f.context.animation_system);
  // The logo hangs on the kind as its single child. In the checks below the child's enabled flag
  // agrees with logo_visible() after each update.
  ASSERT_EQ(kind.base().children.size(), 1u);
  EXPECT_EQ(kind.base().children[0].update_order, 0.0);
  EXPECT_EQ(kind.base().children[0].draw_order, 10.0);
  ASSERT_TRUE(kind.activate(f.context, {}));
  // The logo's variable already holds 0.5 after activation, before any start has run.
  EXPECT_EQ(kind.variable()->get_value(), 0.5);
  kind.set_color({1.0f, 1.0f, 1.0f, 1.0f});
  // The colour is passed on to the inner fade, unlike the speed factor and the hide status, which
  // belong to the logo's side.
  EXPECT_EQ(kind.fade().color(), (vxk::graphics::ColorF{1.0f, 1.0f, 1.0f, 1.0f}));

  // The logo's storyboards at twice the speed; the inner fade keeps its own speed factor.
  kind.base_mut().animation_speed = 2.0f;
  ASSERT_TRUE(kind.start_close(f.context, {}));
  EXPECT_EQ(kind.phase(), P::Closing);
  EXPECT_EQ(kind.hide_status(), 1) << "the logo's hide status, not the fade's";
  ASSERT_TRUE(kind.update(f.context, {}));
  EXPECT_FALSE(kind.logo_visible()) << "hidden while its storyboard is only scheduled";
  EXPECT_FALSE(kind.base().children[0].enabled);
  f.at(0.1);
  ASSERT_TRUE(kind.update(f.context, {}));
  EXPECT_TRUE(kind.logo_visible());
  EXPECT_TRUE(kind.base().children[0].enabled);
  EXPECT_EQ(kind.logo()->lock_typed()->opacity(), 0.5f);
  // At factor 2 the logo's storyboard has ended by now, while the inner fade at factor 1 needs
  // until 0.5 s. This gap is what shows that the phase follows the fade.
  f.at(0.3);
  ASSERT_TRUE(kind.update(f.context, {}));
  EXPECT_EQ(kind.storyboard()->get_status().value(), vxk::animation::StoryboardStatus::Ready);
  EXPECT_EQ(kind.phase(), P::Closing) << "the logo's end does not close the kind";
  EXPECT_TRUE(kind.logo_visible());
  f.at(0.5);
  ASSERT_TRUE(kind.update(f.context, {}));
  EXPECT_EQ(kind.phase(), P::Closed);

  // Opening at speed factor 1: the logo holds 0.5 for 0.25 s, then fades to 0 by 0.5 s.
  kind.base_mut().animation_speed = 1.0f;
  ASSERT_TRUE(kind.start_open(f.context, {}));
  EXPECT_EQ(kind.hide_status(), 6);
  // The opening started at 0.5 s, so each time here is 0.5 plus the time into the opening. At 0.2
  // the logo is still in its hold.
  f.at(0.5 + 0.2);
  ASSERT_TRUE(kind.update(f.context, {}));
  EXPECT_EQ(kind.logo()->lock_typed()->opacity(), 0.5f);
  // 0.375 is half way between 0.25 and 0.5, so the opacity is half of 0.5, that is 0.25.
  f.at(0.5 + 0.375);
  ASSERT_TRUE(kind.update(f.context, {}));
  EXPECT_NEAR(kind.logo()->lock_typed()->opacity(), 0.25f, 1e-5f);
  EXPECT_TRUE(kind.logo_visible());
  f.at(1.0);
  ASSERT_TRUE(kind.update(f.context, {}));
  EXPECT_EQ(kind.phase(), P::Opened);
  EXPECT_FALSE(kind.logo_visible());
  EXPECT_FALSE(kind.base().children[0].enabled);

  kind.set_hide_status(3);
  EXPECT_EQ(kind.hide_status(), 3);
  EXPECT_EQ(kind.fade().hide_status(), 6) << "the inner fade's hide status is not reached";
  kind.dispose();
  EXPECT_TRUE(kind.is_disposed());
  // Disposing the kind also disposes the logo it holds; the logo's handle can still be locked and
  // asked for its state afterwards.
  EXPECT_TRUE(kind.logo()->lock_typed()->is_disposed());
}

// A start that fails (here: a speed factor of 0 makes every duration invalid) must neither stall a stage
// change nor stop the program: the next update reports the phase the start aimed at, and nothing is drawn.
TEST(EyeCatchFailedStart, TheNextUpdateEndsThePhaseAndNothingIsShown) {
  Frames f;
  const auto target = Frames::sized_target(1920.0f, 1080.0f);
  auto fade = *フェード::new_(*f.context.animation_system);
  FadeoutlessFadeEyeCatch fadeoutless;
  RevolvingCurtainVantoraEyeCatch curtain;
  // One row per kind, so all of them go through the same sequence of failed close, failed open and
  // working close.
  struct Case {
    const char* name;
    EyeCatchBase* kind;
    std::string failure;
    // Asks the concrete object, since the row itself holds just a base pointer. The lambdas
    // capture by reference, so the kinds must outlive the table.
    std::function<bool()> visible;
  };
  // The fade and the fadeoutless kind name the call that fails first; the curtain is matched on
  // the common ending alone ("failed"), which leaves open which of its calls it is.
  const Case cases[] = {
      {"fade", &fade, "IUIAnimationManager::CreateLinearTransition に失敗しました。", [&] { return fade.visible(); }},
      {"fadeoutless", &fadeoutless, "IUIAnimationTransitionLibrary::CreateLinearTransition に失敗しました。",
       [&] { return fadeoutless.visible(); }},
      {"curtain", &curtain, "に失敗しました。", [&] { return curtain.visible(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.kind->base_mut().animation_speed = 0.0f;
    const auto closed = c.kind->start_close(f.context, target);
    ASSERT_FALSE(closed.has_value());
    EXPECT_TRUE(mentions(closed.error(), c.failure)) << closed.error().to_string();
    EXPECT_EQ(c.kind->phase(), P::Closing);
    EXPECT_TRUE(c.kind->start_failed());
    // The clock has not moved and no manager run took place: after a failed start a single update
    // is enough to reach Closed, and that update itself succeeds.
    ASSERT_TRUE(c.kind->update(f.context, target));
    EXPECT_EQ(c.kind->phase(), P::Closed);
    EXPECT_FALSE(c.visible());
    // The factor is still 0, so the opening fails as well and must end in Opened by the same
    // route.
    ASSERT_FALSE(c.kind->start_open(f.context, target).has_value());
    ASSERT_TRUE(c.kind->update(f.context, target));
    EXPECT_EQ(c.kind->phase(), P::Opened);

    // A later start that works runs normally again.
    c.kind->base_mut().animation_speed = 1.0f;
    ASSERT_TRUE(c.kind->start_close(f.context, target));
    // A start that works clears the failure mark; if it stayed set, the next update would end the
    // phase early.
    EXPECT_FALSE(c.kind->start_failed());
    f.at(0.0);
    ASSERT_TRUE(c.kind->update(f.context, target));
    EXPECT_TRUE(c.visible());
  }

  // The fade with the logo: its logo's start fails, the fade still closes on time and the logo stays hidden.
  auto with_logo = *ロゴ付きフェード::new_(*f.context.animation_system);
  ASSERT_TRUE(with_logo.activate(f.context, {}));
  with_logo.base_mut().animation_speed = 0.0f;
  // The error returned is the logo's. The inner fade keeps its own factor and has started all the
  // same, so here the phase does not jump to Closed at the next update as it did for the kinds
  // above.
  const auto r = with_logo.start_close(f.context, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(mentions(r.error(), "IUIAnimationTransitionLibrary::CreateConstantTransition に失敗しました。"));
  f.at(0.2);
  ASSERT_TRUE(with_logo.update(f.context, {}));
  EXPECT_EQ(with_logo.phase(), P::Closing);
  EXPECT_FALSE(with_logo.logo_visible());
  // Past the inner fade's 0.5 s, so the phase closes by time and not because of the failure.
  f.at(0.7);
  ASSERT_TRUE(with_logo.update(f.context, {}));
  EXPECT_EQ(with_logo.phase(), P::Closed);
}

TEST(EyeCatchSystem, KindNoneDoesNothingAndEveryKindStartsIdle) {
  Frames f;
  auto system = *EyeCatchSystem::new_(f.context.animation_system);
  EXPECT_EQ(system.kind(), EyeCatchKind::None);
  EXPECT_EQ(system.phase(), P::Idle);
  // With no kind selected, each of these calls must leave the phase at Idle, even with an empty
  // target.
  system.start_open(f.context, {});
  system.update(f.context, {});
  system.draw(f.context, {});
  EXPECT_EQ(system.phase(), P::Idle);
  system.start_close(EyeCatchKind::None, f.context, {});
  EXPECT_EQ(system.kind(), EyeCatchKind::None);
  EXPECT_EQ(system.phase(), P::Idle);

  // The kinds exist as soon as the system does, before any start selects one.
  EXPECT_EQ(system.fade->lock_typed()->hide_status(), 5);
  EXPECT_EQ(system.shutter->lock_typed()->hide_status(), 5);
  EXPECT_EQ(system.half_turn_black->lock_typed()->phase(), P::Idle);
  EXPECT_EQ(system.revolving_curtain_vantora->lock_typed()->phase(), P::Idle);

  // Kind 7 before its activation has no atlas: it closes with nothing to draw.
  const auto target = Frames::sized_target(1920.0f, 1080.0f);
  system.start_close(EyeCatchKind::SongStart, f.context, target);
  EXPECT_EQ(system.kind(), EyeCatchKind::SongStart);
  EXPECT_EQ(system.phase(), P::Closing);
  // Switches kind in the middle of a closing and opens directly. phase() now speaks for the newly
  // selected kind, whose opening needs no closing before it.
  system.start_open_with_kind(EyeCatchKind::Fade, f.context, {});
  EXPECT_EQ(system.kind(), EyeCatchKind::Fade);
  EXPECT_EQ(system.phase(), P::Opening);
  system.dispose();
  // is_disposed() may still be asked after dispose, unlike the calls in the death test below.
  EXPECT_TRUE(system.is_disposed());
}

TEST(EyeCatchSystemDeathTest, AnythingAfterDisposeStopsTheProgram) {
  // In this style the test program is run anew for each death test, so the statement does not
  // inherit threads that are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Frames f;
        auto system = *EyeCatchSystem::new_(f.context.animation_system);
        system.dispose();
        system.dispose();
      },
      "バグ: 既に dispose されているぞ！");
  // The fade's handle is taken before the system is disposed. Calling through it still stops the
  // program, which shows that the system's dispose reaches its kinds.
  EXPECT_DEATH(
      {
        Frames f;
        auto system = *EyeCatchSystem::new_(f.context.animation_system);
        auto fade = system.fade;
        system.dispose();
        static_cast<void>(fade->lock_typed()->phase());
      },
      "バグ: 既に dispose されているぞ！");
}

TEST(EyeCatchEntity, ForwardsToTheSharedSystemAndMarksItsDraw) {
  Frames f;
  auto system = std::make_shared<vxk::RwLockEx<EyeCatchSystem>>(*EyeCatchSystem::new_(f.context.animation_system));
  EyeCatchEntity entity(system);
  std::vector<std::string> events;
  // The sink writes into the local vector, so the previous one is put back before that vector goes
  // away. A line reads provider, event, then name=value pairs in field order.
  const auto previous = vxk::log::set_trace_sink([&](const vxk::log::TraceEvent& e) {
    std::string line = e.provider + " " + e.event;
    for (const auto& [name, value] : e.fields) line += " " + name + "=" + value;
    events.push_back(line);
  });
  // With kind none the entity only takes and releases the system's lock; its draw still marks both ends.
  ASSERT_TRUE(entity.activate(f.context, {}));
  ASSERT_TRUE(entity.update(f.context, {}));
  ASSERT_TRUE(entity.draw(f.context, {}, std::nullopt));
  vxk::log::set_trace_sink(previous);
  // Compares the full list: activate and update must add no line, and the start mark must come
  // before the end mark.
  EXPECT_EQ(events, (std::vector<std::string>{"Zorvan_Etw_Logger draw msg1=eye_catch mst2=start",
                                              "Zorvan_Etw_Logger draw msg1=eye_catch mst2=end"}));

  // Activating or deactivating the entity neither stops nor resets a running transition.
  const auto target = Frames::sized_target(1920.0f, 1080.0f);
  // Starts the transition on the system itself, so that the entity's deactivate and activate meet
  // one already under way.
  system->write()->start_close(EyeCatchKind::SongStart, f.context, target);
  ASSERT_TRUE(entity.deactivate(f.context));
  ASSERT_TRUE(entity.activate(f.context, {}));
  EXPECT_EQ(system->read()->phase(), P::Closing);
  entity.dispose();
  EXPECT_TRUE(entity.is_disposed());
  EXPECT_FALSE(system->read()->is_disposed()) << "the system belongs to the application context";
  // The entity's dispose leaves the system alone, so the test has to dispose it separately.
  system->write()->dispose();
}

TEST(EyeCatchEntityDeathTest, ASystemThatIsGoneStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An empty weak pointer acts as a system that has already been destroyed; update has to lock it
  // and stops with the message about the dropped system.
  EXPECT_DEATH(
      {
        Frames f;
        EyeCatchEntity entity(std::weak_ptr<vxk::RwLockEx<EyeCatchSystem>>{});
        static_cast<void>(entity.update(f.context, {}));
      },
      "バグ: アイキャッチシステムはすでにドロップしているぞ！");
  // The first dispose gets through although there is no system, so disposing the entity does not
  // depend on one. The second stops with the dispose message, not the dropped-system one.
  EXPECT_DEATH(
      {
        Frames f;
        EyeCatchEntity entity(std::weak_ptr<vxk::RwLockEx<EyeCatchSystem>>{});
        entity.dispose();
        entity.dispose();
      },
      "バグ: 既に dispose されているぞ！");
}

}  // namespace
