#pragma once
// Emitters: each spawns a fixed number of particles over a span of frames, and every value of a particle is
// a closed function of its age, so that an instance can be shown at any frame (a start frame > 0, whole-frame
// steps) without stepping through the frames before it. The random values of a particle come from a hash of
// the instance's seed, the emitter and the particle: the same instance looks the same at the same frame.
//
// The "PRTL" chunk of an effect file holds {"emitters": [ {…}, … ]}; every member of an emitter is optional:
//   "texture": colour image index (0)             "blend": "alpha" | "add" ("alpha")
//   "count": particles (1)                        "spawn": [first frame, span in frames] ([0, 0])
//   "life": [min, max] frames (60)                "offset", "spread": [x, y, z] (start point, ± random box)
//   "velocity": [[x, y, z] min, [x, y, z] max] per frame        "radial": [min, max] speed outwards in xy
//   "gravity": [x, y, z] per frame²               "size": [[w, h] start, [w, h] end] ([[1, 1], [1, 1]])
//   "size_random": [min, max] factor ([1, 1])     "size_frames": frames the size takes (0: the whole life)
//   "ease": "linear" | "out" | "in" | "back"      "color": [[r, g, b, a] start, [r, g, b, a] end] (white)
//   "color_frames": frames the colour takes (0: the whole life)
//   "fade_in", "fade_out": frames of alpha ramp at the start and the end (0)
//   "rotation": [min, max] degrees                "spin": [min, max] degrees per frame
//   "align": turned along the direction of travel (false)        "billboard": faces the camera (true)
// A single number stands for [n, n] in "life", "size_random", "radial", "rotation" and "spin"; in "size" it
// stands for a start and an end of [n, n], and in either of those for [n, n]. Numbers must be finite and
// within ±1,000,000; counts whole.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <effect_glue/src/particles/graphics.hpp>
#include <effect_glue/src/particles/math.hpp>

namespace effect_glue::particles {

/// At most this many emitters per effect, particles per emitter, and particles per effect.
inline constexpr std::size_t kMaxEmitters = 64;
inline constexpr std::int64_t kMaxEmitterParticles = 8000;
inline constexpr std::int64_t kMaxEffectParticles = 32768;

struct Range {
  float min = 0.0f;
  float max = 0.0f;
  float at(float t) const { return min + (max - min) * t; }
};

enum class Ease : std::uint8_t { Linear, Out, In, Back };

struct Emitter {
  std::int32_t texture = 0;
  BlendMode blend = BlendMode::Alpha;
  std::int32_t count = 1;
  float spawn_frame = 0.0f;
  float spawn_span = 0.0f;
  Range life{60.0f, 60.0f};
  Vector3D offset;
  Vector3D spread;
  Vector3D velocity_min;
  Vector3D velocity_max;
  Range radial;
  Vector3D gravity;
  float size_start[2] = {1.0f, 1.0f};
  float size_end[2] = {1.0f, 1.0f};
  Range size_random{1.0f, 1.0f};
  float size_frames = 0.0f;
  Ease ease = Ease::Linear;
  std::array<float, 4> color_start{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<float, 4> color_end{1.0f, 1.0f, 1.0f, 1.0f};
  float color_frames = 0.0f;
  float fade_in = 0.0f;
  float fade_out = 0.0f;
  Range rotation;
  Range spin;
  bool align = false;
  bool billboard = true;
};

/// The emitters of a "PRTL" text; none when it is not a valid list (bad JSON, a wrong type, a value out of
/// range, too many emitters or particles).
std::optional<std::vector<Emitter>> parse_emitters(std::string_view json);

/// The emitter of an effect file without emitters: colour image 0 as one billboard that grows in and fades
/// out over 120 frames.
Emitter fallback_emitter();

/// Scales the emitter's lengths (offsets, sizes, speeds, gravity) by `magnification`.
void magnify(Emitter& emitter, float magnification);

/// The frame after which no particle of the emitter lives.
double end_frame(const Emitter& emitter);

/// The particles of `emitter` (index `emitter_index` of its effect) alive at `frame` of an instance with
/// `seed` at `origin`, appended to `out` drawn with `texture`, at most until `out` holds `limit` sprites.
void evaluate(const Emitter& emitter, std::uint64_t seed, std::uint32_t emitter_index, double frame,
              const Vector3D& origin, const Texture* texture, std::vector<Sprite>& out, std::size_t limit);

}  // namespace effect_glue::particles
