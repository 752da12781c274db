#pragma once
// What the program entry does before the game starts: the command-line user's own requests (help, version)
// and arguments the game would not understand, answered on the terminal without opening a window.
#include <span>
#include <string>

namespace zorvan {

enum class EntryRequest {
  /// Start the game (or hand the command over to the running one).
  Run,
  /// Print `help_text` and end with status 0.
  Help,
  /// Print `version_text` and end with status 0.
  Version,
  /// Print `unknown_option_text` and go on: the option is skipped.
  UnknownOption,
};

struct EntryDecision {
  EntryRequest request = EntryRequest::Run;
  /// The first option the game does not know (`UnknownOption`).
  std::string option;
};

/// Decides on the process's arguments (the first is the program's path): "--help", "-h", "-help" or "-?"
/// anywhere asks for help, else "--version" for the version (case-insensitive, whole words); else an
/// option that the game's option table does not take is refused; else the game runs.
EntryDecision entry_request(std::span<const std::string> args);

/// The usage, the options and where the player's files are.
std::string help_text();

/// "Zorvan " and the version.
std::string version_text();

/// One line naming the option and the help option.
std::string unknown_option_text(const std::string& option);

}  // namespace zorvan
