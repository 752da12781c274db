#pragma once
// The program's trace provider "Zorvan_Etw_Logger": timing marks of the main loops (frames, updates,
// draws, loading steps, the high-frequency play thread, the background updater and the window procedure).
// Each event goes to the trace sink (`vxk::log::trace_event`) as the provider, the event name and its
// fields in order; u32 fields are written in decimal.
#include <array>
#include <cstdint>
#include <string_view>

namespace zorvan_core::trace {

class Zorvan_Etw_Logger {
 public:
  static constexpr std::string_view kName = "Zorvan_Etw_Logger";
  /// The provider's name-derived identity (SHA-1 of the EventSource namespace and the upper-cased name in
  /// UTF-16BE), {dc470edf-1645-5bc1-22eb-4ff67d238ffe}, in its memory order.
  static constexpr std::array<std::uint8_t, 16> kGuid = {0xdf, 0x0e, 0x47, 0xdc, 0x45, 0x16, 0xc1, 0x5b,
                                                         0x22, 0xeb, 0x4f, 0xf6, 0x7d, 0x23, 0x8f, 0xfe};

  /// Every writer returns the write status (0: written); no caller needs it.
  static std::uint32_t mainloop(std::uint32_t state);
  static std::uint32_t update(std::uint32_t state);
  /// The second field is named "mst2".
  static std::uint32_t draw(std::string_view msg1, std::string_view mst2);
  static std::uint32_t fast_update(std::string_view msg1, std::string_view msg2);
  static std::uint32_t loading(std::uint32_t state);
  static std::uint32_t bgupdate(std::string_view msg, std::string_view state);
  static std::uint32_t wm_handle(std::string_view msg1, std::string_view msg2);
  static std::uint32_t wm_input(std::string_view msg1, std::string_view msg2);
};

}  // namespace zorvan_core::trace
