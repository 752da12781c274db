#pragma once
// Texture2D: a GPU texture drawn as batches of textured quads by the one fixed pipeline of
// DefaultTexture2DResources. Textures may be made on any thread; their pixels reach the GPU on the thread
// that owns the GL context (at once when made there, else before their first use there).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/graphics/image_decode.hpp>
#include <vxk/src/graphics/picture_cache.hpp>
#include <vxk/src/math/camera.hpp>
#include <vxk/src/math/matrix.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::graphics {

class GraphicsSystem;
class RenderTargetTexture2D;
class TextureDevice;
class GpuTexture;
class GpuRenderTarget;
struct ContentCells;

using math::Camera;
using math::Matrix4x4;

/// The placement of a drawable: one 4×4 matrix, row-vector convention, identity at creation.
struct Transform {
  Matrix4x4 value = Matrix4x4::identity();
  const Matrix4x4& matrix() const noexcept { return value; }
};

enum class BlendMode : std::uint8_t {
  /// Premultiplied over: result = source + destination × (1 − source alpha).
  Normal = 0,
  /// Colour added to the destination, alpha composed with over.
  Additive = 1,
};

/// One quad of a batch.
struct TextureDrawParam {
  /// Places the quad in the texture's own space; none = identity.
  std::optional<Matrix4x4> world;
  /// None = the texture's opacity. Replaces it (not multiplied).
  std::optional<float> opacity;
  /// Left, top, right, bottom in texels; none = the whole texture.
  std::optional<RectF> source;
};

/// One vertex of the quad pipeline (32 bytes).
struct alignas(16) VS_INPUT {
  float Position[4];
  float Texcoord[2];
  float TexAlpha;
  float Packing;
};
static_assert(sizeof(VS_INPUT) == 32);

/// The texture's shader-resource view: what a draw samples. A texture without one draws nothing.
class ShaderResourceView {
 public:
  explicit ShaderResourceView(std::shared_ptr<GpuTexture> texture) : texture_(std::move(texture)) {}
  const std::shared_ptr<GpuTexture>& texture() const noexcept { return texture_; }

 private:
  std::shared_ptr<GpuTexture> texture_;
};

/// What quads are drawn into: a framebuffer with its viewports and scissor rectangles (the first of each is
/// used). Every render target is one.
struct DrawTarget {
  std::shared_ptr<GpuRenderTarget> render_target;
  std::vector<Viewport> viewports;
  std::vector<RectF> scissor_rects;
};

/// The draw target a render target is (defined with it).
const DrawTarget& draw_target(const RenderTargetTexture2D& target);

class Texture2D {
 public:
  using BeforeDraw = std::function<Result<void>()>;

  Transform transform;
  std::shared_ptr<ShaderResourceView> view;
  SizeF size;
  std::shared_ptr<SamplerState> sampler_state;
  std::shared_ptr<RasterizerState> rasterizer_state;
  std::shared_ptr<BlendState> blend_state;
  std::shared_ptr<DepthStencilState> depth_stencil_state;
  BeforeDraw before_draw;
  /// The texture itself (always present).
  std::shared_ptr<GpuTexture> texture;
  /// The vertices of the last batch; its capacity is kept between batches.
  std::vector<VS_INPUT> vertices;
  float opacity = 1.0f;
  BlendMode blend_mode = BlendMode::Normal;

