/*
 * Makes audio for tests and measures how far decoded audio strays from it. `ramp`, `sine` and
 * `constant` produce samples, `make_wav` and `encode` turn them into file bytes in memory, and
 * `TempDir` puts such bytes on disk. After decoding, `best_alignment` finds the shift in frames,
 * which `max_abs_diff` and `rms_diff` take as their offset. Samples are interleaved floats
 * throughout: frame f of channel c is at index f * channels + c.
 */
#include "audio_fixtures.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace vxk::test {

// A signal whose channel 0 tells the frame number, so a test can see from a sample where in the
// stream it came from.
std::vector<float> ramp(std::uint16_t channels, std::size_t frames) {
  std::vector<float> out(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    // Frame 3 gives 3 / 32768, which is exact both as a float and as a 16-bit sample. The ramp
    // restarts every 16384 frames and so stays below 0.5.
    float v = static_cast<float>(f % 16384) / 32768.0f;
    for (std::uint16_t c = 0; c < channels; ++c) {
      // Odd channels fall instead of rise, and each is raised by c / 64, so swapped channels are
      // noticed: at frame 0, channel 1 is 1/64 and channel 2 is 2/64.
      out[f * channels + c] = (c % 2 ? -v : v) + static_cast<float>(c) / 64.0f;
    }
  }
  return out;
}

// Inverse of `ramp` for channel 0: 3 / 32768 gives 3. The result is the frame modulo 16384, so
// frame 16384 reads as 0. Rounding absorbs errors smaller than half a 16-bit step.
std::size_t ramp_frame(float channel0_sample) {
  return static_cast<std::size_t>(std::lround(static_cast<double>(channel0_sample) * 32768.0));
}

std::vector<float> sine(std::uint16_t channels, std::size_t frames, std::uint32_t rate, double hz) {
  std::vector<float> out(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::uint16_t c = 0; c < channels; ++c) {
      // Each channel has its own multiple of the frequency: with 440 Hz, channel 1 gets 880 Hz.
      // The phase is computed afresh from the frame number, so rounding errors do not add up over
      // long signals.
      double ph = 2.0 * std::numbers::pi * hz * (c + 1) * static_cast<double>(f) / rate;
      out[f * channels + c] = static_cast<float>(0.5 * std::sin(ph));
    }
  }
  return out;
}

// `levels` holds one value per channel, and its length is therefore the channel count of the
// result.
std::vector<float> constant(const std::vector<float>& levels, std::size_t frames) {
  std::vector<float> out;
  out.reserve(levels.size() * frames);
  for (std::size_t f = 0; f < frames; ++f) out.insert(out.end(), levels.begin(), levels.end());
  return out;
}

namespace {
// Low byte first, as WAV requires, whatever the byte order of the machine: 0x1234 becomes 34 12.
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  put16(v, static_cast<std::uint16_t>(x));
  put16(v, static_cast<std::uint16_t>(x >> 16));
}
// Byte by byte: g++ 12 at -O2 takes a range insert into the still empty vector for an overflow.
void put_tag(std::vector<std::uint8_t>& v, const char* tag) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(tag[i]));
}
}  // namespace

