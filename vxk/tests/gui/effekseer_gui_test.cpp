// Effects drawn by the GL renderer on a real display (Xvfb): where the rank camera puts an instance, which
// instance a draw shows, the GL state left as it was found, and no drawing off the GL thread.
#include <cairo.h>
#include <epoxy/gl.h>

#include <thread>

#include "effekseer/effekseer_system.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gl_program.hpp"
#include "support/graphics_fixture.hpp"
#include "support/log_capture.hpp"
#include <zorvan_resources/generators/effect_file_writer.hpp>
#include <zorvan_resources/generators/zip_writer.hpp>

namespace {

using vxk::effekseer::EffekseerEffect;
using vxk::effekseer::EffekseerSystem;

/// A 64 × 64 PNG of a white disc, soft at its rim.
std::vector<std::uint8_t> disc_png() {
  // Cairo draws with premultiplied alpha in this format; the PNG writer below turns the pixels
  // into ordinary RGBA.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t* cr = cairo_create(s);
  // The gradient runs from the centre to radius 32. It stays opaque up to 0.7 × 32 = 22.4 pixels,
  // then fades to nothing at the edge, and the corners beyond keep the last, transparent stop.
  cairo_pattern_t* g = cairo_pattern_create_radial(32, 32, 0, 32, 32, 32);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 1);
  cairo_pattern_add_color_stop_rgba(g, 0.7, 1, 1, 1, 1);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_destroy(cr);
  std::vector<std::uint8_t> png;
  // Cairo hands over the file in pieces, so the callback appends each one. It captures nothing,
  // because a C function pointer is needed, and reaches the vector through the closure argument.
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(s);
  return png;
}

/// A package of one effect: a still orange disc one unit across, and a few sparks around it.
std::vector<std::uint8_t> disc_package() {
  effect_file::Contents c;
  // The same name has to appear here, in the manifest's dependencies and as the zip entry, since
  // it ties the effect to its texture.
  c.color_images = {"DISC"};
  // Both colours of the first emitter are equal, so the tint doesn't depend on when a frame is
  // taken. The sparks sit about 1.5 units up, away from the pixels the tests probe at the disc's
  // centre.
  c.emitters = R"({"emitters": [
      {"life": 6000, "size": 1, "color": [[1, 0.5, 0, 1], [1, 0.5, 0, 1]]},
      {"count": 20, "blend": "add", "life": 6000, "offset": [0, 1.5, 0], "spread": [0.8, 0.3, 0], "size": 0.1}]})";
  const std::string manifest =
      R"({"version": "1.70b", "files": {"EFFECT": {"type": "Effect", "dependencies": ["DISC"]},
                                          "DISC": {"type": "Texture"}}})";
  return zip_file::write(
      {{"EFFECT", effect_file::write(c)}, {"DISC", disc_png()}, {"metafile.json", {manifest.begin(), manifest.end()}}});
}

/// The GL state an effect draw could disturb, read with the test's own queries.
struct GlState {
  std::vector<GLint> integers;
  std::vector<GLfloat> floats;
  std::vector<GLboolean> flags;
  friend bool operator==(const GlState&, const GlState&) = default;

