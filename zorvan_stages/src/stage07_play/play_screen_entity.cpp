/*
 * Gives play-screen entities their common checks, counters, trace events, loading and batch
 * drawing. A picture or map that fails to load becomes an empty optional and a failed batch is
 * dropped, whereas a disposed or inactive entity or a vanished target stops the program.
 */
#include "stage07_play/play_screen_entity.hpp"

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/trace/trace_provider.hpp>
#include <zorvan_core/src/utils/utils.hpp>

namespace zorvan_stages::stage07_play {

// The disposal check comes first, so a disposed entity is reported as such and not as inactive.
// `loc` carries the caller's position into either message.
void PlayScreenEntity::require_active(std::source_location loc) const {
  check(loc);
  if (!base_.active) vxk::panic(kInactiveMessage, loc);
}

Counter PlayScreenEntity::new_counter(std::int32_t begin, std::int32_t end, std::uint64_t interval_ms) const {
  return Counter(begin, end, vxk::Duration::from_millis(interval_ms), counter_clock);
}

Counter PlayScreenEntity::stopped_counter() const { return Counter::new_stopped(counter_clock); }

// Only a view of the name is kept and the destructor reads it again, so the text must outlive the
// event.
DrawEvent::DrawEvent(std::string_view name) : name_(name) {
  if (!name_.empty()) zorvan_core::trace::Zorvan_Etw_Logger::draw(name_, "start");
}

// Runs on every normal way out of the scope, so an early return still pairs "start" with "end".
DrawEvent::~DrawEvent() {
  if (!name_.empty()) zorvan_core::trace::Zorvan_Etw_Logger::draw(name_, "end");
}

std::shared_ptr<RenderTargetTexture2D> upgrade_target(const RenderTargetWeak& render_target, std::source_location loc) {
  return vxk::upgrade_weak_or_panic(render_target, loc);
}

std::optional<Texture2D> load_picture(const AppContext& context, std::string_view name) {
  return zorvan_stages_common::load_texture(context, name);
}

std::optional<RectangleMap> load_rectangles(std::string_view name) { return zorvan_stages_common::load_map(name); }

// On failure the texture keeps the sampler it had.
vxk::Result<void> attach_scaled_sampler(const AppContext& context, Texture2D& texture) {
  auto sampler = zorvan_core::utils::Utils::create_sample_state_for_scaled_image(context.graphics_system);
  if (!sampler) return std::unexpected(sampler.error());
  texture.sampler_state = std::move(*sampler);
  return {};
}

void draw_entries(const AppContext& context, Texture2D& texture, const std::vector<TextureDrawParam>& params,
                  const RenderTargetTexture2D& target, const std::optional<Camera>& camera) {
  // The entries carry their whole placement, so a transform left on the texture would shift them
  // all. The reset happens even when nothing is drawn.
  texture.transform.value = Matrix4x4::identity();
  // An empty batch shows nothing; it would still cost the renderer a whole draw.
  if (!context.graphics_system || params.empty()) return;
  static_cast<void>(
      texture.draw_batch(params, *context.graphics_system, &target, zorvan_stages_common::camera_of(camera)));
}

void SpriteSheetEntity::load_sheet(const AppContext& context, std::string_view image, std::string_view sprites) {
  image_ = load_picture(context, image);
  sprites_ = load_rectangles(sprites);
}

void SpriteSheetEntity::release_sheet() {
  image_.reset();
  sprites_.reset();
}

// The check must precede the release, and finishing comes last because it marks the entity
// disposed.
void SpriteSheetEntity::dispose_sheet(std::source_location loc) {
  check(loc);
  release_sheet();
  dispose_children_and_finish(loc);
}

}  // namespace zorvan_stages::stage07_play
