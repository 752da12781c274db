// ZSCF text, decoded first or handed over raw (the first byte decides), then timed as a loaded file is.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <zscformat/src/score/loaders.hpp>
#include <zscformat/src/utils.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zscformat::score;
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  ZscfScore score = (data[0] & 0x80) != 0 ? score_zscf_loader::load_from_text(zscformat::decode_chart_text(bytes).text)
                                          : score_zscf_loader::load_from_text(bytes);
  score.add_bar_starts_and_time();
  fuzz::check_score(score);
  return 0;
}
