#include "graphics/texture2d.hpp"

#include <stb_image.h>

#include <algorithm>
#include <limits>
#include <cerrno>
#include <cstring>

#include "core/folder_variables.hpp"
#include "core/log.hpp"
#include "core/log_rate.hpp"
#include "core/outside_file.hpp"
#include "core/numeric.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gl_state.hpp"
#include "graphics/gpu_pipeline.hpp"
#include "graphics/gpu_render_target.hpp"
#include "graphics/gpu_sampler.hpp"
#include "graphics/gpu_texture.hpp"
#include "graphics/image_decode.hpp"
#include "graphics/picture_cache.hpp"
#include "graphics/picture_prefetch.hpp"
#include "graphics/texture_device.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::texture2d";
/// The largest texture side the program asks for (the classic device limit).
constexpr std::uint32_t kMaxTextureSide = 16384;

Result<void> check_desc(const TextureDesc& desc) {
  std::string why;
  if (desc.width == 0 || desc.height == 0) {
    why = fmt::format("テクスチャのサイズが不正です。({}x{})", desc.width, desc.height);
  } else if (desc.width > kMaxTextureSide || desc.height > kMaxTextureSide) {
    why = fmt::format("テクスチャが大きすぎます。({}x{})", desc.width, desc.height);
  } else if (desc.format != Format::B8G8R8A8_UNORM) {
    why = fmt::format("未対応のフォーマットです。({})", static_cast<std::uint32_t>(desc.format));
  } else if (desc.mip_levels > 1 || desc.array_size != 1) {
    why = "ミップマップと配列テクスチャは未対応です。";
  }
  if (why.empty()) return {};
  Error err(hresult::E_INVALIDARG, why);
  log::error(kTarget, "glTexImage2D: {}", err);
  return fail(std::move(err));
}

Result<SharedPicture> decode_image_shared(std::span<const std::uint8_t> bytes) {
  auto image = decode_image(bytes);
  if (!image) return fail(std::move(image.error()));
  return std::make_shared<const DecodedImage>(std::move(*image));
}

Texture2D build(std::shared_ptr<GpuTexture> texture, std::shared_ptr<ShaderResourceView> view) {
  Texture2D t;
  t.size = {static_cast<float>(texture->desc().width), static_cast<float>(texture->desc().height)};
  t.view = std::move(view);
  t.texture = std::move(texture);
  return t;
}

// The helpers here that take the shared graphics system are called by their full name: an unqualified call
// would look into the lock's type, and the graphics system is not known here.
Result<Texture2D> from_decoded(const RwLockEx<GraphicsSystem>& graphics, const Result<SharedPicture>& image,
                               TextureDesc* desc) {
  if (!image) {
    log::error(kTarget, "デコーダからのインスタンス生成に失敗しました。[{}]", image.error());
    return fail(image.error());
  }
  const SharedPicture& picture = *image;
  TextureDesc d = desc ? *desc : TextureDesc::default_desc();
  d.width = picture->width;
  d.height = picture->height;
  d.format = Format::B8G8R8A8_UNORM;
  if (desc) *desc = d;
  return TextureDevice::with_read_lock(graphics, [&](const TextureDevice& gs) -> Result<Texture2D> {
    if (auto r = check_desc(d); !r) {
      log::error(kTarget, "デコーダからのインスタンス生成に失敗しました。[{}]", r.error());
      return fail(r.error());
    }
    // Scanned before the device's lock is taken: other threads' drawing need not wait for a large picture.
    PixelContents contents =
        picture->contents ? *picture->contents : scan_contents(picture->bgra.data(), d.width, d.height);
    // The texture holds the shared pixels until it uploads them: no copy of a picture the cache keeps.
    std::shared_ptr<const std::uint8_t> pixels(picture, picture->bgra.data());
    const auto make = [&]() -> Result<Texture2D> {
      auto texture = std::make_shared<GpuTexture>(gs.gl(), d);
      texture->set_pixels(std::move(pixels), std::move(contents));
      auto view = std::make_shared<ShaderResourceView>(texture);
      return build(std::move(texture), std::move(view));
    };
    return gs.with_multithread_lock([&](ImmediateContext&) { return make(); });
  });
}

}  // namespace

Result<SizeF> Texture2D::image_size(std::span<const std::uint8_t> bytes) {
  int w = 0;
  int h = 0;
  int channels = 0;
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) {
    return fail(Error(static_cast<HRESULT>(0x88982F50u), "unknown image"));
  }
  return SizeF{static_cast<float>(w), static_cast<float>(h)};
}

Result<Texture2D> Texture2D::from_image(const RwLockEx<GraphicsSystem>& graphics, SharedPicture image) {
  return vxk::graphics::from_decoded(graphics, std::move(image), nullptr);
}

