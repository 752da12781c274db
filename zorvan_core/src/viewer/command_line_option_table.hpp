#pragma once
// The table of options that `CommandLineOptions::parse` takes, asked from outside the parse: the program
// entry refuses an option the game would skip.
#include <string_view>

namespace zorvan_core::viewer {

/// Whether `CommandLineOptions::parse` takes an argument that begins with "-" as one of its options (matched
/// case-insensitively by its beginning), rather than skipping it as unknown.
bool is_known_command_line_option(std::string_view arg);

}  // namespace zorvan_core::viewer
