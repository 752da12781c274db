/*
 * Turns a vertex and a fragment shader source into a linked GL program, compiling the vertex stage
 * first and stopping at the first failure. Each failure is logged with the driver's info log and
 * returned as an error, after the GL objects made so far are deleted. The calls need a current GL
 * context.
 */
#include "graphics/gl_program.hpp"

#include <string_view>

#include "core/log.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::device";

Result<GLuint> compile(GLenum type, const char* source, std::string_view call) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    // Longer logs are cut to 1023 characters plus the terminating zero.
    char info[1024] = {};
    glGetShaderInfoLog(shader, sizeof(info), nullptr, info);
    glDeleteShader(shader);
    Error err(hresult::E_FAIL, info);
    log::error(kTarget, "{}: {}", call, err);
    return fail(std::move(err));
  }
  return shader;
}

Result<GLuint> link(const char* vs_source, const char* ps_source) {
  auto vs = compile(GL_VERTEX_SHADER, vs_source, "glCompileShader<VS>");
  if (!vs) return fail(vs.error());
  auto ps = compile(GL_FRAGMENT_SHADER, ps_source, "glCompileShader<PS>");
  if (!ps) {
    // The vertex shader already compiled and belongs to no program yet, so it must be deleted
    // here.
    glDeleteShader(*vs);
    return fail(ps.error());
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, *vs);
  glAttachShader(program, *ps);
  glLinkProgram(program);
  // Attached shaders are only marked for deletion and go with the program, so this covers both
  // link outcomes.
  glDeleteShader(*vs);
  glDeleteShader(*ps);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char info[1024] = {};
    glGetProgramInfoLog(program, sizeof(info), nullptr, info);
    glDeleteProgram(program);
    Error err(hresult::E_FAIL, info);
    log::error(kTarget, "glLinkProgram: {}", err);
    return fail(std::move(err));
  }
  return program;
}

}  // namespace

// On success the caller owns the program name and must delete it.
Result<GLuint> link_program(const char* vs_source, const char* ps_source) { return link(vs_source, ps_source); }

}  // namespace vxk::graphics
