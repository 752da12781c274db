// ZVN text of every dialect: the first byte picks the dialect (and whether the rest is decoded first, as a
// file would be, or handed over raw, bytes that are not UTF-8 included).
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
  auto dialect = static_cast<ZvnDialect>(data[0] % 5);
  bool decode = (data[0] & 0x80) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  ZscfScore score =
      decode ? score_zvn_loader::load_from_text(zscformat::decode_chart_text(bytes).text, "/fuzz/chart.zvn", dialect)
             : score_zvn_loader::load_from_text(bytes, "/fuzz/chart.zvn", dialect);
  fuzz::check_score(score);
  return 0;
}
