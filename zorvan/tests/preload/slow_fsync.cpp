// A slow disk for whole-program tests, preloaded into the program a test starts (LD_PRELOAD): once the file
// named by ZORVAN_TEST_SLOW_FSYNC_AFTER exists, every fsync and fdatasync takes ZORVAN_TEST_SLOW_FSYNC_MS
// milliseconds longer, as on a disk that takes that long to make a write durable. Before it, the disk is fast,
// so that a test reaches the screen it wants at once.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

void hold() {
  const char* after = std::getenv("ZORVAN_TEST_SLOW_FSYNC_AFTER");
  const char* ms = std::getenv("ZORVAN_TEST_SLOW_FSYNC_MS");
  struct stat st {};
  if (after == nullptr || ms == nullptr || ::stat(after, &st) != 0) return;
  const long total = std::atol(ms);
  timespec left{total / 1000, (total % 1000) * 1'000'000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

/// The real call of `name`, made after the hold with the caller's errno kept.
int held(const char* name, int fd) {
  using Call = int (*)(int);
  const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
  const int saved = errno;
  hold();
  errno = saved;
  return real(fd);
}

}  // namespace

extern "C" {

int fsync(int fd) { return held("fsync", fd); }
int fdatasync(int fd) { return held("fdatasync", fd); }

}  // extern "C"
