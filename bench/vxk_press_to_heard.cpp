// A player's press to its sound, through a real sound server as a desktop runs it (a PulseAudio of the
// benchmark's own, or PipeWire with its PulseAudio layer and WirePlumber, a null sink recorded from its monitor;
// through PipeWire the program's own stream, or with `layer` one through PipeWire's PulseAudio layer),
// at each buffer given. For a minute a quiet tone plays as a song's music would, and every 250 ms a press plays a
// click as the play stage plays a hit (its age as the start, heard whole); a second client of the same server
// puts the recording on the wall clock (`ReferenceClicks`). Prints per buffer: press to heard (median and worst),
// holes of digital silence inside the tone per minute, the breaks the output told (and the lines of them for the
// server's reports of a run dry without frames missing), and the widenings. With `beside=<ms>` another program joins
// the server two seconds into the music (a stream of silence at that latency, `pacat`), as a browser or a call does on
// a desktop: on PulseAudio it speeds the sink up. Not a Google Benchmark.
//   build/release/bench/bench_vxk_press_to_heard [pipewire [layer]] [seconds=60] [beside=ms] [buffer_ms ...]
//   (default buffers 10 20). For a busy machine run a load beside it, e.g. on the same cores:
//   taskset -c 11,12 stress-ng --cpu 0.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/audio/audio_client.hpp>
#include <vxk/src/audio/audio_source.hpp>
#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/audio/uncompressed_on_memory_audio_clip.hpp>
#include <vxk/tests/support/log_capture.hpp>
#include <vxk/tests/support/reference_clicks.hpp>
#include <vxk/tests/support/sound_server.hpp>

