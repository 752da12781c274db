// The particle runtime without a GPU: the effect file's container, the emitters' values at given frames, the
// manager's instances and the quads a draw builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include <effect_glue/src/particles/effect.hpp>
#include <effect_glue/src/particles/effect_file.hpp>
#include <effect_glue/src/particles/emitter.hpp>
#include <effect_glue/src/particles/manager.hpp>

#include <zorvan_resources/generators/effect_file_writer.hpp>
#include "support/recording_backend.hpp"

namespace {

namespace particles = effect_glue::particles;
using particles::Emitter;
using particles::Sprite;

// Every list gets names of its own, so that a list read from the wrong place or in the wrong order
// would show.
TEST(EffectFile, ReadsThePathsAndTheEmittersOfBothInfoForms) {
  effect_file::Contents c;
  c.color_images = {"A-1", "B-2"};
  c.normal_images = {"N"};
  c.distortion_images = {"D"};
  c.models = {"M"};
  c.sounds = {"S"};
  c.materials = {"X"};
  c.emitters = R"({"emitters": []})";
  auto file = particles::read_effect_file(effect_file::write(c));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->version, 1700);
  EXPECT_EQ(file->images[0], (std::vector<std::u16string>{u"A-1", u"B-2"}));
  EXPECT_EQ(file->images[1], (std::vector<std::u16string>{u"N"}));
  EXPECT_EQ(file->images[2], (std::vector<std::u16string>{u"D"}));
  EXPECT_EQ(file->models, (std::vector<std::u16string>{u"M"}));
  EXPECT_EQ(file->sounds, (std::vector<std::u16string>{u"S"}));
  EXPECT_EQ(file->materials, (std::vector<std::u16string>{u"X"}));
  // The container reader hands the emitter text back unparsed; parse_emitters is a separate step.
  EXPECT_EQ(file->emitters, c.emitters);

  // The older form has no info version and no material list.
  c.info_version.reset();
  // No emitter text is not the same as an empty list: the member then has no value, and
  // Effect::create uses its fallback.
  c.emitters.reset();
  file = particles::read_effect_file(effect_file::write(c));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->images[0], (std::vector<std::u16string>{u"A-1", u"B-2"}));
  EXPECT_EQ(file->sounds, (std::vector<std::u16string>{u"S"}));
  EXPECT_TRUE(file->materials.empty());
  EXPECT_FALSE(file->emitters);
}

TEST(EffectFile, RefusesWhatIsNoContainerAndSkipsUnknownChunks) {
  effect_file::Contents c;
  c.color_images = {"T"};
  const auto good = effect_file::write(c);

  auto bytes = good;
  bytes[0] = 'X';
  EXPECT_FALSE(particles::read_effect_file(bytes)) << "another magic";
  // The cuts leave nothing at all, or end inside the magic (3), the version (6) and the first
  // chunk's name (10), or take just the last byte.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{6}, std::size_t{10}, good.size() - 1}) {
    EXPECT_FALSE(particles::read_effect_file(std::span(good).first(cut))) << "cut at " << cut;
  }
  bytes = good;
  // The size is little-endian, so this lowest byte alone makes it at least 255.
  bytes[12] = 0xFF;  // the INFO chunk's size: far past the end
  EXPECT_FALSE(particles::read_effect_file(bytes));
  bytes = good;
  // Turns the count from 1 into 64, which the reader has to refuse before it trusts the number.
  bytes[20] = 0x40;  // the colour image count: more entries than bytes
  EXPECT_FALSE(particles::read_effect_file(bytes));

  // An unknown chunk is skipped; a path stops at its first NUL.
  bytes = good;
  // A chunk is a four-byte name, a little-endian size (here 2) and that many bytes (7, 7).
  const std::uint8_t extra[] = {'B', 'I', 'N', '_', 2, 0, 0, 0, 7, 7};
  bytes.insert(bytes.end(), std::begin(extra), std::end(extra));
  bytes[28] = 0;  // the first unit of "T"
  const auto file = particles::read_effect_file(bytes);
  // The emptied path keeps its entry in the list, so the indices of other images would not shift.
  ASSERT_TRUE(file);
  EXPECT_EQ(file->images[0], (std::vector<std::u16string>{u""}));
}

