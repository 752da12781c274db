/*
 * Turns each provider call into one named event for the `vxk::log` trace sink. The public methods
 * only pick the event and field names and hand over to write_u32 or write_texts, which ask
 * trace_enabled() first and return 0 when tracing is off. Otherwise write copies everything into a
 * TraceEvent and moves it to the sink. No state is kept here between calls.
 */
#include "trace/trace_provider.hpp"

#include <string>

#include <vxk/src/core/log.hpp>

namespace zorvan_core::trace {
namespace {

// Does no enabled check of its own, so call it through the two helpers below. The event owns
// copies of all texts, so the caller's views need to live only until this returns.
std::uint32_t write(std::string_view event, std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  vxk::log::TraceEvent e;
  e.provider = std::string(Zorvan_Etw_Logger::kName);
  e.event = std::string(event);
  e.fields.reserve(fields.size());
  for (const auto& [name, value] : fields) e.fields.emplace_back(std::string(name), value);
  vxk::log::trace_event(std::move(e));
  return 0;
}

std::uint32_t write_u32(std::string_view event, std::uint32_t state) {
  // Nobody listens: the event is not built (the play screen writes some sixty a frame).
  if (!vxk::log::trace_enabled()) return 0;
  return write(event, {{"state", std::to_string(state)}});
}

// The values become strings only after the check, so a call with tracing off copies no text.
std::uint32_t write_texts(std::string_view event, std::string_view name1, std::string_view value1,
                          std::string_view name2, std::string_view value2) {
  if (!vxk::log::trace_enabled()) return 0;
  return write(event, {{name1, std::string(value1)}, {name2, std::string(value2)}});
}

}  // namespace

std::uint32_t Zorvan_Etw_Logger::mainloop(std::uint32_t state) { return write_u32("mainloop", state); }
std::uint32_t Zorvan_Etw_Logger::update(std::uint32_t state) { return write_u32("update", state); }
std::uint32_t Zorvan_Etw_Logger::draw(std::string_view msg1, std::string_view mst2) {
  return write_texts("draw", "msg1", msg1, "mst2", mst2);
}
std::uint32_t Zorvan_Etw_Logger::fast_update(std::string_view msg1, std::string_view msg2) {
  return write_texts("fast_update", "msg1", msg1, "msg2", msg2);
}
std::uint32_t Zorvan_Etw_Logger::loading(std::uint32_t state) { return write_u32("loading", state); }
std::uint32_t Zorvan_Etw_Logger::bgupdate(std::string_view msg, std::string_view state) {
  return write_texts("bgupdate", "msg", msg, "state", state);
}
std::uint32_t Zorvan_Etw_Logger::wm_handle(std::string_view msg1, std::string_view msg2) {
  return write_texts("wm_handle", "msg1", msg1, "msg2", msg2);
}
std::uint32_t Zorvan_Etw_Logger::wm_input(std::string_view msg1, std::string_view msg2) {
  return write_texts("wm_input", "msg1", msg1, "msg2", msg2);
}

}  // namespace zorvan_core::trace
