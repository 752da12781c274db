#include "graphics/video/movie_reader.hpp"

#include "graphics/image_decode.hpp"

#include <atomic>

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "core/log.hpp"
#include "media/av_io.hpp"
#include "sync/lock_layer.hpp"

namespace vxk::graphics::video {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::video::movie_reader";

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Logs "call: text" at error level and returns it as the error.
Unexpected av_failure(std::string_view call, int code) {
  auto message = fmt::format("{}: {}", call, av_error_text(code));
  log::error(kTarget, "{}", message);
  return fail(hresult::E_FAIL, std::move(message));
}

/// The most threads a movie is decoded on.
constexpr unsigned kDecodeThreads = 2;

Unexpected none_failure(std::string_view call) {
  auto message = fmt::format("{}: None", call);
  log::error(kTarget, "{}", message);
  return fail(hresult::E_POINTER, std::move(message));
}

}  // namespace

struct MovieReader::Impl {
  /// A movie image in memory is read through this; it outlives the format context (members go after the
  /// destructor's body).
  std::unique_ptr<media::AvIoReader> io;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwsContext* scaler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream_index = -1;
  AVRational time_base{1, 1};
  std::int64_t start_time = 0;
  double frame_interval = 0.0;
  double last_seconds = -1.0;
  bool draining = false;
  /// A packet the decoder did not take yet.
  bool packet_pending = false;
  /// Pictures handed out before, taken again once nobody else holds them: a frame-sized buffer is not
  /// allocated and cleared for every frame.
  std::vector<std::shared_ptr<VideoImage>> recycled;

  /// A picture of `width` × `height` for the next frame: a recycled one that only this list still holds,
  /// else a new one (kept for recycling while the list is short). Of the others nobody holds, one stays as a
  /// spare: frames put into textures at once give theirs back before the next one, and the rest would only
  /// hold memory.
  std::shared_ptr<VideoImage> next_image(std::uint32_t width, std::uint32_t height) {
    std::shared_ptr<VideoImage> found;
    bool spare_kept = false;
    std::erase_if(recycled, [&](const std::shared_ptr<VideoImage>& image) {
      if (image.use_count() != 1) return false;
      if (!found && image->width == width && image->height == height) {
        found = image;
        return false;
      }
      if (spare_kept) return true;
      spare_kept = true;
      return false;
    });
    if (found) {
      // Pairs with the release of the last other holder, whose reads of the pixels come before it.
      std::atomic_thread_fence(std::memory_order_acquire);
      return found;
    }
    auto image = std::make_shared<VideoImage>();
    image->width = width;
    image->height = height;
    image->stride = width * 4;
    image->pixels.resize(static_cast<std::size_t>(image->stride) * height);
    // Enough for the clip's queue, the frame being shown and one on its way.
    constexpr std::size_t kRecycled = 6;
    if (recycled.size() < kRecycled) recycled.push_back(image);
    return image;
  }

  ~Impl() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
};

MovieReader::MovieReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MovieReader::~MovieReader() = default;

Result<std::unique_ptr<MovieReader>> MovieReader::open_file(const std::string& path) {
  // Opening probes the file (reads on a slow disk), so no lock guard may be alive here.
  sync::check_blocking_call("movie file open");
  // The "file:" protocol makes FFmpeg take the text as a local path, never as a URL of another protocol.
  return open(std::make_unique<Impl>(), ("file:" + path).c_str());
}

Result<std::unique_ptr<MovieReader>> MovieReader::open_memory(std::span<const std::uint8_t> bytes) {
  auto impl = std::make_unique<Impl>();
  impl->io = media::AvIoReader::from_memory(bytes);
  if (!impl->io) return none_failure("avio_alloc_context");
  return open(std::move(impl), nullptr);
}

Result<std::unique_ptr<MovieReader>> MovieReader::open(std::unique_ptr<Impl> impl, const char* url) {
  impl->format = avformat_alloc_context();
  if (impl->format == nullptr) return none_failure("avformat_alloc_context");
  if (impl->io) impl->format->pb = impl->io->context();

  AVDictionary* options = nullptr;
  // Neither the movie nor anything it refers to may be fetched over a network.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  int rc = avformat_open_input(&impl->format, url, nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) return av_failure("avformat_open_input", rc);  // the context was freed by the call
  if (rc = avformat_find_stream_info(impl->format, nullptr); rc < 0) return av_failure("avformat_find_stream_info", rc);

  // Only the first video stream is decoded; sound and other streams are skipped by the demuxer.
  for (unsigned i = 0; i < impl->format->nb_streams; ++i) {
    AVStream* s = impl->format->streams[i];
    const bool video =
        s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
    if (video && impl->stream_index < 0) {
      impl->stream_index = static_cast<int>(i);
    } else {
      s->discard = AVDISCARD_ALL;
    }
  }
  if (impl->stream_index < 0) return av_failure("av_find_best_stream(AVMEDIA_TYPE_VIDEO)", AVERROR_STREAM_NOT_FOUND);
  AVStream* stream = impl->format->streams[impl->stream_index];
  impl->time_base = stream->time_base;
  impl->start_time = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  const AVRational rate = av_guess_frame_rate(impl->format, stream, nullptr);
  impl->frame_interval = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.0;

  // The movie's length: the stream's own, else the container's.
  double seconds = -1.0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  } else if (impl->format->duration != AV_NOPTS_VALUE && impl->format->duration > 0) {
    seconds = static_cast<double>(impl->format->duration) / AV_TIME_BASE;
  }
  Duration duration;
  if (!(seconds > 0.0) || !Duration::try_from_secs_f64(seconds, duration))
    return none_failure("AVFormatContext::duration");

  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return av_failure("avcodec_find_decoder", AVERROR_DECODER_NOT_FOUND);
  impl->decoder = avcodec_alloc_context3(codec);
  if (impl->decoder == nullptr) return none_failure("avcodec_alloc_context3");
  if (rc = avcodec_parameters_to_context(impl->decoder, stream->codecpar); rc < 0) {
    return av_failure("avcodec_parameters_to_context", rc);
  }
  // Two threads keep a film of the screen's size ahead of its frame rate; each more holds pictures of its own
  // (some 7 MB at 1920 × 1080) and adds a frame of delay.
  impl->decoder->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kDecodeThreads));
  if (rc = avcodec_open2(impl->decoder, codec, nullptr); rc < 0) return av_failure("avcodec_open2", rc);
  if (impl->decoder->width <= 0 || impl->decoder->height <= 0) return none_failure("AVCodecContext::width");

  impl->packet = av_packet_alloc();
  impl->frame = av_frame_alloc();
  if (impl->packet == nullptr || impl->frame == nullptr) return none_failure("av_frame_alloc");

  const auto width = static_cast<std::uint32_t>(impl->decoder->width);
  const auto height = static_cast<std::uint32_t>(impl->decoder->height);
  auto reader = std::unique_ptr<MovieReader>(new MovieReader(std::move(impl)));
  reader->duration_ = duration;
  reader->width_ = width;
  reader->height_ = height;
  return reader;
}