/// An emitter without random spread: every particle's values follow from its age alone.
Emitter plain() {
  Emitter e;
  e.count = 1;
  e.life = {60.0f, 60.0f};
  e.offset = {1.0f, 0.0f, 0.0f};
  e.velocity_min = e.velocity_max = {0.1f, 0.2f, 0.0f};
  e.gravity = {0.0f, -0.01f, 0.0f};
  // Width grows from 2 to 4 while height shrinks from 2 to 1, so mixing up the two would show.
  e.size_start[0] = e.size_start[1] = 2.0f;
  e.size_end[0] = 4.0f;
  e.size_end[1] = 1.0f;
  e.color_start = {1.0f, 0.5f, 0.0f, 1.0f};
  // Only alpha changes, from 1 to 0; green stays at 0.5 and is checked at each frame.
  e.color_end = {1.0f, 0.5f, 0.0f, 0.0f};
  e.spin = {3.0f, 3.0f};
  return e;
}

// Evaluates one emitter for an instance at (−4, 0, 0). The limit of 100000 lies far above the
// counts used here, so it never cuts a list short.
std::vector<Sprite> at(const Emitter& e, double frame, std::uint64_t seed = 7) {
  // Static because the returned sprites keep a pointer to it; a plain local would leave them
  // pointing at a dead object.
  static const effect_glue_test::FakeTexture texture;
  std::vector<Sprite> out;
  particles::evaluate(e, seed, 0, frame, {-4.0f, 0.0f, 0.0f}, &texture, out, 100000);
  return out;
}

TEST(Emitter, ValuesFollowFromTheAgeAtAnyFrame) {
  const Emitter e = plain();
  struct Case {
    double frame;
    float x, y, width, height, alpha, degrees;
  };
  // x = -4 + 1 + 0.1 t; y = 0.2 t - 0.005 t²; sizes and alpha linear over the 60 frames; 3° per frame.
  for (const Case c : {Case{0, -3.0f, 0.0f, 2.0f, 2.0f, 1.0f, 0.0f}, Case{30, 0.0f, 1.5f, 3.0f, 1.5f, 0.5f, 90.0f},
                       Case{59, 2.9f, -5.605f, 3.9667f, 1.0167f, 0.01667f, 177.0f}}) {
    // At frame 30, x = −3 + 3 = 0 and y = 6 − 4.5 = 1.5; width is halfway from 2 to 4, height
    // halfway from 2 to 1, alpha 0.5 and the turn 90°.
    const auto sprites = at(e, c.frame);
    ASSERT_EQ(sprites.size(), 1u) << c.frame;
    const Sprite& s = sprites[0];
    EXPECT_NEAR(s.position.x, c.x, 1e-4) << c.frame;
    EXPECT_NEAR(s.position.y, c.y, 1e-4) << c.frame;
    EXPECT_NEAR(s.width, c.width, 1e-3) << c.frame;
    EXPECT_NEAR(s.height, c.height, 1e-3) << c.frame;
    EXPECT_NEAR(s.color[3], c.alpha, 1e-4) << c.frame;
    EXPECT_NEAR(s.rotation * 180.0f / std::numbers::pi_v<float>, c.degrees, 1e-3) << c.frame;
    EXPECT_FLOAT_EQ(s.color[1], 0.5f);
  }
  // A life of 60 covers ages from 0 up to but not including 60. That agrees with end_frame and
  // with the manager, which drops an instance as soon as its frame reaches the end.
  EXPECT_TRUE(at(e, 60).empty()) << "gone once its life is over";
  EXPECT_TRUE(at(e, -1).empty()) << "not born yet";
  EXPECT_EQ(particles::end_frame(e), 60.0);
}