Result<Texture2D> Texture2D::from_file_bytes(const RwLockEx<GraphicsSystem>& graphics,
                                             std::span<const std::uint8_t> bytes, TextureDesc* desc) {
  note_picture_load(bytes);
  // Other bytes may be freed and their place reused for another picture: decoded each time.
  if (!lies_in_program_image(bytes)) {
    note_own_decode(bytes);
    return vxk::graphics::from_decoded(graphics, decode_image_shared(bytes), desc);
  }
  // A built-in picture decoded before (ahead, or by an earlier load) is not decoded again.
  const auto key = PictureKey::of_builtin(bytes);
  if (auto kept = picture_cache().find(key)) return vxk::graphics::from_decoded(graphics, std::move(kept), desc);
  note_own_decode(bytes);
  return vxk::graphics::from_decoded(graphics, picture_cache().get(key, [&] { return decode_picture(bytes); }), desc);
}

Result<Texture2D> Texture2D::from_file(const RwLockEx<GraphicsSystem>& graphics, const std::filesystem::path& path,
                                       TextureDesc* desc, const std::source_location& loc) {
  auto picture = read_picture_file(path, loc);
  // Logged where it failed.
  if (!picture) return fail(std::move(picture.error()));
  return vxk::graphics::from_decoded(graphics, *picture, desc);
}

Result<SharedPicture> read_picture_file(const std::filesystem::path& path, const std::source_location& loc) {
  // A file read again unchanged (same path, size and modification time) is not decoded again.
  const auto key = file_picture_key(path, loc);
  if (key) {
    if (auto kept = picture_cache().find(*key)) return kept;
  }
  auto bytes = read_outside_file_bytes(path, OutsideFileKind::Picture, loc);
  if (!bytes) {
    // A picture that is not there is one the chart or the player may leave out (the player's icon); the
    // reader has logged its refusals itself.
    if (bytes.error().code() == hresult::E_FILE_NOT_FOUND) {
      log::info(kTarget, "画像ファイルがありません。[{}]", FolderVariables::mask(path.string()));
    } else {
      log::error(kTarget, "画像ファイルを読み込めません。{} [{}]", bytes.error(), FolderVariables::mask(path.string()));
    }
    return fail(std::move(bytes.error()));
  }
  if (auto fits = check_outside_picture_size(*bytes); !fits) {
    log::warn(kTarget, "画像ファイルを読み込みません。{} [{}]", fits.error().message(),
              FolderVariables::mask(path.string()));
    return fail(std::move(fits.error()));
  }
  // A picture file named from outside: its size and contents are not the program's own.
  sync::check_blocking_call("picture decode", loc);
  auto image = decode_picture(*bytes);
  if (!image) {
    log::error(kTarget, "デコーダからのインスタンス生成に失敗しました。[{}]", image.error());
    return fail(std::move(image.error()));
  }
  SharedPicture picture = std::make_shared<const DecodedImage>(std::move(*image));
  // Kept only when the file did not change while it was read: the key must name the bytes decoded.
  if (key && file_picture_key(path, loc) == key) picture_cache().keep(*key, picture);
  return picture;
}

Result<void> check_outside_picture_size(std::span<const std::uint8_t> bytes) {
  const auto size = Texture2D::image_size(bytes);
  if (!size) return fail(size.error());
  if (size->width > kMaxOutsidePictureSide || size->height > kMaxOutsidePictureSide ||
      size->width * size->height > kMaxOutsidePicturePixels) {
    return fail(hresult::E_INVALIDARG,
                fmt::format("画像が大きすぎます。({}x{})", static_cast<std::uint32_t>(size->width),
                            static_cast<std::uint32_t>(size->height)));
  }
  return {};
}

namespace {

/// A texture of the description; `fill_now`: made (transparent) at once on the GL thread.
Result<Texture2D> make_texture(const RwLockEx<GraphicsSystem>& graphics, TextureDesc desc, bool fill_now) {
  return TextureDevice::with_read_lock(graphics, [&](const TextureDevice& gs) {
    return gs.with_multithread_lock([&](ImmediateContext&) -> Result<Texture2D> {
      if (desc.width == 0) desc.width = 1;
      if (auto r = check_desc(desc); !r) return fail(r.error());
      auto texture = std::make_shared<GpuTexture>(gs.gl(), desc);
      std::shared_ptr<ShaderResourceView> view;
      if (desc.bind_flags & bind_flag::kShaderResource) view = std::make_shared<ShaderResourceView>(texture);
      if (fill_now && gs.gl()->on_gl_thread()) static_cast<void>(texture->ensure());
      return build(std::move(texture), std::move(view));
    });
  });
}

}  // namespace

Result<Texture2D> Texture2D::create(const RwLockEx<GraphicsSystem>& graphics, TextureDesc desc) {
  return vxk::graphics::make_texture(graphics, desc, true);
}

Result<Texture2D> Texture2D::from_pixels(const RwLockEx<GraphicsSystem>& graphics, std::uint32_t width,
                                         std::uint32_t height, std::span<const std::uint8_t> bgra,
                                         std::uint32_t stride) {
  TextureDesc desc = TextureDesc::default_desc();
  desc.width = width;
  desc.height = height;
  // Not filled with transparent black first: the pixels are the texture's first contents.
  auto t = vxk::graphics::make_texture(graphics, desc, false);
  if (!t) return t;
  if (auto r = t->write_pixels(bgra, stride); !r) return fail(r.error());
  return t;
}