Result<std::optional<VideoFrame>> MovieReader::read_frame() {
  Impl& m = *impl_;
  for (;;) {
    int rc = avcodec_receive_frame(m.decoder, m.frame);
    if (rc == AVERROR_EOF) return std::optional<VideoFrame>{};
    if (rc == 0) break;
    if (rc != AVERROR(EAGAIN)) return av_failure("avcodec_receive_frame", rc);
    if (m.draining) return std::optional<VideoFrame>{};

    if (!m.packet_pending) {
      rc = av_read_frame(m.format, m.packet);
      if (rc == AVERROR_EOF) {
        // The demuxer is done: let the decoder give out what it still holds.
        m.draining = true;
        avcodec_send_packet(m.decoder, nullptr);
        continue;
      }
      if (rc < 0) return av_failure("av_read_frame", rc);
      if (m.packet->stream_index != m.stream_index) {
        av_packet_unref(m.packet);
        continue;
      }
    }
    rc = avcodec_send_packet(m.decoder, m.packet);
    // A decoder that is full takes the packet again once a frame has been received.
    m.packet_pending = rc == AVERROR(EAGAIN);
    if (m.packet_pending) continue;
    // A damaged packet is skipped; the decoder picks up again at the next one.
    if (rc < 0 && rc != AVERROR_INVALIDDATA) {
      av_packet_unref(m.packet);
      return av_failure("avcodec_send_packet", rc);
    }
    av_packet_unref(m.packet);
  }

  // Timestamp from the start of the stream; a frame without one follows its predecessor.
  std::int64_t pts = m.frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) pts = m.frame->pts;
  double seconds = pts == AV_NOPTS_VALUE ? m.last_seconds + m.frame_interval
                                         : static_cast<double>(pts - m.start_time) * av_q2d(m.time_base);
  seconds = std::max(seconds, 0.0);
  m.last_seconds = seconds;
  Duration timestamp;
  if (!Duration::try_from_secs_f64(seconds, timestamp)) timestamp = Duration{};

  auto image = m.next_image(width_, height_);
  // Frames are scaled to the size the movie opened with, even if the stream changes its size later.
  m.scaler = sws_getCachedContext(m.scaler, m.frame->width, m.frame->height,
                                  static_cast<AVPixelFormat>(m.frame->format), static_cast<int>(width_),
                                  static_cast<int>(height_), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (m.scaler == nullptr) {
    // A picture that cannot be converted is handed on without pixels: the clip drops it and decoding goes on.
    av_frame_unref(m.frame);
    (void)none_failure("sws_getCachedContext");
    return std::optional<VideoFrame>{VideoFrame{nullptr, timestamp, nullptr}};
  }
  std::uint8_t* planes[4] = {image->pixels.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(image->stride), 0, 0, 0};
  sws_scale(m.scaler, m.frame->data, m.frame->linesize, 0, m.frame->height, planes, strides);
  // Without alpha in the source the conversion writes 255 into every alpha byte.
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(m.frame->format));
  image->opaque = format != nullptr && (format->flags & AV_PIX_FMT_FLAG_ALPHA) == 0;
  // The converter keeps a movie's alpha straight; textures hold premultiplied colour.
  if (!image->opaque) premultiply_bgra(image->pixels.data(), width_, height_, image->stride);
  av_frame_unref(m.frame);
  return std::optional<VideoFrame>{VideoFrame{std::move(image), timestamp, nullptr}};
}

Result<void> MovieReader::seek(Duration position) {
  Impl& m = *impl_;
  const double ticks = position.as_secs_f64() / av_q2d(m.time_base);
  const std::int64_t target = m.start_time + sat_cast<std::int64_t>(ticks);
  const int rc =
      avformat_seek_file(m.format, m.stream_index, std::numeric_limits<std::int64_t>::min(), target, target, 0);
  flush();
  if (rc < 0) return av_failure("avformat_seek_file", rc);
  return {};
}

void MovieReader::flush() {
  avcodec_flush_buffers(impl_->decoder);
  impl_->draining = false;
  if (impl_->packet_pending) av_packet_unref(impl_->packet);
  impl_->packet_pending = false;
  impl_->last_seconds = -1.0;
}

}  // namespace vxk::graphics::video
