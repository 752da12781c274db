/*
 * Activation loads three built-in pictures, gives each a fresh settling counter and works out its
 * rectangle; drawing then scales each picture about its rectangle's centre by that counter's
 * progress. kPlaces and sprites are read with the same index, so their orders must stay in step.
 * Deactivation and disposal drop the textures, and drawing skips a sprite that has none.
 */
#include "stage02_title/title_characters_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage02_title {

using namespace zorvan_stages_common;

namespace {

struct SpritePlace {
  std::string_view picture;
  float left;
  float top;
};
// Guitarist, drummer (reaching past the right edge), bassist; all touch the bottom edge.
constexpr std::array<SpritePlace, 3> kPlaces{{
    {"title/guitarist.png", 128.0f, 27.0f},
    {"title/drummer.png", 1192.0f, 0.0f},
    {"title/bassist.png", 0.0f, 70.0f},
}};

}  // namespace

// sprites is declared before clock_, so the stopped counters are built from the clock before it is
// moved away.
TitleCharactersEntity::TitleCharactersEntity(vxk::timer::TimeSource clock)
    : sprites{TitleCharacterSprite{{}, vxk::timer::Counter::new_stopped(clock), std::nullopt},
              TitleCharacterSprite{{}, vxk::timer::Counter::new_stopped(clock), std::nullopt},
              TitleCharacterSprite{{}, vxk::timer::Counter::new_stopped(clock), std::nullopt}},
      clock_(std::move(clock)) {}

vxk::Result<void> TitleCharactersEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    if (!context.graphics_system) return vxk::fail("グラフィックシステムがありません。");
    auto texture = Texture2D::from_file_bytes(*context.graphics_system, builtin(kPlaces[i].picture));
    if (!texture) return vxk::fail(std::move(texture.error()));
    auto& sprite = sprites[i];
    sprite.counter = vxk::timer::Counter(0, 500, vxk::Duration::from_millis(1), clock_);
    const float l = kPlaces[i].left, t = kPlaces[i].top;
    // The size must be read before the texture is moved out in the next statement. A 400 by 600
    // guitarist would get the rectangle 128, 27, 528, 627.
    sprite.rect = RectF{l, t, l + texture->size.width, t + texture->size.height};
    sprite.texture = std::move(*texture);
  }
  return {};
}

vxk::Result<void> TitleCharactersEntity::deactivate(AppContext&) {
  check();
  for (auto& sprite : sprites) sprite.texture.reset();
  return {};
}

vxk::Result<void> TitleCharactersEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  for (const std::size_t i : {1u, 2u, 0u}) {
    auto& sprite = sprites[i];
    if (!sprite.texture) continue;
    const float s = scale_at(sprite.counter.progress());
    const float cx = (sprite.rect.left + sprite.rect.right) / 2.0f, cy = (sprite.rect.top + sprite.rect.bottom) / 2.0f;
    Matrix4x4 world = Matrix4x4::scaling(s, s, s);
    // The translation is written after the scaling and is not scaled itself, so the centre stays
    // put while the size changes. On a 1920 by 1080 target, a centre at (328, 327) becomes (-632,
    // 213), with y turned upwards.
    world.at(3, 0) = cx - target->size.width / 2.0f;
    world.at(3, 1) = target->size.height / 2.0f - cy;
    const std::array params{TextureDrawParam{world, std::nullopt, std::nullopt}};
    // A failed draw is ignored, so the remaining sprites are still drawn.
    static_cast<void>(sprite.texture->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  }
  return {};
}

void TitleCharactersEntity::dispose() {
  check();
  for (auto& sprite : sprites) sprite.texture.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage02_title
