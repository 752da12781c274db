#include "audio/audio_packet_reader.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/avstring.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "audio/audio_packet_reader_internal.hpp"
#include "core/log.hpp"
#include "media/av_io.hpp"
#include "sync/lock_layer.hpp"

namespace vxk::audio {

namespace {

constexpr std::string_view kTarget = "vxk::audio::audio_packet_reader";
// Frames decoded ahead of a seek target for codecs whose first packet after a jump decodes incompletely.
constexpr std::int64_t kSeekPrerollFrames = 8192;

// The containers that may hold a playable audio track. Anything else (playlists, scripts, images) is
// refused at the probe, so a file image can never make the demuxer open other files or URLs.
constexpr const char* kFormatWhitelist =
    "wav,w64,ogg,matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,caf,mp3,flac,aac,aiff,asf,ac3,eac3,amr,wv";

// How many packets a track whose codec its header leaves in doubt (plain PCM that may carry MP3) is probed
// over: 8 KB hold seven MP3 frames at the highest rate (320 kbit/s), which tell at once, and each probe runs
// every demuxer's scan over all it holds (over 4 packets, probed at 4, 8 and 16 KB, the probes were two fifths
// of a key sound's load; over 2 they are 4 and 8 KB).
constexpr const char* kMaxProbePackets = "2";

// Containers whose index gives every packet its exact sample number.
constexpr const char* kExactSeekFormats = "wav,w64,flac,caf,mov,mp4,aiff";

// Nested resources named inside a container are never opened.
int io_open_refused(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// A probe name carrying the hint's extension; media types map to the extension of their container.
std::string probe_name(const FileHint& hint) {
  if (hint.extension && !hint.extension->empty()) {
    std::string ext = *hint.extension;
    if (ext.front() == '.') ext.erase(0, 1);
    return "image." + ext;
  }
  if (hint.mime_type) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kMime{{
        {"audio/wav", "wav"},
        {"audio/x-wav", "wav"},
        {"audio/wave", "wav"},
        {"audio/mpeg", "mp3"},
        {"audio/ogg", "ogg"},
        {"audio/vorbis", "ogg"},
        {"audio/flac", "flac"},
        {"audio/mp4", "m4a"},
        {"audio/aac", "aac"},
        {"audio/x-caf", "caf"},
        {"audio/x-matroska", "mka"},
        {"audio/webm", "webm"},
    }};
    for (auto [mime, ext] : kMime) {
      if (*hint.mime_type == mime) return "image." + std::string(ext);
    }
  }
  return "";
}

std::string av_error_text(int err) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> buf{};
  av_strerror(err, buf.data(), buf.size());
  return buf.data();
}

// One decoded frame as interleaved floats appended to `out`.
bool append_interleaved(const AVFrame* f, int channels, std::vector<float>& out) {
  auto fmt = static_cast<AVSampleFormat>(f->format);
  const int n = f->nb_samples;
  const bool planar = av_sample_fmt_is_planar(fmt) != 0;
  const std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(n) * static_cast<std::size_t>(channels));
  float* dst = out.data() + base;
  auto convert = [&]<class T>(auto to_float) {
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) {
        const T* src = planar ? reinterpret_cast<const T*>(f->extended_data[c]) + i
                              : reinterpret_cast<const T*>(f->extended_data[0]) + i * channels + c;
        dst[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
            to_float(*src);
      }
    }
  };
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
      convert.operator()<std::uint8_t>([](std::uint8_t v) { return (static_cast<float>(v) - 128.0f) / 128.0f; });
      return true;
    case AV_SAMPLE_FMT_S16:
      convert.operator()<std::int16_t>([](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
      return true;
    case AV_SAMPLE_FMT_S32:
      convert.operator()<std::int32_t>(
          [](std::int32_t v) { return static_cast<float>(static_cast<double>(v) / 2147483648.0); });
      return true;
    case AV_SAMPLE_FMT_S64:
      convert.operator()<std::int64_t>(
          [](std::int64_t v) { return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0); });
      return true;
    case AV_SAMPLE_FMT_FLT: convert.operator()<float>([](float v) { return v; }); return true;
    case AV_SAMPLE_FMT_DBL: convert.operator()<double>([](double v) { return static_cast<float>(v); }); return true;
    default: out.resize(base); return false;
  }
}

}  // namespace

