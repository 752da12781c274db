#include "eye_catch/song_start_eye_catch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/picture_prefetch.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_resources/src/assets.hpp>

#include "app_context/app_context.hpp"
#include "eye_catch/song_start_shapes.hpp"
#include "utils/utils.hpp"

namespace zorvan_core::eye_catch {
namespace {

constexpr std::string_view kTarget = "zorvan_core::eye_catch::song_start_eye_catch";

using song_start::SongStartSet;
using song_start::Sprite;
using vxk::graphics::SizeF;
using vxk::graphics::TextureDrawParam;
using vxk::math::Matrix4x4;

float value(const AnimationVariablePtr& variable) { return static_cast<float>(variable->get_value()); }

/// The linear part of a quad's placement: rows (a, b) and (c, d).
struct Linear {
  float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f;
  static Linear none() { return {}; }
  /// Turned by π in 32-bit floats (the off-diagonal terms are the float sine of π, not zero).
  static Linear turned() {
    const float c = std::cos(std::numbers::pi_v<float>);
    const float s = std::sin(std::numbers::pi_v<float>);
    return {c, s, -s, c};
  }
  static Linear scaled(float s) { return {s, 0.0f, 0.0f, s}; }
  static Linear stretched(float k) { return {k, 0.0f, 0.0f, 1.0f}; }
  /// Turned counter-clockwise on screen by `r` radians and scaled by `s`.
  static Linear turned_scaled(float r, float s) {
    return {s * std::cos(r), s * std::sin(r), -s * std::sin(r), s * std::cos(r)};
  }
};

/// Adds the quad of `sprite` with its centre at the design position (cx, cy) (y down), unless the map lacked it.
void quad(std::vector<TextureDrawParam>& out, const Sprite& sprite, float cx, float cy, Linear l, float opacity,
          SizeF target) {
  if (!sprite.present()) return;
  const float tx = cx - target.width / 2.0f;
  const float ty = target.height / 2.0f - cy;
  out.push_back({Matrix4x4{{l.a, l.b, 0, 0, l.c, l.d, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1}}, opacity, sprite.rect});
}

/// The same for the sprite's box with its top-left corner at (x, y).
void boxed(std::vector<TextureDrawParam>& out, const Sprite& sprite, float x, float y, Linear l, float opacity,
           SizeF target) {
  quad(out, sprite, x + sprite.width() / 2.0f, y + sprite.height() / 2.0f, l, opacity, target);
}

/// A corner's three panels (turned for the bottom corners); the pale panel's top edge is at `white_y`.
void corner(std::vector<TextureDrawParam>& out, const song_start::CornerPanels& p, bool bottom, SizeF target) {
  const float opacity = value(p.opacity);
  const Linear l = bottom ? Linear::turned() : Linear::none();
  boxed(out, p.white, value(p.white_x), bottom ? 1080.0f - p.white.height() : 0.0f, l, opacity, target);
  boxed(out, p.blue, value(p.blue_x), value(p.blue_y), l, opacity, target);
  boxed(out, p.line, value(p.line_x), value(p.line_y), l, opacity, target);
}

bool any_shown(const std::vector<TextureDrawParam>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const TextureDrawParam& e) { return *e.opacity > 0.0f; });
}

}  // namespace

std::vector<TextureDrawParam> SongStartEyeCatch::first_batch(const SongStartSet& set, SizeF target) {
  std::vector<TextureDrawParam> out;
  out.reserve(17);
  {
    const float opacity = value(set.bars.opacity);
    const float length = value(set.bars.length);
    const Sprite& bar = set.bars.bar;
    boxed(out, bar, 907.0f, length - bar.height(), Linear::none(), opacity, target);
    boxed(out, bar, 907.0f, 1080.0f - length, Linear::turned(), opacity, target);
  }
  corner(out, set.bottom_left, true, target);
  corner(out, set.bottom_right, true, target);
  {
    const auto& p = set.top_left;
    const float opacity = value(p.opacity);
    boxed(out, p.white, 0.0f, 0.0f, Linear::none(), opacity, target);
    boxed(out, p.blue, 0.0f, 0.0f, Linear::none(), opacity, target);
    boxed(out, p.line, value(p.line_x), value(p.line_y), Linear::none(), opacity, target);
  }
  corner(out, set.top_right, false, target);
  {
    const float opacity = value(set.belt.opacity);
    quad(out, set.belt.belt, target.width / 2.0f, target.height / 2.0f, Linear::scaled(value(set.belt.scale)), opacity,
         target);
  }
  {
    const float opacity = value(set.covers.opacity);
    const float width = value(set.covers.width);
    const Sprite& cover = set.covers.cover;
    const Linear stretch = Linear::stretched(cover.present() ? width / cover.width() : 0.0f);
    quad(out, cover, 1920.0f - width / 2.0f, 218.0f + cover.height() / 2.0f, stretch, opacity, target);
    quad(out, cover, width / 2.0f, 679.0f + cover.height() / 2.0f, stretch, opacity, target);
  }
  return out;
}

