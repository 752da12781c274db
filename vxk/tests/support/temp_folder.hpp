#pragma once
// A test's own folder under the test temporary folder (gtest's; the test script points it into a folder of
// the run's own, which goes when the run ends). Header only: every library's tests use it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vxk::test {

/// Whether a test of this process has failed so far, the running one included: what it made then stays for a
/// person to look at.
inline bool some_test_failed() { return ::testing::UnitTest::GetInstance()->Failed() || ::testing::Test::HasFailure(); }

/// `name` and the process id under the test temporary folder, made afresh; removed with the object unless a
/// test has failed by then. A function-local static one lives as long as the test process.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name)
      : path_(std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()))) {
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
