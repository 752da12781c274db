// The source-reader path of the file clip: one reader opens the containers the system's media source
// handles, decodes and converts to the requested channel count and rate (the target rate ÷ tempo), and
// hands out time-stamped blocks.
#include <cmath>

#include "audio/audio_packet_reader.hpp"
#include "audio/file_audio_clip.hpp"
#include "audio/resampler.hpp"
#include "core/log.hpp"
#include "core/numeric.hpp"

extern "C" {
#include <libavutil/avstring.h>
}

namespace vxk::audio {

namespace {

constexpr std::string_view kTarget = "vxk::audio::audio_clip::file_audio_clip::media_foundation";
// The containers this path reads; others (Ogg, Matroska, CAF, …) are left to the packet-decoder path.
constexpr const char* kSourceReaderFormats = "wav,w64,mp3,mov,mp4,m4a,3gp,3g2,mj2,aac,flac,asf,ac3,eac3,amr";
// Sets the size of one decoding step: 4410 source frames at 44100 Hz.
constexpr double kBlockSeconds = 0.1;

// Samples are interleaved in the delivered format, so the frame count is their number divided by
// the channels.
struct Block {
  std::vector<float> samples;
  /// Media time of the first frame, in seconds.
  double time = 0.0;
};

// Joins a packet reader with an optional resampler and stamps each block with a media time. That
// time is not taken from the packets: it is the last position set plus the delivered frames handed
// out since, so every path that returns samples must count them.
class SourceReader {
 public:
  static Result<SourceReader> open(const FileAudioSource& source, std::uint16_t channels, std::uint32_t rate) {
    SourceReader s;
    // This path probes the content only: the hint of a file image is for the packet reader.
    FileAudioSource plain = source;
    // Done on a copy, since the caller's source is used again by the other path when this one
    // fails.
    if (auto* mem = std::get_if<FileAudioSource::FileOnMemory>(&plain.data)) mem->hint = {};
    auto reader = AudioPacketReader::create(plain);
    if (!reader) return fail(reader.error().context("MFCreateSourceReaderFromByteStream に失敗しました。"));
    // Both sides may be comma-separated lists, and one common name is enough. A refusal here makes
    // the clip's creation move on to the packet decoder.
    if (av_match_list((*reader)->container_name().c_str(), kSourceReaderFormats, ',') <= 0) {
      return fail(Error(hresult::E_NOTIMPL, fmt::format("未対応のコンテナです。[{}]", (*reader)->container_name()))
                      .context("MFCreateSourceReaderFromByteStream に失敗しました。"));
    }
    s.reader_ = std::move(*reader);
    const AudioFormat& in = s.reader_->format();
    // A very large tempo can bring the rate down to 0, and the delivered rate and channel count
    // are divisors in the block times below.
    if (rate == 0 || channels == 0) {
      return fail(Error(hresult::E_INVALIDARG, fmt::format("不正な出力フォーマットです。[{}ch, {}Hz]", channels, rate))
                      .context("IMFSourceReaderEx::SetCurrentMediaType に失敗しました。"));
    }
    s.delivered_ = AudioFormat::ieee_float(channels, rate);
    // When count and rate both match, no resampler is made and decoded samples pass through
    // unchanged; the other methods treat a null resampler as that case.
    if (in.channels != channels || in.samples_per_sec != rate) {
      auto resampler = Resampler::create(in, s.delivered_, std::nullopt);
      if (!resampler) return fail(resampler.error().context("IMFSourceReaderEx::SetCurrentMediaType に失敗しました。"));
      s.resampler_ = std::move(*resampler);
    }
    return s;
  }

  const AudioFormat& delivered() const { return delivered_; }
  /// The source's length in seconds.
  double length_secs() const {
    return static_cast<double>(reader_->total_frames()) / reader_->format().samples_per_sec;
  }

  /// The next block; nullopt at the end of the stream.
  Result<std::optional<Block>> read_sample() {
    const auto in_rate = reader_->format().samples_per_sec;
    // At least 1 frame, because an empty read is taken as the end of the sound.
    const auto step = std::max<std::uint64_t>(sat_cast<std::uint64_t>(in_rate * kBlockSeconds), 1);
    for (;;) {
      auto in = reader_->read(step);
      if (!in) return fail(in.error().context("IMFSourceReaderEx::ReadSample に失敗しました。"));
      std::vector<float> out;
      if (in->empty()) {
        // The input has ended. Without a resampler, or once it has been emptied, nothing is left
        // to return.
        if (!resampler_ || drained_) return std::optional<Block>{};
        // The resampler still holds the last part of the sound. The flag lets it be drained once;
        // the next empty read then ends the stream.
        drained_ = true;
        auto tail = resampler_->drain();
        if (!tail) return fail(tail.error().context("IMFSourceReaderEx::ReadSample に失敗しました。"));
        if (tail->empty()) return std::optional<Block>{};
        out = std::move(*tail);
      } else if (resampler_) {
        auto converted = resampler_->process(*in);
        if (!converted) return fail(converted.error().context("IMFSourceReaderEx::ReadSample に失敗しました。"));
        // The resampler can take input without giving output yet, so more is read instead of
        // returning an empty block.
        if (converted->empty()) continue;
        out = std::move(*converted);
      } else {
        out = std::move(*in);
      }
      // With the position set to 2.0 seconds and 4800 frames handed out at 48000 Hz, this block
      // starts at 2.1 seconds.
      Block b{std::move(out), base_secs_ + static_cast<double>(emitted_) / delivered_.samples_per_sec};
      // Counted from `b`, as `out` has been moved from, and only after the block's own time has
      // been computed.
      emitted_ += b.samples.size() / delivered_.channels;
      return std::optional<Block>{std::move(b)};
    }
  }

