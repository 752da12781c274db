/*
 * Builds the fixed set of drawing state shared by texture drawing: the GL pipeline, three blend
 * modes, rasterizer, three samplers, depth-stencil state and a default camera. The descriptions
 * come from small functions, some derived from others so that variants differ only where intended.
 * Creation turns them into device objects in one go, compiling the pipeline first when it runs on
 * the GL thread, so a compile error there returns before any state is made.
 */
#include "graphics/default_texture2d_resources.hpp"

#include "core/log.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_pipeline.hpp"

namespace vxk::graphics {
namespace {
constexpr std::string_view kTarget = "vxk::graphics::texture2d";
}  // namespace

math::Camera make_default_camera(float width, float height) {
  // The eye's distance grows with the height while the field of view stays fixed, so the height
  // visible at the origin keeps its proportion to the given height. The height must not be zero,
  // since the aspect divides by it.
  const float z0 = height / kDefaultCameraDivisor;
  math::Camera c;
  c.eye = {0.0f, 0.0f, -2.0f * z0};
  c.target = {0.0f, 0.0f, 0.0f};
  c.up = {0.0f, 1.0f, 0.0f};
  c.field_of_view = kDefaultFieldOfView;
  c.aspect = width / height;
  c.near = -z0;
  c.far = z0;
  return c;
}

BlendDesc DefaultTexture2DResources::normal_blend_desc() {
  // Source-over for premultiplied colour, which is why the source factor is one. A source of 0.5
  // with alpha 0.5 over 0.4 gives 0.5 + 0.4 * 0.5 = 0.7.
  return {true, Blend::One, Blend::InvSrcAlpha, BlendOp::Add, Blend::One, Blend::InvSrcAlpha, BlendOp::Add, 0x0F};
}

BlendDesc DefaultTexture2DResources::additive_blend_desc() {
  // Only colour is added; alpha still combines as source-over. Two alphas of 0.5 give 0.5 + 0.5 *
  // 0.5 = 0.75, not 1.
  return {true, Blend::One, Blend::One, BlendOp::Add, Blend::One, Blend::InvSrcAlpha, BlendOp::Add, 0x0F};
}

BlendDesc DefaultTexture2DResources::opaque_blend_desc() {
  BlendDesc d = normal_blend_desc();
  // With blending off the source replaces the target, and the inherited factors have no effect.
  d.blend_enable = false;
  return d;
}

RasterizerDesc DefaultTexture2DResources::rasterizer_desc() {
  RasterizerDesc d;
  d.fill_mode = FillMode3D::Solid;
  // Both faces are drawn, so a picture turned or mirrored by its transform does not vanish.
  d.cull_mode = CullMode::None;
  d.front_counter_clockwise = false;
  d.depth_clip_enable = true;
  d.scissor_enable = true;
  return d;
}

SamplerDesc DefaultTexture2DResources::sampler_desc() {
  SamplerDesc d;
  d.filter = Filter::Anisotropic;
  // Sampling outside the texture yields the border colour, transparent black here, so filtered
  // edges fade out instead of smearing the last texel.
  d.address_u = d.address_v = d.address_w = AddressMode::Border;
  d.mip_lod_bias = 0.0f;
  d.max_anisotropy = 2;
  d.comparison_func = ComparisonFunc::Never;
  d.border_color[0] = d.border_color[1] = d.border_color[2] = d.border_color[3] = 0.0f;
  // The limits are the ends of the float range, leaving the choice of mip level unrestricted.
  d.min_lod = -3.402823466e+38f;
  d.max_lod = 3.402823466e+38f;
  return d;
}

DepthStencilDesc DefaultTexture2DResources::depth_stencil_desc() {
  DepthStencilDesc d;
  // With depth and stencil both off, later draws land on earlier ones in call order, and the
  // comparison settings below stay without effect.
  d.depth_enable = false;
  d.depth_write_all = true;
  d.depth_func = ComparisonFunc::Less;
  d.stencil_enable = false;
  d.stencil_read_mask = 0;
  d.stencil_write_mask = 0;
  d.front_stencil_func = ComparisonFunc::Never;
  d.back_stencil_func = ComparisonFunc::Always;
  return d;
}

Result<std::shared_ptr<DefaultTexture2DResources>> DefaultTexture2DResources::create(const Device& device, float width,
                                                                                     float height) {
  auto r = std::make_shared<DefaultTexture2DResources>();
  // The vertex shader, input layout, vertex buffer, pixel shader and constant buffer are one GL program
  // with its vertex array and buffers, compiled on the GL thread (at once when made there, else before the
  // first draw); the spans keep the start-up markers in their places.
  r->pipeline = std::make_shared<GpuPipeline>(device.gl());
  {
    log::Span span("頂点シェーダーの生成", log::Level::info, kTarget);
    // Away from the GL thread nothing is compiled yet, so success here does not prove that the
    // shaders build; that error appears when the pipeline is next ensured.
    if (device.gl()->on_gl_thread()) {
      if (auto e = r->pipeline->ensure(); !e) return fail(e.error());
    }
  }
  for (const char* step : {"入力レイアウトの生成", "頂点バッファの生成", "ピクセルシェーダーの生成"}) {
    log::Span span(step, log::Level::info, kTarget);
  }
  {
    log::Span span("ブレンドステート（通常版）の生成", log::Level::info, kTarget);
    r->normal_blend_state = *device.create_blend_state(normal_blend_desc());
  }
  {
    log::Span span("ブレンドステート（加算合成版）の生成", log::Level::info, kTarget);
    r->additive_blend_state = *device.create_blend_state(additive_blend_desc());
  }
  r->opaque_blend_state = *device.create_blend_state(opaque_blend_desc());
  {
    log::Span span("ラスタライザーステートの生成", log::Level::info, kTarget);
    r->rasterizer_state = *device.create_rasterizer_state(rasterizer_desc());
  }
  {
    log::Span span("サンプラーステートの生成", log::Level::info, kTarget);
    r->sampler_state = *device.create_sampler_state(sampler_desc());
    // Differs from the base sampler only in addressing: outside coordinates repeat the edge texel,
    // so borders do not fade.
    SamplerDesc edge = sampler_desc();
    edge.address_u = edge.address_v = edge.address_w = AddressMode::Clamp;
    r->edge_sampler_state = *device.create_sampler_state(edge);
    // Changes only the filter, so it keeps the transparent border.
    SamplerDesc point = sampler_desc();
    point.filter = Filter::MinMagMipPoint;
    r->point_sampler_state = *device.create_sampler_state(point);
  }
  {
    log::Span span("深度ステンシルステートの生成", log::Level::info, kTarget);
    r->depth_stencil_state = *device.create_depth_stencil_state(depth_stencil_desc());
  }
  { log::Span span("定数バッファの生成", log::Level::info, kTarget); }
  // The size passed in shapes only this camera; none of the states above depend on it.
  r->default_camera = std::make_shared<RwLockEx<math::Camera>>(make_default_camera(width, height));
  return r;
}

}  // namespace vxk::graphics