std::vector<TextureDrawParam> SongStartEyeCatch::second_batch(const SongStartSet& set, SizeF target) {
  std::vector<TextureDrawParam> out;
  out.reserve(4);
  {
    const auto& star = set.yellow_star;
    const float opacity = value(star.opacity);
    const float scale = value(star.scale);
    const float rotation = value(star.rotation);
    quad(out, star.star, target.width / 2.0f, target.height / 2.0f, Linear::turned_scaled(rotation, scale), opacity,
         target);
  }
  for (const auto* letter : {&set.letters.g, &set.letters.o, &set.letters.e}) {
    const float cx = value(letter->centre_x);
    const float cy = value(letter->centre_y);
    const float scale = value(letter->scale);
    quad(out, letter->sprite, cx, cy, Linear::scaled(scale), value(letter->opacity), target);
  }
  return out;
}

void SongStartEyeCatch::load_atlas(std::optional<vxk::graphics::Texture2D> texture,
                                   std::optional<vxk::graphics::RectangleMap> map) {
  atlas_.texture() = std::move(texture);
  rectangles_ = std::move(map);
  if (!rectangles_) return;
  for (const std::string_view name : song_start::kSpriteNames) {
    if (!rectangles_->contains(name))
      vxk::log::warn(kTarget, "矩形リストに「{}」がありません。描かずに進めます。", name);
  }
}

vxk::Result<void> SongStartEyeCatch::activate(AppContext& context, RenderTargetWeak render_target) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  static_cast<void>(vxk::upgrade_weak_or_panic(render_target));
  if (context.graphics_system && !painter_) {
    painter_ = std::make_unique<vxk::graphics::ShapePainter>(*context.graphics_system->read());
  }
  // The atlas is first needed when a song starts: made then (or when `prepare` finds it decoded), off the way
  // to the first screens.
  atlas_.arm(context);
  prepared_ = false;
  prefetch_asked_ = false;
  std::optional<vxk::graphics::RectangleMap> map;
  if (auto parsed = vxk::graphics::RectangleMap::from_bytes(zorvan_resources::asset_bytes(kMapName))) {
    map = std::move(*parsed);
  }
  load_atlas(std::nullopt, std::move(map));
  return {};
}

void SongStartEyeCatch::take_atlas(AppContext& context) {
  if (!atlas_.take(context, kTarget)) return;
  if (auto sampler = utils::Utils::create_sample_state_for_scaled_image(context.graphics_system)) {
    atlas_.texture()->sampler_state = std::move(*sampler);
  } else {
    vxk::log::error(kTarget, "Utils::create_sample_state_for_scaled_image に失敗しました。");
  }
}

void SongStartEyeCatch::prefetch() {
  // A decode nobody takes would stay kept for its load.
  if (atlas_.has_texture()) return;
  vxk::graphics::ensure_picture_prefetched(zorvan_resources::asset_bytes(kAtlasName));
}

bool SongStartEyeCatch::prepare(AppContext& context) {
  check_disposed();
  if (prepared_) return true;
  if (!context.graphics_system || !rectangles_) return false;
  if (!atlas_.has_texture()) {
    if (!vxk::graphics::prefetched_picture_ready(zorvan_resources::asset_bytes(kAtlasName))) {
      if (!prefetch_asked_) prefetch();
      prefetch_asked_ = true;
      return false;
    }
    take_atlas(context);
    if (!atlas_.has_texture()) return false;
  }
  // A corner of the atlas drawn into a few pixels of the back buffer's format, with the atlas's own sampler
  // and blending as the transition draws it: the upload and the renderer's code are done now.
  auto target = vxk::graphics::RenderTargetTexture2D::create(*context.graphics_system, 8, 8);
  if (!target) return false;
  const vxk::graphics::RectF* cover = rectangles_->find("OrangeCover");
  const std::array entry{TextureDrawParam{std::nullopt, 0.5f, cover ? *cover : vxk::graphics::RectF{0, 0, 8, 8}}};
  const auto graphics = context.graphics_system->read();
  prepared_ = atlas_.texture()->draw_batch_locked(entry, *graphics, target->get()).has_value();
  return prepared_;
}

