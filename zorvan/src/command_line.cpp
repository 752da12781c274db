/*
 * Sorts the program's arguments into one decision and builds the texts that go with it.
 * entry_request scans the arguments once, comparing lower-cased copies with the help and version
 * words and asking the game's option table about other dashed arguments. An option the table does
 * not know travels in the decision, ready for unknown_option_text to quote.
 */
#include "command_line.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/viewer/command_line_option_table.hpp>

namespace zorvan {
namespace {

// Changes only the bytes A to Z, whatever the locale, so the bytes of UTF-8 text pass through as
// they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

}  // namespace

EntryDecision entry_request(std::span<const std::string> args) {
  bool version = false;
  std::string unknown;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg.front() != '-') continue;
    const std::string lower = ascii_lower(arg);
    // Returning at once lets help win over an earlier --version or unknown option, which are only
    // noted until the scan ends.
    if (lower == "--help" || lower == "-h" || lower == "-help" || lower == "-?") return {EntryRequest::Help, {}};
    if (lower == "--version") {
      version = true;
    } else if (unknown.empty() && !zorvan_core::viewer::is_known_command_line_option(arg)) {
      // Kept as typed, not lower-cased, since the message quotes it. Once one is held, later
      // arguments are no longer looked up.
      unknown = arg;
    }
  }
  if (version) return {EntryRequest::Version, {}};
  if (!unknown.empty()) return {EntryRequest::UnknownOption, unknown};
  return {};
}

std::string help_text() {
  return R"(Usage: zorvan [CHART] [-N[BAR]] [-S] [-T] [-B] [-DEBUGLOG]
       zorvan --help | --version

A drum rhythm game: play the drum part of a song on an electronic drum kit (MIDI or HID),
the keyboard or the mouse. Started without a chart, the game opens on its title screen.

  CHART       play this chart file in viewer mode (as a chart editor asks), from its start
  -N[BAR]     play the chart from bar BAR (-N12; -N alone: from the start)
  -S          stop the play
  -T          turn time stretch on
  -B          leave the drum sounds off (as they are by default)
  -DEBUGLOG   write debug lines to the log too
  --help      show this help and exit
  --version   show the version and exit

Options are matched case-insensitively by their start (-n12 is -N12). While the game runs, a
further start with a chart, -N or -S hands its command over to it and ends.

Settings, records and logs: $XDG_DATA_HOME/Zorvan4 (~/.local/share/Zorvan4 by default).
)";
}

std::string version_text() { return fmt::format("Zorvan {}\n", zorvan_core::app_context::kVersion); }

std::string unknown_option_text(const std::string& option) {
  return fmt::format("zorvan: unknown option '{}' skipped (zorvan --help lists the options)\n", option);
}

}  // namespace zorvan
