#include "particles/log.hpp"

namespace effect_glue::particles {
namespace {

// Written and read on the frame thread only, like every other piece of the runtime's set-up.
Logger g_logger = nullptr;

}  // namespace

void set_logger(Logger logger) { g_logger = logger; }

void log(LogType type, std::string_view message) {
  if (g_logger) g_logger(type, message);
}

}  // namespace effect_glue::particles