namespace {

using namespace vxk;
using namespace vxk::audio;

std::shared_ptr<ClipAudioSource> clip_of(std::vector<float> samples, std::uint32_t rate) {
  return *ClipAudioSource::from_clip(*UncompressedOnMemoryAudioClip::create(std::move(samples), 2, rate), 1.0);
}

/// Another program's stream of silence at `latency_ms` on the server this process's PULSE_SERVER names, until
/// the returned process is ended (0: it did not start).
pid_t start_beside(int latency_ms) {
  const std::string latency = "--latency-msec=" + std::to_string(latency_ms);
  std::vector<std::string> args{"pacat",        "--raw", "--format=float32le", "--rate=48000",
                                "--channels=2", latency, "/dev/zero"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawnp(&pid, "pacat", nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

void end_beside(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

void run(test::SoundServer& server, const std::filesystem::path& folder, int buffer_ms, int seconds, bool layer,
         int beside_ms) {
  test::LogCapture log;
  const auto file = folder / ("press_" + std::to_string(buffer_ms) + ".raw");
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (!server.record(file)) {
    std::printf("%d ms: the recorder did not start\n", buffer_ms);
    return;
  }
  auto audio =
      AudioSystem::create(AudioSystem::kStartTimeout, Duration::from_millis(static_cast<std::uint64_t>(buffer_ms)));
  if (!audio) {
    std::printf("%d ms: no output: %s\n", buffer_ms, audio.error().to_string().c_str());
    return;
  }
  const std::uint32_t rate = (*audio)->mix_format().samples_per_sec;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const bool pipewire = server.kind() == test::SoundServer::Kind::PipeWire;
  test::ReferenceClicks reference(
      pipewire ? 256 : 240, 1.5,
      pipewire ? test::ReferenceClicks::Road::PipeWire : test::ReferenceClicks::Road::PulseAudio);
  if (!reference.why().empty()) {
    std::printf("%d ms: %s\n", buffer_ms, reference.why().c_str());
    return;
  }
  const auto tone = clip_of(std::vector<float>(static_cast<std::size_t>(rate) * 2 * (seconds + 4), 0.05f), rate);
  static_cast<void>((*audio)->play_source(tone, true, std::nullopt));
  std::vector<double> pressed;
  double next = test::monotonic_seconds() + 2.5;
  const double end = next + seconds;
  const double beside_at = next + 2.0;
  pid_t beside = 0;
  for (int k = 0; next < end; ++k) {
    if (beside_ms > 0 && beside == 0 && next >= beside_at) beside = start_beside(beside_ms);
    next += 0.25 + 0.0007 * (k % 7);
    while (test::monotonic_seconds() < next) std::this_thread::sleep_for(std::chrono::microseconds(200));
    pressed.push_back(test::monotonic_seconds());
    std::vector<float> click(static_cast<std::size_t>(rate / 1000) * 2, 0.5f);
    static_cast<void>(
        (*audio)->play_source(clip_of(std::move(click), rate), true, Duration::from_secs_f64(0.0), LateStart::Whole));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  end_beside(beside);
  const auto breaks = (*audio)->output_breaks().count;
  const double delay = (*audio)->output_delay();
  // The song's end: a buffer the breaks asked to widen is widened now.
  static_cast<void>((*audio)->stop_source(tone->id()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  (*audio)->dispose();
  std::vector<float> stereo;
  std::string why;
  const auto clock = reference.finish(server, file, stereo, why);
  if (!clock) {
    std::printf("%d ms: the recording cannot be put on the clock: %s\n", buffer_ms, why.c_str());
    return;
  }
  std::vector<double> late;
  std::size_t missing = 0;
  for (const auto& h : test::press_to_heard(stereo, *clock, pressed, 0.7f)) {
    if (h) {
      late.push_back(*h);
    } else {
      ++missing;
    }
  }
  std::sort(late.begin(), late.end());
  // Holes: the tone's span with both channels exactly 0 for a millisecond or more.
  // The music's span: from its first frame to its last (both channels alike; the reference's clicks, which go on
  // after the music, are opposite).
  const auto music = [&](std::size_t f) { return stereo[f * 2] != 0.0f && stereo[f * 2] == stereo[f * 2 + 1]; };
  std::size_t from = 0;
  while (from * 2 < stereo.size() && !music(from)) ++from;
  std::size_t to = stereo.size() / 2;
  while (to > from && !music(to - 1)) --to;
  const auto holes = test::silence_runs(stereo, from, to, rate / 1000);
  const double minutes = static_cast<double>(to - from) / rate / 60.0;
  // The breaks told for reports without frames missing: a line each, at most once a second.
  const std::size_t empty_reports = log.count("出力の不足を報告しました。音が途切れました。");
  std::printf(
      "%s, buffer %d ms%s: output delay %.2f ms; press to heard: median %.2f ms, worst %.2f ms (best %.2f) over %zu "
      "presses, %zu not heard; %.1f holes per minute of music (%zu in %.1f min); %llu breaks told, %zu reports with "
      "no frames missing (lines), %zu widenings\n",
      server.kind() == test::SoundServer::Kind::PulseAudio ? "PulseAudio"
      : layer                                              ? "PipeWire's PulseAudio layer"
                                                           : "PipeWire",
      buffer_ms, beside_ms > 0 ? (" beside a " + std::to_string(beside_ms) + "-ms stream").c_str() : "", delay * 1000.0,
      late.empty() ? 0.0 : late[late.size() / 2], late.empty() ? 0.0 : late.back(), late.empty() ? 0.0 : late.front(),
      late.size(), missing, minutes > 0 ? holes.size() / minutes : 0.0, holes.size(), minutes,
      static_cast<unsigned long long>(breaks), empty_reports, log.count("バッファを広げるよう求めました"));
  for (const auto& h : holes) {
    std::printf("  hole at %.3f s of the music, %.2f ms\n", static_cast<double>(h.start - from) / rate,
                static_cast<double>(h.frames) * 1000.0 / rate);
  }
  const std::string text = log.text();
  for (const char* what : {"サウンドサーバーのバッファ", "足りなかったため", "跳んだため", "途切れなかったため"}) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      const auto from = text.rfind('\n', at);
      const auto begin = from == std::string::npos ? 0 : from + 1;
      std::printf("  %s\n", text.substr(begin, text.find('\n', at) - begin).c_str());
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool pipewire = false;
  bool layer = false;
  int seconds = 60;
  int beside_ms = 0;
  std::vector<int> buffers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "pipewire") == 0) {
      pipewire = true;
    } else if (std::strcmp(argv[i], "layer") == 0) {
      layer = true;
    } else if (std::strncmp(argv[i], "seconds=", 8) == 0) {
      seconds = std::atoi(argv[i] + 8);
    } else if (std::strncmp(argv[i], "beside=", 7) == 0) {
      beside_ms = std::atoi(argv[i] + 7);
    } else {
      buffers.push_back(std::atoi(argv[i]));
    }
  }
  if (buffers.empty()) buffers = {10, 20};
  const auto folder = std::filesystem::temp_directory_path() / ("vxk-press-to-heard-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string why;
  auto server = test::SoundServer::start(
      pipewire ? test::SoundServer::Kind::PipeWire : test::SoundServer::Kind::PulseAudio, folder, why);
  if (!server) {
    std::printf("no sound server: %s\n", why.c_str());
    return 1;
  }
  ::unsetenv("SDL_AUDIODRIVER");
  use_pipewire_stream(!layer);
  for (const int b : buffers) run(*server, folder, b, seconds, layer, beside_ms);
  server.reset();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
