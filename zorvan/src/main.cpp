#include <vxk/core/log.hpp>
#include <vxk/core/thread.hpp>

int main() {
  vxk::set_current_thread_name("main");
  vxk::log::info("zorvan", "Zorvan を起動します。");
  return 0;
}