TEST(Emitter, SpawnsOverItsSpanAndShapesItsLife) {
  Emitter e = plain();
  // Five births make four gaps, so the span of 40 puts them 10 frames apart, with the last one at
  // the very end of the span.
  e.count = 5;
  e.spawn_frame = 10;
  e.spawn_span = 40;  // births at 10, 20, 30, 40, 50
  e.life = {25.0f, 25.0f};
  // At 34 the births of 10, 20 and 30 are alive. At 35 the first has reached its life of 25 and is
  // gone, while the one of 40 is still to come. At 50 those of 30, 40 and 50 remain, and at 74
  // only the last.
  for (const auto& [frame, alive] : std::vector<std::pair<double, std::size_t>>{
           {9, 0}, {10, 1}, {29, 2}, {34, 3}, {35, 2}, {50, 3}, {74, 1}, {75, 0}}) {
    EXPECT_EQ(at(e, frame).size(), alive) << frame;
  }
  // The last birth at 10 + 40, plus the life of 25.
  EXPECT_EQ(particles::end_frame(e), 75.0);

  // Size and colour over their own spans, fades at both ends, an eased growth.
  e = plain();
  e.size_frames = 10;
  e.color_frames = 20;
  e.fade_in = 4;
  e.fade_out = 10;
  e.ease = particles::Ease::Out;
  // Age 2 of 20 colour frames gives alpha 0.9, halved because 2 of the 4 fade-in frames have
  // passed. The ease does not touch the colour: eased, the first factor would be 0.81.
  EXPECT_NEAR(at(e, 2)[0].color[3], (1.0f - 0.1f) * 0.5f, 1e-5);
  EXPECT_NEAR(at(e, 5)[0].width, 2.0f + 2.0f * 0.75f, 1e-5) << "ease out: 1 − (1 − ½)²";
  // Past size_frames the width stays at its end value instead of growing on.
  EXPECT_NEAR(at(e, 40)[0].width, 4.0f, 1e-5);
  EXPECT_NEAR(at(e, 55)[0].color[3], 0.0f, 1e-5) << "the colour reached its end at 20";
  // With an end alpha of 1 the fade alone is left to see: at age 55 of 60, 5 of the 10 fade-out
  // frames remain, so 0.5.
  e.color_end[3] = 1.0f;
  EXPECT_NEAR(at(e, 55)[0].color[3], 0.5f, 1e-5) << "the last 10 frames fade out";
}

TEST(Emitter, RandomValuesStayInTheirRangesAndFollowTheSeed) {
  Emitter e = plain();
  e.count = 200;
  e.life = {20.0f, 40.0f};
  e.spread = {0.5f, 0.0f, 0.0f};
  e.radial = {0.1f, 0.1f};
  // Velocity and gravity are cleared so that spread and outward motion alone bound the positions:
  // 0.5 + 10 · 0.1 = 1.5 in x and 1 in y.
  e.velocity_min = e.velocity_max = {};
  e.gravity = {};
  const auto a = at(e, 10, 1);
  const auto b = at(e, 10, 1);
  const auto c = at(e, 10, 2);
  ASSERT_EQ(a.size(), 200u);
  double spread_x = 0.0;
  // The same index means the same particle in each list, because the shortest life is 20 and none
  // has died by frame 10.
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].position, b[i].position) << "the same seed, the same particles";
    // Ten frames outwards at 0.1 from a start within ±0.5 of x −3.
    EXPECT_LE(std::fabs(a[i].position.x + 3.0f), 1.5001f);
    EXPECT_LE(std::fabs(a[i].position.y), 1.0001f);
    spread_x += std::fabs(a[i].position.x - c[i].position.x);
  }
  // Over 200 particles this asks for an average shift of just 0.05 in x.
  EXPECT_GT(spread_x, 10.0) << "another seed, other particles";
  // Lives of 20 to 40: by frame 30 some have died, by 40 all.
  const auto later = at(e, 30, 1).size();
  EXPECT_GT(later, 0u);
  EXPECT_LT(later, 200u);
  EXPECT_TRUE(at(e, 40, 1).empty());
}

