// box.def: the first byte picks whether the rest is decoded first, as the file would be, or read as it is.
// Whatever the text, every value read must be one the line grammar can produce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/song_trees/boxdef.hpp>

#include "fuzz_support.hpp"

namespace {

void check_value(const std::optional<std::string>& value) {
  if (value && value->find(';') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = (data[0] & 1) ? vxk::decode_text(raw).text : std::string(raw);
  const auto def = zorvan_core::song_trees::BoxDef::parse(text, "/songs");
  check_value(def.title);
  for (const auto* v : {&def.artist, &def.comment, &def.preimage, &def.preview, &def.skinpath, &def.skinpath100}) {
    check_value(*v);
  }
  if (def.font_color) {
    for (const float c : *def.font_color) {
      if (!(c >= 0.0f && c <= 1.0f)) std::abort();
    }
  }
  return 0;
}
