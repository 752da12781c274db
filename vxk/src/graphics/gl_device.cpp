#include "graphics/gl_device.hpp"

#include <SDL.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>

#include "core/log.hpp"
#include "graphics/glx_context.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::device";
constexpr std::size_t kVertexBufferBytes = kVertexBufferVertices * kQuadVertexBytes;

/// Mesa's software renderer takes a few megabytes from the heap for each frame's vertices and bins and frees
/// them when the frame is shown. With glibc's default trim threshold that memory went back to the system
/// every frame and the next frame faulted it in again, page by page, with a TLB flush on every raster thread
/// each time: two thirds of the frame thread's CPU time with 8,000 particles. The thresholds are fixed where
/// glibc's own adjustment stops (blocks up to 32 MB from the heap, 64 MB kept free at its top), so that a
/// frame's memory stays for the next frame.
/// What the heap keeps so is bounded by the few arenas it has (`core/heap.cpp`) and handed back at quiet moments.
void keep_frame_memory_for_reuse() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  });
}

// The quad pipeline. Matrices arrive row-major in the row-vector convention; read as GLSL's column-major
// mat4 they are transposed, so `M * v` computes v · M. Framebuffers keep the top row in row 0 (so textures,
// render targets and read-backs all run top-down like the images), hence y is negated; the depth range of
// the projection (0..w) is mapped to GL's (−w..w) so that near-plane clipping stays where the camera puts it.
constexpr const char* kSimpleListVS = R"(#version 330 core
layout(std140) uniform cbCBuffer {
  mat4 World;
  mat4 View;
  mat4 Projection;
};
layout(location = 0) in vec4 Position;
layout(location = 1) in vec2 Texcoord;
layout(location = 2) in float TexAlpha;
out vec2 vTexcoord;
out float vTexAlpha;
void main() {
  vec4 p = Projection * (View * (World * Position));
  gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);
  vTexcoord = Texcoord;
  vTexAlpha = TexAlpha;
}
)";

// Every target is 8-bit unsigned normalised, so the output is clamped to 0..1 before blending by GL itself: the
// shader leaves that out, which keeps it simple enough for the software renderer's faster paths.
constexpr const char* kSimpleListPS = R"(#version 330 core
uniform sampler2D myTex2D;
in vec2 vTexcoord;
in float vTexAlpha;
out vec4 color;
void main() {
  vec4 c = texture(myTex2D, vTexcoord);
  color = c * vTexAlpha;
}
)";

constexpr const char* kBlitVS = R"(#version 330 core
uniform int flip_y;
out vec2 uv;
void main() {
  vec2 p = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
  uv = p * 0.5 + 0.5;
  if (flip_y != 0) uv.y = 1.0 - uv.y;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

constexpr const char* kBlitPS = R"(#version 330 core
uniform sampler2D source;
in vec2 uv;
out vec4 color;
void main() { color = texture(source, uv); }
)";

Result<GLuint> compile(GLenum type, const char* source, std::string_view call) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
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
    glDeleteShader(*vs);
    return fail(ps.error());
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, *vs);
  glAttachShader(program, *ps);
  glLinkProgram(program);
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

GLint gl_wrap(AddressMode m) {
  switch (m) {
    case AddressMode::Wrap: return GL_REPEAT;
    case AddressMode::Mirror: return GL_MIRRORED_REPEAT;
    case AddressMode::Clamp:
    case AddressMode::MirrorOnce: return GL_CLAMP_TO_EDGE;
    case AddressMode::Border: return GL_CLAMP_TO_BORDER;
  }
  return GL_CLAMP_TO_EDGE;
}

void delete_name(GlDevice::Kind kind, std::uintptr_t name) {
  auto n = static_cast<GLuint>(name);
  switch (kind) {
    case GlDevice::Kind::Texture: glDeleteTextures(1, &n); break;
    case GlDevice::Kind::Framebuffer: glDeleteFramebuffers(1, &n); break;
    case GlDevice::Kind::Renderbuffer: glDeleteRenderbuffers(1, &n); break;
    case GlDevice::Kind::Sampler: glDeleteSamplers(1, &n); break;
    case GlDevice::Kind::Buffer: glDeleteBuffers(1, &n); break;
    case GlDevice::Kind::VertexArray: glDeleteVertexArrays(1, &n); break;
    case GlDevice::Kind::Program: glDeleteProgram(n); break;
    case GlDevice::Kind::Sync: glDeleteSync(reinterpret_cast<GLsync>(name)); break;
  }
}

}  // namespace