  static GlState read() {
    GlState s;
    // The count must match what GL returns for the name, as glGetIntegerv writes that many values
    // without knowing the vector's size.
    const auto ints = [&](GLenum name, int count) {
      std::vector<GLint> v(static_cast<std::size_t>(count));
      glGetIntegerv(name, v.data());
      s.integers.insert(s.integers.end(), v.begin(), v.end());
    };
    for (const GLenum name : {GL_DRAW_FRAMEBUFFER_BINDING,
                              GL_READ_FRAMEBUFFER_BINDING,
                              GL_CURRENT_PROGRAM,
                              GL_VERTEX_ARRAY_BINDING,
                              GL_ARRAY_BUFFER_BINDING,
                              GL_ELEMENT_ARRAY_BUFFER_BINDING,
                              GL_UNIFORM_BUFFER_BINDING,
                              GL_RENDERBUFFER_BINDING,
                              GL_ACTIVE_TEXTURE,
                              GL_BLEND_SRC_RGB,
                              GL_BLEND_DST_RGB,
                              GL_BLEND_SRC_ALPHA,
                              GL_BLEND_DST_ALPHA,
                              GL_BLEND_EQUATION_RGB,
                              GL_BLEND_EQUATION_ALPHA,
                              GL_DEPTH_FUNC,
                              GL_CULL_FACE_MODE,
                              GL_FRONT_FACE,
                              GL_UNPACK_ALIGNMENT,
                              GL_UNPACK_ROW_LENGTH,
                              GL_PACK_ALIGNMENT}) {
      ints(name, 1);
    }
    ints(GL_VIEWPORT, 4);
    ints(GL_SCISSOR_BOX, 4);
    ints(GL_POLYGON_MODE, 2);
    // Texture and sampler bindings are per unit, so reading them means switching units. The active
    // unit is saved first and put back after, or the snapshot would itself change the state being
    // compared.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (const GLenum unit : {GL_TEXTURE0, GL_TEXTURE3}) {
      glActiveTexture(unit);
      ints(GL_TEXTURE_BINDING_2D, 1);
      ints(GL_SAMPLER_BINDING, 1);
    }
    glActiveTexture(static_cast<GLenum>(active));
    // Two floats for the depth range, then four for the blend colour.
    s.floats.resize(6);
    glGetFloatv(GL_DEPTH_RANGE, s.floats.data());
    glGetFloatv(GL_BLEND_COLOR, s.floats.data() + 2);
    for (const GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_DEPTH_CLAMP,
                             GL_FRAMEBUFFER_SRGB, GL_POLYGON_OFFSET_FILL}) {
      s.flags.push_back(glIsEnabled(cap));
    }
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    s.flags.insert(s.flags.end(), mask, mask + 4);
    // The depth mask is a single value, so only the first element is overwritten and kept.
    glGetBooleanv(GL_DEPTH_WRITEMASK, mask);
    s.flags.push_back(mask[0]);
    return s;
  }
};

// Plays one effect against a clock the test moves by hand, so the age of an instance at each draw
// is exact.
class EffekseerGui : public vxk::test::GraphicsFixture {
 protected:
  void SetUp() override {
    GraphicsFixture::SetUp();
    const auto gs = graphics_->read();
    // The lambda copies the shared pointer, so advance() changes the time the system sees through
    // the same double.
    system_.emplace(EffekseerSystem::new_(gs->device(), *back_buffer(), 0, [now = now_] { return *now; }));
    auto effect = system_->load_effect(*gs, disc_package(), 1.0f);
    ASSERT_TRUE(effect.has_value()) << effect.error().to_string();
    effect_.emplace(std::move(*effect));
    // The result screen's camera.
    effect_->eye = {0.0f, 0.0f, 10.0f};
    // This is 40 degrees. At distance 10 the half height is 10 × tan(20°) = 3.64 units for 540
    // pixels, or about 148 pixels a unit. A disc at x = −4 is thus centred near 960 − 593 = 366,
    // and one at x = 4 near 1554.
    effect_->fov_y = 0.6981317f;
    effect_->aspect = 1920.0f / 1080.0f;
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the effect may be empty. The
    // effect is disposed before the system that loaded it.
    if (effect_) effect_->dispose();
    if (system_) system_->dispose();
  }
  void draw() { effect_->draw(*graphics_, *back_buffer()); }
  void advance(double seconds) {
    *now_ += seconds;
    system_->update();
  }
  /// Whether the pixel differs from the black the test cleared to.
  bool lit(int x, int y) const {
    const auto p = at(x, y);
    // The orange disc sums to about 383, so 60 leaves room for small rounding while still telling
    // it from black.
    return p.r + p.g + p.b > 60;
  }

  std::shared_ptr<double> now_ = std::make_shared<double>(1.0);
  std::optional<EffekseerSystem> system_;
  std::optional<EffekseerEffect> effect_;
};