// `samples` is interleaved by `channels`. Integer formats clamp to full scale, while float samples
// are written unchanged, even beyond 1.0.
std::vector<std::uint8_t> make_wav(const std::vector<float>& samples, std::uint16_t channels, std::uint32_t rate,
                                   WavOptions o) {
  const std::uint16_t bytes = o.bits / 8;
  std::vector<std::uint8_t> data;
  data.reserve(samples.size() * bytes);
  for (float s : samples) {
    double c = std::clamp(static_cast<double>(s), -1.0, 1.0);
    if (o.ieee_float) {
      std::uint32_t bits;
      // Copies the bit pattern instead of converting the value. Four bytes are written whatever
      // `o.bits` says, so float output needs `bits` to be 32 for the header to match.
      std::memcpy(&bits, &s, 4);
      put32(data, bits);
    } else if (o.bits == 8) {
      // 8-bit WAV is unsigned with silence at 128. An input of 1.0 gives 256, which the clamp
      // brings down to 255.
      data.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(c * 128.0) + 128, 0L, 255L)));
    } else {
      // For 16 bits the scale is 32768. The positive side has one step less, so 1.0 is clamped to
      // 32767 while -1.0 reaches -32768.
      const double scale = std::ldexp(1.0, o.bits - 1);
      auto v = static_cast<std::int64_t>(
          std::clamp(std::llround(c * scale), static_cast<long long>(-scale), static_cast<long long>(scale - 1)));
      // Writes only the low `bytes` bytes, lowest first; two's complement makes that right for
      // negative values too, so -1 in 24 bits is FF FF FF.
      for (std::uint16_t b = 0; b < bytes; ++b) data.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }
  }
  const bool ext = o.channel_mask.has_value();
  std::vector<std::uint8_t> fmt;
  // 0xFFFE marks the extensible header, which carries the real format further on; 3 is IEEE float
  // and 1 is integer PCM.
  const std::uint16_t tag = ext ? 0xFFFE : (o.ieee_float ? 3 : 1);
  put16(fmt, tag);
  put16(fmt, channels);
  put32(fmt, rate);
  // Bytes per second: 44100 Hz, stereo, 16 bits gives 44100 * 2 * 2 = 176400. The next field is
  // the size of one frame, here 4.
  put32(fmt, rate * channels * bytes);
  put16(fmt, static_cast<std::uint16_t>(channels * bytes));
  put16(fmt, o.bits);
  if (ext) {
    // Size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and 16 of
    // sub-format.
    put16(fmt, 22);
    put16(fmt, o.bits);
    put32(fmt, *o.channel_mask);
    // The real format tag fills the first 4 bytes of the sub-format; the 12 bytes after it
    // complete the 16.
    put32(fmt, o.ieee_float ? 3 : 1);
    const std::uint8_t rest[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), std::begin(rest), std::end(rest));
  }
  std::vector<std::uint8_t> out;
  put_tag(out, "RIFF");
  // Counts all that follows this field: 4 for "WAVE", 8 for each chunk header, and both chunk
  // bodies. A 16-byte format and 400 bytes of data give 4 + 8 + 16 + 8 + 400 = 436.
  put32(out, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put32(out, static_cast<std::uint32_t>(fmt.size()));
  out.insert(out.end(), fmt.begin(), fmt.end());
  put_tag(out, "data");
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

namespace {

// A growing file in memory for FFmpeg's output. `pos` is separate from the size because muxers may
// seek back to fill in sizes.
struct MemoryOut {
  std::vector<std::uint8_t> bytes;
  std::int64_t pos = 0;
};

int write_packet(void* opaque, std::uint8_t* buf, int size) {
  auto* m = static_cast<MemoryOut*>(opaque);
  // Grows only when the write passes the end: at position 90 of 100 bytes, writing 20 overwrites
  // 10 and extends the buffer to 110.
  auto end = static_cast<std::size_t>(m->pos) + static_cast<std::size_t>(size);
  if (m->bytes.size() < end) m->bytes.resize(end);
  std::memcpy(m->bytes.data() + m->pos, buf, static_cast<std::size_t>(size));
  m->pos += size;
  return size;
}

std::int64_t seek_out(void* opaque, std::int64_t offset, int whence) {
  auto* m = static_cast<MemoryOut*>(opaque);
  // AVSEEK_FORCE is a flag that may be added to the mode, so it is removed before comparing.
  // AVSEEK_SIZE only asks for the size and leaves the position alone.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return static_cast<std::int64_t>(m->bytes.size());
    case SEEK_SET: m->pos = offset; break;
    case SEEK_CUR: m->pos += offset; break;
    case SEEK_END: m->pos = static_cast<std::int64_t>(m->bytes.size()) + offset; break;
    default: return -1;
  }
  return m->pos;
}

// FFmpeg reports failure as a negative number; this turns it into an exception, which inside
// `encode` leads to its cleanup.
void check(int r, const char* what) {
  if (r < 0) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(r, buf, sizeof buf);
    throw std::runtime_error(std::string(what) + ": " + buf);
  }
}

