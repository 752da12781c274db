#pragma once
// The particle runtime's log: one process-wide logger that its owner installs; without one, messages go
// nowhere.
#include <string_view>

namespace effect_glue::particles {

enum class LogType : int {
  Info = 0,
  Warning = 1,
  Error = 2,
  Debug = 3,
};

using Logger = void (*)(LogType type, std::string_view message);

/// Replaces the logger (null: none).
void set_logger(Logger logger);
/// Hands the message to the installed logger, if any.
void log(LogType type, std::string_view message);

}  // namespace effect_glue::particles