TEST_F(EffekseerGui, TheRankCameraShowsTheLastPlayedInstanceWhereItWasPlayed) {
  draw();
  read_back();
  EXPECT_FALSE(lit(366, 540)) << "never played: handle 0 draws nothing";

  effect_->position = {-4.0f, 0.0f, 0.0f};
  effect_->play({});
  effect_->position = {4.0f, 0.0f, 0.0f};  // moves only the next instance
  advance(0.0);
  advance(0.1);
  draw();
  read_back();
  write_png("effekseer_first_instance.png");
  EXPECT_TRUE(lit(366, 540)) << "the projection of (−4, 0, 0)";
  const auto centre = at(366, 540);
  EXPECT_GT(centre.r, 200);
  // White texels times the 0.5 green of the emitter give about 128.
  EXPECT_NEAR(centre.g, 128, 20) << "tinted orange";
  EXPECT_LT(centre.b, 40);
  // This would be lit if the playing instance followed the later change of position.
  EXPECT_FALSE(lit(1554, 540));
  EXPECT_FALSE(lit(960, 540));

  effect_->play({});
  // Without the clear, the disc from the earlier draw would remain at 366 and fail the last check.
  back_buffer()->clear(*graphics_, std::array<float, 4>{0, 0, 0, 1});
  draw();
  read_back();
  EXPECT_TRUE(lit(1554, 540)) << "the second play, at (4, 0, 0)";
  EXPECT_FALSE(lit(366, 540)) << "only the last play is drawn";
}

TEST_F(EffekseerGui, ADrawLeavesTheGlStateAsItFoundIt) {
  effect_->position = {-4.0f, 0.0f, 0.0f};
  effect_->play({});
  advance(0.0);
  // Unusual state everywhere an effect draw could touch.
  GLuint framebuffer = 0, texture = 0, other_texture = 0, vertex_array = 0, buffer = 0, sampler = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenTextures(1, &texture);
  glGenTextures(1, &other_texture);
  glGenVertexArrays(1, &vertex_array);
  glGenBuffers(1, &buffer);
  glGenSamplers(1, &sampler);
  auto program = vxk::graphics::link_program("#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                                             "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
  ASSERT_TRUE(program.has_value());
  // Only the read binding changes, so the read and draw framebuffers differ and restoring both
  // from one value would show.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glViewport(7, 9, 100, 50);
  glDepthRange(0.2, 0.8);
  glEnable(GL_SCISSOR_TEST);
  // The probed pixel lies far outside this 3 × 4 box, so the final check passes only if the draw
  // replaces the scissor while it works.
  glScissor(1, 2, 3, 4);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_COLOR, GL_DST_COLOR, GL_ONE, GL_ZERO);
  glBlendEquationSeparate(GL_MAX, GL_FUNC_SUBTRACT);
  glBlendColor(0.1f, 0.2f, 0.3f, 0.4f);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_GREATER);
  glDepthMask(GL_FALSE);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_FRONT);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // A row length of 3 would garble the upload of the 64-pixel-wide texture during the first draw
  // if it were left in force.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindSampler(0, sampler);
  // Unit 3 stays active, so a draw that returns to unit 0 instead of the unit it found is caught.
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, other_texture);
  glUseProgram(*program);
  glBindVertexArray(vertex_array);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const GlState before = GlState::read();

  draw();  // the first draw also makes the renderer's program, buffers and the texture's upload
  EXPECT_TRUE(GlState::read() == before);
  // The second draw finds its GL objects already made, so it checks the restoring without the
  // setup work, against the same snapshot.
  draw();
  EXPECT_TRUE(GlState::read() == before);

  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  // A program in use is only marked for deletion, so it is unbound before it is deleted.
  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindSampler(0, 0);
  glDeleteProgram(*program);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  glDeleteTextures(1, &other_texture);
  glDeleteVertexArrays(1, &vertex_array);
  glDeleteBuffers(1, &buffer);
  glDeleteSamplers(1, &sampler);
  graphics_->read()->reset_draw_context();
  read_back();
  EXPECT_TRUE(lit(366, 540)) << "and it drew";
}

TEST_F(EffekseerGui, NothingIsDrawnOffTheGlThread) {
  effect_->position = {-4.0f, 0.0f, 0.0f};
  effect_->play({});
  // The capture has to exist before the thread starts, or the message would be missed.
  vxk::test::LogCapture log;
  // A GL context is current per thread, and this new thread has none. Joining at once ensures the
  // draw has ended before the log and the pixels are read.
  std::thread([&] { draw(); }).join();
  EXPECT_TRUE(log.contains("SDL_GL_GetCurrentContext")) << log.text();
  read_back();
  // An instance played at this position shows here when drawn on the GL thread, so a dark pixel
  // means the draw was refused.
  EXPECT_FALSE(lit(366, 540));
}

}  // namespace