struct AudioPacketReader::Impl {
  /// Outlives the format context that reads through it (members go after the destructor's body).
  std::unique_ptr<media::AvIoReader> io;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  int stream_index = -1;
  AVRational time_base{1, 1};

  AudioFormat format;
  std::uint64_t total_frames = 0;
  std::string container;

  /// Absolute time stamp (frames) of the first sample; public time stamps are relative to it.
  std::int64_t start_abs = 0;
  /// The time stamp the next decoded frame continues at, once known.
  std::int64_t next_ts = 0;
  /// False after a jump until a frame carrying a time stamp has been decoded.
  bool ts_known = false;
  /// The container is at its end and the decoder has been told to give out what it holds.
  bool draining = false;
  /// Byte position of the stream's first packet, and whether the next packet read is the first after a jump:
  /// a jump that lands on the first packet counts frames from 0, like a plain read from the start (some
  /// demuxers time the packets of a first page differently after a jump).
  std::int64_t first_packet_pos = -1;
  bool after_jump = false;
  /// The container places the packets after a jump by their exact sample numbers.
  bool exact_jumps = false;
  /// Samples decoded at creation, handed out by the first read.
  std::vector<float> first_samples;

  ~Impl() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }

  std::uint16_t channels() const { return format.channels; }

  std::int64_t to_frames(std::int64_t ts) const {
    return av_rescale_q(ts, time_base, AVRational{1, static_cast<int>(format.samples_per_sec)});
  }

  /// The next packet of the chosen track: false at the end of the stream.
  Result<bool> read_packet() {
    for (;;) {
      int r = av_read_frame(fmt, pkt);
      if (r == AVERROR_EOF) return false;
      if (r < 0) return fail(fmt::format("av_read_frame: {}", av_error_text(r)));
      if (pkt->stream_index == stream_index) {
        if (after_jump) {
          after_jump = false;
          if (pkt->pos >= 0 && pkt->pos == first_packet_pos) {
            ts_known = true;
            next_ts = 0;
          }
        }
        return true;
      }
      av_packet_unref(pkt);
    }
  }

  /// Appends one decoded frame to the block, placing it on the time line.
  Result<void> take_frame(DecodedBlockAt& block) {
    if (frame->ch_layout.nb_channels != channels() || frame->sample_rate != static_cast<int>(format.samples_per_sec)) {
      return fail(fmt::format("デコード結果のフォーマットが途中で変わりました。[{}ch, {}Hz]",
                              frame->ch_layout.nb_channels, frame->sample_rate));
    }
    if (!ts_known) {
      if (frame->best_effort_timestamp == AV_NOPTS_VALUE) return {};  // not placeable yet: before any target
      next_ts = to_frames(frame->best_effort_timestamp) - start_abs;
      ts_known = true;
    }
    if (block.samples.empty()) block.time_stamp = next_ts;
    if (!append_interleaved(frame, channels(), block.samples)) {
      return fail(fmt::format("未対応のサンプル形式です。[{}]", static_cast<int>(frame->format)));
    }
    next_ts += frame->nb_samples;
    return {};
  }

  /// Decodes packets until one yields samples. nullopt at the end of the stream. A packet that yields
  /// nothing is left behind: decoding goes on with the next one.
  Result<std::optional<DecodedBlockAt>> next_block() {
    DecodedBlockAt block;
    for (;;) {
      for (;;) {
        int r = avcodec_receive_frame(dec, frame);
        if (r == AVERROR(EAGAIN)) break;
        if (r == AVERROR_EOF) {
          if (!block.samples.empty()) return block;
          return std::optional<DecodedBlockAt>{};
        }
        if (r < 0) {
          log::debug(kTarget, "avcodec_receive_frame: {}", av_error_text(r));
          return fail(
              Error("パケットのデコードに失敗しました。").context("AudioPacketReader::decode_packet に失敗しました。"));
        }
        auto taken = take_frame(block);
        av_frame_unref(frame);
        if (!taken) return fail(taken.error().context("AudioPacketReader::decode_packet に失敗しました。"));
      }
      if (!block.samples.empty()) return block;
      if (draining) return std::optional<DecodedBlockAt>{};

      auto got = read_packet();
      if (!got) return fail(got.error().context("AudioPacketReader::read_packet に失敗しました。"));
      int r = 0;
      if (*got) {
        r = avcodec_send_packet(dec, pkt);
        av_packet_unref(pkt);
      } else {
        draining = true;
        r = avcodec_send_packet(dec, nullptr);
      }
      if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
        log::debug(kTarget, "avcodec_send_packet: {}", av_error_text(r));
        return fail(
            Error("パケットのデコードに失敗しました。").context("AudioPacketReader::decode_packet に失敗しました。"));
      }
    }
  }

  /// Moves the container so that decoding starts at or before `target`; false when it cannot seek.
  bool seek_container(std::int64_t target) {
    std::int64_t abs = start_abs + std::max<std::int64_t>(target, 0);
    std::int64_t ts = av_rescale_q_rnd(abs, AVRational{1, static_cast<int>(format.samples_per_sec)}, time_base,
                                       static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    if (fmt->streams[stream_index]->start_time != AV_NOPTS_VALUE) {
      ts = std::max(ts, fmt->streams[stream_index]->start_time);
    }
    return av_seek_frame(fmt, stream_index, ts, AVSEEK_FLAG_BACKWARD) >= 0;
  }

  /// Back to the first packet: by time stamp, else by byte position.
  bool seek_to_start() {
    if (seek_container(0)) return true;
    return av_seek_frame(fmt, stream_index, 0, AVSEEK_FLAG_BYTE) >= 0;
  }

  void reset_decoder() {
    avcodec_flush_buffers(dec);
    draining = false;
    ts_known = false;
    after_jump = true;
    first_samples.clear();
  }
};