Texture2D Texture2D::from_texture(const GraphicsSystem& graphics, std::shared_ptr<GpuTexture> texture,
                                  std::shared_ptr<ShaderResourceView> view) {
  return texture_device(graphics).with_multithread_lock(
      [&](ImmediateContext&) { return build(std::move(texture), std::move(view)); });
}

Texture2D Texture2D::clone() const {
  Texture2D t;
  t.transform = transform;
  t.view = view;
  t.size = size;
  t.sampler_state = sampler_state;
  t.rasterizer_state = rasterizer_state;
  t.blend_state = blend_state;
  t.depth_stencil_state = depth_stencil_state;
  t.before_draw = before_draw;
  t.texture = texture;
  t.opacity = opacity;
  t.blend_mode = blend_mode;
  return t;
}

Result<void> Texture2D::write_pixels(std::span<const std::uint8_t> bgra, std::uint32_t stride, bool opaque) {
  const auto& d = texture->desc();
  const std::size_t row = std::size_t{d.width} * 4;
  if (stride < row || (d.height > 0 && bgra.size() < std::size_t{stride} * (d.height - 1) + row)) {
    Error err(hresult::E_INVALIDARG, fmt::format("画素データが足りません。({}x{}, stride {}, {} bytes)", d.width,
                                                 d.height, stride, bgra.size()));
    log::error(kTarget, "glTexSubImage2D: {}", err);
    return fail(std::move(err));
  }
  // On the GL thread the rows go to the GPU straight from the caller's memory: no copy of a frame-sized image.
  if (texture->upload_now(bgra.data(), stride, opaque)) return {};
  std::vector<std::uint8_t> packed(row * d.height);
  for (std::uint32_t y = 0; y < d.height; ++y) {
    std::memcpy(packed.data() + row * y, bgra.data() + std::size_t{stride} * y, row);
  }
  texture->set_pixels(std::move(packed));
  return {};
}

void append_quad_vertices(std::vector<VS_INPUT>& out, const Matrix4x4& m, const RectF& src, const SizeF& tex,
                          float alpha) {
  const float w = src.right - src.left;
  const float h = src.bottom - src.top;
  auto corner = [&](float x, float y, float u, float v) {
    VS_INPUT vx{};
    vx.Position[0] = x * m.at(0, 0) + y * m.at(1, 0) + m.at(3, 0);
    vx.Position[1] = x * m.at(0, 1) + y * m.at(1, 1) + m.at(3, 1);
    vx.Position[2] = x * m.at(0, 2) + y * m.at(1, 2) + m.at(3, 2);
    vx.Position[3] = 1.0f;
    vx.Texcoord[0] = u;
    vx.Texcoord[1] = v;
    vx.TexAlpha = alpha;
    vx.Packing = 0.0f;
    return vx;
  };
  const float l = src.left / tex.width;
  const float r = src.right / tex.width;
  const float t = src.top / tex.height;
  const float b = src.bottom / tex.height;
  const VS_INPUT top_left = corner(-w / 2, +h / 2, l, t);
  const VS_INPUT top_right = corner(+w / 2, +h / 2, r, t);
  const VS_INPUT bottom_left = corner(-w / 2, -h / 2, l, b);
  const VS_INPUT bottom_right = corner(+w / 2, -h / 2, r, b);
  out.push_back(top_left);
  out.push_back(top_right);
  out.push_back(bottom_left);
  out.push_back(bottom_left);
  out.push_back(top_right);
  out.push_back(bottom_right);
}