// Writes frames [from, from + n) of the interleaved source into the encoder's frame.
void fill_frame(AVFrame* fr, const std::vector<float>& src, std::uint16_t ch, std::size_t from, int n) {
  auto fmt = static_cast<AVSampleFormat>(fr->format);
  const bool planar = av_sample_fmt_is_planar(fmt) != 0;
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < ch; ++c) {
      float s = src[(from + static_cast<std::size_t>(i)) * ch + static_cast<std::size_t>(c)];
      double cl = std::clamp(static_cast<double>(s), -1.0, 1.0);
      // Planar formats have one buffer per channel, packed ones a single interleaved buffer. In
      // stereo, frame 5 of channel 1 is index 5 of plane 1, or index 11 of plane 0.
      // `extended_data` is used because `data` has only a fixed number of plane pointers.
      std::size_t idx = planar ? static_cast<std::size_t>(i) : static_cast<std::size_t>(i) * ch + c;
      std::uint8_t* base = fr->extended_data[planar ? c : 0];
      // Folds each planar format onto its packed twin, so one case serves both. The float formats
      // take the sample unclamped.
      switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(base)[idx] = s; break;
        case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(base)[idx] = s; break;
        case AV_SAMPLE_FMT_S16:
          reinterpret_cast<std::int16_t*>(base)[idx] =
              static_cast<std::int16_t>(std::clamp(std::lround(cl * 32768.0), -32768L, 32767L));
          break;
        case AV_SAMPLE_FMT_S32:
          reinterpret_cast<std::int32_t*>(base)[idx] =
              static_cast<std::int32_t>(std::clamp(std::llround(cl * 2147483648.0), -2147483648LL, 2147483647LL));
          break;
        case AV_SAMPLE_FMT_U8:
          reinterpret_cast<std::uint8_t*>(base)[idx] =
              static_cast<std::uint8_t>(std::clamp(std::lround(cl * 128.0) + 128, 0L, 255L));
          break;
        default: throw std::runtime_error("unsupported encoder sample format");
      }
    }
  }
}

}  // namespace

// A zero `channel_mask` selects FFmpeg's default layout for `channels`. A nonzero mask must name
// exactly `channels` channels, since the frames follow the layout while the source is read in
// steps of `channels`.
std::vector<std::uint8_t> encode(const std::string& container, const std::string& codec_name,
                                 const std::vector<float>& samples, std::uint16_t channels, std::uint32_t rate,
                                 std::uint64_t channel_mask, std::int64_t bit_rate) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codec_name.c_str());
  if (!codec) throw std::runtime_error("no encoder " + codec_name);
  AVFormatContext* oc = nullptr;
  check(avformat_alloc_output_context2(&oc, nullptr, container.c_str(), nullptr), "avformat_alloc_output_context2");
  MemoryOut mem;
  constexpr int kBuf = 65536;
  auto* iobuf = static_cast<std::uint8_t*>(av_malloc(kBuf));
  // The 1 opens the context for writing. It keeps a pointer to `mem`, so `mem` must outlive it.
  oc->pb = avio_alloc_context(iobuf, kBuf, 1, &mem, nullptr, write_packet, seek_out);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  AVStream* st = avformat_new_stream(oc, nullptr);
  AVFrame* fr = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  // Runs on both the success and the failure path. The I/O context is reached through `oc`, so it
  // is freed first, and its buffer is taken from the context because FFmpeg may have replaced the
  // one allocated above.
  auto cleanup = [&] {
    av_packet_free(&pkt);
    av_frame_free(&fr);
    avcodec_free_context(&enc);
    if (oc) {
      av_freep(&oc->pb->buffer);
      avio_context_free(&oc->pb);
      avformat_free_context(oc);
    }
  };
  try {
    enc->sample_rate = static_cast<int>(rate);
    if (channel_mask) {
      check(av_channel_layout_from_mask(&enc->ch_layout, channel_mask), "av_channel_layout_from_mask");
    } else {
      av_channel_layout_default(&enc->ch_layout, channels);
    }
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    enc->bit_rate = bit_rate;
    enc->time_base = AVRational{1, static_cast<int>(rate)};
    enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Such containers store the codec's headers once, up front. The encoder must know this before
    // it is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(enc, codec, nullptr), "avcodec_open2");
    // Done after opening, because only then does the encoder have its headers and final
    // parameters.
    check(avcodec_parameters_from_context(st->codecpar, enc), "avcodec_parameters_from_context");
    // Only a suggestion: writing the header may choose another time base, which is why `drain`
    // rescales every packet.
    st->time_base = enc->time_base;
    check(avformat_write_header(oc, nullptr), "avformat_write_header");

    const std::size_t total = samples.size() / channels;
    // A frame size of 0 means the encoder takes any length, as PCM does; 1024 is used then.
    const int frame_size = enc->frame_size > 0 ? enc->frame_size : 1024;
    auto drain = [&] {
      for (;;) {
        int r = avcodec_receive_packet(enc, pkt);
        // Both are normal ends: EAGAIN asks for more input, and EOF follows the flush once all
        // packets are out.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        check(r, "avcodec_receive_packet");
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        // Takes over the packet's data and leaves `pkt` blank, ready for the next round.
        check(av_interleaved_write_frame(oc, pkt), "av_interleaved_write_frame");
      }
    };
    for (std::size_t pos = 0; pos < total; pos += static_cast<std::size_t>(frame_size)) {
      // The last frame may be short: 2500 frames in steps of 1024 give 1024, 1024 and 452.
      int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(frame_size), total - pos));
      // Lets go of the previous buffer, which the encoder may still reference, and resets the
      // fields. They are all set again before `av_frame_get_buffer`, which works out the
      // allocation from them.
      av_frame_unref(fr);
      fr->format = enc->sample_fmt;
      fr->sample_rate = enc->sample_rate;
      fr->nb_samples = n;
      check(av_channel_layout_copy(&fr->ch_layout, &enc->ch_layout), "av_channel_layout_copy");
      check(av_frame_get_buffer(fr, 0), "av_frame_get_buffer");
      fill_frame(fr, samples, channels, pos, n);
      // The encoder's time base is 1 / rate, so the frame number serves as the timestamp.
      fr->pts = static_cast<std::int64_t>(pos);
      check(avcodec_send_frame(enc, fr), "avcodec_send_frame");
      drain();
    }
    // A null frame signals the end of input. Encoders that hold samples back then give up the
    // rest, which would otherwise be missing at the end.
    check(avcodec_send_frame(enc, nullptr), "avcodec_send_frame(flush)");
    drain();
    check(av_write_trailer(oc), "av_write_trailer");
    avio_flush(oc->pb);
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
  // Moved out only after the cleanup, when nothing refers to `mem` any longer.
  return std::move(mem.bytes);
}