std::string take_gl_error() {
  std::string out;
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    if (!out.empty()) out += ", ";
    switch (e) {
      case GL_INVALID_ENUM: out += "GL_INVALID_ENUM"; break;
      case GL_INVALID_VALUE: out += "GL_INVALID_VALUE"; break;
      case GL_INVALID_OPERATION: out += "GL_INVALID_OPERATION"; break;
      case GL_INVALID_FRAMEBUFFER_OPERATION: out += "GL_INVALID_FRAMEBUFFER_OPERATION"; break;
      case GL_OUT_OF_MEMORY: out += "GL_OUT_OF_MEMORY"; break;
      default: out += fmt::format("0x{:04X}", e); break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------

Result<std::shared_ptr<GlDevice>> GlDevice::create(SDL_Window* window) {
  keep_frame_memory_for_reuse();
  auto gl = std::make_shared<GlDevice>();
  gl->window_ = window;
  gl->gl_thread_ = std::this_thread::get_id();
  std::string own_error;
  if (auto own = glx::create_window_context(window, own_error); own && glx::make_current(*own)) {
    gl->own_ = *own;
    gl->context_ = own->context;
  } else if (own) {
    glx::release(*own);
    glx::close(*own);
    own_error = "glXMakeCurrent: 描画用の接続でコンテキストを有効にできません。";
  }
  if (!own_error.empty()) log::info(kTarget, "{} SDL の接続で描画します。", own_error);
  if (!gl->own_) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
      Error err(hresult::E_FAIL, SDL_GetError());
      log::error(kTarget, "SDL_GL_CreateContext: {}", err);
      return fail(std::move(err));
    }
    if (SDL_GL_MakeCurrent(window, context) != 0) {
      Error err(hresult::E_FAIL, SDL_GetError());
      log::error(kTarget, "SDL_GL_MakeCurrent: {}", err);
      SDL_GL_DeleteContext(context);
      return fail(std::move(err));
    }
    gl->context_ = context;
  }
  if (epoxy_gl_version() < 33) {
    Error err(hresult::E_NOINTERFACE, fmt::format("OpenGL 3.3 が必要です。(OpenGL {})", epoxy_gl_version()));
    log::error(kTarget, "SDL_GL_CreateContext: {}", err);
    gl->destroy_context();
    return fail(std::move(err));
  }
  // Mesa's software rasterizer samples anisotropically even at 1:1, which blurs every quad edge with the
  // transparent border: there the plain linear filter stands in.
  const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const bool software =
      renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos;
  // A context shared with this one can be made on any thread only through GLX itself.
  gl->glx_ = gl->own_ ? std::optional(gl->own_->share) : glx::share_info(window, gl->context_);
  gl->has_anisotropic_ = !software && (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                                       epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"));
  gl->can_clear_textures_ = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture");
  log::info(kTarget, "OpenGL {} ({}, {})", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
            reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
  return gl;
}

GlDevice::~GlDevice() {
  if (context_ && on_gl_thread()) destroy_context();
  // A context still current on another thread keeps its connection (as it keeps its objects).
  if (own_ && !context_) glx::close(*own_);
}

void GlDevice::release(Kind kind, std::uintptr_t name) {
  if (name == 0) return;
  if (on_gl_thread()) {
    if (context_) delete_name(kind, name);
    return;
  }
  const auto garbage = garbage_.lock();
  if (context_) garbage->emplace_back(kind, name);
}

void GlDevice::collect_garbage() {
  std::vector<std::pair<Kind, std::uintptr_t>> names;
  {
    const auto garbage = garbage_.lock();
    names.swap(*garbage);
  }
  if (!context_) return;
  for (const auto& [kind, name] : names) delete_name(kind, name);
}

bool GlDevice::context_standing() {
  // Read under the lock that its end is written under: the other threads ask while the GL thread may end it.
  const auto garbage = garbage_.lock();
  return context_ != nullptr;
}

Result<void*> GlDevice::create_shared_context() {
  if (!glx_ || !context_standing()) {
    return fail(hresult::E_NOTIMPL, "共有コンテキストは X11 の GLX の上でだけ作れます。");
  }
  std::string error;
  void* shared = glx::create_shared(*glx_, context_, error);
  if (!shared) return fail(hresult::E_FAIL, error);
  return shared;
}

Result<void> GlDevice::make_shared_context_current(void* context) {
  if (!glx_) return fail(hresult::E_NOTIMPL, "共有コンテキストは X11 の GLX の上でだけ使えます。");
  // Bound to no drawable: it only fills textures.
  if (!glx::make_current(*glx_, context)) return fail(hresult::E_FAIL, "glXMakeContextCurrent に失敗しました。");
  return {};
}

void GlDevice::release_shared_context(void* context) {
  // SDL's connection may be closed once the device's context is gone; the device's own is open until it goes.
  if (context && glx_ && (own_ || context_standing())) glx::destroy(*glx_, context);
}

void GlDevice::swap_buffers() {
  if (own_) {
    glx::swap_buffers(*own_);
  } else {
    SDL_GL_SwapWindow(window_);
  }
}

bool GlDevice::set_swap_interval(int interval) {
  if (own_) {
    if (glx::set_swap_interval(*own_, interval)) return true;
    log::info(kTarget, "glXSwapInterval({}): スワップ間隔を設定する拡張がありません。", interval);
    return false;
  }
  if (SDL_GL_SetSwapInterval(interval) == 0) return true;
  log::info(kTarget, "SDL_GL_SetSwapInterval({}): {}", interval, SDL_GetError());
  return false;
}

int GlDevice::swap_interval() { return own_ ? glx::swap_interval(*own_) : SDL_GL_GetSwapInterval(); }

void GlDevice::destroy_context() {
  if (!context_) return;
  collect_garbage();
  if (own_) {
    glx::release(*own_);
  } else {
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  }
  const auto garbage = garbage_.lock();
  context_ = nullptr;
  garbage->clear();
}

// ---------------------------------------------------------------------------------------------------------

GpuTexture::GpuTexture(std::shared_ptr<GlDevice> gl, const TextureDesc& desc) : gl_(std::move(gl)), desc_(desc) {}

GpuTexture::~GpuTexture() {
  if (id_ != 0) gl_->release(GlDevice::Kind::Texture, id_);
}

namespace {

/// What a texture's pixels are known to hold: whether all of them have full alpha, and the bounds of those
/// that are not transparent black.
struct PixelScan {
  bool opaque = false;
  RectI bounds;
};

/// Scans `height` rows of `width` BGRA pixels, `stride` bytes apart. Cheap for the common pictures: an
/// opaque frame stops the bounds search at its first row, and the opacity check stops at the first
/// translucent pixel.
PixelScan scan_pixels(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, std::size_t stride) {
  PixelScan scan;
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    std::uint32_t p;
    std::memcpy(&p, bgra + stride * y + std::size_t{x} * 4, 4);
    return p;
  };
  const auto row_blank = [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (pixel(x, y) != 0) return false;
    }
    return true;
  };
  std::uint32_t top = 0;
  while (top < height && row_blank(top)) ++top;
  if (top == height) return scan;  // all transparent black
  std::uint32_t bottom = height;
  while (bottom > top + 1 && row_blank(bottom - 1)) --bottom;
  std::uint32_t left = width;
  std::uint32_t right = 0;
  for (std::uint32_t y = top; y < bottom && (left > 0 || right < width); ++y) {
    for (std::uint32_t x = 0; x < left; ++x) {
      if (pixel(x, y) != 0) {
        left = x;
        break;
      }
    }
    for (std::uint32_t x = width; x > right; --x) {
      if (pixel(x - 1, y) != 0) {
        right = x;
        break;
      }
    }
  }
  scan.bounds = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
                 static_cast<std::int32_t>(bottom)};
  scan.opaque = true;
  for (std::uint32_t y = 0; y < height && scan.opaque; ++y) {
    const std::uint8_t* row = bgra + stride * y;
    std::uint8_t alpha = 0xFF;
    for (std::uint32_t x = 0; x < width; ++x) alpha &= row[std::size_t{x} * 4 + 3];
    scan.opaque = alpha == 0xFF;
  }
  return scan;
}

}  // namespace

