#include "core/thread_name.hpp"

#include <pthread.h>

#include <algorithm>

namespace vxk {
namespace {
thread_local std::string t_name;
}  // namespace

std::string os_thread_name(std::string_view name) {
  std::size_t n = std::min<std::size_t>(name.size(), 15);
  // Back up over UTF-8 continuation bytes so a character is never cut in half.
  if (n < name.size()) {
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  return std::string(name.substr(0, n));
}

void set_current_thread_name(std::string name, std::string_view os_name) {
  pthread_setname_np(pthread_self(), os_thread_name(os_name.empty() ? name : os_name).c_str());
  t_name = std::move(name);
}

const std::string& current_thread_name() { return t_name; }

}  // namespace vxk