  /// Positions the reader at a media time.
  Result<void> set_current_position(Duration media) {
    const double secs = media.as_secs_f64();
    const auto frame = round_sat<std::uint64_t>(secs * reader_->format().samples_per_sec);
    if (auto r = reader_->seek(frame); !r) {
      return fail(r.error().context("IMFSourceReaderEx::SetCurrentPosition に失敗しました。"));
    }
    // Drops what the resampler kept from before the move, which would otherwise sound at the start
    // of the new position.
    if (resampler_) {
      if (auto r = resampler_->flush(); !r) {
        return fail(r.error().context("IMFSourceReaderEx::SetCurrentPosition に失敗しました。"));
      }
    }
    // The end may have been reached before this move, so the resampler must be drainable again.
    drained_ = false;
    // Taken from the rounded frame actually sought, so the block times match the reader and not
    // the finer time requested.
    base_secs_ = static_cast<double>(frame) / reader_->format().samples_per_sec;
    emitted_ = 0;
    return {};
  }

 private:
  std::unique_ptr<AudioPacketReader> reader_;
  std::unique_ptr<Resampler> resampler_;
  AudioFormat delivered_;
  bool drained_ = false;
  double base_secs_ = 0.0;
  // Frames at the delivered rate since the last positioning, whereas `base_secs_` comes from a
  // frame at the source's rate.
  std::uint64_t emitted_ = 0;
};

// `frame` is the position of the first sample, counted at the delivered rate.
struct SeekResult {
  std::uint64_t frame = 0;
  std::vector<float> samples;
};

constexpr std::string_view kEndedBeforeTarget = "目標時刻に達する前にオーディオが終了しました。";

/// Positions the reader at `target` (playing time) and returns the frame there with the samples from it;
/// nothing when the sound ends before the target.
Result<std::optional<SeekResult>> seek_reader(SourceReader& reader, Duration target, double tempo) {
  // Playing time runs faster through the sound by the tempo: a target of 10 seconds at tempo 2 is
  // 20 seconds into the file.
  const Duration media = Duration::from_secs_f64(target.as_secs_f64() * tempo);
  if (auto r = reader.set_current_position(media); !r) return fail(r.error());
  const double rate = reader.delivered().samples_per_sec;
  const std::size_t channels = reader.delivered().channels;
  const double m = media.as_secs_f64();
  for (;;) {
    auto block = reader.read_sample();
    if (!block) return fail(block.error().context("FileAudioClip::decode_sample に失敗しました。"));
    if (!*block) return std::optional<SeekResult>{};
    auto& b = **block;
    const double end = b.time + static_cast<double>(b.samples.size() / channels) / rate;
    // The block lies wholly before the target. A target exactly at its end is accepted and gives
    // an empty sample list with the right frame.
    if (m > end) continue;
    // The block already starts after the target, so it is used whole and the frame reports where
    // it really begins.
    if (m < b.time) return std::optional(SeekResult{round_sat<std::uint64_t>(b.time * rate), std::move(b.samples)});
    // For a target 0.03 seconds into a block at 48000 Hz, 1440 frames are skipped, which is 2880
    // floats in stereo. The minimum keeps a rounded-up count inside the block.
    const auto skip = std::min(round_sat<std::size_t>((m - b.time) * rate), b.samples.size() / channels);
    b.samples.erase(b.samples.begin(), b.samples.begin() + static_cast<std::ptrdiff_t>(skip * channels));
    return std::optional(SeekResult{round_sat<std::uint64_t>(m * rate), std::move(b.samples)});
  }
}

Result<SourceReader> set_up(PrefetchState& state, const FileAudioSource& source, Duration start) {
  const AudioFormat target = *state.format.read();
  const double tempo = state.tempo;
  std::uint32_t rate = target.samples_per_sec;
  // The device plays at the target rate, so fewer frames per media second make the sound faster:
  // 48000 Hz at tempo 1.5 asks for 32000, which play in two thirds of a second.
  if (tempo != 1.0) rate = sat_cast<std::uint32_t>(static_cast<double>(target.samples_per_sec) / tempo);
  auto reader = SourceReader::open(source, target.channels, rate);
  if (!reader) {
    auto text = fmt::format("IMFSourceReaderEx の生成に失敗しました。{}", reader.error());
    // Logged at debug level, as the packet-decoder path is tried after this failure.
    log::debug(kTarget, "{}", text);
    return fail(std::move(text));
  }
  const AudioFormat delivered = reader->delivered();
  *state.format.write() = delivered;
  *state.duration.write() = Duration::from_secs_f64(reader->length_secs() / tempo);
  *state.stream.write() = PrefetchStream{std::make_shared<SampleFifoBuffer>(delivered.channels), 0};

  // Comes after the stream is published, because the samples found are pushed into that new FIFO.
  if (start != Duration{}) {
    auto sought = seek_reader(*reader, start, tempo);
    // A start at which the sound has already ended fails the set-up just as a read error does, so
    // this path then yields no clip.
    if (!sought || !*sought) {
      auto text =
          fmt::format("シークに失敗しました。 {}", sought ? Error(std::string(kEndedBeforeTarget)) : sought.error());
      log::error(kTarget, "msg={}", text);
      return fail(std::move(text));
    }
    auto stream = state.stream.write();
    stream->fifo->push((*sought)->samples, false);
    stream->position = (*sought)->frame;
  }
  return reader;
}

/// Returns true when the thread ends on request, false when decoding failed.
bool main_loop(PrefetchState& state, SourceReader& reader) {
  // True while there is nothing left to decode; it is handed to next_request on each turn and
  // cleared by a seek that finds samples.
  bool asleep = false;
  for (;;) {
    // Requests are looked at before each block, so a seek or an end waits for one block at most
    // while decoding goes on.
    auto request = state.next_request(asleep);
    if (!request) {
      auto block = reader.read_sample();
      if (!block) return false;
      if (!*block) {
        state.push_end_of_stream(kTarget);
        asleep = true;
      } else {
        state.push_block((*block)->samples);
      }
      continue;
    }
    if (auto* end = std::get_if<PrefetchRequest::End>(&request->request)) {
      // Releases the caller waiting in dispose().
      end->done->set();
      return true;
    }
    auto& seek = std::get<PrefetchRequest::Seek>(request->request);
    auto sought = seek_reader(
        reader, Duration::from_secs_f64(static_cast<double>(seek.frame) / reader.delivered().samples_per_sec),
        state.tempo);
    if (!sought) {
      seek.done->set();
      log::error(kTarget, "シークに失敗しました。 {}", sought.error());
      continue;
    }
    if (!*sought) {
      // At or past the end (the header's length was a little long): the stream ends there, it does not go
      // on from where it was.
      log::debug(kTarget, "{}[位置: {}frames]", kEndedBeforeTarget, seek.frame);
      {
        auto stream = state.stream.write();
        stream->fifo->clear();
        // An empty push carrying the end mark, so readers see a finished stream and not an
        // underrun.
        stream->fifo->push({}, true);
        stream->position = seek.frame;
      }
      seek.done->set();
      asleep = true;
      continue;
    }
    log::debug(kTarget, "シークを完了しました。[位置: {}frames]", (*sought)->frame);
    {
      // Replaced before the request is acknowledged, so a read right after a seek (a looping source)
      // never finds the old, exhausted stream.
      auto stream = state.stream.write();
      // Clearing, pushing and setting the position share one lock, so a reader never sees new
      // samples with the old position.
      stream->fifo->clear();
      stream->fifo->push((*sought)->samples, false);
      stream->position = (*sought)->frame;
    }
    seek.done->set();
    // Decoding goes on behind the samples just pushed, also when the stream had ended before the
    // seek.
    asleep = false;
  }
}

void prefetch_main_media_foundation(const std::shared_ptr<PrefetchState>& state, const FileAudioSource& source,
                                    Duration start, const std::shared_ptr<PrefetchInitEvent>& init) {
  // The reader is opened on the prefetch thread itself; main_loop then works with the one set_up
  // returned.
  run_prefetch_thread<SourceReader>(
      *state, *init, kTarget, [&] { return set_up(*state, source, start); },
      [&](SourceReader& reader) { return main_loop(*state, reader); });
}

}  // namespace

Result<std::shared_ptr<FileAudioClip>> FileAudioClip::new_media_foundation(const FileAudioSource& source,
                                                                           const AudioFormat& format,
                                                                           std::optional<double> tempo,
                                                                           std::optional<Duration> start) {
  // The thread body is a plain function pointer without captures, so everything it needs for one
  // clip arrives through its arguments.
  return launch(source, format, tempo, start, "thread::spawn", kTarget, prefetch_main_media_foundation);
}

}  // namespace vxk::audio