/// The bits of every value of the sprites, folded into one number (FNV-1a).
std::uint64_t bits_of(const std::vector<Sprite>& sprites) {
  // Works on bits because == takes −0 and 0 for equal and would miss a changed sign.
  std::uint64_t h = 0xCBF29CE484222325ull;
  const auto add = [&](float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    // Takes the bytes from the lowest up by shifting, so the sum does not depend on the machine's
    // byte order.
    for (int i = 0; i < 4; ++i) h = (h ^ ((b >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
  };
  for (const Sprite& s : sprites) {
    // The order of the values is part of the sum: moving or adding one changes the expected
    // numbers below. The texture pointer stays out, since an address may differ from run to run.
    for (const float v : {s.position.x, s.position.y, s.position.z, s.width, s.height, s.rotation}) add(v);
    for (const float v : s.color) add(v);
  }
  return h;
}

TEST(Emitter, ValuesThatNoRandomNumberChangesKeepTheirBits) {
  // Ranges of zero width (signed zeros among them) and zero spreads around offsets of either zero: the
  // particles must be bit for bit what they were when every random value was drawn, so that an instance
  // looks the same as before. The sums were taken from that evaluation (no value here goes through libm, whose
  // last bits may change with its version).
  Emitter zeros;
  zeros.count = 50;
  zeros.life = {30.0f, 30.0f};
  zeros.offset = {-0.0f, 0.0f, 2.0f};
  zeros.spread = {0.0f, -0.0f, 0.0f};
  // The signs matter: −0 + 0 gives 0, while −0 left alone stays −0. Skipping a random term that
  // adds nothing can therefore still change the bits.
  zeros.velocity_min = {-0.0f, 0.0f, 0.1f};
  zeros.velocity_max = {0.0f, -0.0f, 0.1f};
  zeros.radial = {0.0f, 0.0f};
  zeros.rotation = {-0.0f, 0.0f};
  zeros.spin = {2.0f, 2.0f};
  zeros.size_random = {1.5f, 1.5f};
  // Mixes both sorts: spread, life, spin and size now vary, while velocity and rotation keep their
  // zero widths. A value that needs no random number must not shift the numbers the others get.
  Emitter spread = zeros;
  spread.spread = {1.0f, 0.5f, 0.0f};
  spread.life = {20.0f, 40.0f};
  spread.spin = {-3.0f, 3.0f};
  spread.size_random = {0.5f, 1.0f};
  struct Case {
    const char* name;
    // A reference is enough, as both emitters outlive the loop.
    const Emitter& emitter;
    std::uint64_t bits;
  };
  for (const Case& c :
       {Case{"zero widths", zeros, 917981978789657645ull}, Case{"spread", spread, 10077249407878440484ull}}) {
    std::vector<Sprite> sprites;
    // Even at 19.5 the shortest life of 20 still runs, so all 50 particles go into the sum at each
    // frame.
    for (const double frame : {0.0, 7.0, 19.5}) {
      const auto now = at(c.emitter, frame, 11);
      sprites.insert(sprites.end(), now.begin(), now.end());
    }
    EXPECT_EQ(bits_of(sprites), c.bits) << c.name;
  }
}

TEST(Emitter, ReadsTheJsonListAndRefusesBadValues) {
  const auto ok = particles::parse_emitters(R"({"emitters": [
      {"texture": 2, "blend": "add", "count": 12, "spawn": [5, 10], "life": [30, 40], "offset": [1, 2, 3],
       "velocity": [[0, 0, 0], [0, 1, 0]], "radial": 0.5, "size": [1, [2, 3]], "ease": "back",
       "color": [[1, 0, 0, 1], [0, 0, 1, 0]], "rotation": [0, 360], "spin": 2, "align": true, "billboard": false,
       "unknown": {"nested": [1, 2]}},
      {}, {"size": 3}]})");
  // The unknown member has to be stepped over with all its nesting, or the emitters after it could
  // not be read.
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[2].size_start[0], 3.0f) << "one number for the whole size";
  EXPECT_EQ((*ok)[2].size_end[1], 3.0f);
  const Emitter& e = (*ok)[0];
  EXPECT_EQ(e.texture, 2);
  EXPECT_EQ(e.blend, particles::BlendMode::Add);
  EXPECT_EQ(e.count, 12);
  EXPECT_EQ(e.spawn_frame, 5.0f);
  EXPECT_EQ(e.spawn_span, 10.0f);
  // A single number stands for a whole range, so it sets the upper end too.
  EXPECT_EQ(e.radial.max, 0.5f);
  // The size is a start and an end: the lone 1 serves for width and height, while [2, 3] gives
  // each its own end value.
  EXPECT_EQ(e.size_start[1], 1.0f);
  EXPECT_EQ(e.size_end[1], 3.0f);
  EXPECT_EQ(e.ease, particles::Ease::Back);
  EXPECT_TRUE(e.align);
  EXPECT_FALSE(e.billboard);
  EXPECT_EQ((*ok)[1].count, 1) << "every member has a default";

  // The cases cover wrong types, lists of the wrong length, a minimum above its maximum and a
  // number too large for a double. A count of 8001 is too much for one emitter; the last case
  // stays at 8000 each, but its total of 40000 is refused.
  for (const char* bad : {"", "[]", R"({"emitters": {}})", R"({"emitters": [1]})", R"({"emitters": [{"count": -1}]})",
                          R"({"emitters": [{"count": 8001}]})", R"({"emitters": [{"count": 1.5}]})",
                          R"({"emitters": [{"blend": "multiply"}]})", R"({"emitters": [{"life": [10, 5]}]})",
                          R"({"emitters": [{"size": [1e999, 1]}]})", R"({"emitters": [{"offset": [1, 2]}]})",
                          R"({"emitters": [{"spawn": [-1, 0]}]})", R"({"emitters": [{"align": 1}]})",
                          R"({"emitters": [{"count": 8000}, {"count": 8000}, {"count": 8000}, {"count": 8000},
                                           {"count": 8000}]})"}) {
    EXPECT_FALSE(particles::parse_emitters(bad)) << bad;
  }
}

