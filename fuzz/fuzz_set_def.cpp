// set.def: the first byte picks whether the rest is decoded first, as the file would be, or read as it is.
// Every block must keep its invariants: a level has a label exactly when it has a file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/song_trees/setdef.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = (data[0] & 1) ? vxk::decode_text(raw).text : std::string(raw);
  const auto def = zorvan_core::song_trees::SetDef::parse(text, "/songs");
  for (const auto& block : def.blocks) {
    if (block.title.find(';') != std::string::npos) std::abort();
    for (std::size_t i = 0; i < 5; ++i) {
      if (block.files[i].has_value() != block.labels[i].has_value()) std::abort();
      if (block.files[i] && block.files[i]->find(';') != std::string::npos) std::abort();
    }
  }
  return 0;
}
