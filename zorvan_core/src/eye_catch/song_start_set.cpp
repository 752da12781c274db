#include "eye_catch/song_start_set.hpp"

#include <initializer_list>
#include <numbers>

#include "eye_catch/song_start_shapes.hpp"

namespace zorvan_core::eye_catch::song_start {
namespace {

using animation::AnimationSystem;

constexpr double kPi = std::numbers::pi;
constexpr ColorF kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr ColorF kPurple{40.0f / 255.0f, 4.0f / 255.0f, 122.0f / 255.0f, 1.0f};
constexpr ColorF kGoldInner{252.0f / 255.0f, 194.0f / 255.0f, 59.0f / 255.0f, 1.0f};
constexpr ColorF kGoldOuter{1.0f, 118.0f / 255.0f, 0.0f, 1.0f};
constexpr ColorF kPaleInner{239.0f / 255.0f, 232.0f / 255.0f, 237.0f / 255.0f, 1.0f};
constexpr ColorF kPaleOuter{251.0f / 255.0f, 225.0f / 255.0f, 32.0f / 255.0f, 1.0f};

/// Where the white panels of the right-hand corners start, off the screen to the right, and how far the
/// bottom-left one starts beyond the left edge.
constexpr double kRightWhiteStart = 8060.0 / 3.0;
constexpr double kLeftWhiteOffset = 2300.0 / 3.0;

/// Builds one group's storyboard: `fill` creates the variables and appends their transitions in order, then
/// the storyboard is scheduled at the timer's time.
template <class Fill>
vxk::Result<StoryboardPtr> group(const AnimationSystem& animation, double speed, Fill&& fill) {
  Timeline timeline(animation, speed);
  if (auto filled = fill(timeline); !filled) return vxk::fail(std::move(filled.error()));
  if (auto scheduled = timeline.schedule_now(); !scheduled) return vxk::fail(std::move(scheduled.error()));
  return timeline.storyboard();
}

/// Appends transitions to one variable in order; the first failure is kept and ends the chain.
class Steps {
 public:
  Steps(Timeline& timeline, const AnimationVariablePtr& variable) : timeline_(timeline), variable_(variable) {}
  Steps& hold(double seconds) {
    return add([&] { return timeline_.constant(variable_, seconds); });
  }
  Steps& to(double seconds, double value) {
    return add([&] { return timeline_.linear(variable_, seconds, value); });
  }
  /// Holds for `delay`, jumps to `value` and holds it for `hold`.
  Steps& jump(double delay, double value, double hold = 0.0) {
    return add([&] { return timeline_.discrete(variable_, delay, value, hold); });
  }
  vxk::Result<void> result() { return std::move(result_); }