TEST(Effect, MagnificationScalesLengthsAndAFileWithoutEmittersGetsTheFallback) {
  const auto setting = std::make_shared<particles::Setting>();
  effect_file::Contents c;
  c.color_images = {"T"};
  c.emitters = R"({"emitters": [{"offset": [1, 0, 0], "velocity": [[0, 1, 0], [0, 1, 0]], "size": [2, 2]}]})";
  const auto bytes = effect_file::write(c);
  const auto effect = particles::Effect::create(setting, bytes.data(), static_cast<std::int32_t>(bytes.size()), 2.0f);
  ASSERT_TRUE(effect);
  const Emitter& e = effect->emitters()[0];
  EXPECT_EQ(e.offset.x, 2.0f);
  EXPECT_EQ(e.velocity_max.y, 2.0f);
  EXPECT_EQ(e.size_end[0], 4.0f);
  // The text gives no life, so this is the default of 60, left alone by the factor of 2.
  EXPECT_EQ(e.life.max, 60.0f) << "frames are not lengths";

  c.emitters.reset();
  const auto plain_bytes = effect_file::write(c);
  // Without emitter text the effect still plays, with a single emitter on colour image 0 that ends
  // at frame 120.
  const auto fallback =
      particles::Effect::create(setting, plain_bytes.data(), static_cast<std::int32_t>(plain_bytes.size()), 1.0f);
  ASSERT_TRUE(fallback);
  ASSERT_EQ(fallback->emitters().size(), 1u);
  EXPECT_EQ(fallback->end_frame(), 120.0);
  EXPECT_EQ(fallback->emitters()[0].texture, 0);

  c.emitters = "{";
  const auto broken = effect_file::write(c);
  // Emitter text that is there but does not parse is an error and does not lead to the fallback.
  EXPECT_FALSE(particles::Effect::create(setting, broken.data(), static_cast<std::int32_t>(broken.size()), 1.0f));
  EXPECT_FALSE(particles::Effect::create(nullptr, bytes.data(), static_cast<std::int32_t>(bytes.size()), 1.0f));
}

