/*
 * Turns a text into one length-prefixed UTF-16LE message, carries it over a fresh local-socket
 * connection and reads back what the peer answers. `deliver` holds the whole exchange: frame the
 * text, find the socket path, connect, write, then wait for the answer. `forward_options` runs
 * that exchange twice, first with a probe and then with the options as YAML. The path and decoding
 * helpers are also used by the server, so both ends agree on the folder and the byte format. No
 * state is kept between calls.
 */
#include "viewer/pipeline_client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/platform.hpp>

#include "viewer/channel_socket.hpp"

namespace zorvan_core::viewer {
namespace {

constexpr std::string_view kTarget = "zorvan_core::viewer::pipeline_client";

/// How long the client waits for the server to take the whole message.
constexpr int kFlushTimeoutMs = 10'000;
/// The most of a server's answer that is kept: longer than either word.
constexpr std::size_t kAnswerLimit = 32;

// Expects a code point that is no surrogate and at most U+10FFFF, which the caller has checked.
// Above U+FFFF it writes a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving the units D83D
// and DE00, so the bytes 3D D8 00 DE.
void append_utf16le(std::vector<std::uint8_t>& out, char32_t cp) {
  auto unit = [&](std::uint16_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  if (cp >= 0x10000) {
    cp -= 0x10000;
    unit(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
    unit(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    unit(static_cast<std::uint16_t>(cp));
  }
}

/// UTF-8 to UTF-16LE; an ill-formed sequence becomes U+FFFD.
std::vector<std::uint8_t> utf16le_bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  // Two bytes out per byte in is the upper bound, reached by ASCII and by ill-formed bytes, so the
  // buffer never has to grow.
  out.reserve(text.size() * 2);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The sequence length comes from the lead byte's high bits; 0 marks a byte that cannot lead,
    // such as a stray continuation byte.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    // Checked before the loop below, so a sequence cut off by the end of the text is never read
    // past it.
    bool ok = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point each length may encode, indexed by length. It rejects overlong
    // forms: C0 AF decodes to 0x2F, below the 0x80 that two bytes require.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      append_utf16le(out, U'\uFFFD');
      // Only one byte is skipped, so a valid character after a broken lead survives: E3 41 gives
      // U+FFFD and then "A".
      i += 1;
      continue;
    }
    append_utf16le(out, cp);
    i += len;
  }
  return out;
}

}  // namespace

vxk::Result<std::filesystem::path> channel_path() {
  namespace fs = std::filesystem;
  // Only a folder of the user's own that nobody else may enter keeps an impostor's socket out.
  const auto private_folder = [](const fs::path& folder) {
    struct stat st {};
    // `lstat` does not follow a symbolic link, so a link to a folder fails the directory test even
    // when its target would pass.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0077) == 0;
  };
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && private_folder(runtime)) {
    return fs::path(runtime) / kChannelName;
  }
  const fs::path folder = fs::path("/tmp") / fmt::format("zorvan-{}", ::geteuid());
  // An existing folder is no error here, because the ownership and mode check that follows judges
  // new and old folders alike.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return vxk::fail(vxk::Error::from_errno("mkdir", errno));
  }
  if (!private_folder(folder)) {
    return vxk::fail(vxk::hresult::E_ACCESSDENIED,
                     fmt::format("チャネルのフォルダを使用できません。[{}]", folder.string()));
  }
  return folder / kChannelName;
}

