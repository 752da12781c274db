// ZSCF text, decoded first or handed over raw (the first byte decides), then timed as a loaded file is; its
// invalid lines are never more than its lines.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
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
  const std::string text = (data[0] & 0x80) != 0 ? zscformat::decode_chart_text(bytes).text : std::string(bytes);
  ZscfScore score = score_zscf_loader::load_from_text(text);
  // Each invalid line is a line of the text, counted once.
  if (score.invalid_lines > static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1) {
    std::fprintf(stderr, "broken score: more invalid lines than lines\n");
    std::abort();
  }
  score.add_bar_starts_and_time();
  fuzz::check_score(score);
  return 0;
}