AudioPacketReader::AudioPacketReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioPacketReader::~AudioPacketReader() = default;

const AudioFormat& AudioPacketReader::format() const noexcept { return impl_->format; }
std::uint64_t AudioPacketReader::total_frames() const noexcept { return impl_->total_frames; }
const std::string& AudioPacketReader::container_name() const noexcept { return impl_->container; }

bool AudioPacketReader::has_16_bit_samples() const noexcept {
  const auto packed = av_get_packed_sample_fmt(impl_->dec->sample_fmt);
  return packed == AV_SAMPLE_FMT_U8 || packed == AV_SAMPLE_FMT_S16;
}

Result<std::unique_ptr<AudioPacketReader>> AudioPacketReader::create(const PacketSource& source) {
  auto impl = std::make_unique<Impl>();
  std::string name;
  if (const auto* file = std::get_if<FileAudioSource::File>(&source.data)) {
    // A sound file named from outside is opened and decoded ahead: under a lock guard that is reported. The
    // program's own sounds, held in memory, are bounded work and not checked.
    sync::check_blocking_call("sound decode");
    int fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(Error::from_errno("open", errno).context("ファイルのオープンに失敗しました。"));
    impl->io = media::AvIoReader::from_file(fd);
    auto dot = file->path.find_last_of("./");
    if (dot != std::string::npos && file->path[dot] == '.') name = "file" + file->path.substr(dot);
  } else {
    const auto& mem = std::get<FileAudioSource::FileOnMemory>(source.data);
    impl->io = media::AvIoReader::from_memory(*mem.bytes, mem.bytes);
    name = probe_name(mem.hint);
  }

  auto container_error = [](std::string call, int r) {
    return fail(Error(fmt::format("{}: {}", call, av_error_text(r))).context("コンテナリーダーの生成に失敗しました。"));
  };
  if (!impl->io) return fail(hresult::E_OUTOFMEMORY, "avio_alloc_context: out of memory");
  impl->fmt = avformat_alloc_context();
  if (!impl->fmt) return fail(hresult::E_OUTOFMEMORY, "avformat_alloc_context: out of memory");
  impl->fmt->pb = impl->io->context();
  impl->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  impl->fmt->io_open = io_open_refused;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "format_whitelist", kFormatWhitelist, 0);
  av_dict_set(&opts, "max_probe_packets", kMaxProbePackets, 0);
  int r = avformat_open_input(&impl->fmt, name.c_str(), nullptr, &opts);
  av_dict_free(&opts);
  if (r < 0) return container_error("avformat_open_input", r);  // the context is freed on failure
  impl->container = impl->fmt->iformat->name;
  impl->exact_jumps = av_match_list(impl->container.c_str(), kExactSeekFormats, ',') > 0;
  if ((r = avformat_find_stream_info(impl->fmt, nullptr)) < 0) return container_error("avformat_find_stream_info", r);

  // The first audio track whose codec is known.
  for (unsigned i = 0; i < impl->fmt->nb_streams; ++i) {
    const AVCodecParameters* par = impl->fmt->streams[i]->codecpar;
    if (impl->stream_index < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) {
      impl->stream_index = static_cast<int>(i);
    } else {
      impl->fmt->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  if (impl->stream_index < 0) return fail("サポート可能なコーデックを持つトラックが存在しません。");
  AVStream* stream = impl->fmt->streams[impl->stream_index];
  impl->time_base = stream->time_base;

  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    return fail(Error(fmt::format("avcodec_find_decoder: {} のデコーダがありません。",
                                  avcodec_get_name(stream->codecpar->codec_id)))
                    .context("デコーダの取得に失敗しました。"));
  }
  auto decoder_error = [](std::string call, int r) {
    return fail(Error(fmt::format("{}: {}", call, av_error_text(r))).context("デコーダの取得に失敗しました。"));
  };
  impl->dec = avcodec_alloc_context3(codec);
  if (!impl->dec) return fail(hresult::E_OUTOFMEMORY, "avcodec_alloc_context3: out of memory");
  if ((r = avcodec_parameters_to_context(impl->dec, stream->codecpar)) < 0) {
    return decoder_error("avcodec_parameters_to_context", r);
  }
  impl->dec->pkt_timebase = stream->time_base;
  impl->dec->thread_count = 1;
  if ((r = avcodec_open2(impl->dec, codec, nullptr)) < 0) return decoder_error("avcodec_open2", r);
  impl->pkt = av_packet_alloc();
  impl->frame = av_frame_alloc();
  if (!impl->pkt || !impl->frame) return fail(hresult::E_OUTOFMEMORY, "av_packet_alloc: out of memory");

  // The first packet that yields samples defines the format; its samples wait for the first read.
  auto first = impl->read_packet();
  if (!first) return fail(first.error().context("最初のパケットの取得に失敗しました。"));
  if (!*first) return fail(Error("end of stream").context("最初のパケットの取得に失敗しました。"));
  impl->first_packet_pos = impl->pkt->pos;
  if ((r = avcodec_send_packet(impl->dec, impl->pkt)) < 0) {
    av_packet_unref(impl->pkt);
    return fail(Error(fmt::format("avcodec_send_packet: {}", av_error_text(r)))
                    .context("最初のパケットのデコードに失敗しました。"));
  }
  av_packet_unref(impl->pkt);
  // Learn the layout from the first decoded frame before any sample is placed.
  for (;;) {
    r = avcodec_receive_frame(impl->dec, impl->frame);
    if (r >= 0) break;
    if (r != AVERROR(EAGAIN)) {
      return fail(Error(fmt::format("avcodec_receive_frame: {}", av_error_text(r)))
                      .context("最初のパケットのデコードに失敗しました。"));
    }
    auto more = impl->read_packet();
    if (!more) return fail(more.error().context("最初のパケットのデコードに失敗しました。"));
    if (!*more) {
      impl->draining = true;
      r = avcodec_send_packet(impl->dec, nullptr);
    } else {
      r = avcodec_send_packet(impl->dec, impl->pkt);
      av_packet_unref(impl->pkt);
    }
    if (r < 0 && r != AVERROR_EOF) {
      return fail(Error(fmt::format("avcodec_send_packet: {}", av_error_text(r)))
                      .context("最初のパケットのデコードに失敗しました。"));
    }
    if (impl->draining) {
      r = avcodec_receive_frame(impl->dec, impl->frame);
      if (r < 0) return fail(Error("end of stream").context("最初のパケットのデコードに失敗しました。"));
      break;
    }
  }
  const AVChannelLayout& layout = impl->frame->ch_layout;
  if (layout.nb_channels < 1 || layout.nb_channels > 0xFFFF || impl->frame->sample_rate <= 0) {
    return fail(Error(fmt::format("不正なフォーマットです。[{}ch, {}Hz]", layout.nb_channels, impl->frame->sample_rate))
                    .context("最初のパケットのデコードに失敗しました。"));
  }
  auto channels = static_cast<std::uint16_t>(layout.nb_channels);
  auto rate = static_cast<std::uint32_t>(impl->frame->sample_rate);
  impl->format = AudioFormat::ieee_float(channels, rate);
  if (layout.order == AV_CHANNEL_ORDER_NATIVE && layout.u.mask <= 0x3FFFF &&
      std::popcount(layout.u.mask) == layout.nb_channels) {
    impl->format.channel_mask = static_cast<std::uint32_t>(layout.u.mask);
  }
  impl->start_abs =
      impl->frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : impl->to_frames(impl->frame->best_effort_timestamp);
  impl->next_ts = 0;
  impl->ts_known = true;
  DecodedBlockAt head;
  auto taken = impl->take_frame(head);
  av_frame_unref(impl->frame);
  if (!taken) return fail(taken.error().context("最初のパケットのデコードに失敗しました。"));
  impl->first_samples = std::move(head.samples);

  // The length: the track's own, else the container's.
  std::int64_t total = -1;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    total = impl->to_frames(stream->duration);
  } else if (impl->fmt->duration != AV_NOPTS_VALUE && impl->fmt->duration > 0) {
    total = av_rescale(impl->fmt->duration, rate, AV_TIME_BASE);
  }
  if (total < 0) return fail("コーデックパラメータからの総フレーム数の取得に失敗しました。");
  impl->total_frames = static_cast<std::uint64_t>(total);

  log::debug(kTarget, "オーディオパケットリーダーを生成しました。[{}, {}, {}frames]", impl->container,
             impl->format.to_string(), impl->total_frames);
  return std::unique_ptr<AudioPacketReader>(new AudioPacketReader(std::move(impl)));
}