TEST(BuildQuads, BillboardsFaceTheCameraAndRunsShareATexture) {
  const effect_glue_test::FakeTexture a, b;
  std::vector<Sprite> sprites(3);
  sprites[0].position = {1.0f, 2.0f, 0.0f};
  sprites[0].width = 2.0f;
  sprites[0].height = 4.0f;
  sprites[0].texture = &a;
  sprites[1] = sprites[0];
  sprites[1].rotation = std::numbers::pi_v<float> / 2.0f;
  sprites[2] = sprites[0];
  sprites[2].texture = &b;
  // Out-of-range values on purpose of the check below: 2 is held at 255, NaN and −1 become 0, and
  // 0.5 · 255 = 127.5 rounds up to 128.
  sprites[2].color = {2.0f, std::nanf(""), -1.0f, 0.5f};
  // A camera turned half round the y axis: its right axis is −x.
  particles::Matrix44 camera;
  camera.values[0][0] = -1.0f;
  camera.values[2][2] = -1.0f;
  std::vector<particles::QuadVertex> vertices;
  std::vector<particles::QuadRun> runs;
  particles::build_quads(sprites, camera, 1000, vertices, runs);
  ASSERT_EQ(vertices.size(), 12u);
  // Top-left corner: centre − right·w/2 + up·h/2, with right = −x.
  EXPECT_FLOAT_EQ(vertices[0].position[0], 2.0f);
  EXPECT_FLOAT_EQ(vertices[0].position[1], 4.0f);
  // Vertex 3 is the corner opposite vertex 0: x = 1 − 1 and y = 2 − 2, with the texture coordinate
  // (1, 1).
  EXPECT_FLOAT_EQ(vertices[3].position[0], 0.0f);
  EXPECT_FLOAT_EQ(vertices[3].position[1], 0.0f);
  EXPECT_EQ(vertices[3].texcoord[0], 1.0f);
  EXPECT_EQ(vertices[3].texcoord[1], 1.0f);
  // Turned a quarter counter-clockwise as seen: the top-left corner is 2 to the camera's left (+x) and 1 down.
  EXPECT_NEAR(vertices[4].position[0], 3.0f, 1e-5);
  EXPECT_NEAR(vertices[4].position[1], 1.0f, 1e-5);
  EXPECT_EQ(
      (std::array<int, 4>{vertices[8].color[0], vertices[8].color[1], vertices[8].color[2], vertices[8].color[3]}),
      (std::array<int, 4>{255, 0, 0, 128}));
  // Neighbours with the same texture share a run: quads 0 and 1 use a, and quad 2 starts a new run
  // with b.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].quad_count, 2u);
  EXPECT_EQ(runs[1].first_quad, 2u);

  vertices.clear();
  runs.clear();
  // Ten sprites less the one without a texture leave nine that could show; the limit of 4 cuts
  // them to 4 · 4 = 16 vertices.
  sprites.resize(10, sprites[0]);
  sprites[1].texture = nullptr;
  particles::build_quads(sprites, camera, 4, vertices, runs);
  EXPECT_EQ(vertices.size(), 16u) << "sprites without a texture are left out, and quads stop at the limit";

  // Sprites that cannot show take no quad: faded out to an alpha that rounds to zero, or without area.
  vertices.clear();
  runs.clear();
  sprites.assign(4, sprites[0]);
  // 0.001 · 255 is about 0.26, which rounds to an alpha of 0.
  sprites[0].color[3] = 0.001f;
  sprites[1].width = 0.0f;
  sprites[2].height = std::nanf("");
  particles::build_quads(sprites, camera, 1000, vertices, runs);
  ASSERT_EQ(vertices.size(), 4u);
  ASSERT_EQ(runs.size(), 1u);
  // Sprites left out use up no index, so the fourth sprite becomes quad 0.
  EXPECT_EQ(runs[0].first_quad, 0u);
  EXPECT_EQ(runs[0].quad_count, 1u);
}

