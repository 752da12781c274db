// Names on disk as bytes: their text form must be UTF-8 and give the very bytes back, and the name as the
// player reads it must be UTF-8. Text that was never a text form (a peer's request) turns into some bytes and
// back into the same text when it holds no escape of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <vxk/src/core/platform.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = vxk::path_to_text(bytes);
  if (!vxk::is_valid_utf8(text)) std::abort();
  if (vxk::path_from_text(text) != bytes) std::abort();
  if (vxk::path_to_text(vxk::path_from_text(text)) != text) std::abort();
  if (!vxk::is_valid_utf8(vxk::shown_path_text(text))) std::abort();
  if (!vxk::is_valid_utf8(vxk::shown_path_text(bytes))) std::abort();
  return 0;
}
