#pragma once
// What the device layer and the GL device under it share: formats, descriptions, rectangles, the device's
// counters and the present's statistics.
#include <cstddef>
#include <cstdint>

namespace vxk::graphics {

/// Vertices the device's one vertex buffer holds: the most one draw of quads sends.
inline constexpr std::size_t kVertexBufferVertices = 6000;

enum class Format : std::uint32_t {
  Unknown = 0,
  R8G8B8A8_UNORM = 28,
  D32_FLOAT = 40,
  B8G8R8A8_UNORM = 87,
};

enum class Usage : std::uint32_t { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

namespace bind_flag {
constexpr std::uint32_t kShaderResource = 0x8;
constexpr std::uint32_t kRenderTarget = 0x20;
constexpr std::uint32_t kDepthStencil = 0x40;
}  // namespace bind_flag

namespace cpu_access {
constexpr std::uint32_t kWrite = 0x10000;
constexpr std::uint32_t kRead = 0x20000;
}  // namespace cpu_access

/// Description of a 2D texture.
struct TextureDesc {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t mip_levels = 1;
  std::uint32_t array_size = 1;
  Format format = Format::B8G8R8A8_UNORM;
  std::uint32_t sample_count = 1;
  std::uint32_t sample_quality = 0;
  Usage usage = Usage::Default;
  std::uint32_t bind_flags = bind_flag::kShaderResource;
  std::uint32_t cpu_access_flags = 0;
  std::uint32_t misc_flags = 0;

  /// The description used when a caller gives none: 0 × 0 (replaced by the image size), one mip level,
  /// B8G8R8A8_UNORM, shader resource.
  static TextureDesc default_desc() { return TextureDesc{}; }
};

/// A viewport: top-left corner, size and depth range, in target pixels (y down from the top).
struct Viewport {
  float top_left_x = 0.0f;
  float top_left_y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float min_depth = 0.0f;
  float max_depth = 1.0f;
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

/// A rectangle of four floats: left, top, right, bottom.
struct RectF {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  friend bool operator==(const RectF&, const RectF&) = default;
};

/// An integer rectangle (the scissor form of a RectF: truncated toward zero, saturating, NaN → 0).
struct RectI {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const RectI&, const RectI&) = default;
};
RectI to_rect_i(const RectF& r);

/// Running totals of the device work issued on the GL thread, for frame diagnostics: a caller takes two
/// readings and looks at the difference.
struct DeviceCounters {
  std::uint64_t draw_calls = 0;
  std::uint64_t texture_uploads = 0;
  std::uint64_t uploaded_bytes = 0;
  std::uint64_t presents = 0;
};

/// Width and height as floats.
struct SizeF {
  float width = 0.0f;
  float height = 0.0f;
  friend bool operator==(const SizeF&, const SizeF&) = default;
};

enum class Filter : std::uint32_t {
  MinMagMipPoint = 0,
  MinMagMipLinear = 0x15,
  Anisotropic = 0x55,
};

enum class AddressMode : std::uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };

enum class ComparisonFunc : std::uint32_t {
  Never = 1,
  Less = 2,
  Equal = 3,
  LessEqual = 4,
  Greater = 5,
  NotEqual = 6,
  GreaterEqual = 7,
  Always = 8,
};

struct SamplerDesc {
  Filter filter = Filter::MinMagMipLinear;
  AddressMode address_u = AddressMode::Clamp;
  AddressMode address_v = AddressMode::Clamp;
  AddressMode address_w = AddressMode::Clamp;
  float mip_lod_bias = 0.0f;
  std::uint32_t max_anisotropy = 1;
  ComparisonFunc comparison_func = ComparisonFunc::Never;
  float border_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float min_lod = -3.402823466e+38f;
  float max_lod = 3.402823466e+38f;
};

enum class Blend : std::uint32_t {
  Zero = 1,
  One = 2,
  SrcColor = 3,
  InvSrcColor = 4,
  SrcAlpha = 5,
  InvSrcAlpha = 6,
  DestAlpha = 7,
  InvDestAlpha = 8,
  DestColor = 9,
  InvDestColor = 10,
};

enum class BlendOp : std::uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };

/// Blending of render target 0 (the only one the program draws to).
struct BlendDesc {
  bool blend_enable = false;
  Blend src_blend = Blend::One;
  Blend dest_blend = Blend::Zero;
  BlendOp blend_op = BlendOp::Add;
  Blend src_blend_alpha = Blend::One;
  Blend dest_blend_alpha = Blend::Zero;
  BlendOp blend_op_alpha = BlendOp::Add;
  /// Bits 0..3 = red, green, blue, alpha.
  std::uint8_t write_mask = 0x0F;
};

enum class FillMode3D : std::uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : std::uint32_t { None = 1, Front = 2, Back = 3 };

struct RasterizerDesc {
  FillMode3D fill_mode = FillMode3D::Solid;
  CullMode cull_mode = CullMode::Back;
  bool front_counter_clockwise = false;
  std::int32_t depth_bias = 0;
  float depth_bias_clamp = 0.0f;
  float slope_scaled_depth_bias = 0.0f;
  bool depth_clip_enable = true;
  bool scissor_enable = false;
  bool multisample_enable = false;
  bool antialiased_line_enable = false;
};

struct DepthStencilDesc {
  bool depth_enable = true;
  /// true = write mask ALL, false = ZERO.
  bool depth_write_all = true;
  ComparisonFunc depth_func = ComparisonFunc::Less;
  bool stencil_enable = false;
  std::uint8_t stencil_read_mask = 0xFF;
  std::uint8_t stencil_write_mask = 0xFF;
  ComparisonFunc front_stencil_func = ComparisonFunc::Always;
  ComparisonFunc back_stencil_func = ComparisonFunc::Always;
};

/// Frame statistics of the last displayed present.
struct FrameStatistics {
  std::uint32_t present_count = 0;
  std::uint32_t present_refresh_count = 0;
  std::uint32_t sync_refresh_count = 0;
};

/// Results of `GraphicsSystem::wait_for_frame_latency`.
inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kWaitTimeout = 258;
inline constexpr std::uint32_t kWaitFailed = 0xFFFF'FFFF;

}  // namespace vxk::graphics
