// Viewer requests as the running instance receives them, and the command line they come from. The first
// byte picks the path: the YAML text read as it is, a message body decoded first (byte-order mark, else
// UTF-16LE), a text framed and read back, or NUL-separated program arguments. Whatever reads as a record
// must write a text that reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>
#include <zorvan_core/src/viewer/pipeline_client.hpp>

#include "fuzz_support.hpp"

namespace {

using zorvan_core::viewer::CommandLineOptions;

void check_round_trip(const CommandLineOptions& record, bool must_write) {
  auto written = record.to_yaml();
  if (!written) {
    if (must_write) std::abort();
    return;
  }
  auto again = CommandLineOptions::from_yaml(*written);
  if (!again || *again != record) std::abort();
}

void read_request(std::string_view text) {
  auto record = CommandLineOptions::from_yaml(text);
  if (record) check_round_trip(*record, true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  switch (data[0] % 4) {
    case 0: read_request(raw); break;
    case 1: read_request(zorvan_core::viewer::decode_body({bytes.begin(), bytes.end()})); break;
    case 2: {
      // What the client frames, the server reads back as the same text; a leading U+FEFF would be taken for
      // a byte-order mark, so no text that the channel carries starts with one.
      const std::string text = vxk::decode_utf8(bytes);
      if (text.starts_with("\xEF\xBB\xBF")) break;
      auto message = zorvan_core::viewer::frame_message(text);
      if (!message) break;
      const std::size_t length = std::size_t{(*message)[0]} * 256 + (*message)[1];
      if (length != message->size() - 2) std::abort();
      if (zorvan_core::viewer::decode_body({message->begin() + 2, message->end()}) != text) std::abort();
      read_request(text);
      break;
    }
    default: {
      std::vector<std::string> args{"zorvan"};
      std::size_t start = 0;
      for (std::size_t i = 0; i <= raw.size(); ++i) {
        if (i == raw.size() || raw[i] == '\0') {
          args.emplace_back(raw.substr(start, i - start));
          start = i + 1;
        }
      }
      // Arguments that are not UTF-8 cannot be written as YAML; every other record must be.
      check_round_trip(CommandLineOptions::parse(args), false);
      break;
    }
  }
  return 0;
}