namespace {

/// A quad corner on screen: framebuffer position (rows top-down, as the viewport's), clip w, texel position.
struct ScreenCorner {
  float x, y, w, u, v;
};

ScreenCorner screen_corner(const VS_INPUT& in, const Matrix4x4& wvp, const Viewport& viewport,
                           const SizeF& texture_size) {
  float clip[4];
  for (int c = 0; c < 4; ++c) {
    clip[c] = in.Position[0] * wvp.at(0, c) + in.Position[1] * wvp.at(1, c) + in.Position[2] * wvp.at(2, c) +
              in.Position[3] * wvp.at(3, c);
  }
  // The vertex shader negates y.
  return ScreenCorner{viewport.top_left_x + (clip[0] / clip[3] + 1.0f) * 0.5f * viewport.width,
                      viewport.top_left_y + (-clip[1] / clip[3] + 1.0f) * 0.5f * viewport.height, clip[3],
                      in.Texcoord[0] * texture_size.width, in.Texcoord[1] * texture_size.height};
}

bool near(float a, float b, float slack) { return std::fabs(a - b) <= slack; }

// Slack for rounding in the positions: a sample this close to where it should be takes a weight far too small
// to change an 8-bit result.
constexpr float kSlack = 1e-3f;
/// The area (in the quads' own units, pixels under the screen camera) a cut must leave out for each piece beyond
/// the first: the software renderer's tile.
constexpr float kMinSavedPerExtraPiece = 64.0f * 64.0f;

/// Calls `each(tl, tr, bl)` for every quad that stays an axis-aligned rectangle on screen with its texture
/// axes along the screen's, at one depth (interpolation affine on screen); false at the first that does not
/// or when `each` says no.
template <class Each>
bool each_screen_rectangle(std::span<const VS_INPUT> vertices, const Matrix4x4& wvp, const Viewport& viewport,
                           const SizeF& texture_size, Each each) {
  for (std::size_t q = 0; q + 6 <= vertices.size(); q += 6) {
    const ScreenCorner tl = screen_corner(vertices[q], wvp, viewport, texture_size);
    const ScreenCorner tr = screen_corner(vertices[q + 1], wvp, viewport, texture_size);
    const ScreenCorner bl = screen_corner(vertices[q + 2], wvp, viewport, texture_size);
    const ScreenCorner br = screen_corner(vertices[q + 5], wvp, viewport, texture_size);
    for (const ScreenCorner& c : {tl, tr, bl, br}) {
      if (!(c.w > 0.0f) || !near(c.w, tl.w, 1e-6f * std::fabs(tl.w))) return false;
    }
    if (!near(tl.y, tr.y, kSlack) || !near(bl.y, br.y, kSlack) || !near(tl.x, bl.x, kSlack) ||
        !near(tr.x, br.x, kSlack) || !near(tl.v, tr.v, kSlack) || !near(bl.v, br.v, kSlack) ||
        !near(tl.u, bl.u, kSlack) || !near(tr.u, br.u, kSlack)) {
      return false;
    }
    if (!each(tl, tr, bl)) return false;
  }
  return true;
}

}  // namespace

bool samples_stay_inside(std::span<const VS_INPUT> vertices, const Matrix4x4& wvp, const Viewport& viewport,
                         const SizeF& texture_size) {
  // Along one axis: screen a0 → texel t0 and a1 → t1, clipped to lo..hi; the pixel centres in between.
  const auto axis_inside = [&](float a0, float t0, float a1, float t1, float lo, float hi, float size) {
    if (a0 > a1) {
      std::swap(a0, a1);
      std::swap(t0, t1);
    }
    if (a1 - a0 < kSlack) return true;  // covers no pixel centre
    const float first = std::max(std::ceil(a0 - 0.5f), std::floor(lo)) + 0.5f;
    const float last = std::min(std::floor(a1 - 0.5f), std::ceil(hi) - 1.0f) + 0.5f;
    if (first > last) return true;
    for (const float centre : {first, last}) {
      const float t = t0 + (centre - a0) / (a1 - a0) * (t1 - t0);
      if (!(t >= 0.5f - kSlack && t <= size - 0.5f + kSlack)) return false;
    }
    return true;
  };
  const float lo_x = viewport.top_left_x;
  const float lo_y = viewport.top_left_y;
  const float hi_x = lo_x + viewport.width;
  const float hi_y = lo_y + viewport.height;
  return each_screen_rectangle(vertices, wvp, viewport, texture_size,
                               [&](const ScreenCorner& tl, const ScreenCorner& tr, const ScreenCorner& bl) {
                                 return axis_inside(tl.x, tl.u, tr.x, tr.u, lo_x, hi_x, texture_size.width) &&
                                        axis_inside(tl.y, tl.v, bl.y, bl.v, lo_y, hi_y, texture_size.height);
                               });
}

bool texels_on_pixels(std::span<const VS_INPUT> vertices, const Matrix4x4& wvp, const Viewport& viewport,
                      const SizeF& texture_size) {
  // One texel per pixel, the same way round, and screen minus texel position a whole number of pixels.
  const auto axis_aligned = [](float a0, float t0, float a1, float t1) {
    const float offset = a0 - t0;
    return near(a1 - a0, t1 - t0, kSlack) && near(offset, std::round(offset), kSlack);
  };
  return each_screen_rectangle(vertices, wvp, viewport, texture_size,
                               [&](const ScreenCorner& tl, const ScreenCorner& tr, const ScreenCorner& bl) {
                                 return axis_aligned(tl.x, tl.u, tr.x, tr.u) && axis_aligned(tl.y, tl.v, bl.y, bl.v);
                               });
}

void drop_quads_off_viewport(std::vector<VS_INPUT>& vertices, const Matrix4x4& wvp, const Viewport& viewport) {
  const float left = viewport.top_left_x;
  const float top = viewport.top_left_y;
  const float right = left + viewport.width;
  const float bottom = top + viewport.height;
  std::size_t kept = 0;
  for (std::size_t q = 0; q + 6 <= vertices.size(); q += 6) {
    bool off = true;
    float x0 = std::numeric_limits<float>::max();
    float y0 = x0;
    float x1 = std::numeric_limits<float>::lowest();
    float y1 = x1;
    for (const std::size_t k : {q, q + 1, q + 2, q + 5}) {
      const ScreenCorner c = screen_corner(vertices[k], wvp, viewport, SizeF{1.0f, 1.0f});
      // A corner at or behind the eye is projected through it: only the near plane's clipping knows the rest.
      if (!(c.w > 0.0f)) off = false;
      x0 = std::min(x0, c.x);
      x1 = std::max(x1, c.x);
      y0 = std::min(y0, c.y);
      y1 = std::max(y1, c.y);
    }
    // Edges on the viewport's border cover no pixel centre inside it.
    off = off && (x1 <= left || x0 >= right || y1 <= top || y0 >= bottom);
    if (off) continue;
    if (kept != q)
      std::copy_n(vertices.begin() + static_cast<std::ptrdiff_t>(q), 6,
                  vertices.begin() + static_cast<std::ptrdiff_t>(kept));
    kept += 6;
  }
  vertices.resize(kept);
}