std::vector<RectI> find_content_pieces(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                                       std::size_t stride, std::uint32_t side) {
  std::vector<RectI> pieces;
  if (side < 2 || (width <= side && height <= side)) return pieces;
  const std::uint32_t cols = (width + side - 1) / side;
  const std::uint32_t rows = (height + side - 1) / side;
  // A square is needed when a texel of it or next to it is not transparent black: marking the squares of a
  // texel's neighbours along each axis, then of the rows next to each row, covers the diagonal ones too.
  std::vector<std::uint8_t> row_marks(std::size_t{cols} * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = bgra + stride * y;
    std::uint8_t* marks = row_marks.data() + std::size_t{cols} * y;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, row + std::size_t{x} * 4, 4);
      if (p == 0) continue;
      marks[x / side] = 1;
      if (x > 0) marks[(x - 1) / side] = 1;
      if (x + 1 < width) marks[(x + 1) / side] = 1;
    }
  }
  std::vector<std::uint8_t> needed(std::size_t{cols} * rows, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* marks = row_marks.data() + std::size_t{cols} * y;
    for (const std::uint32_t r :
         {y / side, y > 0 ? (y - 1) / side : y / side, y + 1 < height ? (y + 1) / side : y / side}) {
      for (std::uint32_t c = 0; c < cols; ++c) needed[std::size_t{cols} * r + c] |= marks[c];
    }
  }
  // Runs of needed squares along each row; a run the row above had as well grows down instead.
  const auto edge = [side](std::uint32_t cell, std::uint32_t limit) {
    return static_cast<std::int32_t>(std::min(cell * side, limit));
  };
  std::vector<std::size_t> open;  // pieces that reach the row above
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::vector<std::size_t> next;
    for (std::uint32_t c = 0; c < cols;) {
      if (!needed[std::size_t{cols} * r + c]) {
        ++c;
        continue;
      }
      std::uint32_t end = c;
      while (end < cols && needed[std::size_t{cols} * r + end]) ++end;
      const RectI run{edge(c, width), edge(r, height), edge(end, width), edge(r + 1, height)};
      const auto above = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
        return pieces[i].left == run.left && pieces[i].right == run.right;
      });
      if (above != open.end()) {
        pieces[*above].bottom = run.bottom;
        next.push_back(*above);
      } else {
        next.push_back(pieces.size());
        pieces.push_back(run);
      }
      c = end;
    }
    open = std::move(next);
  }
  return pieces;
}

