#include "audio/sample_fifo_buffer.hpp"

#include <algorithm>

namespace vxk::audio {

SampleFifoBuffer::SampleFifoBuffer(std::size_t channels) : channels_(std::max<std::size_t>(channels, 1)) {}

void SampleFifoBuffer::push(std::span<const float> samples, bool end_of_stream) {
  const std::size_t whole = samples.size() - samples.size() % channels_;
  auto s = state_.write();
  s->samples.insert(s->samples.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(whole));
  s->end_of_stream = end_of_stream;
}

void SampleFifoBuffer::clear() {
  auto s = state_.write();
  s->samples.clear();
  s->end_of_stream = false;
  s->failed = false;
}

void SampleFifoBuffer::fail() {
  auto s = state_.write();
  s->end_of_stream = true;
  s->failed = true;
}

std::size_t SampleFifoBuffer::frames() const { return state_.read()->samples.size() / channels_; }
bool SampleFifoBuffer::end_of_stream() const { return state_.read()->end_of_stream; }
bool SampleFifoBuffer::failed() const { return state_.read()->failed; }

SampleFifoBuffer::Taken SampleFifoBuffer::take(std::span<float> out) {
  auto s = state_.write();
  std::size_t n = std::min(out.size(), s->samples.size());
  n -= n % channels_;
  auto end = s->samples.begin() + static_cast<std::ptrdiff_t>(n);
  std::copy(s->samples.begin(), end, out.begin());
  s->samples.erase(s->samples.begin(), end);
  return {n, s->end_of_stream};
}

}  // namespace vxk::audio
