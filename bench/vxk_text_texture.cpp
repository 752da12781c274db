// Text textures on the CPU: the first layout and rasterisation of a text (a text not seen before) against the
// same text laid out again with its format made and the text engine's caches warm, and the cost of 20 changed
// title images in one frame (the song list's worst case). An unchanged text texture costs nothing here: its
// update has no flag set and it draws one quad.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <vxk/core/log.hpp>
#include <vxk/graphics/text_texture2d.hpp>

namespace {

using vxk::graphics::SizeF;
using vxk::graphics::TextDrawParams;
using vxk::graphics::TextFormatDesc;
using vxk::graphics::TextTexture2D;

constexpr SizeF kDesign{1920, 1080};

// A song-title-like text, different for every `n`.
std::string title(std::size_t n) { return "曲名 " + std::to_string(n) + " ～ 夜明けのドラム Drum Solo No." + std::to_string(n * 7); }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Format, layout and pixels of one text, as a text texture's first update makes them.
double make_text(const TextFormatDesc& desc, const std::string& text, std::uint8_t effect) {
  const auto start = std::chrono::steady_clock::now();
  auto format = TextTexture2D::create_text_format(desc, 96.0f);
  auto laid = TextTexture2D::create_text_layout(*format, text, kDesign, effect, std::nullopt);
  auto image = TextTexture2D::rasterize(*laid->layout, laid->size,
                                        TextDrawParams::from_effect(effect, {1, 1, 1, 1}, {0, 0, 0, 1}, 6.0f));
  benchmark::DoNotOptimize(image->pixels.data());
  return seconds_since(start);
}

TextFormatDesc title_format() {
  TextFormatDesc desc;
  desc.font_family = "HGMaruGothicMPRO";
  desc.font_size = 40.0f;
  desc.font_weight = 700;
  return desc;
}

void BM_TextFirstLayout(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(make_text(title_format(), title(++n + 1'000'000), 1));
}

void BM_TextCachedLayout(benchmark::State& state) {
  const std::string text = title(1);
  make_text(title_format(), text, 1);
  for (auto _ : state) benchmark::DoNotOptimize(make_text(title_format(), text, 1));
}

void BM_TwentyChangedTitlesPerFrame(benchmark::State& state) {
  std::size_t n = 0;
  double first = 0.0;
  double cached = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) first += make_text(title_format(), title(++n), 1);
    state.PauseTiming();
    for (int i = 0; i < 20; ++i) cached += make_text(title_format(), title(n), 1);
    state.ResumeTiming();
  }
  state.counters["ms_per_frame"] = benchmark::Counter(first * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["ratio_first_to_cached"] = first / cached;
  state.counters["frames_of_16ms"] = benchmark::Counter(first / 0.016667, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_TextFirstLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextCachedLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwentyChangedTitlesPerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