Result<std::vector<float>> AudioPacketReader::read(std::uint64_t frames) {
  auto queue = pending_.write();
  const std::uint64_t channels = impl_->channels();
  const std::uint64_t need = std::min<std::uint64_t>(frames, UINT64_MAX / 2 / channels) * channels;
  if (!impl_->first_samples.empty()) {
    queue->insert(queue->end(), impl_->first_samples.begin(), impl_->first_samples.end());
    impl_->first_samples.clear();
  }
  while (queue->size() < need) {
    auto block = impl_->next_block();
    if (!block) return fail(block.error());
    if (!*block) break;
    queue->insert(queue->end(), (*block)->samples.begin(), (*block)->samples.end());
  }
  auto n = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(queue->size(), need));
  std::vector<float> out(queue->begin(), queue->begin() + n);
  queue->erase(queue->begin(), queue->begin() + n);
  return out;
}

Result<std::vector<float>> AudioPacketReader::read_block() {
  {
    auto queue = pending_.write();
    if (!queue->empty()) {
      std::vector<float> out(queue->begin(), queue->end());
      queue->clear();
      return out;
    }
  }
  if (!impl_->first_samples.empty()) return std::exchange(impl_->first_samples, {});
  auto block = impl_->next_block();
  if (!block) return fail(block.error());
  if (!*block) return std::vector<float>{};
  return std::move((*block)->samples);
}

