// Effect packages: the bytes after the first (selector) byte are read as a package; each Effect file it holds
// is made into an effect of the particle runtime, played, stepped and drawn into a renderer that only counts.
// Whatever the bytes, every step must end, and no draw may hand over more quads than the renderer takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "effekseer/effekseer_pkg_loader.hpp"
#include "fuzz_support.hpp"
#include "particles/effect.hpp"
#include "particles/manager.hpp"

namespace {

namespace particles = effect_glue::particles;

constexpr std::size_t kMaxQuads = 8000;

struct CountingRenderer final : particles::Renderer {
  CountingRenderer() : particles::Renderer(kMaxQuads) {}
  bool begin_rendering() override { return true; }
  bool end_rendering() override { return true; }
  void draw_quads(std::span<const particles::QuadVertex> vertices, std::span<const particles::QuadRun> runs,
                  const particles::DrawParameter&) override {
    std::size_t quads = 0;
    for (const auto& run : runs) quads += run.quad_count;
    if (vertices.size() != quads * 4 || quads > kMaxQuads) std::abort();
  }
};

struct AnyTexture final : particles::Texture {
  std::uint32_t width() const override { return 1; }
  std::uint32_t height() const override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto package = vxk::effekseer::load_package({data + 1, size - 1});
  if (!package) return 0;
  const auto setting = std::make_shared<particles::Setting>();
  const auto renderer = std::make_shared<CountingRenderer>();
  const auto manager = particles::Manager::create(static_cast<std::int32_t>(kMaxQuads), true);
  manager->set_sprite_renderer(renderer->create_sprite_renderer());
  const auto texture = std::make_shared<AnyTexture>();
  for (const auto& key : package->effect_files) {
    const auto& bytes = package->files.at(key).data;
    const auto effect = particles::Effect::create(setting, bytes.data(), static_cast<std::int32_t>(bytes.size()), 1.0f);
    if (!effect) continue;
    for (std::int32_t i = 0; i < effect->image_count(particles::TextureType::Color) && i < 64; ++i) {
      effect->set_texture(i, particles::TextureType::Color, texture);
    }
    const std::int32_t handle = manager->play(effect, {-4.0f, 0.0f, 0.0f}, 0);
    for (const std::int32_t frames : {0, 1, 29, 570}) {
      manager->advance(frames);
      manager->draw_handle(handle, {});
    }
  }
  return 0;
}
