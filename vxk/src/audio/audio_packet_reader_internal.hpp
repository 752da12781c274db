#pragma once
// The reader's own block type: like DecodedBlock, but placed on a signed time line (a jump may land
// before the stream's first sample).
#include <cstdint>
#include <vector>

namespace vxk::audio {

struct DecodedBlockAt {
  std::vector<float> samples;
  std::int64_t time_stamp = 0;
};

}  // namespace vxk::audio
