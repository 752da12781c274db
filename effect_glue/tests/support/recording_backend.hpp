#pragma once
// A graphics backend without a GPU for tests: textures from any non-empty bytes (refused when the bytes are
// "BAD"), and a renderer that records what it is asked to draw.
#include <cstring>
#include <memory>
#include <vector>

#include <effect_glue/src/particles/graphics.hpp>

namespace effect_glue_test {

namespace particles = effect_glue::particles;

struct FakeTexture final : particles::Texture {
  std::size_t bytes = 0;
  std::uint32_t width() const override { return 64; }
  std::uint32_t height() const override { return 64; }
};

struct FakeDevice final : particles::GraphicsDevice {
  std::shared_ptr<particles::Texture> create_texture(std::span<const std::uint8_t> bytes, particles::TextureType, bool,
                                                     particles::ColorSpace) override {
    if (bytes.size() == 3 && std::memcmp(bytes.data(), "BAD", 3) == 0) return nullptr;
    auto t = std::make_shared<FakeTexture>();
    t->bytes = bytes.size();
    return t;
  }
};

/// What the renderer was asked to do.
struct RendererLog {
  int begins = 0;
  int ends = 0;
  /// The quads and runs of each draw.
  std::vector<std::vector<particles::QuadVertex>> draws;
  std::vector<std::vector<particles::QuadRun>> runs;
  std::vector<particles::DrawParameter> parameters;
};

struct RecordingRenderer final : particles::Renderer {
  RecordingRenderer(std::size_t max_quads, std::shared_ptr<RendererLog> log)
      : particles::Renderer(max_quads), log(std::move(log)) {}
  bool begin_rendering() override {
    log->begins++;
    return true;
  }
  bool end_rendering() override {
    log->ends++;
    return true;
  }
  void draw_quads(std::span<const particles::QuadVertex> vertices, std::span<const particles::QuadRun> runs,
                  const particles::DrawParameter& parameter) override {
    log->draws.emplace_back(vertices.begin(), vertices.end());
    log->runs.emplace_back(runs.begin(), runs.end());
    log->parameters.push_back(parameter);
  }
  std::shared_ptr<RendererLog> log;
};

struct RecordingBackend final : particles::GraphicsBackend {
  std::shared_ptr<RendererLog> log = std::make_shared<RendererLog>();
  /// Whether a device / a renderer can be made.
  bool devices = true;
  bool renderers = true;
  int devices_made = 0;
  std::shared_ptr<particles::GraphicsDevice> create_graphics_device() override {
    if (!devices) return nullptr;
    devices_made++;
    return std::make_shared<FakeDevice>();
  }
  std::shared_ptr<particles::Renderer> create_renderer(std::size_t max_quads, std::int32_t, bool) override {
    return renderers ? std::make_shared<RecordingRenderer>(max_quads, log) : nullptr;
  }
};

}  // namespace effect_glue_test
