/*
 * Filters a single chip by its bar first, then by its kind's configured drum input.
 */
#include "stage06_loading/loop_lead_in.hpp"

#include <vxk/src/core/panic.hpp>

namespace zorvan_stages::stage06_loading {

bool keep_chip_for_loop_lead_in(const zorvan_core::stored::config::ConfigBody& config,
                                const zscformat::score::Chip& chip, std::int32_t loop_start_bar) {
  // With loop start 8, only bar 7 chips reach the lookup, where a kind without an entry panics.
  if (chip.bar != loop_start_bar - 1) return true;
  const auto* attribute = config.input_display_attribute_of(static_cast<std::uint32_t>(chip.kind));
  if (attribute == nullptr) vxk::panic("no entry found for key");
  return attribute->drum == 0;
}

}  // namespace zorvan_stages::stage06_loading
