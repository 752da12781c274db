/*
 * Turns the JSON text into checked emitters and computes the sprites of an emitter for any frame,
 * keeping no state between calls. `parse_emitters` runs each list item through `parse_emitter`,
 * whose small typed readers return false on a wrong type or range, and one failure rejects the
 * whole text. `evaluate` then works out birth, life, motion, size and colour of each particle from
 * the frame alone, drawing its random values by slot number from `unit`. `magnify` changes an
 * emitter in place, so it belongs before `evaluate` and once per emitter: two calls with 2 scale
 * by 4.
 */
#include "particles/emitter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

namespace effect_glue::particles {
namespace {

using Json = nlohmann::json;

constexpr double kLimit = 1'000'000.0;

bool number(const Json& j, float& out) {
  if (!j.is_number()) return false;
  const double v = j.get<double>();
  // The range is checked as a double, before the narrowing to float, and `out` stays untouched
  // when the check fails.
  if (!std::isfinite(v) || std::fabs(v) > kLimit) return false;
  out = static_cast<float>(v);
  return true;
}

bool integer(const Json& j, std::int64_t& out) {
  // A number written as 2.0 is a float to the JSON library and is refused here, even though its
  // value is whole.
  if (!j.is_number_integer()) return false;
  // Unsigned values are compared in their own type first: one above the signed 64-bit maximum
  // could turn negative if converted before the check.
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(kLimit)) return false;
    out = static_cast<std::int64_t>(v);
  } else {
    out = j.get<std::int64_t>();
    if (out < -static_cast<std::int64_t>(kLimit) || out > static_cast<std::int64_t>(kLimit)) return false;
  }
  return true;
}

template <std::size_t N>
bool numbers(const Json& j, float* out) {
  if (!j.is_array() || j.size() != N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (!number(j[i], out[i])) return false;
  }
  return true;
}

/// A pair of numbers, or one number standing for both.
bool pair(const Json& j, float* out) {
  if (j.is_number()) {
    if (!number(j, out[0])) return false;
    out[1] = out[0];
    return true;
  }
  return numbers<2>(j, out);
}

bool range(const Json& j, Range& out) {
  float v[2];
  if (!pair(j, v)) return false;
  out = {v[0], v[1]};
  return true;
}

bool vector(const Json& j, Vector3D& out) {
  float v[3];
  if (!numbers<3>(j, v)) return false;
  out = {v[0], v[1], v[2]};
  return true;
}