  /// Decodes an image file held in memory (PNG, JPEG, BMP, TGA, GIF's first frame) into a premultiplied
  /// BGRA texture. A given description is changed in place (width, height and format written into it).
  /// Built-in bytes (`lies_in_program_image`) are decoded once: later loads of them, and a decode ahead
  /// (`picture_prefetch.hpp`), share the pixels the picture cache keeps. Other bytes are decoded at every call.
  static Result<Texture2D> from_file_bytes(const RwLockEx<GraphicsSystem>& graphics,
                                           std::span<const std::uint8_t> bytes, TextureDesc* desc = nullptr);
  /// The pixel size an image file held in memory would decode to, read from its header alone; an error when
  /// no decoder takes the bytes.
  static Result<SizeF> image_size(std::span<const std::uint8_t> bytes);
  /// The same for an image file named from outside (the path is used as given): only a regular file of at
  /// most the picture cap (`outside_file.hpp`), read with a bounded read, holding a picture within
  /// `kMaxOutsidePictureSide` and `kMaxOutsidePicturePixels`; a refused file is logged. A file unchanged since
  /// it was last decoded is not read again (`read_picture_file`).
  static Result<Texture2D> from_file(const RwLockEx<GraphicsSystem>& graphics, const std::filesystem::path& path,
                                     TextureDesc* desc = nullptr,
                                     const std::source_location& loc = std::source_location::current());
  /// An empty (transparent black) texture of the description; width 0 becomes 1, height 0 fails.
  static Result<Texture2D> create(const RwLockEx<GraphicsSystem>& graphics, TextureDesc desc);
  /// The texture of a decoded picture (`decode_picture`): only an upload.
  static Result<Texture2D> from_image(const RwLockEx<GraphicsSystem>& graphics, SharedPicture image);
  /// A texture of premultiplied BGRA pixels, `stride` bytes per row, top row first.
  static Result<Texture2D> from_pixels(const RwLockEx<GraphicsSystem>& graphics, std::uint32_t width,
                                       std::uint32_t height, std::span<const std::uint8_t> bgra, std::uint32_t stride);
  /// Wraps an existing texture (graphics system already locked by the caller). Never fails.
  static Texture2D from_texture(const GraphicsSystem& graphics, std::shared_ptr<GpuTexture> texture,
                                std::shared_ptr<ShaderResourceView> view);

  /// A texture sharing the device objects, with its own (empty) vertex list.
  Texture2D clone() const;

  /// Replaces the texture's whole contents with premultiplied BGRA pixels (`stride` bytes per row, top row
  /// first); from any thread. The size must match the texture's. `opaque`: every alpha is known to be 255 (a
  /// movie frame without alpha), so a frame-sized upload on the GL thread is not scanned for transparent parts.
  Result<void> write_pixels(std::span<const std::uint8_t> bgra, std::uint32_t stride, bool opaque = false);

  /// The most quads one draw call takes: the shared vertex buffer's room.
  static constexpr std::size_t kQuadsPerDraw = 1000;

  /// Draws the quads of `params` with one draw call for every `kQuadsPerDraw` of them into `target` (none:
  /// the current back buffer), seen by
  /// `camera` (none: the default camera). Takes the graphics system's read lock itself. A failure is also
  /// logged, at most once a second for each calling place (`where`), so a caller may go on with its frame.
  Result<void> draw_batch(std::span<const TextureDrawParam> params, const RwLockEx<GraphicsSystem>& graphics,
                          const RenderTargetTexture2D* target = nullptr, const Camera* camera = nullptr,
                          std::source_location where = std::source_location::current());
  /// The same with the graphics system already read-locked by the caller.
  Result<void> draw_batch_locked(std::span<const TextureDrawParam> params, const GraphicsSystem& graphics,
                                 const RenderTargetTexture2D* target = nullptr, const Camera* camera = nullptr,
                                 std::source_location where = std::source_location::current());
  /// The whole image once, centred on the texture's origin, at the texture's opacity.
  Result<void> draw(const RwLockEx<GraphicsSystem>& graphics, const RenderTargetTexture2D* target = nullptr,
                    const Camera* camera = nullptr, std::source_location where = std::source_location::current());

  /// Fills `vertices` from `params` (the CPU side of one draw): at most `kQuadsPerDraw` quads, opacity clamped,
  /// zero opacity skipped. Returns the number of entries dropped for want of room (the batch draws hand it at
  /// most `kQuadsPerDraw` entries at a time, so none).
  std::size_t build_vertices(std::span<const TextureDrawParam> params);

 private:
  /// The batches of `draw_batch_locked`, on the graphics system's device (read-locked by the caller).
  Result<void> draw_batches(std::span<const TextureDrawParam> params, const TextureDevice& device,
                            const RenderTargetTexture2D* target, const Camera* camera, std::source_location where);
  /// The device side of a batch whose vertices are built (graphics system read-locked by the caller).
  Result<void> draw_prepared(const TextureDevice& device, const RenderTargetTexture2D* target, const Camera* camera);
};