static_assert(kContentCellSide == 8, "a square's row is read as four 64-bit words");

ContentCells find_content_cells(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                                std::size_t stride) {
  ContentCells cells;
  if (width == 0 || height == 0) return cells;
  cells.width = width;
  cells.height = height;
  cells.columns = (width + kContentCellSide - 1) / kContentCellSide;
  cells.rows = (height + kContentCellSide - 1) / kContentCellSide;
  const std::size_t words = (cells.columns + 63) / 64;
  cells.bits.assign(words * cells.rows, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = bgra + stride * y;
    std::uint64_t* marks = cells.bits.data() + words * (y / kContentCellSide);
    for (std::uint32_t c = 0; c < cells.columns; ++c) {
      if ((marks[c / 64] >> (c % 64)) & 1u) continue;  // already known from a row above
      const std::uint32_t from = c * kContentCellSide;
      // A whole square's row is 32 bytes: read as four words at once; the picture's last, narrower square
      // is padded with zeros.
      std::array<std::uint64_t, kContentCellSide / 2> texels{};
      if (from + kContentCellSide <= width) {
        std::memcpy(texels.data(), row + std::size_t{from} * 4, sizeof texels);
      } else {
        std::memcpy(texels.data(), row + std::size_t{from} * 4, std::size_t{width - from} * 4);
      }
      if ((texels[0] | texels[1] | texels[2] | texels[3]) != 0) {
        marks[c / 64] |= std::uint64_t{1} << (c % 64);
      }
    }
  }
  return cells;
}

