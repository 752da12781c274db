/*
 * Builds three separate storyboards, one per band, and fills each band as a transformed rectangle
 * on the Direct2D canvas. start turns each plan into a band through build, then schedules them all
 * at one time; draw reads the variables through shape and never changes them. The belts list is
 * the whole state: activation, deactivation and disposal empty it, after which draw fills nothing
 * and is_animating is false.
 */
#include "stage08_result/completion_rate_update/black_belt_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

namespace {

constexpr double kTilt = 0.3490658503988659;  // 20°
constexpr float kPivotX = 1564.0f;
constexpr float kPivotY = 540.0f;

// What differs between the bands: start position and width, how they enter, where they spread to
// and how long the turn lasts. Everything else in build is shared.
struct BeltPlan {
  double x;
  double width;
  // Segment B: flies in (belts 1 and 2) or waits (belt 3); segment C: spreads.
  bool flies_in;
  double spread_x;
  double half_turn;  // segment E
};

// The two lines cross: the first goes 1206, 1564, 1922 and the second 1922, 1564, 1214. The third
// stays at 1564 and has no width until segment C.
constexpr BeltPlan kPlans[3] = {
    {1206.0, 198.0, true, 1922.0, 0.6670001667500417},
    {1922.0, 198.0, true, 1214.0, 0.6670001667500417},
    {1564.0, 0.0, false, 1564.0, 0.667},
};

vxk::Result<BlackBelt> build(const AnimationSystem& animation, double speed, const BeltPlan& plan) {
  Timeline timeline(animation, speed);
  BlackBelt belt;
  belt.x = timeline.variable(plan.x);
  belt.y = timeline.variable(540.0);
  belt.tilt_angle = timeline.variable(kTilt);
  belt.pivot_angle = timeline.variable(0.0);
  belt.width = timeline.variable(plan.width);
  belt.opacity = timeline.variable(0.0);
  // Each step list below follows this order, one entry per variable, so that all six tracks keep
  // the same length; a variable left out of a segment would run ahead of the others from there on.
  const std::initializer_list<const VariablePtr*> all{&belt.x,           &belt.y,     &belt.tilt_angle,
                                                      &belt.pivot_angle, &belt.width, &belt.opacity};
  const auto rest = [&](double seconds) {
    return add_segment(timeline, all, seconds, {hold(), hold(), hold(), hold(), hold(), hold()});
  };
  // A: wait.
  if (auto r = rest(0.5); !r) return vxk::fail(std::move(r.error()));
  // B: the two lines fly in, narrowing; the wide band waits.
  if (plan.flies_in) {
    if (auto r = add_segment(timeline, all, 0.15,
                             {linear(1564.0), hold(), hold(), hold(), ease(14.0, 0.9, 0.1), linear(0.75)});
        !r) {
      return vxk::fail(std::move(r.error()));
    }
  } else if (auto r = rest(0.15); !r) {
    return vxk::fail(std::move(r.error()));
  }
  // C: the lines run apart and widen a little; the wide band opens and fades in.
  {
    const auto r =
        plan.flies_in
            ? add_segment(timeline, all, 0.1, {linear(plan.spread_x), hold(), hold(), hold(), linear(20.0), hold()})
            : add_segment(timeline, all, 0.1, {hold(), hold(), hold(), hold(), ease(600.0, 0.9, 0.1), linear(0.75)});
    if (!r) return vxk::fail(std::move(r.error()));
  }
  // D: hold.
  if (auto r = rest(3.0); !r) return vxk::fail(std::move(r.error()));
  // E: the half turn about the pivot in three thirds (turn evenly, swing on, rest); the rest hold.
  {
    // The pivot's three parts must add up to half_turn, the time the other tracks hold, or segment
    // F would start at different times. With 0.667 each third is about 0.222 s before the speed
    // factor.
    const double third = plan.half_turn / 3.0;
    for (const VariablePtr* v : {&belt.x, &belt.y, &belt.tilt_angle}) {
      if (auto r = timeline.constant(*v, plan.half_turn); !r) return vxk::fail(std::move(r.error()));
    }
    if (auto r = timeline.linear(belt.pivot_angle, third, kTilt); !r) return vxk::fail(std::move(r.error()));
    // The target is an absolute angle, not a further turn: the swing goes from 20° on to 180°.
    if (auto r = timeline.accelerate_decelerate(belt.pivot_angle, third, 3.141592653589793, 0.5, 0.1); !r) {
      return vxk::fail(std::move(r.error()));
    }
    if (auto r = timeline.constant(belt.pivot_angle, third); !r) return vxk::fail(std::move(r.error()));
    for (const VariablePtr* v : {&belt.width, &belt.opacity}) {
      if (auto r = timeline.constant(*v, plan.half_turn); !r) return vxk::fail(std::move(r.error()));
    }
  }
  // F: rest; G: fade out.
  if (auto r = rest(0.5); !r) return vxk::fail(std::move(r.error()));
  if (auto r = add_segment(timeline, all, 0.5, {hold(), hold(), hold(), hold(), hold(), linear(0.0)}); !r) {
    return vxk::fail(std::move(r.error()));
  }
  belt.storyboard = timeline.storyboard();
  return belt;
}

}  // namespace

