/*
 * Gives the fuzz targets a log without output and a score check that names the broken rule on
 * stderr before it aborts.
 */
#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>

#include <spdlog/sinks/null_sink.h>
#include <vxk/src/core/log.hpp>

namespace fuzz {

void quiet_logging() {
  vxk::log::install_sinks({std::make_shared<spdlog::sinks::null_sink_mt>()}, vxk::log::Level::trace);
}

void check_score(const zscformat::score::ZscfScore& score) {
  auto fail = [](const char* what) {
    std::fprintf(stderr, "broken score: %s\n", what);
    std::abort();
  };
  const zscformat::score::Chip* previous = nullptr;
  for (const auto& chip : score.chips) {
    if (chip.resolution == 0) fail("chip with resolution 0");
    if (chip.bar < 0 || chip.bar > zscformat::score::kMaxBarNumber + 1) fail("chip bar out of range");
    // Equal bars pass, so bars 3, 3, 5 are fine and 3, 5, 4 fails at the 4.
    if (previous && previous->bar > chip.bar) fail("chips out of order");
    previous = &chip;
  }
  for (const auto& [bar, ratio] : score.bar_length_ratios) {
    // Negating the whole range test makes a NaN ratio fail too, since every comparison with NaN is
    // false.
    if (!(ratio > 0.0 && ratio <= zscformat::score::kMaxBarLengthRatio)) fail("bad bar length ratio");
  }
}

}  // namespace fuzz
