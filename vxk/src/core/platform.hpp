#pragma once
// Platform utilities every thread and text loader uses: apartment entry and exit, text decoding, power
// requests, the user's locale, and the framework's trace provider `VXK_Etw_Logger`.
#include <array>
#include <cstdint>
#include <filesystem>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include <vxk/core/error.hpp>
#include <vxk/core/outside_file.hpp>

namespace vxk {

/// Enters the calling thread into the multi-threaded apartment. There are no apartments here, so it always
/// succeeds; threads keep calling it (and `com_uninit` at their end) so their start and end stay uniform.
Result<void> com_init_mta();
/// Leaves the apartment entered by `com_init_mta`.
void com_uninit();

/// Decoded text and the Encoding Standard's name of the encoding it was read in ("UTF-8", "Shift_JIS").
struct DecodedText {
  std::string text;
  std::string encoding;

  friend bool operator==(const DecodedText&, const DecodedText&) = default;
};

/// Text of any encoding to UTF-8 with line ends normalised to LF. A byte-order mark decides the encoding and
/// is removed; otherwise the encoding is detected, favouring Japanese encodings. Malformed bytes become
/// U+FFFD. Never fails.
DecodedText decode_text(std::span<const std::uint8_t> bytes);
DecodedText decode_text(std::string_view bytes);

/// UTF-8 bytes as text, each maximal malformed part replaced by U+FFFD; line ends are kept as they are.
std::string decode_utf8(std::span<const std::uint8_t> bytes);
/// UTF-16 bytes (little- or big-endian) as UTF-8 text; unpaired surrogates and an odd last byte become
/// U+FFFD; line ends are kept as they are.
std::string decode_utf16(std::span<const std::uint8_t> bytes, bool little_endian);

/// Reads a whole file of the program's own and decodes it; a read failure is logged and returned.
/// A blocking call (see `outside_file.hpp`).
Result<DecodedText> read_text_file(const std::filesystem::path& path,
                                   const std::source_location& loc = std::source_location::current());
/// Reads a whole file named from outside, bounded by its kind's cap (`outside_file.hpp`), and decodes it; a
/// read failure is logged and returned.
Result<DecodedText> read_text_file(const std::filesystem::path& path, OutsideFileKind kind,
                                   const std::source_location& loc = std::source_location::current());

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);
/// The text with every byte that is not part of well-formed UTF-8 written as \xNN (the log stays UTF-8).
std::string escape_invalid_utf8(std::string_view text);
/// The longest prefix of at most `max_bytes` that does not split a character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

/// A NUL-terminated UTF-16 string to UTF-8; unpaired surrogates become U+FFFD. A null pointer stops the
/// program.
std::string pcwstr_to_string(const char16_t* text, std::source_location loc = std::source_location::current());

/// Lets the system and the display sleep again (true) or keeps them awake (false). Applies to the running
/// video subsystem and to one started later; without a video subsystem nothing else happens.
void allow_system_sleep(bool allow);

/// Whether the process runs with expanded resources (a game mode); there is none here.
bool has_expanded_resources();

/// The user's locale name in the "ja-JP" form, from LC_ALL, LC_MESSAGES or LANG (the first one set);
/// "" when none names a language (unset, "C" or "POSIX").
std::string user_default_locale_name();

/// The framework's trace provider. Its events go to the trace sink (`log::trace_event`) as the provider
/// name, the event name and the fields msg1 and msg2. Writing never fails towards the caller.
class VXK_Etw_Logger {
 public:
  static constexpr std::string_view kName = "VXK_Etw_Logger";
  /// The provider's name-derived identity (SHA-1 of the EventSource namespace and the upper-cased name in
  /// UTF-16BE), {52b352a5-3a52-5cb2-4d53-2b9576883e03}, in its memory order.
  static constexpr std::array<std::uint8_t, 16> kGuid = {0xa5, 0x52, 0xb3, 0x52, 0x52, 0x3a, 0xb2, 0x5c,
                                                         0x4d, 0x53, 0x2b, 0x95, 0x76, 0x88, 0x3e, 0x03};

  /// Written by the raw-input parser.
  static void rawinput(std::string_view msg1, std::string_view msg2);
  /// Written by the window procedure.
  static void wm_handle(std::string_view msg1, std::string_view msg2);
};

}  // namespace vxk
