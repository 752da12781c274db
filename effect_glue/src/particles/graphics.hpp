#pragma once
// What the particle runtime asks of a graphics backend: textures made from image-file bytes, and a renderer
// that draws camera-facing quads. The runtime builds the quads itself (`build_quads`); a backend only
// uploads and draws them. The program's backend is OpenGL (vxk); tests use one that records.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <effect_glue/src/particles/math.hpp>

namespace effect_glue::particles {

/// Which image list of an effect a texture belongs to.
enum class TextureType : std::int32_t {
  Color = 0,
  Normal = 1,
  Distortion = 2,
};

enum class ColorSpace : std::int32_t {
  Gamma = 0,
  Linear = 1,
};

enum class BlendMode : std::uint8_t {
  /// Premultiplied "over".
  Alpha = 0,
  /// Colour added to what is there.
  Add = 1,
};

/// A texture made by a graphics device.
class Texture {
 public:
  virtual ~Texture() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
};

/// Makes textures; the setting's texture loader is made on one.
class GraphicsDevice {
 public:
  virtual ~GraphicsDevice() = default;
  /// A texture from the bytes of an image file; null when they do not decode.
  virtual std::shared_ptr<Texture> create_texture(std::span<const std::uint8_t> bytes, TextureType type, bool mipmaps,
                                                  ColorSpace color_space) = 0;
};

/// One particle as it is drawn: a quad of `width` × `height` around `position`, turned by `rotation`
/// (radians, counter-clockwise as seen), facing the camera or lying in the xy plane.
struct Sprite {
  Vector3D position;
  float width = 0.0f;
  float height = 0.0f;
  float rotation = 0.0f;
  /// Red, green, blue, alpha, 0..1; the texture is multiplied by it.
  std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
  const Texture* texture = nullptr;
  BlendMode blend = BlendMode::Alpha;
  bool billboard = true;
};

/// One corner of a quad: position, texture coordinate (0, 0 = the image's top-left), colour (RGBA bytes).
struct QuadVertex {
  float position[3];
  float texcoord[2];
  std::uint8_t color[4];
};
static_assert(sizeof(QuadVertex) == 24);

/// Quads drawn with one texture and one blend mode: `quad_count` quads from `first_quad` on.
struct QuadRun {
  const Texture* texture = nullptr;
  BlendMode blend = BlendMode::Alpha;
  std::uint32_t first_quad = 0;
  std::uint32_t quad_count = 0;
};

/// The matrices one instance is drawn with.
struct DrawParameter {
  /// Camera × projection, row-vector layout.
  Matrix44 view_projection;
  float z_near = 0.0f;
  float z_far = 1.0f;
};

/// Four corners per sprite (top-left, top-right, bottom-left, bottom-right), appended to `vertices`, and the
/// runs of sprites that share a texture and a blend mode appended to `runs`. Sprites that cannot show (no
/// texture, zero alpha, no area) are left out, and so is everything beyond `max_quads` quads. Billboards take
/// their axes from `camera`.
void build_quads(std::span<const Sprite> sprites, const Matrix44& camera, std::size_t max_quads,
                 std::vector<QuadVertex>& vertices, std::vector<QuadRun>& runs);

/// Draws the sprites of one instance.
class SpriteRenderer {
 public:
  virtual ~SpriteRenderer() = default;
  virtual void draw_sprites(std::span<const Sprite> sprites, const DrawParameter& parameter) = 0;
};

/// The renderer: the camera and projection matrices, and the quads of each draw handed to the backend's
/// `draw_quads` between `begin_rendering` and `end_rendering`.
class Renderer : public SpriteRenderer, public std::enable_shared_from_this<Renderer> {
 public:
  /// At most `max_quads` quads per draw.
  explicit Renderer(std::size_t max_quads) : max_quads_(max_quads) {}

  virtual bool begin_rendering() = 0;
  virtual bool end_rendering() = 0;

  void set_camera_matrix(const Matrix44& m) { camera_ = m; }
  void set_projection_matrix(const Matrix44& m) { projection_ = m; }
  const Matrix44& camera_matrix() const noexcept { return camera_; }
  const Matrix44& projection_matrix() const noexcept { return projection_; }
  Matrix44 camera_projection_matrix() const { return camera_ * projection_; }
  std::size_t max_quads() const noexcept { return max_quads_; }

  /// The sprite renderer a manager is given (this renderer itself).
  std::shared_ptr<SpriteRenderer> create_sprite_renderer() { return shared_from_this(); }

  void draw_sprites(std::span<const Sprite> sprites, const DrawParameter& parameter) override;

 protected:
  /// Draws the quads of one instance (at most `max_quads`).
  virtual void draw_quads(std::span<const QuadVertex> vertices, std::span<const QuadRun> runs,
                          const DrawParameter& parameter) = 0;

 private:
  std::size_t max_quads_;
  Matrix44 camera_;
  Matrix44 projection_;
  std::vector<QuadVertex> vertices_;
  std::vector<QuadRun> runs_;
};

/// The graphics side one program run brings up: the device textures are made on, and renderers.
class GraphicsBackend : public std::enable_shared_from_this<GraphicsBackend> {
 public:
  virtual ~GraphicsBackend() = default;
  /// The device for a new setting; null when none can be made.
  virtual std::shared_ptr<GraphicsDevice> create_graphics_device() = 0;
  /// A renderer for at most `max_quads` quads per draw, depth tested with `depth_comparison` (4: less or
  /// equal) where the target has depth; null when none can be made.
  virtual std::shared_ptr<Renderer> create_renderer(std::size_t max_quads, std::int32_t depth_comparison,
                                                    bool msaa) = 0;
};

}  // namespace effect_glue::particles
