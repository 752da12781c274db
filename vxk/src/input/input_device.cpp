/*
 * Renders device and key identities as debug text and repairs text that may not be valid UTF-8.
 * The key's text embeds the device's text, and both take enumeration names from name_of.
 */
#include "input/input_device.hpp"

#include <fmt/format.h>

namespace vxk::input {

std::string InputDeviceId::debug_text() const {
  return fmt::format("InputDeviceId {{ device_type: {}, device_handle: {} }}", name_of(device_type), device_handle);
}

std::string InputEventKey::debug_text() const {
  return fmt::format("InputEventKey {{ event_type: {}, device_id: {}, packed_key: {} }}", name_of(event_type),
                     device_id.debug_text(), packed_key);
}

std::string sanitize_utf8(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  while (i < text.size()) {
    const unsigned char c = byte(i);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      min = 0x10000;
    }
    // The length is still 0 for a stray continuation byte, and a sequence cut off by the end fails
    // here, before byte() could read past the text.
    bool valid = length != 0 && i + length <= text.size();
    // For three bytes the mask is 0x0F: E3 81 82 gives 0x3, then 0xC1, then 0x3042.
    std::uint32_t code = valid ? (c & (0x7Fu >> length)) : 0;
    for (std::size_t k = 1; valid && k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) {
        valid = false;
      } else {
        code = (code << 6) | (byte(i + k) & 0x3F);
      }
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed too.
    if (valid && (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      // Skipping one byte keeps a good character that follows a broken lead; C0 80 becomes two
      // replacements.
      ++i;
    }
  }
  return out;
}

}  // namespace vxk::input
