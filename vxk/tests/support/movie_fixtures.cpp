/*
 * Encodes a test movie whose frames carry their own number, and reads that number back from a
 * decoded picture. A frame is eight vertical bars, one bit each with the highest on the left:
 * frame 5 (00000101) has only bars 5 and 7 white, and numbers repeat after 255. make_movie sends
 * the frames through encoder and muxer into a temporary file and returns its bytes;
 * movie_frame_index samples the bars of a BGRA picture.
 */
#include "movie_fixtures.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "audio_fixtures.hpp"

namespace vxk::test {
namespace {

void check(int rc, const char* what) {
  if (rc < 0) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(rc));
}

// Luma of bar k for frame `index`: white for a set bit, black otherwise.
std::uint8_t bar_luma(int index, int bar) { return ((index >> (7 - bar)) & 1) != 0 ? 235 : 16; }

}  // namespace

std::vector<std::uint8_t> make_movie(const MovieSpec& spec) {
  TempDir dir;
  const std::string path = (dir.path() / (spec.alpha ? "movie.mkv" : "movie.mp4")).string();
  const AVCodec* codec = avcodec_find_encoder(spec.alpha ? AV_CODEC_ID_PNG : AV_CODEC_ID_MPEG4);
  if (codec == nullptr) throw std::runtime_error("no movie encoder");
  AVFormatContext* oc = nullptr;
  check(avformat_alloc_output_context2(&oc, nullptr, spec.alpha ? "matroska" : "mp4", path.c_str()),
        "avformat_alloc_output_context2");
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // Runs on success and failure alike, since these C objects have no destructors; the output file
  // has to close before the context holding its handle is freed.
  auto cleanup = [&] {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    if (oc != nullptr) {
      if (oc->pb != nullptr) avio_closep(&oc->pb);
      avformat_free_context(oc);
    }
  };
  try {
    AVStream* stream = avformat_new_stream(oc, nullptr);
    enc->width = spec.width;
    enc->height = spec.height;
    enc->pix_fmt = spec.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, spec.fps};
    enc->framerate = AVRational{spec.fps, 1};
    enc->gop_size = spec.gop;
    enc->max_b_frames = 0;
    enc->bit_rate = 2'000'000;
    // Has to be set before avcodec_open2: such containers keep the codec's headers in the file
    // header.
    if ((oc->oformat->flags & AVFMT_GLOBALHEADER) != 0) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(enc, codec, nullptr), "avcodec_open2");
    check(avcodec_parameters_from_context(stream->codecpar, enc), "avcodec_parameters_from_context");
    stream->time_base = enc->time_base;
    check(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    check(avformat_write_header(oc, nullptr), "avformat_write_header");

    // Takes every packet that is ready: EAGAIN means the encoder wants another frame, EOF that the
    // final flush is complete.
    auto drain = [&] {
      for (;;) {
        const int rc = avcodec_receive_packet(enc, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        check(rc, "avcodec_receive_packet");
        packet->duration = 1;  // one frame, so the movie's length counts the last frame too
        // Writing the header may change the stream's time base, so frame counts are converted: in
        // milliseconds at 30 fps, pts 3 becomes 100.
        av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(oc, packet), "av_interleaved_write_frame");
      }
    };
    for (int i = 0; i < spec.frames; ++i) {
      // The encoder may still hold a reference to the last picture, so each frame gets a new
      // buffer.
      av_frame_unref(frame);
      frame->format = enc->pix_fmt;
      frame->width = spec.width;
      frame->height = spec.height;
      check(av_frame_get_buffer(frame, 0), "av_frame_get_buffer");
      if (spec.alpha) {
        // The bars at half opacity.
        for (int y = 0; y < spec.height; ++y) {
          for (int x = 0; x < spec.width; ++x) {
            std::uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 4;
            p[0] = p[1] = p[2] = bar_luma(i, x * 8 / spec.width);
            p[3] = 128;
          }
        }
        frame->pts = i;
        check(avcodec_send_frame(enc, frame), "avcodec_send_frame");
        drain();
        continue;
      }
      for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
          frame->data[0][y * frame->linesize[0] + x] = bar_luma(i, x * 8 / spec.width);
        }
      }
      // Chroma planes are half size each way, and 128 is neutral, so the bars stay grey.
      for (int y = 0; y < spec.height / 2; ++y) {
        for (int x = 0; x < spec.width / 2; ++x) {
          frame->data[1][y * frame->linesize[1] + x] = 128;
          frame->data[2][y * frame->linesize[2] + x] = 128;
        }
      }
      frame->pts = i;
      check(avcodec_send_frame(enc, frame), "avcodec_send_frame");
      drain();
    }
    check(avcodec_send_frame(enc, nullptr), "avcodec_send_frame(flush)");
    drain();
    check(av_write_trailer(oc), "av_write_trailer");
  } catch (...) {
    cleanup();
    throw;
  }
  // Closes the file before it is read, so no bytes are left in the write buffer.
  cleanup();
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int movie_frame_index(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
  int index = 0;
  for (std::uint32_t bar = 0; bar < 8; ++bar) {
    // The bar's centre, away from edges blurred by compression: at width 320, bar 0 is read at 20
    // and bar 7 at 300.
    const std::uint32_t x = (bar * 2 + 1) * width / 16;
    const std::uint8_t green = bgra[(height / 2) * stride + x * 4 + 1];
    index = (index << 1) | (green > 128 ? 1 : 0);
  }
  return index;
}

}  // namespace vxk::test