TempDir::TempDir() {
  std::random_device rd;
  // Process id and random number together keep test processes running side by side out of each
  // other's folders.
  path_ =
      std::filesystem::temp_directory_path() / ("vxk-audio-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code is used because a destructor must not throw; a failed removal
  // is ignored.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  auto p = path_ / name;
  // Replaces a file of the same name. The stream closes on return, so the data has been handed
  // over by the time the caller has the path.
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p;
}

double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b, std::uint16_t channels,
                    std::size_t offset) {
  std::size_t skip = offset * channels;
  // Infinity when the offset leaves nothing to compare, so a tolerance check fails instead of
  // passing on no data.
  if (b.size() <= skip) return INFINITY;
  // Only the overlap is compared; a difference in length does not count.
  std::size_t n = std::min(a.size(), b.size() - skip);
  double m = 0;
  for (std::size_t i = 0; i < n; ++i) m = std::max(m, std::abs(static_cast<double>(a[i]) - b[i + skip]));
  return m;
}

double rms_diff(const std::vector<float>& a, const std::vector<float>& b, std::uint16_t channels, std::size_t offset) {
  std::size_t skip = offset * channels;
  if (b.size() <= skip) return INFINITY;
  std::size_t n = std::min(a.size(), b.size() - skip);
  // Guards the division below when the source is empty.
  if (n == 0) return INFINITY;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double d = static_cast<double>(a[i]) - b[i + skip];
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(n));
}

// Finds how many frames `decoded` lags behind `source`: with 1024 frames of codec delay in front,
// the result should be 1024. Every shift from 0 to `max_shift` inclusive is compared in full, so
// the cost grows with both lengths.
std::size_t best_alignment(const std::vector<float>& source, const std::vector<float>& decoded, std::uint16_t channels,
                           std::size_t max_shift) {
  std::size_t best = 0;
  double best_err = INFINITY;
  for (std::size_t s = 0; s <= max_shift; ++s) {
    double e = rms_diff(source, decoded, channels, s);
    // Strictly smaller, so equal errors keep the smallest shift. If no shift leaves anything to
    // compare, the result stays 0.
    if (e < best_err) {
      best_err = e;
      best = s;
    }
  }
  return best;
}

}  // namespace vxk::test