vxk::Result<void> BlackBeltEntity::start(const AnimationSystem& animation) {
  check();
  belts.clear();
  belts.reserve(3);
  const double speed = static_cast<double>(base_.animation_speed);
  for (const BeltPlan& plan : kPlans) {
    auto belt = build(animation, speed, plan);
    if (!belt) return vxk::fail(std::move(belt.error()));
    belts.push_back(std::move(*belt));
  }
  // One time is read after all the belts are built and is used for every storyboard, so the bands
  // stay in step.
  const auto now = animation.timer()->get_time();
  if (!now) return vxk::fail(now.error().context("IUIAnimationTimer::GetTime に失敗しました。"));
  for (const BlackBelt& belt : belts) {
    if (auto r = belt.storyboard->schedule(*now); !r) {
      return vxk::fail(r.error().context("IUIAnimationStoryboard::Schedule に失敗しました。"));
    }
  }
  return {};
}

bool BlackBeltEntity::is_animating() const {
  check();
  for (const BlackBelt& belt : belts) {
    const auto status = belt.storyboard->get_status();
    // A status that cannot be read counts as not animating.
    if (status && *status != vxk::animation::StoryboardStatus::Ready) return true;
  }
  return false;
}

vxk::Result<void> BlackBeltEntity::skip_animation() {
  check();
  for (const BlackBelt& belt : belts) {
    if (auto r = belt.storyboard->finish(0.0); !r) return r;
  }
  return {};
}

// The rotation centre is given relative to the band, because the translation comes after it. A
// band at x 1922 turns about (-358, 0), so a half turn carries its centre to 1206, the mirror
// place across the pivot.
BeltShape BlackBeltEntity::shape(const BlackBelt& belt, const vxk::graphics::Matrix3x2F& s) {
  using vxk::graphics::Matrix3x2F;
  const auto read = [](const VariablePtr& v, float fallback) {
    return v ? static_cast<float>(v->get_value()) : fallback;
  };
  const float x = read(belt.x, 0.0f);
  const float y = read(belt.y, 0.0f);
  // The variables hold radians and the Direct2D rotation takes degrees: 0.349 × 57.29578 is about
  // 20.
  const float tilt = read(belt.tilt_angle, 0.0f) * 57.29578f;
  const float pivot = read(belt.pivot_angle, 0.0f) * 57.29578f;
  const float width = read(belt.width, 0.0f);
  // Turned about its own centre by the tilt, about the pivot point by the pivot angle, then placed at (x, y).
  const Matrix3x2F m = Matrix3x2F::rotation(tilt) * Matrix3x2F::rotation(pivot, {kPivotX - x, kPivotY - y}) *
                       Matrix3x2F::translation(x, y) * s;
  return {{width * -0.5f, -1800.0f, width + width * -0.5f, 1800.0f}, m, read(belt.opacity, 1.0f)};
}

vxk::Result<void> BlackBeltEntity::activate(AppContext&, RenderTargetWeak) {
  check();
  belts.clear();
  return {};
}

vxk::Result<void> BlackBeltEntity::deactivate(AppContext&) {
  check();
  belts.clear();
  return {};
}

void BlackBeltEntity::dispose() {
  check();
  belts.clear();
  dispose_children_and_finish();
}

vxk::Result<void> BlackBeltEntity::draw(AppContext& context, RenderTargetWeak, const std::optional<Camera>&) {
  check();
  const auto graphics = context.graphics_system->read();
  const auto& canvas = graphics->canvas();
  if (!canvas) vxk::panic("バグ: Direct2D デバイスコンテキストが None だぞ！");
  canvas->begin_draw();
  // Serves both as the base of every band's transform and as the state to put back afterwards.
  const vxk::graphics::Matrix3x2F saved = canvas->get_transform();
  vxk::Result<void> outcome;
  for (const BlackBelt& belt : belts) {
    const BeltShape band = shape(belt, saved);
    canvas->set_transform(band.transform);
    auto brush = canvas->create_solid_color_brush({0.0f, 0.0f, 0.0f, band.opacity});
    if (!brush) {
      outcome = vxk::fail(std::move(brush.error()));
      // Leaves the loop rather than the method, so the transform is still restored and end_draw
      // still pairs with begin_draw.
      break;
    }
    canvas->fill_rectangle(band.rect, **brush);
  }
  canvas->set_transform(saved);
  static_cast<void>(canvas->end_draw());
  return outcome;
}

}  // namespace zorvan_stages::stage08_result::completion_rate_update
