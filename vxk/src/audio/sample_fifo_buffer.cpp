#include "audio/sample_fifo_buffer.hpp"

#include <algorithm>
#include <vector>

namespace vxk::audio {

namespace {

/// Copies `from` into the ring at `at` (an index in it), wrapping at its end.
void copy_in(std::vector<float>& ring, std::size_t at, std::span<const float> from) {
  const std::size_t first = std::min(from.size(), ring.size() - at);
  std::copy_n(from.begin(), first, ring.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy(from.begin() + static_cast<std::ptrdiff_t>(first), from.end(), ring.begin());
}

/// Copies `count` samples from the ring at `at` into `to`, wrapping at its end.
void copy_out(const std::vector<float>& ring, std::size_t at, std::size_t count, float* to) {
  const std::size_t first = std::min(count, ring.size() - at);
  std::copy_n(ring.begin() + static_cast<std::ptrdiff_t>(at), first, to);
  std::copy_n(ring.begin(), count - first, to + first);
}

}  // namespace

SampleFifoBuffer::SampleFifoBuffer(std::size_t channels) : channels_(std::max<std::size_t>(channels, 1)) {}

void SampleFifoBuffer::push(std::span<const float> samples, bool end_of_stream) {
  samples = samples.first(samples.size() - samples.size() % channels_);
  // A longer ring is made outside the lock and the old one freed there: the reader never waits for the heap.
  std::vector<float> grown;
  while (true) {
    std::size_t need = 0;
    std::size_t capacity = 0;
    {
      auto s = state_.lock();
      need = s->size + samples.size();
      capacity = s->ring.size();
      if (need <= capacity) {
        copy_in(s->ring, (s->head + s->size) % std::max<std::size_t>(capacity, 1), samples);
        s->size = need;
        s->end_of_stream = end_of_stream;
        return;
      }
      if (grown.size() >= need) {
        copy_out(s->ring, s->head, s->size, grown.data());
        std::copy(samples.begin(), samples.end(), grown.begin() + static_cast<std::ptrdiff_t>(s->size));
        s->ring.swap(grown);
        s->head = 0;
        s->size = need;
        s->end_of_stream = end_of_stream;
        break;
      }
    }
    grown.assign(std::max(need, capacity * 2), 0.0f);
  }
}

void SampleFifoBuffer::clear() {
  auto s = state_.lock();
  s->head = 0;
  s->size = 0;
  s->end_of_stream = false;
  s->failed = false;
}

void SampleFifoBuffer::fail() {
  auto s = state_.lock();
  s->end_of_stream = true;
  s->failed = true;
}

std::size_t SampleFifoBuffer::frames() const { return state_.lock()->size / channels_; }
bool SampleFifoBuffer::end_of_stream() const { return state_.lock()->end_of_stream; }
bool SampleFifoBuffer::failed() const { return state_.lock()->failed; }

SampleFifoBuffer::Taken SampleFifoBuffer::take(std::span<float> out) {
  auto s = state_.lock();
  std::size_t n = std::min(out.size(), s->size);
  n -= n % channels_;
  if (n == 0) return {0, s->end_of_stream};
  copy_out(s->ring, s->head, n, out.data());
  s->head = (s->head + n) % s->ring.size();
  s->size -= n;
  return {n, s->end_of_stream};
}

}  // namespace vxk::audio
