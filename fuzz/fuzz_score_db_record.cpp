// The chart record's cached MessagePack form: whatever bytes the song cache holds, reading one record must not
// crash, and a record that reads must write bytes that read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include <msgpack.hpp>

#include <zorvan_core/src/stored/score_dbs/v012/score_db_record.hpp>

#include "fuzz_support.hpp"

namespace {

using zorvan_core::stored::score_dbs::ScoreDBRecord;

std::string written(const ScoreDBRecord& record, bool as_map) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  record.serialize(packer, as_map);
  return std::string(buffer.data(), buffer.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  msgpack::object_handle handle;
  try {
    // Bounded like the cache reader: no deep nesting, no huge containers.
    handle = msgpack::unpack(reinterpret_cast<const char*>(data), size, nullptr, nullptr,
                             msgpack::unpack_limit(64, 64, 1 << 16, 1 << 16, 64, 32));
  } catch (const std::exception&) {
    return 0;
  }
  auto record = ScoreDBRecord::from_msgpack(handle.get());
  if (!record) return 0;
  for (const bool as_map : {true, false}) {
    const std::string bytes = written(*record, as_map);
    auto again = msgpack::unpack(bytes.data(), bytes.size());
    auto back = ScoreDBRecord::from_msgpack(again.get());
    if (!back || written(*back, as_map) != bytes) std::abort();
  }
  return 0;
}