void clip_quads_to_content(std::vector<VS_INPUT>& vertices, const RectI& content, const SizeF& texture_size,
                           std::span<const RectI> pieces, std::size_t max_vertices, const ContentCells* cells) {
  // A pixel whose sample lies a texel or more outside the content mixes transparent black only, whatever the
  // filter's footprint (linear or nearest, without mip levels).
  const float picture_lo_u = static_cast<float>(content.left) - 1.0f;
  const float picture_hi_u = static_cast<float>(content.right) + 1.0f;
  const float picture_lo_v = static_cast<float>(content.top) - 1.0f;
  const float picture_hi_v = static_cast<float>(content.bottom) + 1.0f;
  const bool empty = content.right <= content.left || content.bottom <= content.top;
  // The part of [a0, a1] (either way round) inside [lo, hi], as fractions of the way from a0 to a1.
  const auto fractions = [](float a0, float a1, float lo, float hi, float& f0, float& f1) {
    const float from = std::max(std::min(a0, a1), lo);
    const float to = std::min(std::max(a0, a1), hi);
    if (!(from < to)) return false;
    const float span = a1 - a0;
    f0 = span > 0.0f ? (from - a0) / span : (to - a0) / span;
    f1 = span > 0.0f ? (to - a0) / span : (from - a0) / span;
    return true;
  };
  std::vector<VS_INPUT> out;
  out.reserve(vertices.size());
  const std::size_t quads = vertices.size() / 6;
  for (std::size_t q = 0; q + 6 <= vertices.size(); q += 6) {
    const VS_INPUT tl = vertices[q];
    const VS_INPUT tr = vertices[q + 1];
    const VS_INPUT bl = vertices[q + 2];
    const VS_INPUT br = vertices[q + 5];
    // Laid out as `append_quad_vertices` does: u along the top edge, v down the left one.
    const bool laid_out = tl.Texcoord[1] == tr.Texcoord[1] && tl.Texcoord[0] == bl.Texcoord[0] &&
                          br.Texcoord[0] == tr.Texcoord[0] && br.Texcoord[1] == bl.Texcoord[1] &&
                          vertices[q + 3].Position[0] == bl.Position[0] &&
                          vertices[q + 4].Position[0] == tr.Position[0];
    const float u0 = tl.Texcoord[0] * texture_size.width;
    const float u1 = tr.Texcoord[0] * texture_size.width;
    const float v0 = tl.Texcoord[1] * texture_size.height;
    const float v1 = bl.Texcoord[1] * texture_size.height;
    const auto at = [&](float fu, float fv) {
      VS_INPUT v = tl;
      for (int c = 0; c < 4; ++c) {
        v.Position[c] =
            tl.Position[c] + (tr.Position[c] - tl.Position[c]) * fu + (bl.Position[c] - tl.Position[c]) * fv;
      }
      v.Texcoord[0] = tl.Texcoord[0] + (tr.Texcoord[0] - tl.Texcoord[0]) * fu;
      v.Texcoord[1] = tl.Texcoord[1] + (bl.Texcoord[1] - tl.Texcoord[1]) * fv;
      return v;
    };
    const auto emit = [&](float fu0, float fu1, float fv0, float fv1) {
      const VS_INPUT ntl = at(fu0, fv0);
      const VS_INPUT ntr = at(fu1, fv0);
      const VS_INPUT nbl = at(fu0, fv1);
      const VS_INPUT nbr = at(fu1, fv1);
      out.insert(out.end(), {ntl, ntr, nbl, nbl, ntr, nbr});
    };
    float fu0 = 0.0f, fu1 = 1.0f, fv0 = 0.0f, fv1 = 1.0f;
    if (laid_out && u0 != u1 && v0 != v1) {
      float lo_u = picture_lo_u, hi_u = picture_hi_u, lo_v = picture_lo_v, hi_v = picture_hi_v;
      // A quad over part of the picture (a sprite of a sheet) reaches only the content of its own source and
      // the texel around it: the squares holding content there bound it more tightly than the whole picture's.
      if (cells && cells->known() && !empty && std::min(u0, u1) >= 0.0f && std::min(v0, v1) >= 0.0f &&
          std::max(u0, u1) <= texture_size.width && std::max(v0, v1) <= texture_size.height) {
        const RectI area{static_cast<std::int32_t>(std::floor(std::min(u0, u1))) - 1,
                         static_cast<std::int32_t>(std::floor(std::min(v0, v1))) - 1,
                         static_cast<std::int32_t>(std::ceil(std::max(u0, u1))) + 1,
                         static_cast<std::int32_t>(std::ceil(std::max(v0, v1))) + 1};
        const bool holds_content = area.left <= content.left && area.top <= content.top &&
                                   area.right >= content.right && area.bottom >= content.bottom;
        if (!holds_content) {
          const RectI reach = cells->bounds_within(area);
          if (reach.right <= reach.left || reach.bottom <= reach.top) continue;  // nothing of it can show
          lo_u = std::max(lo_u, static_cast<float>(reach.left) - 1.0f);
          hi_u = std::min(hi_u, static_cast<float>(reach.right) + 1.0f);
          lo_v = std::max(lo_v, static_cast<float>(reach.top) - 1.0f);
          hi_v = std::min(hi_v, static_cast<float>(reach.bottom) + 1.0f);
        }
      }
      if (empty || !fractions(u0, u1, lo_u, hi_u, fu0, fu1) || !fractions(v0, v1, lo_v, hi_v, fv0, fv1)) {
        continue;  // nothing of it can show
      }
      // Pieces meet along straight screen lines only in a quad whose sides lie along the axes: there every
      // pixel centre falls in exactly one piece, even where the side of one meets the middle of another's.
      const bool upright = tl.Position[1] == tr.Position[1] && bl.Position[1] == br.Position[1] &&
                           tl.Position[0] == bl.Position[0] && tr.Position[0] == br.Position[0] &&
                           std::all_of(&vertices[q], &vertices[q] + 6, [&](const VS_INPUT& v) {
                             return v.Position[2] == tl.Position[2] && v.Position[3] == tl.Position[3];
                           });
      if (upright && !pieces.empty()) {
        const std::size_t before = out.size();
        const std::size_t later = (quads - q / 6 - 1) * 6;
        bool whole = true;
        float kept = 0.0f;  // of the quad, as a fraction of its area
        std::size_t cut = 0;
        for (const RectI& piece : pieces) {
          float a0 = 0.0f, a1 = 0.0f, b0 = 0.0f, b1 = 0.0f;
          if (!fractions(u0, u1, std::max(lo_u, static_cast<float>(piece.left)),
                         std::min(hi_u, static_cast<float>(piece.right)), a0, a1) ||
              !fractions(v0, v1, std::max(lo_v, static_cast<float>(piece.top)),
                         std::min(hi_v, static_cast<float>(piece.bottom)), b0, b1)) {
            continue;
          }
          if (out.size() + 6 + later > max_vertices) {
            whole = false;  // the batch has no room left: this quad stays in one piece
            break;
          }
          emit(a0, a1, b0, b1);
          kept += (a1 - a0) * (b1 - b0);
          ++cut;
        }
        // Each extra piece costs the renderer a quad's set-up; a cut that leaves out less than a tile's worth
        // of pixels per extra piece (a picture whose pieces fill its cell) costs more than it saves.
        const float w = tl.Position[3] != 0.0f ? tl.Position[3] : 1.0f;
        const float area = std::fabs((tr.Position[0] - tl.Position[0]) * (bl.Position[1] - tl.Position[1])) / (w * w);
        const float saved = ((fu1 - fu0) * (fv1 - fv0) - kept) * area;
        if (whole && (cut <= 1 || saved >= static_cast<float>(cut - 1) * kMinSavedPerExtraPiece)) continue;
        out.resize(before);
      }
    }
    if (fu0 != 0.0f || fu1 != 1.0f || fv0 != 0.0f || fv1 != 1.0f) {
      emit(fu0, fu1, fv0, fv1);
    } else {
      out.insert(out.end(), vertices.begin() + static_cast<std::ptrdiff_t>(q),
                 vertices.begin() + static_cast<std::ptrdiff_t>(q + 6));
    }
  }
  vertices = std::move(out);
}