/// Whether linear sampling at every pixel centre that the quads of `vertices` (six each, as
/// `append_quad_vertices` lays them out) may cover inside `viewport` stays at least half a texel inside a
/// texture of `texture_size`, so that no sample takes in the border; `wvp` places them (row vectors, the quad
/// pipeline's clip space). Only quads that stay axis-aligned rectangles on screen can pass.
bool samples_stay_inside(std::span<const VS_INPUT> vertices, const Matrix4x4& wvp, const Viewport& viewport,
                         const SizeF& texture_size);

/// Whether every quad of `vertices` (as `append_quad_vertices` lays them out), placed on screen by `wvp`,
/// is an axis-aligned rectangle drawn at the texture's own size with texel centres on pixel centres: there
/// the nearest texel is what the linear filter gives, up to the filter's rounding.
bool texels_on_pixels(std::span<const VS_INPUT> vertices, const Matrix4x4& wvp, const Viewport& viewport,
                      const SizeF& texture_size);

/// Drops the quads of `vertices` (six each, as `append_quad_vertices` lays them out) that `wvp` places wholly
/// outside `viewport`, in front of the eye: they would cover no pixel. The others keep their order.
void drop_quads_off_viewport(std::vector<VS_INPUT>& vertices, const Matrix4x4& wvp, const Viewport& viewport);

/// Shrinks each quad of `vertices` (as `append_quad_vertices` lays them out, any affine placement) to the
/// part whose samples can reach a texel of `content` (texel bounds of a texture of `texture_size`, outside
/// which it is transparent black), and drops quads that reach none. What the quads draw under a blend that
/// leaves the target as it is for a transparent black source stays the same; only less is rasterised.
/// With `pieces` (the texture's `content_pieces`), a quad upright on screen is further cut into its parts
/// over them where the cut leaves out at least a 64 × 64 square (in the quads' units) per part beyond the
/// first, as long as the batch stays within `max_vertices`.
/// With `cells` (the texture's `content_cells`), a quad whose source lies inside the picture is bounded by the
/// squares holding content within a texel of its source instead of the whole picture's `content`.
void clip_quads_to_content(std::vector<VS_INPUT>& vertices, const RectI& content, const SizeF& texture_size,
                           std::span<const RectI> pieces = {}, std::size_t max_vertices = 0,
                           const ContentCells* cells = nullptr);

/// The largest picture named from outside that is decoded: a side, and all its pixels.
inline constexpr float kMaxOutsidePictureSide = 8192.0f;
inline constexpr float kMaxOutsidePicturePixels = 32.0f * 1024.0f * 1024.0f;

/// Whether the picture in `bytes` (read from its header alone) is within the two limits above.
Result<void> check_outside_picture_size(std::span<const std::uint8_t> bytes);

/// The decoded picture of the file `path` named from outside, read with `Texture2D::from_file`'s rules (a
/// refusal and a failed decode are logged). The picture cache keeps it under the file's path, size and
/// modification time: a later read of the file unchanged takes those pixels without reading it again.
Result<SharedPicture> read_picture_file(const std::filesystem::path& path,
                                        const std::source_location& loc = std::source_location::current());

/// Logs a failed draw made at `where`, at most once a second for that place.
void report_draw_failure(const Error& error, const std::source_location& where);

/// The message logged for each quad beyond the shared vertex buffer.
inline constexpr std::string_view kVertexBufferFullMessage = "頂点バッファのサイズが足りません。この矩形は無視します。";

/// Six vertices (two clockwise triangles) of one quad: w × h units centred on the origin of `world`'s space,
/// the source's top edge at +h/2, texcoords from `source` over a texture of `texture_size`.
void append_quad_vertices(std::vector<VS_INPUT>& out, const Matrix4x4& world, const RectF& source,
                          const SizeF& texture_size, float alpha);

}  // namespace vxk::graphics