vxk::Result<void> SongStartEyeCatch::deactivate(AppContext&) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  prepared_ = false;
  prefetch_asked_ = false;
  atlas_.reset();
  rectangles_.reset();
  set_.reset();
  return {};
}

vxk::Result<void> SongStartEyeCatch::start(AppContext& context, const RenderTargetWeak& render_target, bool closing) {
  check_disposed();
  static_cast<void>(vxk::upgrade_weak_or_panic(render_target));
  phase_ = closing ? EyeCatchPhase::Closing : EyeCatchPhase::Opening;
  hide_status_ = closing ? kStatusScheduled : kStatusReady;
  take_atlas(context);
  const auto animation = context.animation_system->read();
  if (auto now = animation->timer()->get_time(); !now) {
    set_.reset();
    return started(vxk::fail(now.error().context("IUIAnimationTimer::GetTime に失敗しました。")));
  }
  // Without the picture or its map there is nothing to show: the next update ends the phase.
  if (!atlas_.has_texture() || !rectangles_) return started({});
  auto built = closing ? SongStartSet::build_closing(*rectangles_, *animation, speed())
                       : SongStartSet::build_opening(*rectangles_, *animation, speed());
  if (!built) {
    // A run that cannot be built draws nothing (the last run's picture would be stale) and ends at once.
    set_.reset();
    vxk::log::error(kTarget, "{}のアニメーションを作れませんでした。{}", closing ? "クローズ" : "オープン",
                    built.error());
    return started(vxk::fail(std::move(built.error())));
  }
  set_ = std::move(*built);
  return started({});
}

vxk::Result<void> SongStartEyeCatch::start_close(AppContext& context, RenderTargetWeak render_target) {
  return start(context, render_target, true);
}

vxk::Result<void> SongStartEyeCatch::start_open(AppContext& context, RenderTargetWeak render_target) {
  return start(context, render_target, false);
}

vxk::Result<void> SongStartEyeCatch::update(AppContext&, RenderTargetWeak render_target) {
  check_disposed();
  static_cast<void>(vxk::upgrade_weak_or_panic(render_target));
  if (end_failed_start()) return {};
  if (!set_ || !atlas_.has_texture() || !rectangles_ || set_->finished()) phase_ = finished(phase_);
  return {};
}

vxk::Result<void> SongStartEyeCatch::draw(AppContext& context, RenderTargetWeak render_target,
                                          const std::optional<Camera>& camera) {
  check_disposed();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (start_failed_ || !set_ || !atlas_.has_texture() || !rectangles_ || !context.graphics_system) return {};
  const auto graphics = context.graphics_system->read();
  const Camera* view = camera ? &*camera : nullptr;
  // The covered screen stands still while the song loads: the renderer builds the shapes' code then, rather than
  // in the opening's first frame. One that fails is built at the first fill instead.
  if (phase_ == EyeCatchPhase::Closed && painter_) static_cast<void>(painter_->prepare(*graphics, *target));
  // A batch that fails to draw is left out of this frame; the next frame draws again.
  if (const auto entries = first_batch(*set_, target->size); any_shown(entries)) {
    static_cast<void>(atlas_.texture()->draw_batch_locked(entries, *graphics, target.get(), view));
  }
  if (const auto fills = song_start::shape_fills(*set_); !fills.empty() && painter_) {
    static_cast<void>(painter_->fill(*graphics, *target, fills));
  }
  if (const auto entries = second_batch(*set_, target->size); any_shown(entries)) {
    static_cast<void>(atlas_.texture()->draw_batch_locked(entries, *graphics, target.get(), view));
  }
  return {};
}

void SongStartEyeCatch::dispose() {
  check_disposed();
  atlas_.reset();
  rectangles_.reset();
  set_.reset();
  painter_.reset();
  dispose_children();
  disposed_ = true;
}

}  // namespace zorvan_core::eye_catch