TEST(Manager, HandlesCountFromOneAndInstancesEndWithTheirEffect) {
  const auto manager = particles::Manager::create(3, true);
  const auto setting = std::make_shared<particles::Setting>();
  effect_file::Contents c;
  c.emitters = R"({"emitters": [{"life": 10, "spawn": [0, 5]}]})";  // nothing left after frame 15
  const auto bytes = effect_file::write(c);
  const auto effect = particles::Effect::create(setting, bytes.data(), static_cast<std::int32_t>(bytes.size()), 1.0f);
  ASSERT_TRUE(effect);
  // A refused play uses up no handle: the next one is still 1, and after the refusal by the full
  // table 4 follows 3.
  EXPECT_EQ(manager->play(nullptr, {}, 0), -1);
  EXPECT_EQ(manager->play(effect, {}, 0), 1);
  EXPECT_EQ(manager->play(effect, {}, 12), 2);
  EXPECT_EQ(manager->play(effect, {}, 20), 3) << "past its end: dropped at the next update";
  EXPECT_EQ(manager->play(effect, {}, 0), -1) << "the table is full";
  EXPECT_EQ(manager->instance_frame(2), 12.0);
  EXPECT_FALSE(manager->instance_frame(0)) << "0 names no instance";

  // The third instance stands at 20, past the end of 15, yet stays: an update by zero returns
  // before anything is erased. The step by one frame then drops it.
  manager->update(0.0f);
  EXPECT_EQ(manager->instance_count(), 3u);
  EXPECT_EQ(manager->instance_frame(2), 12.0);
  manager->advance(1);
  EXPECT_EQ(manager->instance_count(), 2u);
  // Takes the second instance from 13 to exactly 15, its end, and the first from 1 to 3.
  manager->advance(2);
  EXPECT_EQ(manager->instance_frame(1), 3.0);
  EXPECT_FALSE(manager->instance_frame(2)) << "frame 15: done";
  // The dropped instances freed their places in the table, but their handles are not given out
  // again.
  EXPECT_EQ(manager->play(effect, {}, 0), 4);
  manager->stop_all_effects();
  EXPECT_EQ(manager->instance_count(), 0u);
  EXPECT_EQ(manager->update_counts().idle, 1u);
  // Frames count once per step, not per instance: 1 + 2 = 3.
  EXPECT_EQ(manager->update_counts().frames, 3.0);
}

TEST(Manager, DrawsOneInstanceAtMostItsLimitOfQuads) {
  const auto manager = particles::Manager::create(8000, true);
  auto log = std::make_shared<effect_glue_test::RendererLog>();
  const auto renderer = std::make_shared<effect_glue_test::RecordingRenderer>(8000, log);
  manager->set_sprite_renderer(renderer->create_sprite_renderer());
  const auto setting = std::make_shared<particles::Setting>();
  effect_file::Contents c;
  c.color_images = {"T"};
  c.emitters = R"({"emitters": [{"count": 6000, "life": 100}, {"count": 6000, "life": 100}]})";
  const auto bytes = effect_file::write(c);
  const auto effect = particles::Effect::create(setting, bytes.data(), static_cast<std::int32_t>(bytes.size()), 1.0f);
  ASSERT_TRUE(effect);
  const int handle = manager->play(effect, {}, 0);
  manager->draw_handle(handle, {});
  EXPECT_TRUE(log->draws.empty()) << "no texture loaded: nothing to draw";
  // Set after the instance was started: each draw asks the effect for its texture, so a running
  // instance picks it up.
  ASSERT_TRUE(effect->set_texture(0, particles::TextureType::Color, std::make_shared<effect_glue_test::FakeTexture>()));
  EXPECT_FALSE(effect->set_texture(1, particles::TextureType::Color, nullptr));
  manager->draw_handle(handle + 1, {});
  EXPECT_TRUE(log->draws.empty()) << "no such instance";
  manager->draw_handle(handle, {});
  ASSERT_EQ(log->draws.size(), 1u);
  // The two emitters ask for 12000 particles together, and the manager's limit stops the draw at
  // 8000 quads of 4 vertices.
  EXPECT_EQ(log->draws[0].size(), 8000u * 4u);
}

}  // namespace