bool boolean(const Json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

/// A [start, end] pair of values read by `one`.
template <class T, class F>
bool start_end(const Json& j, T& start, T& end, F one) {
  return j.is_array() && j.size() == 2 && one(j[0], start) && one(j[1], end);
}

// Members are written to `e` as they are read, so after a failure it is half filled and must be
// dropped, as `parse_emitters` does.
bool parse_emitter(const Json& j, Emitter& e) {
  if (!j.is_object()) return false;
  // Each member is optional; one that is present must read.
  const auto member = [&](const char* name, auto read) {
    const auto it = j.find(name);
    // An absent member counts as read and leaves the default in `e`. Names that are not asked for
    // are ignored.
    return it == j.end() || read(*it);
  };
  // Held in 64 bits until the upper limits are checked below, so the casts to 32 bits cannot cut
  // anything off.
  std::int64_t texture = e.texture;
  std::int64_t count = e.count;
  float spawn[2] = {e.spawn_frame, e.spawn_span};
  bool ok =
      member("texture", [&](const Json& v) { return integer(v, texture) && texture >= 0; }) &&
      member("count", [&](const Json& v) { return integer(v, count) && count >= 0; }) &&
      member("blend",
             [&](const Json& v) {
               if (v == "alpha")
                 e.blend = BlendMode::Alpha;
               else if (v == "add")
                 e.blend = BlendMode::Add;
               else
                 return false;
               return true;
             }) &&
      member("spawn", [&](const Json& v) { return numbers<2>(v, spawn) && spawn[0] >= 0 && spawn[1] >= 0; }) &&
      member("life", [&](const Json& v) { return range(v, e.life) && e.life.min >= 0 && e.life.max >= e.life.min; }) &&
      member("offset", [&](const Json& v) { return vector(v, e.offset); }) &&
      member("spread", [&](const Json& v) { return vector(v, e.spread); }) &&
      member("velocity", [&](const Json& v) { return start_end(v, e.velocity_min, e.velocity_max, vector); }) &&
      member("radial", [&](const Json& v) { return range(v, e.radial); }) &&
      member("gravity", [&](const Json& v) { return vector(v, e.gravity); }) &&
      member("size",
             [&](const Json& v) {
               // A plain 2 gives a constant 2 × 2. The array form is always start and end, never
               // width and height: [1, 2] grows from 1 × 1 to 2 × 2, and [1, [2, 3]] from 1 × 1 to
               // 2 × 3.
               if (v.is_number()) return pair(v, e.size_start) && pair(v, e.size_end);
               return v.is_array() && v.size() == 2 && pair(v[0], e.size_start) && pair(v[1], e.size_end);
             }) &&
      member("size_random", [&](const Json& v) { return range(v, e.size_random); }) &&
      member("size_frames", [&](const Json& v) { return number(v, e.size_frames) && e.size_frames >= 0; }) &&
      member("ease",
             [&](const Json& v) {
               // A value that is not a string equals none of these names and so ends in the
               // `return false`.
               if (v == "linear")
                 e.ease = Ease::Linear;
               else if (v == "out")
                 e.ease = Ease::Out;
               else if (v == "in")
                 e.ease = Ease::In;
               else if (v == "back")
                 e.ease = Ease::Back;
               else
                 return false;
               return true;
             }) &&
      member("color",
             [&](const Json& v) {
               return start_end(v, e.color_start, e.color_end,
                                [](const Json& c, std::array<float, 4>& out) { return numbers<4>(c, out.data()); });
             }) &&
      member("color_frames", [&](const Json& v) { return number(v, e.color_frames) && e.color_frames >= 0; }) &&
      member("fade_in", [&](const Json& v) { return number(v, e.fade_in) && e.fade_in >= 0; }) &&
      member("fade_out", [&](const Json& v) { return number(v, e.fade_out) && e.fade_out >= 0; }) &&
      member("rotation", [&](const Json& v) { return range(v, e.rotation); }) &&
      member("spin", [&](const Json& v) { return range(v, e.spin); }) &&
      member("align", [&](const Json& v) { return boolean(v, e.align); }) &&
      member("billboard", [&](const Json& v) { return boolean(v, e.billboard); });
  if (!ok || count > kMaxEmitterParticles || texture > 65535) return false;
  e.texture = static_cast<std::int32_t>(texture);
  e.count = static_cast<std::int32_t>(count);
  e.spawn_frame = spawn[0];
  e.spawn_span = spawn[1];
  return true;
}

// The SplitMix64 step: neighbouring inputs give unrelated outputs. It relies on unsigned
// arithmetic wrapping.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

/// The particle's k-th random value in [0, 1).
float unit(std::uint64_t seed, std::uint32_t emitter, std::uint32_t particle, std::uint32_t k) {
  // The three indices sit in separate bit fields: `k` in the low 8 bits, the particle from bit 8,
  // the emitter from bit 40. Changing this layout or a slot number changes how existing effects
  // look.
  const std::uint64_t h = mix(seed ^ mix((std::uint64_t{emitter} << 40) ^ (std::uint64_t{particle} << 8) ^ k));
  // The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and rounding
  // never yields 1.
  return static_cast<float>(h >> 40) * (1.0f / 16777216.0f);
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

float clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

float eased(Ease ease, float t) {
  switch (ease) {
    case Ease::Linear: return t;
    // Fast first, then slowing: halfway through, `Out` is at 0.75 where `In` is at 0.25.
    case Ease::Out: return 1.0f - (1.0f - t) * (1.0f - t);
    case Ease::In: return t * t;
    case Ease::Back: {
      // Overshoots a little before it settles.
      const float u = t - 1.0f;
      // At t = 0.5, u is -0.5 and the result about 1.088, already past the end value; at t = 1 it
      // is exactly 1.
      return 1.0f + 2.70158f * u * u * u + 1.70158f * u * u;
    }
  }
  return t;
}

/// How far through a change of `frames` frames (0: the whole life) a particle of `age` and `life` is.
float progress(float age, float frames, float life) {
  // With 30 frames, a particle of age 15 is at 0.5 and one of age 45 stays at 1, whatever its
  // life.
  const float span = frames > 0.0f ? frames : life;
  return span > 0.0f ? clamp01(age / span) : 1.0f;
}

}  // namespace

std::optional<std::vector<Emitter>> parse_emitters(std::string_view json) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
  // tests.
  const Json root = Json::parse(json, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  const auto list = root.find("emitters");
  // An empty list passes and gives an empty vector, which is not the same as none.
  if (list == root.end() || !list->is_array() || list->size() > kMaxEmitters) return std::nullopt;
  std::vector<Emitter> emitters;
  std::int64_t particles = 0;
  for (const Json& item : *list) {
    Emitter e;
    if (!parse_emitter(item, e)) return std::nullopt;
    particles += e.count;
    // Limits the sum over all emitters: four of 8000 particles pass with 32000, a fifth brings
    // 40000 and fails.
    if (particles > kMaxEffectParticles) return std::nullopt;
    emitters.push_back(e);
  }
  return emitters;
}

// Size and colour take the whole life, since their frame counts stay 0. At age 60 the easing gives
// 0.75, so the quad is 1.5 wide, at half alpha.
Emitter fallback_emitter() {
  Emitter e;
  e.life = {120.0f, 120.0f};
  e.size_start[0] = e.size_start[1] = 0.0f;
  e.size_end[0] = e.size_end[1] = 2.0f;
  e.ease = Ease::Out;
  e.color_end = {1.0f, 1.0f, 1.0f, 0.0f};
  return e;
}

// `size_random` is left alone because it multiplies the sizes, which would otherwise be magnified
// twice. Times and angles are not lengths.
void magnify(Emitter& e, float m) {
  e.offset = e.offset * m;
  e.spread = e.spread * m;
  e.velocity_min = e.velocity_min * m;
  e.velocity_max = e.velocity_max * m;
  e.radial = {e.radial.min * m, e.radial.max * m};
  e.gravity = e.gravity * m;
  for (float* size : {e.size_start, e.size_end}) {
    size[0] *= m;
    size[1] *= m;
  }
}

double end_frame(const Emitter& e) {
  // The last particle is born at the end of the span. With a first frame of 10, a span of 20 and a
  // longest life of 60 this gives 90.
  return static_cast<double>(e.spawn_frame) + e.spawn_span + std::max(e.life.min, e.life.max);
}

void evaluate(const Emitter& e, std::uint64_t seed, std::uint32_t emitter_index, double frame, const Vector3D& origin,
              const Texture* texture, std::vector<Sprite>& out, std::size_t limit) {
  constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
  // The random values whose result does not depend on them are not hashed: a range of zero width gives its
  // start for any value in [0, 1) (its width, +0 or −0, times the value is a zero of the width's sign), and a
  // spread of zero adds a zero to its offset, which changes no offset but −0. The sprites stay bit for bit
  // what they were with every value hashed.
  const auto varies = [](float min, float max) { return max - min != 0.0f; };
  const auto spreads = [](float spread, float offset) {
    return spread != 0.0f || (offset == 0.0f && std::signbit(offset));
  };
  // Entry k answers for `r(k)` in the loop, so the order here and the slot numbers there must
  // change together. Entry 7 is the radial direction, a full turn with no range to test.
  const bool needed[12] = {varies(e.life.min, e.life.max),
                           spreads(e.spread.x, e.offset.x),
                           spreads(e.spread.y, e.offset.y),
                           spreads(e.spread.z, e.offset.z),
                           varies(e.velocity_min.x, e.velocity_max.x),
                           varies(e.velocity_min.y, e.velocity_max.y),
                           varies(e.velocity_min.z, e.velocity_max.z),
                           true,
                           varies(e.radial.min, e.radial.max),
                           varies(e.size_random.min, e.size_random.max),
                           varies(e.rotation.min, e.rotation.max),
                           varies(e.spin.min, e.spin.max)};
  // `limit` counts the sprites already in `out` too, while particles that are not alive use up
  // none of it.
  for (std::int32_t i = 0; i < e.count && out.size() < limit; ++i) {
    const auto p = static_cast<std::uint32_t>(i);
    const auto r = [&](std::uint32_t k) { return needed[k] ? unit(seed, emitter_index, p, k) : 0.0f; };
    // Dividing by count - 1 puts the first birth on the first frame and the last on the end of the
    // span: 5 particles over 20 frames are born at 0, 5, 10, 15 and 20. A single particle skips
    // the division by zero.
    const double born = e.spawn_frame + (e.count > 1 ? static_cast<double>(e.spawn_span) * i / (e.count - 1) : 0.0);
    // Subtracted as doubles and narrowed afterwards, so a late frame does not cost the age its
    // precision.
    const auto age = static_cast<float>(frame - born);
    const float life = e.life.at(r(0));
    // A particle shows at age 0 but no longer at age = life. The negated form also drops a NaN,
    // and past this line life is above 0.
    if (!(age >= 0.0f && age < life)) continue;

    // Maps [0, 1) to [-1, 1): an offset of 5 with a spread of 2 starts between 3 and 7.
    const Vector3D start{e.offset.x + e.spread.x * (2.0f * r(1) - 1.0f), e.offset.y + e.spread.y * (2.0f * r(2) - 1.0f),
                         e.offset.z + e.spread.z * (2.0f * r(3) - 1.0f)};
    const float direction = 2.0f * std::numbers::pi_v<float> * r(7);
    const float outwards = e.radial.at(r(8));
    const Vector3D velocity{lerp(e.velocity_min.x, e.velocity_max.x, r(4)) + std::cos(direction) * outwards,
                            lerp(e.velocity_min.y, e.velocity_max.y, r(5)) + std::sin(direction) * outwards,
                            lerp(e.velocity_min.z, e.velocity_max.z, r(6))};
    Sprite s;
    // Constant acceleration solved for the age, not summed over frames: a gravity of 0.1 has moved
    // the particle by 5 at age 10.
    s.position = origin + start + velocity * age + e.gravity * (0.5f * age * age);
    const float grow = eased(e.ease, progress(age, e.size_frames, life));
    const float factor = e.size_random.at(r(9));
    s.width = lerp(e.size_start[0], e.size_end[0], grow) * factor;
    s.height = lerp(e.size_start[1], e.size_end[1], grow) * factor;
    const float tint = progress(age, e.color_frames, life);
    for (std::size_t c = 0; c < 4; ++c) s.color[c] = lerp(e.color_start[c], e.color_end[c], tint);
    // The ramps multiply the alpha of the colour change, and each other where they overlap. A
    // length of 0 means no ramp and must not reach the division.
    if (e.fade_in > 0.0f) s.color[3] *= clamp01(age / e.fade_in);
    if (e.fade_out > 0.0f) s.color[3] *= clamp01((life - age) / e.fade_out);
    s.rotation = (e.rotation.at(r(10)) + e.spin.at(r(11)) * age) * kDegree;
    if (e.align) {
      // The velocity at this age, gravity included, so the sprite turns along a curved path.
      // Without movement in xy there is no direction, and the rotation stays as it is.
      const Vector3D now = velocity + e.gravity * age;
      if (now.x != 0.0f || now.y != 0.0f) s.rotation += std::atan2(now.y, now.x);
    }
    // The sprite only borrows the texture, which has to outlive it. A null one is passed on, and
    // `build_quads` leaves such sprites out.
    s.texture = texture;
    s.blend = e.blend;
    s.billboard = e.billboard;
    out.push_back(s);
  }
}

}  // namespace effect_glue::particles