RectI ContentCells::bounds_within(const RectI& area) const {
  const std::int32_t w = static_cast<std::int32_t>(width);
  const std::int32_t h = static_cast<std::int32_t>(height);
  const std::int32_t x0 = std::max(area.left, 0);
  const std::int32_t y0 = std::max(area.top, 0);
  const std::int32_t x1 = std::min(area.right, w);
  const std::int32_t y1 = std::min(area.bottom, h);
  if (!known() || x0 >= x1 || y0 >= y1) return {};
  const auto side = static_cast<std::int32_t>(kContentCellSide);
  const std::uint32_t c0 = static_cast<std::uint32_t>(x0 / side);
  const std::uint32_t c1 = static_cast<std::uint32_t>((x1 - 1) / side);
  const std::uint32_t r0 = static_cast<std::uint32_t>(y0 / side);
  const std::uint32_t r1 = static_cast<std::uint32_t>((y1 - 1) / side);
  const std::size_t words = (columns + 63) / 64;
  std::uint32_t left = columns, right = 0, top = rows, bottom = 0;
  for (std::uint32_t r = r0; r <= r1; ++r) {
    const std::uint64_t* marks = bits.data() + words * r;
    for (std::uint32_t word = c0 / 64; word <= c1 / 64; ++word) {
      std::uint64_t m = marks[word];
      if (word == c0 / 64) m &= ~std::uint64_t{0} << (c0 % 64);
      if (word == c1 / 64 && c1 % 64 != 63) m &= (std::uint64_t{1} << (c1 % 64 + 1)) - 1;
      if (m == 0) continue;
      left = std::min(left, word * 64 + static_cast<std::uint32_t>(std::countr_zero(m)));
      right = std::max(right, word * 64 + 63 - static_cast<std::uint32_t>(std::countl_zero(m)));
      top = std::min(top, r);
      bottom = r;
    }
  }
  if (top == rows) return {};
  return {static_cast<std::int32_t>(left) * side, static_cast<std::int32_t>(top) * side,
          std::min(static_cast<std::int32_t>(right + 1) * side, w),
          std::min(static_cast<std::int32_t>(bottom + 1) * side, h)};
}

PixelContents scan_contents(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = std::size_t{width} * 4;
  const PixelScan scan = scan_pixels(bgra, width, height, stride);
  PixelContents contents{scan.opaque, scan.bounds, {}, {}};
  // Only a picture with transparent parts inside its bounds gains from pieces and cells.
  if (!scan.opaque) {
    contents.pieces = find_content_pieces(bgra, width, height, stride);
    contents.cells = find_content_cells(bgra, width, height, stride);
  }
  return contents;
}

void GpuTexture::set_pixels(std::vector<std::uint8_t> bgra) {
  if (bgra.size() < std::size_t{desc_.width} * desc_.height * 4) {
    set_pixels(std::move(bgra), PixelContents{false, whole(), {}, {}});
    return;
  }
  PixelContents contents = scan_contents(bgra.data(), desc_.width, desc_.height);
  set_pixels(std::move(bgra), std::move(contents));
}

void GpuTexture::set_pixels(std::vector<std::uint8_t> bgra, PixelContents contents) {
  {
    const auto pending = pending_.lock();
    pending->pixels = std::move(bgra);
    pending->contents = std::move(contents);
  }
  if (gl_->on_gl_thread()) static_cast<void>(ensure());
}