Result<void> AudioPacketReader::seek(std::uint64_t time_stamp) {
  auto queue = pending_.write();
  auto& s = *impl_;
  const auto target = static_cast<std::int64_t>(std::min<std::uint64_t>(time_stamp, INT64_MAX / 2));
  const std::uint32_t ch = s.channels();
  // Lossless codecs decode any packet on its own; lossy ones overlap their neighbours.
  const AVCodecDescriptor* desc = avcodec_descriptor_get(s.dec->codec_id);
  const bool lossless = desc && (desc->props & AV_CODEC_PROP_LOSSLESS);
  const std::int64_t preroll = lossless ? 0 : kSeekPrerollFrames + s.dec->seek_preroll;
  // Lossy decoders need some packets before the target to rebuild their state; a container that lands
  // closer than this (inexact seek tables) is asked again further back.
  const std::int64_t needed = preroll / 2;

  // A container may land after the target: retry further back, finally from the first packet.
  const std::array<std::int64_t, 3> margins{preroll, preroll * 8 + s.format.samples_per_sec, -1};
  // Only containers that index every packet by its exact sample number put a jump on the right frame;
  // the others (Ogg pages, Matroska's milliseconds, MP3's byte estimates) are decoded forward from their
  // first packet.
  const bool exact =
      s.exact_jumps && av_cmp_q(s.time_base, AVRational{1, static_cast<int>(s.format.samples_per_sec)}) <= 0;
  for (std::size_t attempt = exact ? 0 : margins.size() - 1; attempt < margins.size(); ++attempt) {
    bool moved = margins[attempt] < 0 ? s.seek_to_start() : s.seek_container(target - margins[attempt]);
    if (!moved) {
      if (margins[attempt] >= 0) continue;
      return fail(Error("av_seek_frame: シークできないコンテナです。").context("コンテナのシークに失敗しました。"));
    }
    s.reset_decoder();
    queue->clear();

    log::Span span("目標位置までデコード", log::Level::info, kTarget);
    bool logged = false;
    for (;;) {
      auto block = s.next_block();
      if (!block) return fail(block.error());
      if (!*block) {
        queue->clear();  // past the end: exhausted
        log::debug(kTarget, "完了。");
        return {};
      }
      const auto& b = **block;
      const std::int64_t end = b.time_stamp + static_cast<std::int64_t>(b.samples.size() / ch);
      if (!logged) {
        log::debug(kTarget, "current:{}, target:{}", b.time_stamp, target);
        logged = true;
        if (margins[attempt] >= 0 && b.time_stamp > 0 && b.time_stamp > target - needed) break;
      }
      log::debug(kTarget, "start:{}, end:{}", b.time_stamp, end);
      if (target >= end) continue;
      if (target < b.time_stamp) {
        const std::int64_t gap = b.time_stamp - target;
        // Landed after the target: go further back unless this is the very start, where the gap is a
        // stream that begins late and is filled with silence.
        if (margins[attempt] >= 0) break;
        if (gap > static_cast<std::int64_t>(s.format.samples_per_sec)) {
          return fail(fmt::format("目標位置へのシークに失敗しました。[required:{}, actual:{}]", target, b.time_stamp));
        }
        queue->insert(queue->end(), static_cast<std::size_t>(gap) * ch, 0.0f);
        queue->insert(queue->end(), b.samples.begin(), b.samples.end());
      } else {
        auto skip = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(target - b.time_stamp) * ch);
        queue->insert(queue->end(), b.samples.begin() + skip, b.samples.end());
      }
      log::debug(kTarget, "完了。");
      return {};
    }
  }
  return fail(Error("av_seek_frame: シークできないコンテナです。").context("コンテナのシークに失敗しました。"));
}

}  // namespace vxk::audio
