#include "stage07_play/panel_outside_picture.hpp"

#include <span>

#include <vxk/core/outside_file.hpp>
#include <vxk/graphics/graphics_system.hpp>

namespace zorvan_stages::stage07_play::panel_form {

using zorvan_stages_common::Texture2D;

std::optional<Texture2D> load_outside_picture(const zorvan_stages_common::AppContext& context,
                                              const std::filesystem::path& path) {
  if (!context.graphics_system || path.empty()) return std::nullopt;
  // Bounded: a file that grows past the cap while it is read is refused too.
  const auto bytes = vxk::read_outside_file(path, vxk::OutsideFileKind::Picture);
  if (!bytes) return std::nullopt;
  const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  if (!vxk::graphics::check_outside_picture_size(image)) return std::nullopt;
  auto texture = Texture2D::from_file_bytes(*context.graphics_system, image);
  if (!texture) return std::nullopt;
  return std::move(*texture);
}

}  // namespace zorvan_stages::stage07_play::panel_form