bool GpuTexture::upload_now(const std::uint8_t* bgra, std::uint32_t stride, bool opaque) {
  if (!gl_->alive() || !gl_->on_gl_thread() || stride % 4 != 0 || stride / 4 < desc_.width) return false;
  {
    // Older pixels still waiting are replaced by these.
    pending_.lock()->pixels.reset();
  }
  upload(bgra, stride / 4);
  note_streamed(bgra, stride, opaque);
  return true;
}

bool GpuTexture::upload_shared(const std::uint8_t* bgra, std::uint32_t stride, bool opaque) {
  if (!gl_->alive() || gl_->on_gl_thread() || stride % 4 != 0 || stride / 4 < desc_.width) return false;
  fill(bgra, stride / 4);
  if (glGetError() != GL_NO_ERROR) return false;
  note_streamed(bgra, stride, opaque);
  return true;
}

void GpuTexture::note_streamed(const std::uint8_t* bgra, std::uint32_t stride, bool opaque) {
  const PixelScan scan = opaque ? PixelScan{true, whole()} : scan_pixels(bgra, desc_.width, desc_.height, stride);
  opaque_ = scan.opaque;
  bounds_ = scan.bounds;
  // Frames streamed this way change every frame: sorting each into pieces would cost more than it saves.
  pieces_.clear();
  cells_ = {};
}

void GpuTexture::upload(const std::uint8_t* bgra, std::uint32_t row_pixels) {
  fill(bgra, row_pixels);
  gl_->count_upload(std::size_t{desc_.width} * std::size_t{desc_.height} * 4);
}

void GpuTexture::fill(const std::uint8_t* bgra, std::uint32_t row_pixels) {
  const auto w = static_cast<GLsizei>(desc_.width);
  const auto h = static_cast<GLsizei>(desc_.height);
  const bool made = id_ == 0;
  if (made) {
    glGenTextures(1, &id_);
    glBindTexture(GL_TEXTURE_2D, id_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  } else {
    glBindTexture(GL_TEXTURE_2D, id_);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_pixels == desc_.width ? 0 : row_pixels));
  std::vector<std::uint8_t> zero;
  // A new texture starts transparent black: cleared in place where the driver can, which spares the
  // software renderer a screen of zeros to allocate, convert and copy for every new render target.
  const bool clear = !bgra && made && gl_->can_clear_textures();
  if (!bgra && !clear) {
    zero.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    bgra = zero.data();
  }
  if (made) {
    // For pictures the unsized format lets the driver store texels in the order they come (BGRA): the
    // software renderer then copies each upload as it is instead of swizzling every texel, ten times faster
    // for a movie frame. Targets keep the sized format they are drawn into correctly with.
    const GLint format = (desc_.bind_flags & bind_flag::kRenderTarget) != 0 ? GL_RGBA8 : GL_RGBA;
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    if (clear) {
      constexpr std::array<std::uint8_t, 4> kTransparent{};
      glClearTexImage(id_, 0, GL_BGRA, GL_UNSIGNED_BYTE, kTransparent.data());
    }
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

GLuint GpuTexture::ensure() {
  if (!gl_->alive()) return 0;
  std::optional<std::vector<std::uint8_t>> pixels;
  PixelContents contents;
  {
    const auto pending = pending_.lock();
    pixels.swap(pending->pixels);
    std::swap(contents, pending->contents);
  }
  if (pixels) {
    upload(pixels->data(), desc_.width);
    opaque_ = contents.opaque;
    bounds_ = contents.bounds;
    pieces_ = std::move(contents.pieces);
    cells_ = std::move(contents.cells);
  } else if (id_ == 0) {
    upload(nullptr, desc_.width);
    opaque_ = false;
    bounds_ = {};
    pieces_.clear();
    cells_ = {};
  }
  return id_;
}

// ---------------------------------------------------------------------------------------------------------

GpuRenderTarget::GpuRenderTarget(std::shared_ptr<GpuTexture> color) : color_(std::move(color)) {}

GpuRenderTarget::~GpuRenderTarget() {
  const auto& gl = color_->gl();
  if (fbo_ != 0) gl->release(GlDevice::Kind::Framebuffer, fbo_);
  if (depth_ != 0) gl->release(GlDevice::Kind::Renderbuffer, depth_);
}

GLuint GpuRenderTarget::ensure() {
  const GLuint texture = color_->ensure();
  if (texture == 0) return 0;
  if (fbo_ != 0) return fbo_;
  GLint previous = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log::error(kTarget, "glCheckFramebufferStatus: 0x{:04X}", status);
    glDeleteFramebuffers(1, &fbo_);
    fbo_ = 0;
  }
  return fbo_;
}

bool GpuRenderTarget::bind(bool with_depth) {
  const GLuint fbo = ensure();
  if (fbo == 0) return false;
  color_->forget_contents();
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  if (with_depth && depth_ == 0) {
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(width()),
                          static_cast<GLsizei>(height()));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  if (with_depth != depth_attached_ && depth_ != 0) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, with_depth ? depth_ : 0);
    if (with_depth && !depth_attached_ && depth_fresh_) {
      // A depth buffer made now holds what the last clear asked for.
      depth_fresh_ = false;
      const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
      glDepthMask(GL_TRUE);
      glDisable(GL_SCISSOR_TEST);
      glClearDepth(depth_clear_value_);
      glClear(GL_DEPTH_BUFFER_BIT);
      if (scissor) glEnable(GL_SCISSOR_TEST);
    }
    depth_attached_ = with_depth;
  }
  return true;
}

