// Audio costs, each against a baseline measured in the same run:
// - decoding a 3-minute Ogg Vorbis file (made here with the test encoder) through the file clip
//   (ClipAudioSource::from_file, read_all_samples), against the same decode by a minimal direct libavcodec loop
//   (aim: ratio 1.1 or less);
// - mixing with 64 voices playing in-memory clips (AudioMixer::mix, one 10 ms period at a time), as a share of
//   one core per voice (aim: well under 1 %), against summing the same samples with plain loops;
// - reading the audio clock (AudioSystem::current_time, SDL's dummy driver), alone and while both audio
//   threads are held up for 300 ms at every turn: the read never waits for them (aim: the same few hundred
//   nanoseconds either way, the worst read well under a millisecond).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/audio/audio_client.hpp>
#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/audio_source.hpp>
#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/audio/uncompressed_on_memory_audio_clip.hpp>
#include <vxk/src/core/log.hpp>

#include <vxk/tests/support/audio_fixtures.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

using vxk::audio::AudioFormat;
using vxk::audio::AudioMixer;
using vxk::audio::AudioSystem;
using vxk::audio::AudioThreadPoint;
using vxk::audio::ClipAudioSource;
using vxk::audio::set_audio_stall_hook;
using vxk::audio::UncompressedOnMemoryAudioClip;

constexpr std::uint16_t kChannels = 2;
constexpr std::uint32_t kFileRate = 44100;
constexpr std::size_t kFileSeconds = 180;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- Decoding ----

/// Something like a drum track over a tune: a melody of stepping sines and a noise burst on every beat, so the
/// encoder has more than a pure tone to code.
std::vector<float> music(std::size_t frames, std::uint32_t rate, std::uint32_t seed) {
  std::vector<float> out(frames * kChannels);
  std::minstd_rand noise(seed);
  std::uniform_real_distribution<float> white(-1.0f, 1.0f);
  const std::size_t beat = rate / 2;
  double phase = 0.0;
  for (std::size_t f = 0; f < frames; ++f) {
    const double hz = 220.0 * std::pow(2.0, static_cast<double>((f / beat) % 12) / 12.0);
    phase += 2.0 * std::numbers::pi * hz / rate;
    const auto tone = static_cast<float>(0.3 * std::sin(phase));
    const float hit =
        white(noise) * 0.4f * std::exp(-static_cast<float>(f % beat) / (0.03f * static_cast<float>(rate)));
    out[f * kChannels] = tone + hit;
    out[f * kChannels + 1] = tone * 0.8f - hit;
  }
  return out;
}

/// The Ogg file, encoded once per run into a folder removed at exit.
const std::string& ogg_path() {
  static const vxk::test::TempDir folder;
  static const std::string path = [] {
    const auto bytes =
        vxk::test::encode("ogg", "libvorbis", music(kFileSeconds * kFileRate, kFileRate, 1), kChannels, kFileRate);
    return folder.write("three-minutes.ogg", bytes).string();
  }();
  return path;
}

/// Appends a decoded frame's samples, interleaved 32-bit float, as the file clip delivers them.
void append_frame(const AVFrame& frame, std::vector<float>& out) {
  const int channels = frame.ch_layout.nb_channels;
  const std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(channels));
  float* dst = out.data() + base;
  if (frame.format == AV_SAMPLE_FMT_FLTP) {
    for (int i = 0; i < frame.nb_samples; ++i) {
      for (int c = 0; c < channels; ++c) *dst++ = reinterpret_cast<const float*>(frame.extended_data[c])[i];
    }
  } else if (frame.format == AV_SAMPLE_FMT_FLT) {
    const auto* src = reinterpret_cast<const float*>(frame.extended_data[0]);
    std::copy(src, src + frame.nb_samples * channels, dst);
  } else {
    throw std::runtime_error("the baseline decodes float samples only");
  }
}

/// The whole file by the shortest correct libavformat/libavcodec loop: open, find the audio stream, decode
/// every packet, drain.
std::vector<float> decode_directly(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("avformat_open_input");
  const AVCodec* codec = nullptr;
  AVCodecContext* context = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<float> out;
  const int stream = avformat_find_stream_info(format, nullptr) < 0
                         ? -1
                         : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream >= 0) {
    context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
  }
  if (context == nullptr || avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    throw std::runtime_error("no audio decoder");
  }
  auto receive = [&] {
    while (avcodec_receive_frame(context, frame) == 0) append_frame(*frame, out);
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0) receive();
    av_packet_unref(packet);
  }
  avcodec_send_packet(context, nullptr);
  receive();
  avcodec_free_context(&context);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return out;
}

