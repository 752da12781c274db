#include "core/thread.hpp"

#include <pthread.h>

#include <system_error>

#include "core/log.hpp"

namespace vxk {
namespace {
thread_local std::string t_name;
constexpr std::string_view kTarget = "vxk::core::thread";
}  // namespace

std::string os_thread_name(std::string_view name) {
  std::size_t n = std::min<std::size_t>(name.size(), 15);
  // Back up over UTF-8 continuation bytes so a character is never cut in half.
  if (n < name.size()) {
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  return std::string(name.substr(0, n));
}

void set_current_thread_name(std::string name) {
  pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
  t_name = std::move(name);
}

const std::string& current_thread_name() { return t_name; }

Result<std::thread> spawn_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([name, body = std::move(body)]() mutable {
      set_current_thread_name(name);
      log::debug(kTarget, "スレッドを開始します。[{}]", name);
      body();
      log::debug(kTarget, "スレッドを終了します。[{}]", name);
    });
  } catch (const std::system_error& e) {
    log::error(kTarget, "thread::spawn: {}", e.what());
    return fail(hresult::E_FAIL, fmt::format("thread::spawn: {}", e.what()));
  }
}

}  // namespace vxk