void GpuRenderTarget::note_depth_clear(float value) {
  if (depth_ == 0) depth_clear_value_ = value;
}

// ---------------------------------------------------------------------------------------------------------

GpuSampler::~GpuSampler() {
  if (id_ != 0 && owner_) owner_->release(GlDevice::Kind::Sampler, id_);
}

GLuint GpuSampler::ensure(GlDevice& gl) {
  if (id_ != 0) return id_;
  owner_ = gl.shared_from_this();
  glGenSamplers(1, &id_);
  GLint min = GL_LINEAR;
  GLint mag = GL_LINEAR;
  if (desc_.filter == Filter::MinMagMipPoint) {
    min = GL_NEAREST;
    mag = GL_NEAREST;
  }
  glSamplerParameteri(id_, GL_TEXTURE_MIN_FILTER, min);
  glSamplerParameteri(id_, GL_TEXTURE_MAG_FILTER, mag);
  glSamplerParameteri(id_, GL_TEXTURE_WRAP_S, gl_wrap(desc_.address_u));
  glSamplerParameteri(id_, GL_TEXTURE_WRAP_T, gl_wrap(desc_.address_v));
  glSamplerParameteri(id_, GL_TEXTURE_WRAP_R, gl_wrap(desc_.address_w));
  glSamplerParameterfv(id_, GL_TEXTURE_BORDER_COLOR, desc_.border_color);
  glSamplerParameterf(id_, GL_TEXTURE_LOD_BIAS, desc_.mip_lod_bias);
  glSamplerParameterf(id_, GL_TEXTURE_MIN_LOD, std::max(desc_.min_lod, -1000.0f));
  glSamplerParameterf(id_, GL_TEXTURE_MAX_LOD, std::min(desc_.max_lod, 1000.0f));
  if (desc_.filter == Filter::Anisotropic && gl.has_anisotropic()) {
    glSamplerParameterf(id_, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        static_cast<float>(std::clamp<std::uint32_t>(desc_.max_anisotropy, 1, 16)));
  }
  return id_;
}

// ---------------------------------------------------------------------------------------------------------

GpuPipeline::~GpuPipeline() {
  gl_->release(GlDevice::Kind::Program, program_);
  gl_->release(GlDevice::Kind::Program, blit_program_);
  gl_->release(GlDevice::Kind::VertexArray, vao_);
  gl_->release(GlDevice::Kind::VertexArray, blit_vao_);
  gl_->release(GlDevice::Kind::Buffer, vbo_);
  gl_->release(GlDevice::Kind::Buffer, ubo_);
}

