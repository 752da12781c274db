// Encodes the menu stages' background movie: slowly drifting soft light bands and particles on the game's
// navy ground, 1920 × 1080, no sound, a seamless loop (every motion is periodic in the loop's length).
// Usage: zorvan_stage_movie_gen <output folder>   → common/stage_movie.mp4
#include <cairo.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kWidth = 1920, kHeight = 1080;
// Frames are drawn at half size (the content is soft) and scaled up while converting to YUV.
constexpr int kDrawWidth = 960, kDrawHeight = 540;
constexpr int kFps = 24;
constexpr int kSeconds = 10;
// 24 frames for 10 seconds give 240. Changing either constant keeps the loop closed, because all
// motion depends on the phase and not on seconds.
constexpr int kFrames = kFps * kSeconds;

// Thrown by check and encode; main catches it, prints the text and returns 1.
struct Failure {
  std::string what;
};

// FFmpeg reports errors as negative numbers, so zero and positive results pass.
void check(int rc, const char* what) {
  if (rc < 0) throw Failure{std::string(what) + " failed: " + std::to_string(rc)};
}

/// One frame at loop phase u (0 ≤ u < 1).
void draw_frame(cairo_t* cr, double u) {
  const double w = kDrawWidth, h = kDrawHeight;
  cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(ground, 0, 0x0B / 255.0, 0x1A / 255.0, 0x3C / 255.0);
  cairo_pattern_add_color_stop_rgb(ground, 1, 0x05 / 255.0, 0x07 / 255.0, 0x0F / 255.0);
  cairo_set_source(cr, ground);
  cairo_paint(cr);
  cairo_pattern_destroy(ground);

  // Three wide diagonal bands of light, each swaying once (or twice) per loop.
  struct Band {
    // base and sway are fractions of the picture's width, while width is half the band's breadth
    // in drawing pixels. cycles must be whole, or the band would jump where the loop restarts.
    double base, sway, width, alpha, r, g, b;
    int cycles;
  };
  for (const Band& band :
       {Band{0.25, 0.10, 160, 0.16, 0.21, 0.84, 1.0, 1}, Band{0.55, 0.08, 220, 0.10, 0.6, 0.5, 1.0, 2},
        Band{0.85, 0.12, 120, 0.12, 1.0, 0.78, 0.24, 1}}) {
    // The first band's centre swings between 960 * 0.15 = 144 and 960 * 0.35 = 336.
    const double x = w * (band.base + band.sway * std::sin(2 * kPi * band.cycles * u));
    cairo_save(cr);
    cairo_translate(cr, x, h / 2);
    cairo_rotate(cr, -0.45);
    cairo_pattern_t* p = cairo_pattern_create_linear(-band.width, 0, band.width, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, band.r, band.g, band.b, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.5, band.r, band.g, band.b, band.alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, band.r, band.g, band.b, 0);
    // Drawn in the band's own turned coordinates. Its ends lie 540 from the centre, about 486
    // vertically after the rotation, well past the 270 to the picture's edge, so they stay out of
    // sight.
    cairo_rectangle(cr, -band.width, -h, 2 * band.width, 2 * h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
  }

  // Particles rising; each crosses the screen a whole number of times per loop.
  for (int i = 0; i < 48; ++i) {
    // Steps of the golden ratio's fraction spread the seeds evenly over 0 to 1. Because the seed
    // depends only on i, every frame finds the same particle again without stored state.
    const double seed = std::fmod(i * 0.6180339887, 1.0);
    const int laps = 1 + i % 2;
    // y runs from 560 up to -20 and then wraps. The largest glow reaches 3.4 * 3 = 10.2 pixels,
    // less than the 20 pixel margin, so the jump happens off screen.
    const double y = h - std::fmod((seed + laps * u) * (h + 40), h + 40) + 20;
    const double x = w * std::fmod(seed * 7.31, 1.0) + 14 * std::sin(2 * kPi * (u * laps + seed));
    const double r = 1.2 + 2.2 * std::fmod(seed * 3.7, 1.0);
    // Opacity pulses between 0.25 and 0.70, twice per loop.
    const double a = 0.25 + 0.45 * (0.5 + 0.5 * std::sin(2 * kPi * (2 * u + seed)));
    cairo_pattern_t* dot = cairo_pattern_create_radial(x, y, 0, x, y, r * 3);
    cairo_pattern_add_color_stop_rgba(dot, 0, 0.85, 0.97, 1.0, a);
    cairo_pattern_add_color_stop_rgba(dot, 1, 0.21, 0.84, 1.0, 0);
    cairo_arc(cr, x, y, r * 3, 0, 2 * kPi);
    cairo_set_source(cr, dot);
    cairo_fill(cr);
    cairo_pattern_destroy(dot);
  }
}

void encode(const fs::path& path) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (codec == nullptr) throw Failure{"no MPEG-4 encoder"};
  AVFormatContext* oc = nullptr;
  check(avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()), "avformat_alloc_output_context2");
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* sws = sws_getContext(kDrawWidth, kDrawHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kDrawWidth, kDrawHeight);
  cairo_t* cr = cairo_create(surface);
  // Used by both the failing and the normal way out. The output file has to be closed before the
  // format context is freed, because pb is a field of that context.
  const auto cleanup = [&] {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    if (oc != nullptr) {
      if (oc->pb != nullptr) avio_closep(&oc->pb);
      avformat_free_context(oc);
    }
  };
  try {
    if (sws == nullptr) throw Failure{"sws_getContext failed"};
    AVStream* stream = avformat_new_stream(oc, nullptr);
    enc->width = kWidth;
    enc->height = kHeight;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so the frame number can serve directly as pts.
    enc->time_base = AVRational{1, kFps};
    enc->framerate = AVRational{kFps, 1};
    enc->gop_size = kFps;
    // Without B-frames, packets leave the encoder in the order the frames went in.
    enc->max_b_frames = 0;
    enc->bit_rate = 3'000'000;
    // MP4 keeps the codec's headers in the container instead of in the stream. The flag must be
    // set before avcodec_open2 to have effect.
    if ((oc->oformat->flags & AVFMT_GLOBALHEADER) != 0) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(enc, codec, nullptr), "avcodec_open2");
    check(avcodec_parameters_from_context(stream->codecpar, enc), "avcodec_parameters_from_context");
    // This is only a request: avformat_write_header may choose another time base, which is why
    // drain rescales every packet.
    stream->time_base = enc->time_base;
    check(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    check(avformat_write_header(oc, nullptr), "avformat_write_header");
    const auto drain = [&] {
      for (;;) {
        const int rc = avcodec_receive_packet(enc, packet);
        // Neither result is an error: the first means the encoder wants another frame, the second
        // that it is fully flushed.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        check(rc, "avcodec_receive_packet");
        // One frame in encoder ticks, so it must be set before the rescaling.
        packet->duration = 1;
        av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(oc, packet), "av_interleaved_write_frame");
      }
    };
    for (int i = 0; i < kFrames; ++i) {
      // The last phase is 239/240. Phase 1 would repeat phase 0, so it is not drawn and the loop
      // has no doubled frame.
      draw_frame(cr, static_cast<double>(i) / kFrames);
      // Completes pending cairo drawing before the pixels are read directly.
      cairo_surface_flush(surface);
      // The encoder may still hold the previous picture, so each frame gets a new buffer. Unref
      // also resets the fields, hence format and size are set again.
      av_frame_unref(frame);
      frame->format = enc->pix_fmt;
      frame->width = kWidth;
      frame->height = kHeight;
      check(av_frame_get_buffer(frame, 0), "av_frame_get_buffer");
      const std::uint8_t* src[1] = {cairo_image_surface_get_data(surface)};
      const int src_stride[1] = {cairo_image_surface_get_stride(surface)};
      sws_scale(sws, src, src_stride, 0, kDrawHeight, frame->data, frame->linesize);
      frame->pts = i;
      check(avcodec_send_frame(enc, frame), "avcodec_send_frame");
      drain();
    }
    // A null frame starts the flush; the remaining packets must be written before the trailer
    // completes the file.
    check(avcodec_send_frame(enc, nullptr), "avcodec_send_frame (flush)");
    drain();
    check(av_write_trailer(oc), "av_write_trailer");
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path path = fs::path(argv[1]) / "common/stage_movie.mp4";
  // Opening the output does not create folders, so this has to come before encode.
  fs::create_directories(path.parent_path());
  try {
    encode(path);
  } catch (const Failure& f) {
    std::fprintf(stderr, "stage movie: %s\n", f.what.c_str());
    return 1;
  }
  return 0;
}