 private:
  template <class F>
  Steps& add(F&& f) {
    if (result_) result_ = f();
    return *this;
  }
  Timeline& timeline_;
  AnimationVariablePtr variable_;
  vxk::Result<void> result_;
};

/// Runs the chains in order and returns the first failure.
vxk::Result<void> all(std::initializer_list<Steps*> chains) {
  for (Steps* chain : chains) {
    if (auto r = chain->result(); !r) return r;
  }
  return {};
}

Shape shape(vxk::graphics::ShapeOutline outline, ColorF color, std::optional<ColorF> outer = {}) {
  Shape s;
  s.outline = std::move(outline);
  s.color = color;
  s.outer_color = outer;
  return s;
}

/// The five shapes with their outlines and colours (variables and storyboards come from the builders).
void make_shapes(SongStartSet& set) {
  set.ring = shape(ring_outline(), kWhite);
  set.beaded_ring = shape(beaded_ring_outline(), kWhite);
  set.large_star = shape(large_star_outline(), kPurple);
  set.medium_star = shape(medium_star_outline(), kGoldInner, kGoldOuter);
  set.small_star = shape(small_star_outline(), kPaleInner, kPaleOuter);
}

void copy_sprites(const RectangleMap& map, SongStartSet& set) {
  set.belt.belt = Sprite::of(map, "OrangeBelt");
  set.top_left.white = Sprite::of(map, "WhitePanel_LeftTop");
  set.top_left.blue = Sprite::of(map, "BluePanel_LeftTop");
  set.top_left.line = Sprite::of(map, "Line_LeftTop");
  // The right-hand top corner and the turned bottom-left corner show the right-top sprites, the turned
  // bottom-right corner the left-top ones.
  for (CornerPanels* corner : {&set.top_right, &set.bottom_left}) {
    corner->white = Sprite::of(map, "WhitePanel_RightTop");
    corner->blue = Sprite::of(map, "BluePanel_RightTop");
    corner->line = Sprite::of(map, "Line_RightTop");
  }
  set.bottom_right.white = set.top_left.white;
  set.bottom_right.blue = set.top_left.blue;
  set.bottom_right.line = set.top_left.line;
  set.bars.bar = Sprite::of(map, "Bar_Top");
  set.letters.g.sprite = Sprite::of(map, "G");
  set.letters.o.sprite = Sprite::of(map, "O");
  set.letters.e.sprite = Sprite::of(map, "E");
  set.covers.cover = Sprite::of(map, "OrangeCover");
  set.yellow_star.star = Sprite::of(map, "YellowStar");
}

// ---- the closing ----

/// A letter's closing: hidden for `hold`, then shown enlarged and off its place, shrinking past its size in
/// five frames and settling in four more. Each row: start, after the first step, after the second.
struct LetterLanding {
  double hold;
  double x[3], y[3], scale[3];
};
constexpr LetterLanding kLandings[] = {
    {frames(15), {301.0, 772.0, 737.5}, {540.0, 538.0, 533.5}, {1.875802998, 0.856531049, 1.0}},
    {frames(16), {1138.5, 1135.5, 1131.5}, {544.0, 541.5, 541.5}, {1.925858951, 0.869801085, 1.0}},
    {frames(17), {1722.5, 1463.0, 1508.5}, {385.0, 483.0, 474.0}, {1.601366743, 0.933940774, 1.0}},
};

vxk::Result<void> close_letter(Timeline& t, Letter& letter, const LetterLanding& landing) {
  const auto move = [&](const double(&values)[3]) {
    const auto variable = t.variable(values[0]);
    Steps steps(t, variable);
    steps.hold(landing.hold).to(frames(5), values[1]).to(frames(4), values[2]);
    return std::pair{variable, std::move(steps)};
  };
  auto [x, x_steps] = move(landing.x);
  auto [y, y_steps] = move(landing.y);
  auto [scale, scale_steps] = move(landing.scale);
  letter.centre_x = x;
  letter.centre_y = y;
  letter.scale = scale;
  letter.opacity = t.variable(0.0);
  Steps show(t, letter.opacity);
  show.jump(landing.hold, 1.0);
  return all({&x_steps, &y_steps, &scale_steps, &show});
}

/// One coordinate of a corner's panel as the closing moves it: where it starts, how long it waits, where it
/// runs to and in how long, then where it settles and in how long (no time: it stays where it ran to).
struct PanelMove {
  double from;
  double wait;
  double run;
  double run_to;
  double settle;
  double settle_to;
};

/// A corner's closing by its numbers: the pale panel's x, the blue panel's x and y, the line's x and y.
struct CornerClosing {
  CornerPanels* panels;
  PanelMove white_x, blue_x, blue_y, line_x, line_y;
};

/// The corner's group: shown throughout, each coordinate moved in that order.
vxk::Result<void> close_corner(Timeline& t, const CornerClosing& corner) {
  CornerPanels& p = *corner.panels;
  p.opacity = t.variable(1.0);
  const auto move = [&](AnimationVariablePtr& variable, const PanelMove& m) {
    variable = t.variable(m.from);
    Steps steps(t, variable);
    if (m.wait > 0.0) steps.hold(m.wait);
    steps.to(m.run, m.run_to);
    if (m.settle > 0.0) steps.to(m.settle, m.settle_to);
    return steps;
  };
  Steps white = move(p.white_x, corner.white_x);
  Steps blue_x = move(p.blue_x, corner.blue_x);
  Steps blue_y = move(p.blue_y, corner.blue_y);
  Steps line_x = move(p.line_x, corner.line_x);
  Steps line_y = move(p.line_y, corner.line_y);
  return all({&white, &blue_x, &blue_y, &line_x, &line_y});
}

/// Puts a group's storyboard in its place; a failure is handed on.
vxk::Result<void> built(vxk::Result<StoryboardPtr> storyboard, StoryboardPtr& into) {
  if (!storyboard) return vxk::fail(std::move(storyboard.error()));
  into = std::move(*storyboard);
  return {};
}

// ---- the opening ----

/// Fourteen frames shown, then four frames of fading out: how every covering part leaves.
vxk::Result<void> fade_out(Timeline& t, AnimationVariablePtr& opacity) {
  opacity = t.variable(1.0);
  Steps steps(t, opacity);
  steps.hold(frames(14)).to(frames(4), 0.0);
  return steps.result();
}

/// A line's coordinate that waits nine frames, then flies out from `from` to `to` in two.
vxk::Result<void> fly_out(Timeline& t, AnimationVariablePtr& variable, double from, double to) {
  variable = t.variable(from);
  Steps steps(t, variable);
  steps.hold(frames(9)).to(frames(2), to);
  return steps.result();
}

/// The belt fades out at its size; the top-left panels fade out and their line flies out.
vxk::Result<void> open_belt_and_top_left(SongStartSet& set, const AnimationSystem& animation, double speed) {
  auto step = built(group(animation, speed,
                          [&](Timeline& t) {
                            auto faded = fade_out(t, set.belt.opacity);
                            set.belt.scale = t.variable(1.0);
                            return faded;
                          }),
                    set.belt.storyboard);
  if (!step) return step;
  return built(group(animation, speed,
                     [&](Timeline& t) {
                       auto& p = set.top_left;
                       return run_steps({[&] { return fade_out(t, p.opacity); },
                                         [&] { return fly_out(t, p.line_x, 317.0, 4.0); },
                                         [&] { return fly_out(t, p.line_y, 60.0, -253.0); }});
                     }),
               set.top_left.storyboard);
}

/// The other corners rest where the closing left them and fade out; only their lines fly out.
vxk::Result<void> open_corners(SongStartSet& set, const AnimationSystem& animation, double speed) {
  struct CornerRest {
    CornerPanels* panels;
    double white_x, blue_x, blue_y, line_x, line_y, line_x_out, line_y_out;
  };
  const CornerRest rests[] = {
      {&set.top_right, 1009.0, 1077.0, 0.0, 1510.0, 60.0, 1823.0, -253.0},
      {&set.bottom_left, 0.0, 0.0, 1080.0 - set.bottom_left.blue.height(), 317.0, 923.0, 4.0, 1236.0},
      {&set.bottom_right, 1009.0, 1077.0, 1080.0 - set.bottom_right.blue.height(), 1510.0, 923.0, 1823.0, 1236.0},
  };
  for (const CornerRest& rest : rests) {
    auto step = built(group(animation, speed,
                            [&](Timeline& t) {
                              auto& p = *rest.panels;
                              auto faded = fade_out(t, p.opacity);
                              if (!faded) return faded;
                              p.white_x = t.variable(rest.white_x);
                              p.blue_x = t.variable(rest.blue_x);
                              p.blue_y = t.variable(rest.blue_y);
                              return run_steps({[&] { return fly_out(t, p.line_x, rest.line_x, rest.line_x_out); },
                                                [&] { return fly_out(t, p.line_y, rest.line_y, rest.line_y_out); }});
                            }),
                      rest.panels->storyboard);
    if (!step) return step;
  }
  return {};
}

/// The bars fade out at their whole length; the stripes, four frames unseen, then cross the whole width in six.
vxk::Result<void> open_bars_and_stripes(SongStartSet& set, const AnimationSystem& animation, double speed) {
  auto step = built(group(animation, speed,
                          [&](Timeline& t) {
                            auto faded = fade_out(t, set.bars.opacity);
                            set.bars.length = t.variable(set.bars.bar.height());
                            return faded;
                          }),
                    set.bars.storyboard);
  if (!step) return step;
  return built(group(animation, speed,
                     [&](Timeline& t) {
                       auto faded = fade_out(t, set.covers.opacity);
                       if (!faded) return faded;
                       set.covers.width = t.variable(0.0);
                       Steps width(t, set.covers.width);
                       width.hold(frames(4)).to(frames(6), 1920.0);
                       return width.result();
                     }),
               set.covers.storyboard);
}

/// The letters stay where they landed and fade out with the rest.
vxk::Result<void> open_letters(SongStartSet& set, const AnimationSystem& animation, double speed) {
  return built(group(animation, speed,
                     [&](Timeline& t) -> vxk::Result<void> {
                       for (int i = 0; i < 3; ++i) {
                         Letter& letter = i == 0 ? set.letters.g : (i == 1 ? set.letters.o : set.letters.e);
                         const LetterLanding& landing = kLandings[i];
                         letter.centre_x = t.variable(landing.x[2]);
                         letter.centre_y = t.variable(landing.y[2]);
                         letter.scale = t.variable(landing.scale[2]);
                         if (auto r = fade_out(t, letter.opacity); !r) return r;
                       }
                       return {};
                     }),
               set.letters.storyboard);
}

/// The yellow star grows from nothing to three times its size while it turns, and fades in its last eight
/// frames.
vxk::Result<void> open_yellow_star(SongStartSet& set, const AnimationSystem& animation, double speed) {
  return built(group(animation, speed,
                     [&](Timeline& t) {
                       auto& star = set.yellow_star;
                       star.opacity = t.variable(1.0);
                       Steps opacity(t, star.opacity);
                       opacity.hold(frames(11)).to(frames(8), 0.0);
                       star.scale = t.variable(0.0);
                       Steps scale(t, star.scale);
                       scale.to(frames(19), 3.0);
                       star.rotation = t.variable(kPi / 8.0);
                       Steps rotation(t, star.rotation);
                       rotation.to(frames(19), -0.35 * kPi);
                       return all({&opacity, &scale, &rotation});
                     }),
               set.yellow_star.storyboard);
}

/// The rings collapse in six frames and burst out in twelve, fading in their last five; the beaded one turns.
vxk::Result<void> open_rings(SongStartSet& set, const AnimationSystem& animation, double speed) {
  struct Burst {
    Shape* shape;
    double from, to;
  };
  for (const Burst& burst : {Burst{&set.ring, 5.5, 9.5}, Burst{&set.beaded_ring, 7.5, 6.0}}) {
    auto step = built(group(animation, speed,
                            [&](Timeline& t) {
                              Shape& s = *burst.shape;
                              s.scale = t.variable(burst.from);
                              Steps scale(t, s.scale);
                              scale.to(frames(6), 0.0).to(frames(12), burst.to);
                              std::optional<Steps> rotation;
                              if (&s == &set.beaded_ring) {
                                s.rotation = t.variable(0.0);
                                rotation.emplace(t, s.rotation);
                                rotation->to(frames(6), kPi / 4.0).to(frames(6), kPi / 2.0);
                              }
                              s.opacity = t.variable(1.0);
                              Steps opacity(t, s.opacity);
                              opacity.to(frames(6), 1.0).to(frames(7), 1.0).to(frames(5), 0.0);
                              if (rotation) return all({&scale, &*rotation, &opacity});
                              return all({&scale, &opacity});
                            }),
                      burst.shape->storyboard);
    if (!step) return step;
  }
  return {};
}

/// The stars: unseen for six frames, then shown and growing for twelve, fading in the last six.
vxk::Result<void> open_stars(SongStartSet& set, const AnimationSystem& animation, double speed) {
  struct Flash {
    Shape* shape;
    double scale;
  };
  for (const Flash& flash : {Flash{&set.large_star, 8.0}, Flash{&set.medium_star, 8.0}, Flash{&set.small_star, 17.0}}) {
    auto step = built(group(animation, speed,
                            [&](Timeline& t) {
                              Shape& s = *flash.shape;
                              s.scale = t.variable(0.0);
                              Steps scale(t, s.scale);
                              scale.hold(frames(6)).to(frames(12), flash.scale);
                              s.opacity = t.variable(0.0);
                              Steps opacity(t, s.opacity);
                              opacity.jump(frames(6), 1.0, frames(6)).to(frames(6), 0.0);
                              return all({&scale, &opacity});
                            }),
                      flash.shape->storyboard);
    if (!step) return step;
  }
  return {};
}

/// The belt: shows at 1.2078125 times its size after eight frames, shrinks to 0.95, settles at 1.
vxk::Result<void> close_belt(SongStartSet& set, const AnimationSystem& animation, double speed) {
  return built(group(animation, speed,
                     [&](Timeline& t) {
                       set.belt.opacity = t.variable(0.0);
                       set.belt.scale = t.variable(1.2078125);
                       Steps opacity(t, set.belt.opacity);
                       opacity.jump(frames(8), 1.0);
                       Steps scale(t, set.belt.scale);
                       scale.hold(frames(8)).to(frames(7), 0.95).to(frames(1), 1.0);
                       return all({&opacity, &scale});
                     }),
               set.belt.storyboard);
}

/// The top-left panels stand in their corner from the start; only the line moves in.
vxk::Result<void> close_top_left(SongStartSet& set, const AnimationSystem& animation, double speed) {
  return built(group(animation, speed,
                     [&](Timeline& t) {
                       auto& p = set.top_left;
                       p.opacity = t.variable(1.0);
                       p.line_x = t.variable(4.0);
                       p.line_y = t.variable(-253.0);
                       Steps x(t, p.line_x);
                       x.hold(frames(19)).to(frames(4), 317.0);
                       Steps y(t, p.line_y);
                       y.hold(frames(19)).to(frames(4), 60.0);
                       Steps opacity(t, p.opacity);
                       opacity.hold(0.05);
                       return all({&x, &y, &opacity});
                     }),
               set.top_left.storyboard);
}

/// The other corners: the pale panel slides in sideways, the blue one diagonally, then the line comes in.
vxk::Result<void> close_corners(SongStartSet& set, const AnimationSystem& animation, double speed) {
  const double top_right_h = set.top_right.blue.height();
  const double bottom_left_h = set.bottom_left.blue.height();
  const double bottom_right_h = set.bottom_right.blue.height();
  const CornerClosing corners[] = {
      // Top right: the pale panel from the right, the blue one from above.
      {&set.top_right,
       {kRightWhiteStart, frames(4), frames(7), 1000.0, frames(2), 1009.0},
       {1920.0, frames(12), frames(12), 1073.0, frames(2), 1077.0},
       {-top_right_h, frames(12), frames(12), 4.0, frames(2), 0.0},
       {1823.0, frames(19), frames(4), 1510.0, 0.0, 0.0},
       {-253.0, frames(19), frames(4), 60.0, 0.0, 0.0}},
      // Bottom left (turned): the pale panel from the left at once, the blue one from below.
      {&set.bottom_left,
       {-static_cast<double>(set.bottom_left.white.width()) - kLeftWhiteOffset, 0.0, frames(11), 9.0, frames(2), 0.0},
       {-static_cast<double>(set.bottom_left.blue.width()), frames(12), frames(12), 4.0, frames(2), 0.0},
       {1080.0, frames(12), frames(12), 1080.0 - bottom_left_h - 4.0, frames(2), 1080.0 - bottom_left_h},
       {4.0, frames(19), frames(4), 317.0, 0.0, 0.0},
       {1236.0, frames(19), frames(4), 923.0, 0.0, 0.0}},
      // Bottom right (turned): one frame ahead of the top-right panels.
      {&set.bottom_right,
       {kRightWhiteStart, frames(3), frames(7), 1000.0, frames(2), 1009.0},
       {1920.0, frames(11), frames(12), 1073.0, frames(2), 1077.0},
       {1080.0, frames(11), frames(12), 1080.0 - bottom_right_h - 4.0, frames(2), 1080.0 - bottom_right_h},
       {1823.0, frames(19), frames(4), 1510.0, 0.0, 0.0},
       {1236.0, frames(19), frames(4), 923.0, 0.0, 0.0}},
  };
  for (const CornerClosing& corner : corners) {
    auto step =
        built(group(animation, speed, [&](Timeline& t) { return close_corner(t, corner); }), corner.panels->storyboard);
    if (!step) return step;
  }
  return {};
}

/// The bars close in from the top and bottom edges until each has come its whole height.
vxk::Result<void> close_bars(SongStartSet& set, const AnimationSystem& animation, double speed) {
  return built(group(animation, speed,
                     [&](Timeline& t) {
                       set.bars.opacity = t.variable(1.0);
                       set.bars.length = t.variable(0.0);
                       Steps length(t, set.bars.length);
                       length.hold(frames(4)).to(frames(6), set.bars.bar.height());
                       return all({&length});
                     }),
               set.bars.storyboard);
}

/// What the closing keeps hidden (the covers and the yellow star) runs one hold of 0.1 s.
vxk::Result<void> hide_covers_and_yellow_star(SongStartSet& set, const AnimationSystem& animation, double speed) {
  auto step = built(group(animation, speed,
                          [&](Timeline& t) {
                            set.covers.opacity = t.variable(0.0);
                            set.covers.width = t.variable(0.0);
                            Steps width(t, set.covers.width);
                            width.hold(0.1);
                            return all({&width});
                          }),
                    set.covers.storyboard);
  if (!step) return step;
  return built(group(animation, speed,
                     [&](Timeline& t) {
                       set.yellow_star.opacity = t.variable(0.0);
                       set.yellow_star.scale = t.variable(0.0);
                       set.yellow_star.rotation = t.variable(0.0);
                       Steps opacity(t, set.yellow_star.opacity);
                       opacity.hold(0.1);
                       return all({&opacity});
                     }),
               set.yellow_star.storyboard);
}

/// The letters G, O and E, each to its landing.
vxk::Result<void> close_letters(SongStartSet& set, const AnimationSystem& animation, double speed) {
  return built(group(animation, speed,
                     [&](Timeline& t) -> vxk::Result<void> {
                       for (int i = 0; i < 3; ++i) {
                         Letter& letter = i == 0 ? set.letters.g : (i == 1 ? set.letters.o : set.letters.e);
                         if (auto r = close_letter(t, letter, kLandings[i]); !r) return r;
                       }
                       return {};
                     }),
               set.letters.storyboard);
}

/// The rings and the stars stay hidden for the closing's 0.1-s hold: the rings by their opacity, the stars by
/// their scale.
vxk::Result<void> hide_rings_and_stars(SongStartSet& set, const AnimationSystem& animation, double speed) {
  for (Shape* s : {&set.ring, &set.beaded_ring, &set.large_star, &set.medium_star, &set.small_star}) {
    const bool star = s != &set.ring && s != &set.beaded_ring;
    auto step = built(group(animation, speed,
                            [&](Timeline& t) {
                              if (star) {
                                s->scale = t.variable(0.0);
                                s->opacity = t.variable(1.0);
                              } else {
                                s->opacity = t.variable(0.0);
                                s->scale = t.variable(1.0);
                                if (s == &set.beaded_ring) s->rotation = t.variable(0.0);
                              }
                              Steps opacity(t, s->opacity);
                              opacity.hold(0.1);
                              return all({&opacity});
                            }),
                      s->storyboard);
    if (!step) return step;
  }
  return {};
}

}  // namespace

Sprite Sprite::of(const RectangleMap& map, std::string_view name) {
  const RectF* rect = map.find(name);
  return rect ? Sprite{*rect} : Sprite{};
}

bool is_finished(const StoryboardPtr& storyboard) {
  return !storyboard || status_or_ready(*storyboard) == kStatusReady;
}

bool SongStartSet::finished() const {
  for (const StoryboardPtr* s :
       {&top_right.storyboard, &bottom_left.storyboard, &bottom_right.storyboard, &bars.storyboard, &letters.storyboard,
        &covers.storyboard, &belt.storyboard, &ring.storyboard, &beaded_ring.storyboard, &large_star.storyboard,
        &medium_star.storyboard, &small_star.storyboard, &yellow_star.storyboard}) {
    if (!is_finished(*s)) return false;
  }
  return true;
}

namespace {

/// One part of a closing or an opening: its shapes' storyboards, built and scheduled.
using Part = vxk::Result<void> (*)(SongStartSet&, const AnimationSystem&, double);

/// A set whose parts' storyboards are scheduled as each is built: in the order given.
vxk::Result<SongStartSet> build_parts(const RectangleMap& map, const AnimationSystem& animation, double speed,
                                      std::initializer_list<Part> parts) {
  SongStartSet set;
  copy_sprites(map, set);
  make_shapes(set);
  for (const Part part : parts) {
    if (auto built = part(set, animation, speed); !built) return vxk::fail(std::move(built.error()));
  }
  return set;
}

}  // namespace

vxk::Result<SongStartSet> SongStartSet::build_closing(const RectangleMap& map, const AnimationSystem& animation,
                                                      double speed) {
  return build_parts(map, animation, speed,
                     {close_belt, close_top_left, close_corners, close_bars, hide_covers_and_yellow_star, close_letters,
                      hide_rings_and_stars});
}

vxk::Result<SongStartSet> SongStartSet::build_opening(const RectangleMap& map, const AnimationSystem& animation,
                                                      double speed) {
  return build_parts(map, animation, speed,
                     {open_belt_and_top_left, open_corners, open_bars_and_stripes, open_letters, open_yellow_star,
                      open_rings, open_stars});
}

}  // namespace zorvan_core::eye_catch::song_start
