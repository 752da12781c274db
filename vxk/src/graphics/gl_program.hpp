#pragma once
// vxk-private: GLSL programs compiled and linked on the GL thread.
#include <epoxy/gl.h>

#include <vxk/src/core/error.hpp>

namespace vxk::graphics {

/// A program of a vertex and a fragment shader in GLSL (GL thread); a compile or link failure is logged and
/// returned.
Result<GLuint> link_program(const char* vs_source, const char* ps_source);

}  // namespace vxk::graphics
