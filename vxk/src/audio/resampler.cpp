/*
 * Converts interleaved float audio through libswresample. `create` checks the formats and builds a
 * configured, initialised context, which each later call then shares. `process` and `drain` both
 * go through `convert`, the first with input and the second with none, so output can lag behind
 * the input that caused it until `drain` collects the rest. `flush` resets the same context when
 * the input jumps.
 */
#include "audio/resampler.hpp"

#include <bit>

#include <fmt/format.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace vxk::audio {

namespace {

std::string av_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// The mask counts only if it has one bit per channel: mask 0x3 with 2 channels is used, while 0x3F
// with 2 channels falls back to the default layout for 2.
AVChannelLayout layout_of(const AudioFormat& f) {
  AVChannelLayout l{};
  if (f.channel_mask != 0 && std::popcount(f.channel_mask) == f.channels) {
    av_channel_layout_from_mask(&l, f.channel_mask);
  } else {
    av_channel_layout_default(&l, f.channels);
  }
  return l;
}

}  // namespace

struct Resampler::Impl {
  SwrContext* swr = nullptr;
  // `swr_free` accepts a null context, so every early return in `create` can simply drop the
  // `Impl`.
  ~Impl() { swr_free(&swr); }
};

Resampler::Resampler(std::unique_ptr<Impl> impl, const AudioFormat& in, const AudioFormat& out)
    : impl_(std::move(impl)), in_(in), out_(out) {}
Resampler::~Resampler() = default;

Result<std::unique_ptr<Resampler>> Resampler::create(const AudioFormat& in, const AudioFormat& out,
                                                     std::optional<std::vector<float>> matrix) {
  // Rates are cast to `int` below, hence the upper bound; non-zero channel counts also keep the
  // division in `process` valid.
  if (in.channels == 0 || out.channels == 0 || in.samples_per_sec == 0 || out.samples_per_sec == 0 ||
      in.samples_per_sec > INT32_MAX || out.samples_per_sec > INT32_MAX) {
    return fail(hresult::E_INVALIDARG,
                fmt::format("変換できないフォーマットです。[in: {}][out: {}]", in.to_string(), out.to_string()));
  }
  auto impl = std::make_unique<Impl>();
  AVChannelLayout in_layout = layout_of(in);
  // Equal counts pass through channel for channel, whatever the masks say.
  AVChannelLayout out_layout = in.channels == out.channels ? in_layout : layout_of(out);
  int r = swr_alloc_set_opts2(&impl->swr, &out_layout, AV_SAMPLE_FMT_FLT, static_cast<int>(out.samples_per_sec),
                              &in_layout, AV_SAMPLE_FMT_FLT, static_cast<int>(in.samples_per_sec), 0, nullptr);
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  if (r < 0) return fail(fmt::format("swr_alloc_set_opts2: {}", av_text(r)));
  // The highest filter quality; the converter narrows its low-pass to the lower of the two rates itself.
  av_opt_set_int(impl->swr, "filter_size", 64, 0);
  // Options and the matrix take effect in `swr_init`, so they must be set before it.
  av_opt_set_int(impl->swr, "phase_shift", 12, 0);
  if (matrix && in.channels != out.channels) {
    if (matrix->size() != static_cast<std::size_t>(in.channels) * out.channels) {
      return fail(hresult::E_INVALIDARG, "チャンネル変換行列の大きさが不正です。");
    }
    std::vector<double> m(matrix->begin(), matrix->end());
    // The stride is the input count: the weight of input i in output o is at `o * in.channels +
    // i`. For 6 channels to 2, the matrix has 12 entries and the second output starts at index 6.
    if ((r = swr_set_matrix(impl->swr, m.data(), in.channels)) < 0) {
      return fail(fmt::format("swr_set_matrix: {}", av_text(r)));
    }
  }
  if ((r = swr_init(impl->swr)) < 0) return fail(fmt::format("swr_init: {}", av_text(r)));
  return std::unique_ptr<Resampler>(new Resampler(std::move(impl), in, out));
}

Result<std::vector<float>> Resampler::convert(const float* samples, int frames) {
  // An upper bound that includes buffered input; the vector is cut to the real count after
  // converting.
  const int cap = swr_get_out_samples(impl_->swr, frames);
  if (cap < 0) return fail(fmt::format("swr_get_out_samples: {}", av_text(cap)));
  std::vector<float> out(static_cast<std::size_t>(cap) * out_.channels);
  auto* out_ptr = reinterpret_cast<std::uint8_t*>(out.data());
  const auto* in_ptr = reinterpret_cast<const std::uint8_t*>(samples);
  // A null input tells the converter that the stream has ended and makes it release its tail.
  int got = swr_convert(impl_->swr, &out_ptr, cap, samples ? &in_ptr : nullptr, frames);
  if (got < 0) return fail(fmt::format("swr_convert: {}", av_text(got)));
  out.resize(static_cast<std::size_t>(got) * out_.channels);
  return out;
}

Result<std::vector<float>> Resampler::process(std::span<const float> samples) {
  // Samples short of a whole frame are dropped: 7 stereo samples give 3 frames.
  const std::size_t frames = samples.size() / in_.channels;
  // An empty span may have a null pointer, which `convert` would take as the end of the stream.
  if (frames == 0) return std::vector<float>{};
  if (frames > INT32_MAX) return fail(hresult::E_INVALIDARG, "一度に変換するサンプルが多すぎます。");
  return convert(samples.data(), static_cast<int>(frames));
}

Result<std::vector<float>> Resampler::drain() {
  std::vector<float> all;
  for (;;) {
    auto part = convert(nullptr, 0);
    if (!part) return part;
    // An empty part means that nothing is left; an error before that discards the parts already
    // gathered.
    if (part->empty()) return all;
    all.insert(all.end(), part->begin(), part->end());
  }
}

Result<void> Resampler::flush() {
  // Re-initialising drops the filter's history and any buffered input, keeping the settings.
  swr_close(impl_->swr);
  int r = swr_init(impl_->swr);
  if (r < 0) return fail(fmt::format("swr_init: {}", av_text(r)));
  return {};
}

}  // namespace vxk::audio