vxk::Result<std::vector<std::uint8_t>> frame_message(std::string_view text) {
  const auto body = utf16le_bytes(text);
  // A UTF-16 body has an even size, so the largest that passes is 65534 bytes, or 32767 units.
  if (body.size() > 0xFFFF) {
    return vxk::fail(vxk::hresult::E_INVALIDARG, fmt::format("送信データが大きすぎます。({} bytes)", body.size()));
  }
  std::vector<std::uint8_t> message;
  message.reserve(body.size() + 2);
  // High byte first, unlike the body's units: a 300-byte body is announced as 01 2C.
  message.push_back(static_cast<std::uint8_t>((body.size() >> 8) & 0xFF));
  message.push_back(static_cast<std::uint8_t>(body.size() & 0xFF));
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

std::string decode_body(const std::vector<std::uint8_t>& body) {
  const std::span<const std::uint8_t> bytes(body);
  const auto starts = [&](std::initializer_list<std::uint8_t> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
  };
  // A mark is cut off before decoding, so it does not show up in the text. Messages from
  // `frame_message` have no mark added and normally reach the last line.
  if (starts({0xEF, 0xBB, 0xBF})) return vxk::decode_utf8(bytes.subspan(3));
  if (starts({0xFF, 0xFE})) return vxk::decode_utf16(bytes.subspan(2), true);
  if (starts({0xFE, 0xFF})) return vxk::decode_utf16(bytes.subspan(2), false);
  return vxk::decode_utf16(bytes, true);
}

PeerMode peer_mode_of(std::string_view answer) noexcept {
  // The whole answer must match, so one that was cut short counts as Unknown.
  if (answer == kAnswerViewer) return PeerMode::Viewer;
  if (answer == kAnswerNotViewer) return PeerMode::NotViewer;
  return PeerMode::Unknown;
}

bool is_already_exists(const vxk::Error& error) noexcept {
  return error.code() == E_ALREADY_EXISTS || error.code() == E_FILE_EXISTS;
}

namespace pipeline_client {

vxk::Result<bool> send(std::string_view text) {
  auto sent = deliver(text);
  if (!sent) return std::unexpected(std::move(sent.error()));
  return sent->delivered;
}

vxk::Result<Delivery> deliver(std::string_view text) {
  // A text that cannot be framed is refused before anything reaches the server.
  auto message = frame_message(text);
  if (!message) {
    vxk::log::error(kTarget, "send: {}", message.error());
    return std::unexpected(std::move(message.error()));
  }
  auto path = channel_path();
  if (!path) {
    vxk::log::error(kTarget, "connect: {}", path.error());
    return std::unexpected(std::move(path.error()));
  }
  const std::string name = path->string();
  Socket socket = Socket::stream();
  if (!socket) {
    auto err = vxk::Error::from_errno("socket", errno);
    vxk::log::error(kTarget, "socket: {}", err);
    return vxk::fail(std::move(err));
  }
  if (auto connected = socket.connect(*path); !connected) {
    // No socket file, or one left behind by an instance that has ended: nobody listens.
    if (connected.error() == ENOENT || connected.error() == ECONNREFUSED) {
      vxk::log::debug(kTarget, "パイプラインサーバは存在していません。[{}]", name);
      // An absent server is a successful result with `delivered` false, which lets callers tell it
      // from a failed connection.
      return Delivery{};
    }
    auto err = vxk::Error::from_errno("connect", connected.error());
    vxk::log::error(kTarget, "connect: {}", err);
    return vxk::fail(std::move(err));
  }
  vxk::log::debug(kTarget, "パイプラインサーバに接続しました。[{}]", name);
  vxk::log::debug(kTarget, "送信データを作成しました。");
  if (auto written = socket.write_all(*message); !written) {
    auto err = vxk::Error::from_errno("send", written.error());
    // A server that closed its end unread is ending (the shut-down's own wake-up ping meets this): the
    // caller learns of it, but nothing is wrong here.
    if (written.error() == EPIPE || written.error() == ECONNRESET) {
      vxk::log::debug(kTarget, "send: {}", err);
    } else {
      vxk::log::error(kTarget, "send: {}", err);
    }
    return vxk::fail(std::move(err));
  }
  vxk::log::info(kTarget, "パイプラインサーバへデータを送信しました。[{}], written: {} bytes", name, message->size());
  // The server closes its end once it has read the message: wait for that, as a pipe flush would. It
  // answers its mode first.
  std::string answer;
  // The result of this wait is not looked at: once the write has succeeded the message counts as
  // delivered, and a missing answer only leaves the mode Unknown.
  socket.finish_writing(kFlushTimeoutMs, &answer, kAnswerLimit);
  vxk::log::debug(kTarget, "パイプライン接続をフラッシュしました。");
  socket.close();
  vxk::log::debug(kTarget, "パイプラインサーバから切断しました。");
  return Delivery{.delivered = true, .mode = peer_mode_of(answer)};
}

vxk::Result<bool> send_options(const CommandLineOptions& options) {
  auto sent = forward_options(options);
  if (!sent) return std::unexpected(std::move(sent.error()));
  return sent->delivered;
}

vxk::Result<Delivery> forward_options(const CommandLineOptions& options) {
  auto probed = deliver("ping");
  // A failed probe and an absent server both end here, before the options are serialized.
  if (!probed || !probed->delivered) return probed;
  if (!options.asks_for_play_operation()) return vxk::fail(E_ALREADY_EXISTS, "AlreadyExists: Zorvan");
  auto yaml = options.to_yaml();
  if (!yaml) {
    vxk::log::error(kTarget, "コマンドライのプションのシリアライズに失敗しました。");
    return vxk::fail(yaml.error().context(E_INVALID_DATA, "Failed to serialize."));
  }
  // This is a second connection, so the instance may have ended since the probe; the result, mode
  // included, is that of this delivery and not of the ping.
  return deliver(*yaml);
}

}  // namespace pipeline_client

}  // namespace zorvan_core::viewer
