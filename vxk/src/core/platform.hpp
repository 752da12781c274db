#pragma once
// Platform utilities every thread and text loader uses: apartment entry and exit, text decoding, power
// requests, the user's locale, and the framework's trace provider `VXK_Etw_Logger`.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/locale.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/utf8.hpp>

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

/// Names on disk are bytes: a folder unpacked from an archive made on Windows holds Shift_JIS names. The
/// song list, its stores and the viewer channel keep a path as text, in which every byte that is not part of
/// well-formed UTF-8 stands as one character U+EF80–U+EFFF (byte 0x80–0xFF, a private-use block); a character
/// of that block in a UTF-8 name stands as its three bytes so escaped, so that any name goes through
/// unchanged. A UTF-8 name is its own text form.
std::string path_to_text(std::string_view bytes);
/// The bytes of a path's text form (the inverse of `path_to_text`); other text is taken as it stands.
std::string path_from_text(std::string_view text);
/// The file-system path of a path's text form.
std::filesystem::path fs_path_of_text(std::string_view text);
/// The text form of a file-system path.
std::string text_of_fs_path(const std::filesystem::path& path);
/// A path's text form as the player reads it: each component that is not UTF-8 decoded as EUC-JP, else as
/// Shift_JIS (the order text is detected in), else with U+FFFD for what neither reads.
std::string shown_path_text(std::string_view text);
/// A name's bytes read in the given encoding (an Encoding Standard name, as `DecodedText::encoding` gives it):
/// none when the bytes are not well-formed in it or the encoding is unknown.
std::optional<std::string> decode_strictly(std::string_view bytes, std::string_view encoding);
/// UTF-8 text written in the given encoding: none when a character has no form there or the encoding is unknown.
std::optional<std::string> encode_text(std::string_view text, std::string_view encoding);

/// A NUL-terminated UTF-16 string to UTF-8; unpaired surrogates become U+FFFD. A null pointer stops the
/// program.
std::string pcwstr_to_string(const char16_t* text, std::source_location loc = std::source_location::current());

/// Lets the system and the display sleep again (true) or keeps them awake (false). Applies to the running
/// video subsystem and to one started later; without a video subsystem nothing else happens.
void allow_system_sleep(bool allow);

/// Whether the process runs with expanded resources (a game mode); there is none here.
bool has_expanded_resources();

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
