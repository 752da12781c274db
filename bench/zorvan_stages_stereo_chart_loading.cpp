// Loading a chart of 1,200 stereo key sounds (44.1 kHz 16-bit wave files of 1 to 1.5 s) through the loading
// stage's worker, against the anchor: a bare loop that decodes and resamples the same files to the mix
// format with FFmpeg alone, on one thread, with the program's resampler settings. Reports the load's wall
// time (aim: 1 s on 8 cores), its CPU per file against the anchor's (aim: 1.5× at most), the process's
// peak resident memory during the load (aim: 700 MB) and the load average. Argument 1 runs it with a
// spinning process on every core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <vxk/src/core/log.hpp>
#include <zorvan_stages/src/stage06_loading/song_loading.hpp>
#include <zscformat/src/score/score.hpp>

#include "load_measures.hpp"
#include "chart_loading_bench.hpp"
#include "sound_bench.hpp"
#include <zorvan_core/tests/support/wav_files.hpp>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSounds = 1200;

struct Fixture : bench::SoundBenchBase {
  fs::path chart;
  std::vector<std::string> files;

  Fixture() : SoundBenchBase("zorvan-bench-stereo-chart") {
    chart = zorvan_core::test::write_sound_chart(folder, kSounds, 2);
    if (auto score = zscformat::score::ZscfScore::from_file(chart)) {
      for (const auto& [id, definition] : score->wav_list) files.push_back(score->resolve_file(definition.file_name));
    }
  }
};

bench::OneFixture<Fixture> g_fixture;

/// Decodes the file and converts it to float at the mix rate and channels, as plainly as FFmpeg allows: the
/// anchor. Returns the frames made (0 on any failure).
std::size_t bare_decode_and_resample(const std::string& path, int out_channels, int out_rate) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return 0;
  std::size_t frames = 0;
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  AVCodecContext* decoder = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<float> out;
  if (decoder && avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) >= 0 &&
      avcodec_open2(decoder, codec, nullptr) >= 0) {
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, out_channels);
    swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_FLT, out_rate, &decoder->ch_layout, decoder->sample_fmt,
                        decoder->sample_rate, 0, nullptr);
    av_opt_set_int(swr, "filter_size", 64, 0);
    av_opt_set_int(swr, "phase_shift", 12, 0);
    if (swr && swr_init(swr) >= 0) {
      const auto convert = [&](const AVFrame* in) {
        const int cap = swr_get_out_samples(swr, in ? in->nb_samples : 0);
        const std::size_t base = out.size();
        out.resize(base + static_cast<std::size_t>(cap) * static_cast<std::size_t>(out_channels));
        auto* to = reinterpret_cast<std::uint8_t*>(out.data() + base);
        const int got = swr_convert(swr, &to, cap, in ? const_cast<const std::uint8_t**>(in->extended_data) : nullptr,
                                    in ? in->nb_samples : 0);
        out.resize(base + static_cast<std::size_t>(std::max(got, 0)) * static_cast<std::size_t>(out_channels));
        return got;
      };
      while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0) {
          while (avcodec_receive_frame(decoder, frame) >= 0) convert(frame);
        }
        av_packet_unref(packet);
      }
      while (convert(nullptr) > 0) {
      }
      frames = out.size() / static_cast<std::size_t>(out_channels);
    }
  }
  swr_free(&swr);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return frames;
}

void BM_LoadStereoChart(benchmark::State& state) {
  auto& f = g_fixture.get();
  if (!f.audio || f.files.size() != kSounds) {
    state.SkipWithError("no audio system or no chart");
    return;
  }
  const auto format = f.audio->mix_format();
  const bench::BusyCores busy(state.range(0) != 0);
  double load_wall = 0.0;
  double load_cpu = 0.0;
  double anchor_cpu = 0.0;
  double peak = 0.0;
  double before = 0.0;
  std::size_t loaded = 0;
  std::size_t anchor_frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> score;
    auto inputs = bench::chart_loading_inputs(f.audio, f.chart, score);
    before = bench::resident_bytes();
    std::optional<bench::PeakMemory> memory;
    memory.emplace();
    state.ResumeTiming();

    const auto start = Clock::now();
    const double cpu = bench::process_cpu_seconds();
    zorvan_stages::stage06_loading::song_loading_thread_main(inputs);
    load_cpu += bench::process_cpu_seconds() - cpu;
    load_wall += bench::seconds_since(start);

    state.PauseTiming();
    peak = std::max(peak, memory->peak_bytes());
    memory.reset();
    loaded = inputs.play_info->read()->wav_manager.read()->sounds().size();
    inputs = {};
    score.reset();
    // The anchor, after the load so that the load's peak is its own.
    const double anchor_start = bench::process_cpu_seconds();
    anchor_frames = 0;
    for (const auto& file : f.files) {
      anchor_frames += bare_decode_and_resample(file, format.channels, static_cast<int>(format.samples_per_sec));
    }
    anchor_cpu += bench::process_cpu_seconds() - anchor_start;
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  const double files = static_cast<double>(f.files.size());
  state.counters["sounds_loaded"] = static_cast<double>(loaded);
  state.counters["load_wall_ms"] = load_wall / n * 1000.0;
  state.counters["load_cpu_ms_per_file"] = load_cpu / n / files * 1000.0;
  state.counters["anchor_cpu_ms_per_file"] = anchor_cpu / n / files * 1000.0;
  state.counters["cpu_to_anchor"] = anchor_cpu > 0.0 ? load_cpu / anchor_cpu : 0.0;
  state.counters["aim_cpu_to_anchor"] = 1.5;
  state.counters["peak_mb"] = peak / 1e6;
  state.counters["peak_growth_mb"] = (peak - before) / 1e6;
  state.counters["anchor_seconds_made"] = static_cast<double>(anchor_frames) / format.samples_per_sec;
  state.counters["load_average"] = bench::load_average();
}

}  // namespace

BENCHMARK(BM_LoadStereoChart)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_fixture.end();
  return 0;
}
