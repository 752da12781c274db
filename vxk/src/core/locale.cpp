#include "core/locale.hpp"

#include <cstdlib>
#include <string_view>

namespace vxk {

std::string user_default_locale_name() {
  std::string_view value;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      value = v;
      break;
    }
  }
  // "ja_JP.UTF-8@modifier": the codeset and modifier say nothing about the language.
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return "";
  std::string out(value);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

}  // namespace vxk
