#pragma once
// The animated parts of one run of the song-start transition (kind 7), closing or opening: fourteen groups,
// each with its animation variables and one storyboard of its own, the sprite rectangles it draws from the
// atlas or the shape it fills, and the two builders that fill in every start value and every transition.
//
// Two coordinate spaces meet here. Sprite positions are design pixels of the 1920 × 1080 screen, origin at the
// top left, y down; the drawing turns them into the quad space (origin at the target's centre, y up). Shapes
// are placed in the target's pixels, origin at the top left, y down, turned clockwise.
//
// Durations are decimal constants (n frames of 0.0167 s written out, not n × 0.0167 computed), each divided by
// the speed factor.
#include <memory>
#include <optional>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/rectangle_map.hpp>
#include <vxk/src/graphics/shape_painter.hpp>
#include <zorvan_core/src/eye_catch/eye_catch.hpp>

namespace zorvan_core::eye_catch::song_start {

using vxk::graphics::ColorF;
using vxk::graphics::Point2F;
using vxk::graphics::RectangleMap;
using vxk::graphics::RectF;

/// `n` frames of 0.0167 s as the timelines write them.
consteval double frames(int n) {
  switch (n) {
    case 1: return 0.0167;
    case 2: return 0.0334;
    case 3: return 0.0501;
    case 4: return 0.0668;
    case 5: return 0.0835;
    case 6: return 0.1002;
    case 7: return 0.1169;
    case 8: return 0.1336;
    case 9: return 0.1503;
    case 11: return 0.1837;
    case 12: return 0.2004;
    case 14: return 0.2338;
    case 15: return 0.2505;
    case 16: return 0.2672;
    case 17: return 0.2839;
    case 19: return 0.3173;
    default: break;
  }
  throw "no duration of that many frames";
}

/// The thirteen sprite names of the atlas's rectangle map.
inline constexpr std::string_view kSpriteNames[] = {"OrangeBelt",
                                                    "OrangeCover",
                                                    "WhitePanel_LeftTop",
                                                    "BluePanel_LeftTop",
                                                    "WhitePanel_RightTop",
                                                    "BluePanel_RightTop",
                                                    "Line_LeftTop",
                                                    "Line_RightTop",
                                                    "Bar_Top",
                                                    "G",
                                                    "O",
                                                    "E",
                                                    "YellowStar"};

/// The centre of the shapes, in target pixels.
inline constexpr Point2F kShapeCentre{960.0f, 540.0f};

/// A sprite's rectangle (left, top, right, bottom in atlas pixels), copied from the map when the set is built;
/// empty when the map lacks the name: such a sprite is not drawn, and the rest of the transition runs as usual.
struct Sprite {
  RectF rect;
  float width() const { return rect.width(); }
  float height() const { return rect.height(); }
  bool present() const { return rect.width() > 0.0f && rect.height() > 0.0f; }
  static Sprite of(const RectangleMap& map, std::string_view name);
};

/// Whether a storyboard has played to its end (status 6); one whose status cannot be read counts as ended.
bool is_finished(const StoryboardPtr& storyboard);

/// The orange belt across the middle of the screen, scaled about its centre.
struct BeltGroup {
  AnimationVariablePtr opacity, scale;
  StoryboardPtr storyboard;
  Sprite belt;
};

/// The panels of the top-left corner: both stand in the corner, only their line moves.
struct TopLeftPanels {
  AnimationVariablePtr opacity, line_x, line_y;
  StoryboardPtr storyboard;
  Sprite white, blue, line;
};

/// The panels of another corner: the pale panel's left edge, the blue panel's and the line's top-left corners.
/// The bottom corners draw their sprites turned by 180°.
struct CornerPanels {
  AnimationVariablePtr opacity, white_x, blue_x, blue_y, line_x, line_y;
  StoryboardPtr storyboard;
  Sprite white, blue, line;
};

/// The bars that come in from the top and bottom edges, 907 px from the left; `length` is how far each has come.
struct Bars {
  AnimationVariablePtr opacity, length;
  StoryboardPtr storyboard;
  Sprite bar;
};

struct Letter {
  Sprite sprite;
  /// Centre in design pixels, uniform scale about it.
  AnimationVariablePtr centre_x, centre_y, scale, opacity;
};

/// The large letters G, O and the exclamation mark ("E" in the map).
struct Letters {
  Letter g, o, e;
  StoryboardPtr storyboard;
};

/// The two orange stripes that race across: `width` wide, one flush right at y 218, one flush left at y 679.
struct Covers {
  AnimationVariablePtr opacity, width;
  StoryboardPtr storyboard;
  Sprite cover;
};

/// A filled shape: scaled (and turned clockwise by `rotation` radians, when it has one) about its own origin,
/// moved to `position`. Filled with `color`, or with a radial gradient from `color` at the centre to
/// `outer_color` at the shape's scaled bounds.
struct Shape {
  vxk::graphics::ShapeOutline outline;
  AnimationVariablePtr scale, opacity, rotation;
  StoryboardPtr storyboard;
  ColorF color;
  std::optional<ColorF> outer_color;
  Point2F position = kShapeCentre;
};

/// The glowing yellow star at the centre, scaled and turned (counter-clockwise, radians) about it.
struct YellowStar {
  AnimationVariablePtr opacity, scale, rotation;
  StoryboardPtr storyboard;
  Sprite star;
};

struct SongStartSet {
  BeltGroup belt;
  TopLeftPanels top_left;
  CornerPanels top_right, bottom_left, bottom_right;
  Bars bars;
  Letters letters;
  Covers covers;
  Shape ring, beaded_ring, large_star, medium_star, small_star;
  YellowStar yellow_star;

  /// The covering run (0.4342 s at speed factor 1): panels slide in from the corners, the bars close in, the
  /// belt slams into the middle and the letters land on it. The shapes, the stripes and the yellow star stay
  /// hidden. Every storyboard is scheduled at the animation timer's time when this returns.
  static vxk::Result<SongStartSet> build_closing(const RectangleMap& map, const animation::AnimationSystem& animation,
                                                 double speed);
  /// The uncovering run (0.3173 s at speed factor 1), from where the closing ends: the lines fly out, the
  /// stripes race across, the ring collapses and bursts, the orbit turns, the stars flash, the yellow star
  /// turns and grows, and everything fades out.
  static vxk::Result<SongStartSet> build_opening(const RectangleMap& map, const animation::AnimationSystem& animation,
                                                 double speed);

  /// Whether the run is over: the storyboards read in their fixed order, stopping at the first still running
  /// (the top-left panels' ends no later than the top-right panels' and is not read).
  bool finished() const;
};

}  // namespace zorvan_core::eye_catch::song_start
