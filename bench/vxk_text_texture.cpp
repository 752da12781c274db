// Text textures on the CPU (format, layout and pixels, as a text texture's update makes them; the upload is
// measured with the frame in bench_vxk_frame): song-title-like texts at 40 px with the outline effect.
//
// - new title: a title not drawn before, as the song list shows when it scrolls. The titles are made of words
//   from a fixed vocabulary, so their glyphs recur (as the characters of a song list's titles do) but every
//   title is a new string, with its glyphs at new subpixel places.
// - new title, unseen glyphs: twelve Han characters no text has used before (a title in characters that
//   have not appeared yet): every glyph is rasterised anew.
// - new title, nothing cached: every title in a font size not used before, so the font is looked up and every
//   glyph rasterised anew (the first text of a screen in its own size).
// - same title again: one text laid out and drawn again with a new format.
// - twenty changed titles: 20 new titles in one frame (the song list's, result's and settings' worst case).
//
// An unchanged text texture costs nothing here: its update has no flag set and it draws one quad. Both wall
// and CPU time are shown (the machine may be shared); the summary at the end gives the CPU figures.
#include <benchmark/benchmark.h>

#include <time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>

namespace {

using vxk::graphics::SizeF;
using vxk::graphics::TextDrawParams;
using vxk::graphics::TextFormatDesc;
using vxk::graphics::TextTexture2D;

constexpr SizeF kDesign{1920, 1080};

constexpr std::array<std::string_view, 48> kWords{
    "夜明け",   "の",      "ドラム", "ソロ",       "Drum",   "Solo",   "No.",   "～",       "疾走",  "する",
    "心",       "と",      "魂",     "Beat",       "Rhythm", "of the", "Night", "星空",     "に",    "響く",
    "雷鳴",     "Thunder", "Fever",  "フィーバー", "Legend", "伝説",   "乱打",  "連打",     "Remix", "(Long ver.)",
    "青い",     "春",      "サクラ", "さくら",     "桜吹雪", "Storm",  "嵐",    "の彼方へ", "Over",  "the Top",
    "限界突破", "Mk-II",   "ロック", "Rock",       "Jazz",   "ジャズ", "!!",    "-"};

// A song-title-like text, different for every `n`: two to five words and sometimes a number.
std::string title(std::uint64_t n) {
  std::uint64_t state = n * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  auto next = [&state] {
    state ^= state >> 33;
    state *= 0xFF51AFD7ED558CCDULL;
    state ^= state >> 29;
    return state;
  };
  std::string text;
  const int words = 2 + static_cast<int>(next() % 4);
  for (int i = 0; i < words; ++i) {
    if (i > 0 && next() % 2 == 0) text += ' ';
    text += kWords[next() % kWords.size()];
  }
  text += ' ';
  text += std::to_string(n % 1000);
  return text;
}

// Twelve Han characters, different for every `n` (until the block's 20,000 run out and start again).
std::string unseen_characters(std::uint64_t n) {
  std::string text;
  for (std::uint64_t i = 0; i < 12; ++i) {
    const auto c = static_cast<std::uint32_t>(0x4E00 + (n * 12 + i) % 20000);
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

TextFormatDesc title_format(float size = 40.0f) {
  TextFormatDesc desc;
  desc.font_family = "HGMaruGothicMPRO";
  desc.font_size = size;
  desc.font_weight = 700;
  return desc;
}

// Format, layout and pixels of one text, as a text texture's update makes them.
void make_text(const TextFormatDesc& desc, const std::string& text, std::uint8_t effect) {
  auto format = TextTexture2D::create_text_format(desc, 96.0f);
  auto laid = TextTexture2D::create_text_layout(*format, text, kDesign, effect, std::nullopt);
  auto image = TextTexture2D::rasterize(*laid->layout, laid->size,
                                        TextDrawParams::from_effect(effect, {1, 1, 1, 1}, {0, 0, 0, 1}, 6.0f));
  benchmark::DoNotOptimize(image->pixels.data());
}

// CPU milliseconds per iteration of each benchmark, for the summary.
std::map<std::string, double>& cpu_ms() {
  static std::map<std::string, double> figures;
  return figures;
}

// Runs `body` once per iteration and records its CPU time per iteration.
template <class F>
void measure(benchmark::State& state, const char* name, F body) {
  const double start = thread_cpu_seconds();
  for (auto _ : state) body();
  const double per_iteration = (thread_cpu_seconds() - start) / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = per_iteration * 1000.0;
  cpu_ms()[name] = per_iteration * 1000.0;
}

std::uint64_t next_title = 1'000'000;

void BM_NewTitle(benchmark::State& state) {
  // The vocabulary's glyphs once, as a screen that has shown titles before has them.
  for (int i = 0; i < 200; ++i) make_text(title_format(), title(i), 1);
  measure(state, "new title", [] { make_text(title_format(), title(++next_title), 1); });
}

void BM_NewTitleUnseenGlyphs(benchmark::State& state) {
  static std::uint64_t n = 0;
  measure(state, "new title, unseen glyphs", [] { make_text(title_format(), unseen_characters(++n), 1); });
}

void BM_NewTitleNothingCached(benchmark::State& state) {
  int sizes = 0;
  // A size step no other text uses: each title gets a font of its own, with no glyph rasterised before.
  measure(state, "new title, nothing cached", [&] {
    make_text(title_format(39.0f + static_cast<float>(++sizes % 4096) / 4096.0f), title(++next_title), 1);
  });
}

void BM_SameTitleAgain(benchmark::State& state) {
  const std::string text = title(1);
  make_text(title_format(), text, 1);
  measure(state, "same title again", [&] { make_text(title_format(), text, 1); });
}

void BM_TwentyChangedTitlesPerFrame(benchmark::State& state) {
  for (int i = 0; i < 200; ++i) make_text(title_format(), title(i), 1);
  measure(state, "twenty changed titles", [] {
    for (int i = 0; i < 20; ++i) make_text(title_format(), title(++next_title), 1);
  });
}

BENCHMARK(BM_NewTitle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewTitleUnseenGlyphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewTitleNothingCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SameTitleAgain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwentyChangedTitlesPerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nText textures, 40 px with outline, CPU time of this thread:\n");
  for (const auto& [name, ms] : cpu_ms()) std::printf("  %-28s %8.3f ms\n", name.c_str(), ms);
  return 0;
}
