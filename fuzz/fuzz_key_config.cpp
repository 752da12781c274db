// KeyConfiguration.yaml as the start-up reads it: the first byte picks the version (5, 6, 7) and whether the
// rest is decoded first, as a file would be, or handed over raw. Whatever reads as a record of a written
// version (6, 7) must write a text that reads back to the same record and the same text. Bit 0x40 reads as the
// start-up does, with the values that do not read repaired.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/stored/key_config/v005/key_config.hpp>
#include <zorvan_core/src/stored/key_config/v006/key_config.hpp>
#include <zorvan_core/src/stored/key_config/key_config.hpp>
#include <zorvan_core/src/stored/yaml/reader.hpp>
#include <zorvan_core/src/stored/yaml/scalar.hpp>

#include "fuzz_support.hpp"

namespace {

template <class K>
void read_write_read(std::string_view text) {
  auto record = K::from_yaml_str(text);
  if (!record) return;
  auto written = record->serialize();
  if (!written) std::abort();
  auto again = K::from_yaml_str(*written);
  if (!again || !(*again == *record)) std::abort();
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
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = (data[0] & 0x80) != 0 ? vxk::decode_text(bytes).text : std::string(bytes);
  std::vector<std::string> repairs;
  std::optional<yaml::RangeRepairs> repairing;
  if ((data[0] & 0x40) != 0) repairing.emplace(repairs);
  switch (data[0] % 3) {
    case 0: static_cast<void>(key_config::v005::KeyConfig::from_yaml_str(text)); break;
    case 1: read_write_read<key_config::v006::KeyConfig>(text); break;
    default: read_write_read<key_config::KeyConfig>(text); break;
  }
  static_cast<void>(yaml::Reader::read_document_version(text));
  return 0;
}