static_assert(Texture2D::kQuadsPerDraw * 6 == kVertexBufferVertices);

std::size_t Texture2D::build_vertices(std::span<const TextureDrawParam> params) {
  vertices.clear();
  // One allocation at most: the content clip hands back a vector of its own, so the capacity seldom survives.
  vertices.reserve(std::min(params.size() * 6, kVertexBufferVertices));
  std::size_t dropped = 0;
  for (const auto& p : params) {
    if (vertices.size() > kVertexBufferVertices - 6) {
      ++dropped;
      continue;
    }
    float a = p.opacity.value_or(opacity);
    a = std::fmin(std::fmax(0.0f, a), 1.0f);
    if (a == 0.0f) continue;
    const RectF src = p.source.value_or(RectF{0.0f, 0.0f, size.width, size.height});
    append_quad_vertices(vertices, p.world.value_or(Matrix4x4::identity()), src, size, a);
  }
  // One line per batch, however many quads it loses: a busy frame would otherwise write thousands.
  if (dropped > 0) log::error(kTarget, "{}", kVertexBufferFullMessage);
  return dropped;
}

void report_draw_failure(const Error& error, const std::source_location& where) {
  if (log::once_per_second(where)) {
    log::error(kTarget, "描画に失敗しました。{} [{}:{}]", error, where.file_name(), where.line());
  }
}

