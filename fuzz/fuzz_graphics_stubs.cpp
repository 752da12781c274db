// The graphics a restored song list's nodes and charts may hold are made later by the background updater, on
// a display; the restore never makes one. What the restore's code refers to of them is given here, and stops
// the fuzz target if it is ever reached.
#include <cstdlib>

#include <vxk/src/graphics/device.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_core/src/song_trees/text_images.hpp>

namespace vxk::graphics {

void TextureDevice::check_disposed(std::source_location) const { std::abort(); }
const std::shared_ptr<Device>& TextureDevice::device() const { std::abort(); }
std::unique_lock<sync::RecursiveTimedMutex> TextureDevice::enter_multithread(std::source_location) const {
  std::abort();
}
Result<std::shared_ptr<SamplerState>> Device::create_sampler_state(const SamplerDesc&) const { std::abort(); }
Result<Texture2D> Texture2D::from_file(const RwLockEx<GraphicsSystem>&, const std::filesystem::path&, TextureDesc*,
                                       const std::source_location&) {
  std::abort();
}

TextTexture2D::TextTexture2D(TextTexture2D&&) noexcept { std::abort(); }
TextTexture2D::~TextTexture2D() = default;
Result<void> TextTexture2D::update_texture(const RwLockEx<GraphicsSystem>&) { std::abort(); }

}  // namespace vxk::graphics

namespace zorvan_core::song_trees {

vxk::Result<vxk::graphics::TextTexture2D> create_title_texture(const vxk::RwLockEx<vxk::graphics::GraphicsSystem>&,
                                                               std::string_view) {
  std::abort();
}
vxk::Result<vxk::graphics::TextTexture2D> create_subtitle_texture(const vxk::RwLockEx<vxk::graphics::GraphicsSystem>&,
                                                                  std::string_view) {
  std::abort();
}

}  // namespace zorvan_core::song_trees
