// The packet-decoder path of the file clip: the packet reader decodes, the resampler converts to the
// requested layout, rate and speed with a matrix from the channel-mix table.
#include <cmath>

#include "audio/audio_packet_reader.hpp"
#include "audio/channel_mix.hpp"
#include "audio/file_audio_clip.hpp"
#include "audio/resampler.hpp"
#include "core/log.hpp"
#include "core/numeric.hpp"

namespace vxk::audio {

namespace {

constexpr std::string_view kTarget = "vxk::audio::audio_clip::file_audio_clip::packet_decoder";

struct Decoder {
  std::unique_ptr<AudioPacketReader> reader;
  std::unique_ptr<Resampler> resampler;
  AudioFormat delivered;
  /// Cleared when the resampler starts; set once the end of the sound has been drained from it.
  bool drained = true;
};

Result<std::unique_ptr<Resampler>> create_resampler(const AudioFormat& in, const AudioFormat& out) {
  log::Span span("リサンプラーの生成", log::Level::info, kTarget);
  log::debug(kTarget, "in : {}", in.to_string());
  log::debug(kTarget, "out: {}", out.to_string());
  std::optional<std::vector<float>> matrix;
  if (in.channels != out.channels) {
    auto m =
        channel_mix_matrix(ChannelMixKey::from_layouts(in.channels, in.channel_mask, out.channels, out.channel_mask));
    if (!m) return fail(m.error());
    matrix = std::move(*m);
  }
  return Resampler::create(in, out, std::move(matrix));
}

/// Up to 0.2 seconds of the sound in the delivered format; empty at the end of the stream.
Result<std::vector<float>> produce_block(Decoder& d) {
  const auto rate = d.reader->format().samples_per_sec;
  const auto step = sat_cast<std::uint64_t>(static_cast<double>(rate) * 0.2);
  for (;;) {
    auto samples = d.reader->read(step);
    if (!samples) return fail(samples.error());
    if (!d.resampler) return samples;
    if (!samples->empty()) {
      auto out = d.resampler->process(*samples);
      if (!out) return out;
      if (out->empty()) continue;  // the filter is still filling: read on at once
      return out;
    }
    if (d.drained) return std::vector<float>{};
    d.drained = true;
    return d.resampler->drain();
  }
}

/// Start-up: reader, resampler, published format. The failure text goes to the initialisation event.
Result<Decoder> set_up(PrefetchState& state, const FileAudioSource& source, Duration start) {
  const AudioFormat target = *state.format.read();
  const double tempo = state.tempo;
  Decoder d;
  auto reader = AudioPacketReader::create(source);
  if (!reader) return fail(fmt::format("AudioPacketReader の生成に失敗しました。{}", reader.error()));
  d.reader = std::move(*reader);
  const AudioFormat& in = d.reader->format();

  if (in.channels == target.channels && tempo == 1.0 && in.samples_per_sec == target.samples_per_sec) {
    log::debug(kTarget, "リサンプラーは不要です。");
    d.delivered = in;
  } else {
    AudioFormat out = target;
    if (tempo != 1.0) {
      out.samples_per_sec = sat_cast<std::uint32_t>(static_cast<double>(target.samples_per_sec) / tempo);
      out.avg_bytes_per_sec = out.block_align * out.samples_per_sec;
    }
    auto resampler = create_resampler(in, out);
    if (!resampler) return fail(fmt::format("リサンプラーの生成に失敗しました。{}", resampler.error()));
    log::debug(kTarget, "変換が必要であるため、リサンプラーを生成しました。");
    d.resampler = std::move(*resampler);
    d.delivered = out;
    d.drained = false;
  }

  const Duration length = Duration::from_secs_f64(static_cast<double>(d.reader->total_frames()) / in.samples_per_sec);
  *state.format.write() = d.delivered;
  *state.duration.write() = Duration::from_secs_f64(length.as_secs_f64() / tempo);
  *state.stream.write() = PrefetchStream{std::make_shared<SampleFifoBuffer>(d.delivered.channels), 0};

  if (start != Duration{}) {
    const Duration media = Duration::from_secs_f64(start.as_secs_f64() * tempo);
    const auto frame = round_sat<std::uint64_t>(static_cast<double>(in.samples_per_sec) * media.as_secs_f64());
    if (auto r = d.reader->seek(frame); !r) return fail(fmt::format("シークに失敗しました。 {}", r.error()));
  }
  return d;
}

/// Returns true when the thread ends on request, false when decoding failed.
bool main_loop(PrefetchState& state, Decoder& d) {
  bool asleep = false;
  for (;;) {
    auto request = state.next_request(asleep);
    if (!request) {
      auto block = produce_block(d);
      if (!block) return false;
      if (block->empty()) {
        state.push_end_of_stream(kTarget);
        asleep = true;
      } else {
        state.push_block(*block);
      }
      continue;
    }
    if (auto* end = std::get_if<PrefetchRequest::End>(&request->request)) {
      end->done->set();
      return true;
    }
    auto& seek = std::get<PrefetchRequest::Seek>(request->request);
    state.stream.write()->fifo->clear();
    if (d.resampler) {
      if (auto r = d.resampler->flush(); !r) {
        log::error(kTarget, "Failed to IMFTransform::ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH): {}", r.error());
        seek.done->set();
        continue;
      }
    }
    const double media_secs =
        Duration::from_secs_f64(
            Duration::from_secs_f64(static_cast<double>(seek.frame) / d.delivered.samples_per_sec).as_secs_f64() *
            state.tempo)
            .as_secs_f64();
    const auto frame = round_sat<std::uint64_t>(static_cast<double>(d.reader->format().samples_per_sec) * media_secs);
    auto moved = d.reader->seek(frame);
    seek.done->set();
    if (!moved) {
      log::error(kTarget, "シークに失敗しました。 {}", moved.error());
      // The reader is somewhere undefined: end the stream (flagged) rather than play from there or leave
      // readers waiting for samples that never come.
      state.stream.read()->fifo->fail();
      asleep = true;
      continue;
    }
    log::debug(kTarget, "シークを完了しました。[位置: {}frames]", seek.frame);
    asleep = false;
  }
}

void prefetch_main_packet_decoder(const std::shared_ptr<PrefetchState>& state, const FileAudioSource& source,
                                  Duration start, const std::shared_ptr<PrefetchInitEvent>& init) {
  run_prefetch_thread<Decoder>(
      *state, *init, kTarget,
      [&]() -> Result<Decoder> {
        auto decoder = set_up(*state, source, start);
        if (!decoder) log::error(kTarget, "msg={}", decoder.error().message());
        return decoder;
      },
      [&](Decoder& d) { return main_loop(*state, d); });
}

}  // namespace

Result<std::shared_ptr<FileAudioClip>> FileAudioClip::new_packet_decoder(const FileAudioSource& source,
                                                                         const AudioFormat& format,
                                                                         std::optional<double> tempo,
                                                                         std::optional<Duration> start) {
  return launch(source, format, tempo, start, "thread::spawn に失敗しました。", kTarget, prefetch_main_packet_decoder);
}

}  // namespace vxk::audio