Result<void> Texture2D::draw_batch(std::span<const TextureDrawParam> params, const RwLockEx<GraphicsSystem>& graphics,
                                   const RenderTargetTexture2D* target, const Camera* camera,
                                   std::source_location where) {
  if (!view) return {};
  return TextureDevice::with_read_lock(
      graphics, [&](const TextureDevice& device) { return draw_batches(params, device, target, camera, where); });
}

Result<void> Texture2D::draw_batch_locked(std::span<const TextureDrawParam> params, const GraphicsSystem& graphics,
                                          const RenderTargetTexture2D* target, const Camera* camera,
                                          std::source_location where) {
  return draw_batches(params, texture_device(graphics), target, camera, where);
}

Result<void> Texture2D::draw_batches(std::span<const TextureDrawParam> params, const TextureDevice& device,
                                     const RenderTargetTexture2D* target, const Camera* camera,
                                     std::source_location where) {
  if (!view) return {};
  // A batch of more quads than the vertex buffer holds (a dense chart's chips at a high scroll speed) goes out
  // in as many draws as it needs: every quad is drawn.
  std::size_t first = 0;
  do {
    const std::size_t count = std::min(kQuadsPerDraw, params.size() - first);
    build_vertices(params.subspan(first, count));
    auto drawn = draw_prepared(device, target, camera);
    if (!drawn) {
      report_draw_failure(drawn.error(), where);
      return drawn;
    }
    first += count;
  } while (first < params.size());
  return {};
}

Result<void> Texture2D::draw(const RwLockEx<GraphicsSystem>& graphics, const RenderTargetTexture2D* target,
                             const Camera* camera, std::source_location where) {
  const TextureDrawParam whole{};
  return draw_batch(std::span<const TextureDrawParam>(&whole, 1), graphics, target, camera, where);
}

