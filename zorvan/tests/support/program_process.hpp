#pragma once
// The program started as a process of its own, in a throw-away HOME, data and runtime folder, with no sound
// device and no message boxes; the display (Xvfb) is the caller's.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <vxk/tests/support/temp_folder.hpp>

extern char** environ;

namespace zorvan::test {

class ProgramFolder {
 public:
#ifdef ZORVAN_PROGRAM
  explicit ProgramFolder(std::filesystem::path root) : ProgramFolder(std::move(root), ZORVAN_PROGRAM) {}
#endif
  /// A folder for starts of the program file `program` (an installed copy, say).
  ProgramFolder(std::filesystem::path root, std::filesystem::path program)
      : root_(std::move(root)), program_(std::move(program)) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }
  /// A failed test's folder stays, its logs and standard error with it.
  ~ProgramFolder() {
    std::error_code ec;
    if (!keep_ && !vxk::test::some_test_failed()) std::filesystem::remove_all(root_, ec);
  }
  /// The folder stays when the test ends (a caller checks it afterwards).
  void keep() { keep_ = true; }
  /// The starts that follow run as another user (the caller runs as root and has given the folder to that
  /// user); the display's cookie is copied for it.
  void run_as(uid_t uid, gid_t gid) { user_ = std::pair(uid, gid); }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path runtime() const { return root_ / "runtime"; }
  std::filesystem::path data() const { return root_ / "data" / "Zorvan4"; }
  std::filesystem::path logs() const { return data() / "Logs"; }

  /// Starts the program with `args`; the process id, or -1 when it could not be started. Its life is tied to
  /// the calling thread: start it from the test's own thread. `more_env` ("NAME=value") comes on top of the
  /// folder's environment and replaces a variable of the same name.
  pid_t start(std::vector<std::string> args, const std::vector<std::string>& more_env = {}) const {
    std::vector<std::string> env_text = {"HOME=" + root_.string(),
                                         "XDG_DATA_HOME=" + (root_ / "data").string(),
                                         "XDG_RUNTIME_DIR=" + runtime().string(),
                                         "SDL_AUDIODRIVER=dummy",
                                         "ZORVAN_NO_MESSAGE_BOX=1",
                                         "LIBGL_ALWAYS_SOFTWARE=1"};
    for (const char* keep : {"DISPLAY", "XAUTHORITY", "PATH", "MESA_SHADER_CACHE_DISABLE", "ASAN_OPTIONS",
                             "LSAN_OPTIONS", "UBSAN_OPTIONS", "ZORVAN_BLOCKING_CHECK"}) {
      const char* v = std::getenv(keep);
      if (v == nullptr) continue;
      std::string value = v;
      if (user_ && std::string_view(keep) == "XAUTHORITY") {
        const auto cookie = root_ / "Xauthority";
        std::error_code ec;
        std::filesystem::copy_file(value, cookie, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec || ::chown(cookie.c_str(), user_->first, user_->second) != 0) return -1;
        value = cookie.string();
      }
      env_text.push_back(std::string(keep) + "=" + value);
    }
    for (const std::string& more : more_env) {
      const std::string name = more.substr(0, more.find('=') + 1);
      std::erase_if(env_text, [&](const std::string& e) { return e.starts_with(name); });
      env_text.push_back(more);
    }
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    args.insert(args.begin(), program_.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its standard error is kept: a start on a machine without JACK or a MIDI sequencer is quiet there.
    const std::string errors = stderr_path().string();
    // The exec's failure comes back through a pipe that a started program's exec closes.
    int failed[2];
    if (::pipe2(failed, O_CLOEXEC) != 0) return -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child of a threaded process: only calls safe after fork until the exec. It dies with the test's
      // thread that started it (a crash, a time-out's kill): a test never leaves the program running.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) ::dup2(fd, 2);
      if (user_ && (::setgroups(0, nullptr) != 0 || ::setgid(user_->second) != 0 || ::setuid(user_->first) != 0)) {
        ::_exit(126);
      }
      ::execve(argv[0], argv.data(), env.data());
      const int error = errno;
      static_cast<void>(::write(failed[1], &error, sizeof error));
      ::_exit(127);
    }
    ::close(failed[1]);
    int error = 0;
    ssize_t got = 0;
    if (pid > 0) {
      while ((got = ::read(failed[0], &error, sizeof error)) < 0 && errno == EINTR) {
      }
    }
    ::close(failed[0]);
    if (pid > 0 && got > 0) {
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    return pid;
  }

  /// Where the standard error of every start is appended.
  std::filesystem::path stderr_path() const { return root_ / "stderr.txt"; }
  std::string stderr_text() const {
    std::ifstream in(stderr_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  /// The exit code once the process has ended within `limit`; nothing (and the process killed) otherwise.
  static std::optional<int> wait_exit(pid_t pid, std::chrono::seconds limit) {
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
  }

  /// Every log file's text.
  std::string log_text() const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(logs(), ec)) {
      std::ifstream in(entry.path());
      std::stringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }

  /// Waits (at most `limit`) until `done` holds for the log text; the last text read.
  template <class Done>
  std::string wait_for_log(Done done, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text = log_text();
    while (!done(text) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      text = log_text();
    }
    return text;
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path program_;
  bool keep_ = false;
  std::optional<std::pair<uid_t, gid_t>> user_;
};

/// The log's line as each stage starts, by which a test of the whole program follows where the game is.
namespace stage_lines {
inline constexpr std::string_view kTitle = "タイトルステージを開始します。";
inline constexpr std::string_view kModeSelect = "モード選択ステージを開始します。";
inline constexpr std::string_view kSongSelect = "選曲ステージを開始します。";
inline constexpr std::string_view kLoading = "曲読み込みステージを開始します。";
inline constexpr std::string_view kPlay = "演奏ステージを開始します。";
inline constexpr std::string_view kResult = "結果ステージを開始します。";
// The comma before it tells it from the closing stage's "アプリ終了ステージを開始します。".
inline constexpr std::string_view kFarewell = ", 終了ステージを開始します。";
}  // namespace stage_lines

}  // namespace zorvan::test
