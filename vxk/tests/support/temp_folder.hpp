#pragma once
// A test's own folder under the test temporary folder (gtest's: TEST_TMPDIR or TMPDIR where set, else /tmp),
// removed when the tests have passed and kept after a failure. Header only: every library's tests use it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace vxk::test {

/// Whether a test of this process has failed so far, the running one included: what it made then stays for a
/// person to look at.
inline bool some_test_failed() { return ::testing::UnitTest::GetInstance()->Failed() || ::testing::Test::HasFailure(); }

/// Whether this process is a death test's child: the test program started again to run one statement, which
/// ends it before any clean-up.
inline bool death_test_child() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) {
    if (arg.starts_with("--gtest_internal_run_death_test")) return true;
  }
  return false;
}

/// `name` and the process id under the test temporary folder. A death test's child's lies inside the folder of
/// the same name of the process that started it, which removes it with its own.
inline std::filesystem::path process_folder(const std::string& name) {
  const std::filesystem::path base(::testing::TempDir());
  if (!death_test_child()) return base / (name + "-" + std::to_string(::getpid()));
  return base / (name + "-" + std::to_string(::getppid())) / ("death-test-" + std::to_string(::getpid()));
}

/// The process folder `name`, made afresh; removed with the object unless a test has failed by then. A
/// function-local static one lives as long as the test process.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name) : path_(process_folder(name)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    if (!some_test_failed()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vxk::test
