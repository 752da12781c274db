#pragma once
// The viewer channel's client side: one message per connection (a two-byte big-endian length and the body
// as UTF-16LE), the probe "ping", and the forwarding of a second start's options to the running instance.
//
// The channel is the local socket "Zorvan2Viewer" in $XDG_RUNTIME_DIR when that is a folder of the user's own
// that nobody else may enter, else in /tmp/zorvan-<uid>/ (made so, mode 0700). A socket file nobody listens on
// is a stale one: no instance runs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>

namespace zorvan_core::viewer {

/// HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS): an instance runs and this start carries no request.
inline constexpr vxk::HRESULT E_ALREADY_EXISTS = vxk::hresult::from_win32(183);
/// HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), also taken as "already exists".
inline constexpr vxk::HRESULT E_FILE_EXISTS = vxk::hresult::from_win32(80);
/// HRESULT_FROM_WIN32(ERROR_INVALID_DATA): the options could not be turned into text.
inline constexpr vxk::HRESULT E_INVALID_DATA = vxk::hresult::from_win32(13);

/// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED): the running instance took the request but is not in viewer mode,
/// so it plays and stops nothing on request.
inline constexpr vxk::HRESULT E_NOT_IN_VIEWER_MODE = vxk::hresult::from_win32(50);

/// What the running instance answers after each message it has read whole, before it closes the connection:
/// whether it acts on viewer requests. A sender may ignore it.
inline constexpr std::string_view kAnswerViewer = "viewer";
inline constexpr std::string_view kAnswerNotViewer = "not viewer";

/// What a sender learnt of the instance that read its message.
enum class PeerMode : std::uint8_t {
  /// No answer, or one of another kind (an instance of an older version).
  Unknown,
  Viewer,
  NotViewer,
};

/// The peer's mode by its answer.
PeerMode peer_mode_of(std::string_view answer) noexcept;

/// A message sent: whether a server read it, and what that server said of itself.
struct Delivery {
  bool delivered = false;
  PeerMode mode = PeerMode::Unknown;
};

/// "Zorvan2Viewer"
inline constexpr std::string_view kChannelName = "Zorvan2Viewer";

/// Where the channel's socket lives ($XDG_RUNTIME_DIR/Zorvan2Viewer, else /tmp/zorvan-<uid>/Zorvan2Viewer).
/// A runtime folder of another user, or one open to others, is passed over. The /tmp folder is made 0700 when
/// missing; one owned by another user, or open to others, is refused.
vxk::Result<std::filesystem::path> channel_path();

/// One message: the body's UTF-16LE bytes (no byte-order mark) after their count, big-endian. A text
/// longer than 65535 bytes in UTF-16LE is refused (E_INVALIDARG).
vxk::Result<std::vector<std::uint8_t>> frame_message(std::string_view text);

/// A message body as text: a byte-order mark decides (UTF-8, UTF-16LE, UTF-16BE); without one, UTF-16LE.
/// Malformed input becomes U+FFFD; line ends stay as they were sent.
std::string decode_body(const std::vector<std::uint8_t>& body);

/// Whether an error means "an instance already runs" (its code is one of the two "exists" codes).
bool is_already_exists(const vxk::Error& error) noexcept;

namespace pipeline_client {

/// Sends one message and returns once the server has read it (or gave up the connection). false: no
/// server listens (no socket, or a stale one); an error: a text too long to frame (refused before
/// connecting), or connecting or writing failed otherwise.
vxk::Result<bool> send(std::string_view text);
/// `send`, also telling what the server answered of its mode.
vxk::Result<Delivery> deliver(std::string_view text);

/// Probes with "ping". No server: false. A server and options that ask for a play: the options follow as
/// YAML (true when sent). A server and no play request: the error "AlreadyExists: Zorvan".
vxk::Result<bool> send_options(const CommandLineOptions& options);
/// `send_options`, also telling the mode the server that took the options answered.
vxk::Result<Delivery> forward_options(const CommandLineOptions& options);

}  // namespace pipeline_client

}  // namespace zorvan_core::viewer
