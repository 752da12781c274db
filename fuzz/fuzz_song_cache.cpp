// The song-list cache as the start-up restore reads it: whatever bytes songs.msgpack holds, decoding must end
// with the root record or an error text, within the depth budget and without reserving memory for lengths
// that the bytes do not back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <zorvan_core/src/songs_info/songs_info_inter_model.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zorvan_core::songs_info::曲情報InterModel;
  const auto record = 曲情報InterModel::deserialize(std::span<const std::uint8_t>(data, size));
  if (!record) {
    if (record.error().message().empty()) std::abort();
    return 0;
  }
  // A record that reads keeps the writer's invariant for its chart slots: five, by level.
  for (const auto& [serial, song] : record->all_songs) {
    if (song.scores.size() != 5) std::abort();
  }
  return 0;
}
