// The viewer channel's framing as the server reads it: whatever bytes come, cut into pieces of any size, a
// message is complete exactly when its two length bytes and as many body bytes are in, and the reader never
// takes a byte beyond it. A text the client frames reads back as the same text. The first byte picks the
// size of the pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>
#include <zorvan_core/src/viewer/message_reader.hpp>
#include <zorvan_core/src/viewer/pipeline_client.hpp>

#include "fuzz_support.hpp"

namespace {

using zorvan_core::viewer::MessageReader;

/// Feeds `bytes` in pieces of `piece` bytes until the message is complete; how many bytes it took.
std::size_t feed(MessageReader& reader, std::span<const std::uint8_t> bytes, std::size_t piece) {
  std::size_t taken = 0;
  for (std::size_t at = 0; at < bytes.size() && !reader.complete(); at += piece) {
    const auto part = bytes.subspan(at, std::min(piece, bytes.size() - at));
    const std::size_t n = reader.take(part);
    if (n > part.size()) std::abort();
    taken += n;
    if (n < part.size() && !reader.complete()) std::abort();  // a short take only at the message's end
  }
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 17 + 1;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  MessageReader reader;
  const std::size_t taken = feed(reader, bytes, piece);
  if (bytes.size() < 2) {
    if (reader.complete() || taken != bytes.size()) std::abort();
  } else {
    const std::size_t length = std::size_t{bytes[0]} * 256 + bytes[1];
    const bool whole = bytes.size() >= 2 + length;
    if (reader.complete() != whole || reader.body_length() != length) std::abort();
    if (taken != std::min(bytes.size(), 2 + length)) std::abort();
    if (whole && !std::equal(reader.body().begin(), reader.body().end(), bytes.begin() + 2)) std::abort();
    if (!whole && reader.cut_short().message().empty()) std::abort();
  }
  if (reader.complete()) {
    const auto body = reader.body();
    static_cast<void>(zorvan_core::viewer::CommandLineOptions::from_yaml(
        zorvan_core::viewer::decode_body({body.begin(), body.end()})));
  }

  // What the client frames reads back, piece by piece, as the same text (a leading U+FEFF would be taken for
  // a byte-order mark, so no text the channel carries starts with one).
  const std::string text = vxk::decode_utf8(bytes);
  if (text.starts_with("\xEF\xBB\xBF")) return 0;
  const auto message = zorvan_core::viewer::frame_message(text);
  if (!message) return 0;
  MessageReader again;
  if (feed(again, *message, piece) != message->size() || !again.complete()) std::abort();
  const auto body = again.body();
  if (zorvan_core::viewer::decode_body({body.begin(), body.end()}) != text) std::abort();
  return 0;
}
