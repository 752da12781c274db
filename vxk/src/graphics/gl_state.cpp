/*
 * Turns state descriptions into immediate GL calls on whichever context is current on the calling
 * thread. Each feature toggle is written in both its on and off form, so the toggles do not depend
 * on what an earlier draw left behind. Enum values pass through the small mapping functions first.
 */
#include "graphics/gl_state.hpp"

#include <epoxy/gl.h>

namespace vxk::graphics {
namespace {

GLenum gl_blend(Blend b) {
  switch (b) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
  }
  // Reached only by a value outside the enumerators, such as a cast integer; the switch has no
  // default, so compilers can still warn about an unhandled enumerator.
  return GL_ONE;
}

GLenum gl_blend_op(BlendOp op) {
  switch (op) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLenum gl_compare(ComparisonFunc f) {
  switch (f) {
    case ComparisonFunc::Never: return GL_NEVER;
    case ComparisonFunc::Less: return GL_LESS;
    case ComparisonFunc::Equal: return GL_EQUAL;
    case ComparisonFunc::LessEqual: return GL_LEQUAL;
    case ComparisonFunc::Greater: return GL_GREATER;
    case ComparisonFunc::NotEqual: return GL_NOTEQUAL;
    case ComparisonFunc::GreaterEqual: return GL_GEQUAL;
    case ComparisonFunc::Always: return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

}  // namespace

void apply_blend(const BlendDesc& d) {
  if (d.blend_enable) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
  glBlendFuncSeparate(gl_blend(d.src_blend), gl_blend(d.dest_blend), gl_blend(d.src_blend_alpha),
                      gl_blend(d.dest_blend_alpha));
  glBlendEquationSeparate(gl_blend_op(d.blend_op), gl_blend_op(d.blend_op_alpha));
  // Bits 1, 2, 4 and 8 are red, green, blue and alpha: a mask of 7 writes colour and keeps the
  // target's alpha. The mask applies with blending off too, and glClear also obeys it.
  glColorMask((d.write_mask & 1) != 0, (d.write_mask & 2) != 0, (d.write_mask & 4) != 0, (d.write_mask & 8) != 0);
}

void apply_rasterizer(const RasterizerDesc& d) {
  if (d.cull_mode == CullMode::None) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(d.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
  }
  // Rows run top-down in our framebuffers, which mirrors the winding GL computes.
  glFrontFace(d.front_counter_clockwise ? GL_CW : GL_CCW);
  // The core profile accepts only GL_FRONT_AND_BACK here, so both faces share one fill mode.
  glPolygonMode(GL_FRONT_AND_BACK, d.fill_mode == FillMode3D::Wireframe ? GL_LINE : GL_FILL);
  if (d.scissor_enable) {
    glEnable(GL_SCISSOR_TEST);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  // The sense is inverted: enabling GL_DEPTH_CLAMP is what turns off clipping at the near and far
  // planes.
  if (d.depth_clip_enable) {
    glDisable(GL_DEPTH_CLAMP);
  } else {
    glEnable(GL_DEPTH_CLAMP);
  }
}

void apply_depth_stencil(const DepthStencilDesc& d) {
  if (d.depth_enable) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  // GL writes no depth while the depth test is disabled, so this flag matters only together with
  // depth_enable.
  glDepthMask(d.depth_write_all ? GL_TRUE : GL_FALSE);
  glDepthFunc(gl_compare(d.depth_func));
  if (d.stencil_enable) {
    glEnable(GL_STENCIL_TEST);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
}

}  // namespace vxk::graphics