Result<void> GpuPipeline::ensure() {
  if (program_ != 0) return {};
  if (failed_) return fail(hresult::E_FAIL, "描画パイプラインを生成できませんでした。");
  if (!gl_->alive() || !gl_->on_gl_thread()) {
    return fail(hresult::E_UNEXPECTED, "GL コンテキストのないスレッドからは描画できません。");
  }
  auto program = link(kSimpleListVS, kSimpleListPS);
  if (!program) {
    failed_ = true;
    return fail(program.error());
  }
  auto blit = link(kBlitVS, kBlitPS);
  if (!blit) {
    glDeleteProgram(*program);
    failed_ = true;
    return fail(blit.error());
  }
  program_ = *program;
  blit_program_ = *blit;
  const GLuint block = glGetUniformBlockIndex(program_, "cbCBuffer");
  glUniformBlockBinding(program_, block, 0);
  glUseProgram(program_);
  glUniform1i(glGetUniformLocation(program_, "myTex2D"), 0);
  glUseProgram(blit_program_);
  glUniform1i(glGetUniformLocation(blit_program_, "source"), 0);
  blit_flip_location_ = glGetUniformLocation(blit_program_, "flip_y");
  glUseProgram(0);

  glGenVertexArrays(1, &vao_);
  glGenVertexArrays(1, &blit_vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ubo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, kVertexBufferBytes, nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kQuadVertexBytes, reinterpret_cast<const void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kQuadVertexBytes, reinterpret_cast<const void*>(16));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, kQuadVertexBytes, reinterpret_cast<const void*>(24));
  glBindVertexArray(0);
  glBindBuffer(GL_UNIFORM_BUFFER, ubo_);
  glBufferData(GL_UNIFORM_BUFFER, 192, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  if (auto e = take_gl_error(); !e.empty()) {
    log::error(kTarget, "glBufferData: {}", e);
    return fail(hresult::E_FAIL, e);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------------------

GLint GpuPipeline::stream_vertices(const void* data, std::size_t count) {
  const std::size_t bytes = count * kQuadVertexBytes;
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  if (stream_offset_ + bytes > kVertexBufferBytes) {
    // Fresh storage: draws already issued keep the old one.
    glBufferData(GL_ARRAY_BUFFER, kVertexBufferBytes, nullptr, GL_DYNAMIC_DRAW);
    stream_offset_ = 0;
  }
  glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(stream_offset_), static_cast<GLsizeiptr>(bytes), data);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const auto first = static_cast<GLint>(stream_offset_ / kQuadVertexBytes);
  stream_offset_ += bytes;
  return first;
}

void apply_blend(const BlendDesc& d) {
  if (d.blend_enable) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
  glBlendFuncSeparate(gl_blend(d.src_blend), gl_blend(d.dest_blend), gl_blend(d.src_blend_alpha),
                      gl_blend(d.dest_blend_alpha));
  glBlendEquationSeparate(gl_blend_op(d.blend_op), gl_blend_op(d.blend_op_alpha));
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
  glPolygonMode(GL_FRONT_AND_BACK, d.fill_mode == FillMode3D::Wireframe ? GL_LINE : GL_FILL);
  if (d.scissor_enable) {
    glEnable(GL_SCISSOR_TEST);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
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
  glDepthMask(d.depth_write_all ? GL_TRUE : GL_FALSE);
  glDepthFunc(gl_compare(d.depth_func));
  if (d.stencil_enable) {
    glEnable(GL_STENCIL_TEST);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
}

std::vector<std::uint8_t> read_framebuffer(GLuint fbo, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                           std::uint32_t height) {
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4, 0);
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width), static_cast<GLsizei>(height),
               GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  return out;
}

Result<GLuint> link_program(const char* vs_source, const char* ps_source) { return link(vs_source, ps_source); }

void draw_fullscreen_texture(GpuPipeline& pipeline, GLuint texture, bool blend_over, bool flip_y) {
  glUseProgram(pipeline.blit_program());
  glUniform1i(pipeline.blit_flip_location(), flip_y ? 1 : 0);
  glBindVertexArray(pipeline.blit_vertex_array());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindSampler(0, 0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (blend_over) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  } else {
    glDisable(GL_BLEND);
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace vxk::graphics