Result<void> Texture2D::draw_prepared(const TextureDevice& gs, const RenderTargetTexture2D* given_target,
                                      const Camera* given_camera) {
  return gs.with_multithread_lock([&](ImmediateContext& context) -> Result<void> {
    const auto& resources = gs.default_texture2d_resources();
    if (!resources) panic("バグ: DefaultTexture2DResources が None だぞ！");
    GlDevice& gl = context.gl();
    std::shared_ptr<RenderTargetTexture2D> back_buffer;
    if (!given_target) back_buffer = upgrade_weak_or_panic(gs.back_buffer());
    const DrawTarget* target = given_target ? &draw_target(*given_target) : &draw_target(*back_buffer);
    const SamplerState& sampler = sampler_state ? *sampler_state : *resources->sampler_state;
    const RasterizerState& rasterizer = rasterizer_state ? *rasterizer_state : *resources->rasterizer_state;
    const DepthStencilState& depth = depth_stencil_state ? *depth_stencil_state : *resources->depth_stencil_state;
    const BlendState* blend = blend_state                         ? blend_state.get()
                              : blend_mode == BlendMode::Additive ? resources->additive_blend_state.get()
                                                                  : resources->normal_blend_state.get();
    if (before_draw) {
      if (auto r = before_draw(); !r) return r;
    }
    const Camera camera = given_camera ? *given_camera : *resources->default_camera->read();
    const Matrix4x4 view_matrix = camera.view_matrix();
    const Matrix4x4 projection = camera.projection_matrix();
    // The texture's own transform goes into the vertices, so that the constant buffer (view and projection)
    // stays the same from draw to draw and is filled only when the camera changes.
    if (const Matrix4x4 world = transform.matrix(); world != Matrix4x4::identity()) {
      for (VS_INPUT& v : vertices) {
        float placed[4];
        for (int c = 0; c < 4; ++c) {
          placed[c] = v.Position[0] * world.at(0, c) + v.Position[1] * world.at(1, c) + v.Position[2] * world.at(2, c) +
                      v.Position[3] * world.at(3, c);
        }
        std::copy(std::begin(placed), std::end(placed), v.Position);
      }
    }
    const SamplerState* sampler_in_use = &sampler;
    const GLuint texture_name = gl.on_gl_thread() ? view->texture()->ensure() : 0;
    // Quads wholly outside the viewport (rows scrolled off, chips beyond the lane) still cost the renderer a draw.
    if (!target->viewports.empty())
      drop_quads_off_viewport(vertices, view_matrix * projection, target->viewports.front());
    // With the shared states only, and the plain linear filter (an anisotropic one may reach further), the
    // software renderer is spared work that shows on screen at most as the filter's last-bit rounding: quads
    // shrink to the texels that show, the nearest texel is taken where texels sit on pixels, and blending is
    // left off for opaque texels at full opacity that no sample mixes with the transparent border (the normal
    // blend would give the source itself; the edge-clamped sampler takes the same texels). A picture's own
    // edge-clamped sampler, nearest or linear, reaches no further than the shared one: its quads shrink too.
    const auto reaches_no_further = [](const SamplerDesc& d) {
      return (d.filter == Filter::MinMagMipPoint || d.filter == Filter::MinMagMipLinear) &&
             d.address_u == AddressMode::Clamp && d.address_v == AddressMode::Clamp;
    };
    if (texture_name != 0 && !blend_state && (!sampler_state || reaches_no_further(sampler_state->desc())) &&
        !rasterizer_state && !depth_stencil_state && !gl.has_anisotropic() && !target->viewports.empty()) {
      const SizeF texels{static_cast<float>(view->texture()->desc().width),
                         static_cast<float>(view->texture()->desc().height)};
      const Matrix4x4 wvp = view_matrix * projection;
      // Pieces only where the camera keeps the quads' sides along the screen's axes, at one depth.
      const bool axes_kept =
          wvp.at(0, 1) == 0.0f && wvp.at(1, 0) == 0.0f && wvp.at(0, 3) == 0.0f && wvp.at(1, 3) == 0.0f;
      clip_quads_to_content(
          vertices, view->texture()->content_bounds(), texels,
          axes_kept ? std::span<const RectI>(view->texture()->content_pieces()) : std::span<const RectI>(),
          kVertexBufferVertices, &view->texture()->content_cells());
      const Viewport& viewport = target->viewports.front();
      if (!sampler_state && texels_on_pixels(vertices, wvp, viewport, texels)) {
        sampler_in_use = resources->point_sampler_state.get();
      }
      if (!sampler_state && blend_mode == BlendMode::Normal && view->texture()->opaque() &&
          std::all_of(vertices.begin(), vertices.end(), [](const VS_INPUT& v) { return v.TexAlpha == 1.0f; }) &&
          samples_stay_inside(vertices, wvp, viewport, texels)) {
        blend = resources->opaque_blend_state.get();
        if (sampler_in_use == &sampler) sampler_in_use = resources->edge_sampler_state.get();
      }
    }
    if (!gl.on_gl_thread()) {
      return fail(hresult::E_UNEXPECTED, "GL コンテキストのないスレッドからは描画できません。");
    }
    GpuPipeline& pipeline = *resources->pipeline;
    if (auto r = pipeline.ensure(); !r) return r;
    // Quads that all fell outside the picture's content draw nothing: no state need change for them.
    if (vertices.empty() || target->viewports.empty()) return {};

    // cbCBuffer: World (already in the vertices), View, Projection.
    std::array<float, 48> constants{};
    const Matrix4x4 world = Matrix4x4::identity();
    std::copy(world.m.begin(), world.m.end(), constants.begin());
    std::copy(view_matrix.m.begin(), view_matrix.m.end(), constants.begin() + 16);
    std::copy(projection.m.begin(), projection.m.end(), constants.begin() + 32);
    if (pipeline.take_constants(constants)) {
      glBindBuffer(GL_UNIFORM_BUFFER, pipeline.constant_buffer());
      glBufferData(GL_UNIFORM_BUFFER, sizeof(constants), constants.data(), GL_DYNAMIC_DRAW);
      glBindBuffer(GL_UNIFORM_BUFFER, 0);
    }
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, pipeline.constant_buffer());

    static_assert(sizeof(VS_INPUT) == kQuadVertexBytes);
    const GLint first_vertex = pipeline.stream_vertices(vertices.data(), vertices.size());

    glBindVertexArray(pipeline.vertex_array());
    glUseProgram(pipeline.program());

    apply_rasterizer(rasterizer.desc());
    const Viewport& vp = target->viewports.front();
    glViewport(sat_cast<GLint>(vp.top_left_x), sat_cast<GLint>(vp.top_left_y), sat_cast<GLsizei>(vp.width),
               sat_cast<GLsizei>(vp.height));
    glDepthRange(vp.min_depth, vp.max_depth);
    if (rasterizer.desc().scissor_enable) {
      if (target->scissor_rects.empty()) {
        glScissor(0, 0, 0, 0);
      } else {
        const RectI s = to_rect_i(target->scissor_rects.front());
        glScissor(s.left, s.top, std::max(0, s.right - s.left), std::max(0, s.bottom - s.top));
      }
    }
    if (!target->render_target->bind(depth.desc().depth_enable)) {
      return fail(hresult::E_FAIL, "描画先のフレームバッファを生成できません。");
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_name);
    glBindSampler(0, sampler_in_use->gpu().ensure(gl));
    apply_blend(blend->desc());
    apply_depth_stencil(depth.desc());
    glDrawArrays(GL_TRIANGLES, first_vertex, static_cast<GLsizei>(vertices.size()));
    gl.count_draw();
    // The program, vertex array and framebuffer stay bound: the next batch mostly binds the same ones, and
    // binding something else in between would make the software renderer validate all its state again at
    // every draw. Other drawing binds what it uses.
    return {};
  });
}

}  // namespace vxk::graphics
