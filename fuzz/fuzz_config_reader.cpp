// The configuration files' readers: the first byte picks the file (Configuration.yaml of version 16, 17 or 18,
// or InputCorrection.yaml) and whether the rest is decoded first, as a file would be, or handed over raw.
// Whatever reads must write a text that reads back to the same text. Bit 0x40 reads as the start-up does, with
// the values that do not read repaired (the nearest bound, or the key's default).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/stored/config/input_correction.hpp>
#include <zorvan_core/src/stored/config/v016/config.hpp>
#include <zorvan_core/src/stored/config/v017/config.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/yaml/reader.hpp>
#include <zorvan_core/src/stored/yaml/scalar.hpp>

#include "fuzz_support.hpp"

namespace {

template <class C>
void read_write_read(std::string_view text) {
  auto record = C::from_yaml_str(text);
  if (!record) return;
  record->normalize();
  auto written = record->serialize();
  if (!written) std::abort();
  auto again = C::from_yaml_str(*written);
  if (!again) std::abort();
  auto rewritten = again->serialize();
  if (!rewritten || *rewritten != *written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvan_core::stored;
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string decoded = (data[0] & 0x80) != 0 ? vxk::decode_text(bytes).text : std::string(bytes);
  std::vector<std::string> repairs;
  std::optional<yaml::RangeRepairs> repairing;
  if ((data[0] & 0x40) != 0) repairing.emplace(repairs);
  switch (data[0] % 4) {
    case 0: read_write_read<config::v016::Config>(decoded); break;
    case 1: read_write_read<config::v017::Config>(decoded); break;
    case 2: read_write_read<config::Config>(decoded); break;
    default: read_write_read<config::InputCorrection>(decoded); break;
  }
  static_cast<void>(yaml::Reader::read_document_version(decoded));
  return 0;
}