/// The whole file through the file clip, in the file's own layout and rate (no conversion asked for).
std::vector<float> decode_through_file_clip(const std::string& path) {
  auto source =
      ClipAudioSource::from_file(path, AudioFormat::ieee_float(kChannels, kFileRate), std::nullopt, std::nullopt);
  if (!source) throw std::runtime_error(source.error().to_string());
  return (*source)->read_all_samples();
}

/// Runs a decode benchmark's body; a file that cannot be made or decoded ends the benchmark with the reason.
template <class Body>
void guarded(benchmark::State& state, Body body) {
  try {
    body(ogg_path());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_DecodeOggDirectLibavcodec(benchmark::State& state) {
  guarded(state, [&](const std::string& path) {
    std::size_t samples = 0;
    for (auto _ : state) samples = decode_directly(path).size();
    state.counters["seconds_of_audio"] = static_cast<double>(samples / kChannels) / kFileRate;
  });
}

void BM_DecodeOggFileClip(benchmark::State& state) {
  guarded(state, [&](const std::string& path) {
    double clip_total = 0.0;
    double direct_total = 0.0;
    // The two decodes must agree, or the ratio compares different work (checked once per run: the library
    // calls this function again for every trial of the iteration count).
    struct Agreement {
      double seconds_of_audio;
      double frames_minus_direct;
      double max_abs_diff;
    };
    static const Agreement agreement = [&] {
      const auto clip = decode_through_file_clip(path);
      const auto direct = decode_directly(path);
      const double clip_frames = static_cast<double>(clip.size() / kChannels);
      return Agreement{clip_frames / kFileRate, clip_frames - static_cast<double>(direct.size() / kChannels),
                       clip.size() == direct.size() ? vxk::test::max_abs_diff(clip, direct, kChannels) : 1.0};
    }();
    state.counters["seconds_of_audio"] = agreement.seconds_of_audio;
    state.counters["frames_minus_direct"] = agreement.frames_minus_direct;
    state.counters["max_abs_diff"] = agreement.max_abs_diff;
    for (auto _ : state) {
      state.PauseTiming();
      auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(decode_directly(path).size());
      direct_total += seconds_since(start);
      state.ResumeTiming();
      start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(decode_through_file_clip(path).size());
      clip_total += seconds_since(start);
    }
    state.counters["direct_ms"] = benchmark::Counter(direct_total * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["ratio_to_direct"] = direct_total > 0.0 ? clip_total / direct_total : 0.0;
  });
}

// ---- Mixing ----

constexpr std::uint32_t kMixRate = 48000;
constexpr std::size_t kVoices = 64;
constexpr std::size_t kSounds = 8;
constexpr std::size_t kPeriodFrames = kMixRate / 100;
/// Audio mixed per iteration: one second, in 10 ms periods.
constexpr std::size_t kPeriodsPerIteration = 100;

/// 64 looping voices over 8 two-second sounds (each sound shared by 8 voices, as drum samples are), panned
/// across the field at gain 0.5; and the same samples, gains and pans for the plain loops.
struct Voices {
  std::vector<std::vector<float>> sounds;
  std::vector<std::shared_ptr<ClipAudioSource>> sources;
  std::vector<float> pans;

  Voices() {
    for (std::size_t s = 0; s < kSounds; ++s) {
      sounds.push_back(music(2 * kMixRate + s * 997, kMixRate, static_cast<std::uint32_t>(s + 2)));
    }
    for (std::size_t v = 0; v < kVoices; ++v) {
      const auto& samples = sounds[v % kSounds];
      auto clip = UncompressedOnMemoryAudioClip::create(samples, kChannels, kMixRate);
      if (!clip) throw std::runtime_error(clip.error().to_string());
      auto source = ClipAudioSource::from_clip(std::move(*clip), 1.0);
      if (!source) throw std::runtime_error(source.error().to_string());
      pans.push_back(-1.0f + 2.0f * static_cast<float>(v) / static_cast<float>(kVoices - 1));
      (*source)->set_loop(true);
      (*source)->set_gain(0.5f);
      (*source)->set_pan(pans.back());
      // Start the voices at different places, as hits that began at different times.
      (*source)->seek(v * 1009 % (samples.size() / kChannels));
      sources.push_back(std::move(*source));
    }
  }
};

/// One period of the same voices summed with plain loops: copy with wrap-around, gain and pan, add, clamp.
void mix_plainly(const Voices& voices, std::vector<std::size_t>& positions, std::vector<float>& work,
                 std::vector<float>& out) {
  std::fill(out.begin(), out.end(), 0.0f);
  for (std::size_t v = 0; v < kVoices; ++v) {
    const auto& samples = voices.sounds[v % kSounds];
    const std::size_t frames = samples.size() / kChannels;
    for (std::size_t f = 0; f < kPeriodFrames; ++f) {
      const std::size_t at = (positions[v] + f) % frames;
      work[f * 2] = samples[at * 2];
      work[f * 2 + 1] = samples[at * 2 + 1];
    }
    positions[v] = (positions[v] + kPeriodFrames) % frames;
    const float pan = voices.pans[v];
    const float left = 0.5f * (pan > 0.0f ? 1.0f - pan : 1.0f);
    const float right = 0.5f * (pan < 0.0f ? 1.0f + pan : 1.0f);
    for (std::size_t f = 0; f < kPeriodFrames; ++f) {
      out[f * 2] += work[f * 2] * left;
      out[f * 2 + 1] += work[f * 2 + 1] * right;
    }
  }
  for (auto& s : out) s = std::fmin(1.0f, std::fmax(-1.0f, s));
}

void BM_Mix64Voices(benchmark::State& state) {
  const Voices voices;
  AudioMixer mixer(AudioFormat::ieee_float(kChannels, kMixRate), true);
  for (const auto& s : voices.sources) mixer.add(s, false);
  std::vector<float> out(kPeriodFrames * kChannels);
  std::vector<float> work(kPeriodFrames * kChannels);
  std::vector<std::size_t> positions(kVoices);
  for (std::size_t v = 0; v < kVoices; ++v) positions[v] = voices.sources[v]->position();

  double mixer_total = 0.0;
  double plain_total = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto start = std::chrono::steady_clock::now();
    for (std::size_t p = 0; p < kPeriodsPerIteration; ++p) mix_plainly(voices, positions, work, out);
    plain_total += seconds_since(start);
    benchmark::DoNotOptimize(out.data());
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    for (std::size_t p = 0; p < kPeriodsPerIteration; ++p) mixer.mix(out, out.size());
    mixer_total += seconds_since(start);
    benchmark::DoNotOptimize(out.data());
  }
  const double audio_seconds =
      static_cast<double>(state.iterations()) * kPeriodsPerIteration * kPeriodFrames / kMixRate;
  state.counters["voices"] = static_cast<double>(mixer.source_count());
  state.counters["core_percent_per_voice"] = 100.0 * mixer_total / audio_seconds / kVoices;
  state.counters["plain_core_percent_per_voice"] = 100.0 * plain_total / audio_seconds / kVoices;
  state.counters["ratio_to_plain"] = plain_total > 0.0 ? mixer_total / plain_total : 0.0;
}

// ---- The clock ----

void BM_ClockRead(benchmark::State& state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  auto audio = AudioSystem::create();
  if (!audio) {
    state.SkipWithError("no audio system");
    return;
  }
  if (state.range(0) != 0) {
    set_audio_stall_hook([](AudioThreadPoint) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  }
  double worst = 0.0;
  double sum = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize((*audio)->current_time());
    const double took = seconds_since(start);
    worst = std::max(worst, took);
    sum += took;
  }
  set_audio_stall_hook(nullptr);
  (*audio)->dispose();
  state.counters["mean_ns"] = 1e9 * sum / static_cast<double>(state.iterations());
  state.counters["worst_us"] = 1e6 * worst;
}

BENCHMARK(BM_DecodeOggDirectLibavcodec)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
// The file clip decodes on its prefetch thread: wall time is what counts.
BENCHMARK(BM_DecodeOggFileClip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Mix64Voices)->Unit(benchmark::kMillisecond);
// 0: the audio threads run; 1: they are held up at every turn.
BENCHMARK(BM_ClockRead)->Arg(0)->Arg(1)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  // FFmpeg's notes on Vorbis pre-skip timestamps would fill the table.
  av_log_set_level(AV_LOG_ERROR);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
