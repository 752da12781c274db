/*
 * Guards the entity operations with a disposed flag and turns failures to load built-in assets
 * into empty optionals, so a widget can carry on without its picture. An override replaces the
 * guarded base version and therefore has to call check itself. An override of dispose frees its
 * own resources and ends with dispose_children_and_finish, after which any checked operation
 * panics.
 */
#include "widget.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/trace/trace_provider.hpp>
#include <zorvan_core/src/utils/utils.hpp>
#include <zorvan_resources/src/assets.hpp>

namespace zorvan_stages_common {

// The default argument is evaluated at the call, so the panic names the calling line, not this
// one.
void Widget::check(std::source_location loc) const {
  if (disposed_) vxk::panic_disposed(loc);
}

const EntityBase& Widget::base() const {
  check();
  return base_;
}

EntityBase& Widget::base_mut() {
  check();
  return base_;
}

vxk::Result<void> Widget::activate(AppContext&, RenderTargetWeak) {
  check();
  return {};
}

vxk::Result<void> Widget::deactivate(AppContext&) {
  check();
  return {};
}

vxk::Result<void> Widget::update(AppContext&, RenderTargetWeak) {
  check();
  return {};
}

vxk::Result<void> Widget::draw(AppContext&, RenderTargetWeak, const std::optional<Camera>&) {
  check();
  return {};
}

void Widget::dispose() { dispose_children_and_finish(); }

void Widget::dispose_children_and_finish(std::source_location loc) {
  check(loc);
  for (const auto& child : base_.children) {
    // Children are held weakly: a derived class must keep its pointers to them until this loop has
    // run, or the upgrade panics.
    const auto strong = vxk::upgrade_weak_or_panic(child.entity, loc);
    strong->lock(loc)->dispose();
  }
  // Set last, once every child is disposed; the check above then stops a second call.
  disposed_ = true;
}

std::span<const std::uint8_t> builtin(std::string_view name) { return zorvan_resources::asset_bytes(name); }

std::optional<Texture2D> load_texture(const AppContext& context, std::string_view name) {
  // Without a graphics system there is simply no texture, the same result as for a picture that
  // fails to decode.
  if (!context.graphics_system) return std::nullopt;
  auto texture = Texture2D::from_file_bytes(*context.graphics_system, builtin(name));
  if (!texture) return std::nullopt;
  return std::move(*texture);
}

std::optional<RectangleMap> load_map(std::string_view name) {
  auto map = RectangleMap::from_bytes(builtin(name));
  if (!map) return std::nullopt;
  return std::move(*map);
}

void use_scaled_image_sampler(const AppContext& context, Texture2D& texture) {
  auto sampler = zorvan_core::utils::Utils::create_sample_state_for_scaled_image(context.graphics_system);
  if (sampler) texture.sampler_state = std::move(*sampler);
}

void draw_marker(std::string_view name, std::string_view state) {
  zorvan_core::trace::Zorvan_Etw_Logger::draw(name, state);
}

}  // namespace zorvan_stages_common
