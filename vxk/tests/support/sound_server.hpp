#pragma once
// A sound server of the test's own: PulseAudio (or PipeWire with its PulseAudio layer) started in a folder of
// its own with one null sink, clocked by the system clock as a desktop's card is by its crystal, and a recorder
// of that sink's monitor. The program under test reaches it through PULSE_SERVER (PipeWire's own clients through
// PIPEWIRE_RUNTIME_DIR); what it played is read back
// from the recording as 32-bit float stereo at 48 kHz. Header only, so every library's tests and the
// benchmarks use the same rig. The server and the recorder are child processes, each the leader of a process
// group of its own, ended by their pids with whatever they started.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vxk::test {

/// Samples of a recording: 32-bit float, stereo, interleaved.
inline std::vector<float> read_float_stereo(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return {};
  std::vector<float> samples(static_cast<std::size_t>(size) / sizeof(float) / 2 * 2);
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  samples.resize(static_cast<std::size_t>(in.gcount()) / sizeof(float) / 2 * 2);
  return samples;
}

/// Runs of digital silence (both channels exactly 0) of at least `min_frames` frames inside [from, to): where
/// the output played nothing at all, which no music does.
struct SilenceRun {
  std::size_t start = 0;
  std::size_t frames = 0;
};
inline std::vector<SilenceRun> silence_runs(const std::vector<float>& stereo, std::size_t from, std::size_t to,
                                            std::size_t min_frames) {
  std::vector<SilenceRun> runs;
  to = std::min(to, stereo.size() / 2);
  std::size_t run = 0;
  for (std::size_t f = from; f < to; ++f) {
    if (stereo[f * 2] == 0.0f && stereo[f * 2 + 1] == 0.0f) {
      ++run;
      continue;
    }
    if (run >= min_frames) runs.push_back({f - run, run});
    run = 0;
  }
  if (run >= min_frames) runs.push_back({to - run, run});
  return runs;
}

/// Ends this process's sound-server children however the process itself ends. A child's parent-death signal
/// is not enough: it is tied to the thread that started the child, a child's own children do not inherit it, and
/// nothing is sent while the test process lingers (stopped, or stuck in its exit) with its main thread alive. The
/// keeper is a forked process of its own group that holds the only read end of a pipe whose write end only this
/// process holds: when this process is gone, in whatever way, the kernel closes that end, and the keeper kills
/// every process group it was told of and has not been told is over.
class ChildKeeper {
 public:
  static ChildKeeper& instance() {
    static ChildKeeper keeper;
    return keeper;
  }
  /// `group` (a child that leads its own process group) dies with this process.
  void watch(pid_t group) const { tell(group); }
  /// `group` has been ended (told before its leader is reaped, so that its id cannot have been reused).
  void forget(pid_t group) const { tell(-group); }

  ChildKeeper(const ChildKeeper&) = delete;
  ChildKeeper& operator=(const ChildKeeper&) = delete;

 private:
  static constexpr int kMostGroups = 256;

  ChildKeeper() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t keeper = ::fork();
    if (keeper < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (keeper == 0) keep(fds[0], fds[1]);
    ::close(fds[0]);
    write_ = fds[1];
  }

  void tell(std::int32_t message) const {
    if (write_ < 0) return;
    while (::write(write_, &message, sizeof message) < 0 && errno == EINTR) {
    }
  }

  /// The keeper (a fork of a threaded process: only calls safe there). It holds nothing of the test process's
  /// (its output pipes among them, which the test runner waits to see closed), stands outside its process group
  /// (a runner that kills that group), and has no parent-death signal: it must outlive the test process.
  [[noreturn]] static void keep(int read_end, int write_end) {
    ::close(write_end);
    ::setpgid(0, 0);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ::dup2(read_end, 3);
    ::close_range(4, ~0U, 0);
    pid_t groups[kMostGroups] = {};
    for (;;) {
      std::int32_t message = 0;
      const ssize_t got = ::read(3, &message, sizeof message);
      if (got < 0 && errno == EINTR) continue;
      if (got != static_cast<ssize_t>(sizeof message)) break;
      for (pid_t& g : groups) {
        if (message > 0 && g == 0) {
          g = message;
          break;
        }
        if (message < 0 && g == -message) {
          g = 0;
          break;
        }
      }
    }
    for (const pid_t g : groups) {
      if (g > 0) ::kill(-g, SIGKILL);
    }
    ::_exit(0);
  }

  int write_ = -1;
};

class SoundServer {
 public:
  enum class Kind : std::uint8_t { PulseAudio, PipeWire };
  static constexpr std::uint32_t kRate = 48000;
  static constexpr const char* kSink = "zorvan_test";
  /// The longest recording kept (about 11 minutes of float stereo at 48 kHz): a recorder that outlives its test
  /// in some way the keeper does not see ends there.
  static constexpr std::uint64_t kMostRecordingBytes = 256ull << 20;

  /// Starts a server in a folder of its own under `parent` and points this process's PULSE_SERVER at it.
  /// Empty (with the reason in `why`) when the server's package is missing or it does not come up in 10 s.
  /// `real_time_server`: the server's main thread too runs at a real-time priority where this process may give
  /// it one (a desktop's runs at a raised nice value only, and a machine busy enough starves it whatever a
  /// client does): what is measured then is the program's own part.
  static std::optional<SoundServer> start(Kind kind, const std::filesystem::path& parent, std::string& why,
                                          bool real_time_server = false) {
    SoundServer s;
    s.kind_ = kind;
    s.folder_ = parent / (kind == Kind::PulseAudio ? "pulse-server" : "pipewire-server");
    std::error_code ec;
    std::filesystem::remove_all(s.folder_, ec);
    std::filesystem::create_directories(s.folder_ / "runtime", ec);
    ::chmod((s.folder_ / "runtime").c_str(), 0700);
    if (!s.launch(why, real_time_server)) return std::nullopt;
    return s;
  }

  SoundServer(SoundServer&& o) noexcept { *this = std::move(o); }
  SoundServer& operator=(SoundServer&& o) noexcept {
    std::swap(kind_, o.kind_);
    std::swap(folder_, o.folder_);
    std::swap(server_, o.server_);
    std::swap(helpers_, o.helpers_);
    std::swap(layer_, o.layer_);
    std::swap(session_, o.session_);
    std::swap(recorder_, o.recorder_);
    std::swap(real_time_, o.real_time_);
    std::swap(bus_, o.bus_);
    return *this;
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;
  ~SoundServer() {
    stop_recording();
    for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it) end(*it);
    end(server_);
    if (!folder_.empty()) {
      ::unsetenv("PULSE_SERVER");
      ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    }
  }

  Kind kind() const { return kind_; }
  /// The server's main thread runs at a real-time priority (asked for with `real_time_server`).
  bool real_time() const { return real_time_; }
  const std::filesystem::path& folder() const { return folder_; }

  /// Records the sink's monitor into `file` (raw float stereo) until `stop_recording`. The recorder asks for the
  /// latency a desktop's card has (20 ms): a null sink renders ahead by as much as its clients allow (a new
  /// stream's first sound waits for that lead), and a sink kept shorter than a card would leave a player's
  /// stream less to ride out a busy machine with.
  bool record(const std::filesystem::path& file) {
    stop_recording();
    recorder_ = spawn({"parec", fmt_arg("--device=", kSink, ".monitor"), "--format=float32le", "--rate=48000",
                       "--channels=2", "--raw", "--latency-msec=20", file.string()},
                      folder_ / "recorder.log", kMostRecordingBytes);
    // Until the recorder's stream runs, nothing is recorded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (std::filesystem::exists(file, ec) && std::filesystem::file_size(file, ec) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void stop_recording() { end(recorder_); }

  /// Kills the server by its pid (SIGKILL, as a crash or `pulseaudio -k` ends it), with its helpers; a recorder
  /// of its monitor ends with it.
  void kill_server() {
    stop_recording();
    for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it) kill_now(*it);
    helpers_.clear();
    layer_ = 0;
    session_ = 0;
    kill_now(server_);
  }
  /// Starts the server again in the same folders, on the same socket (after `kill_server`); false, with the
  /// reason in `why`, when it does not answer within 10 s.
  bool restart(std::string& why) { return launch(why, real_time_); }

  /// Stops PipeWire's PulseAudio layer for `hold` and lets it go on (SIGSTOP, SIGCONT), as a machine that does
  /// not run it for a while: the graph plays on without our stream, and the layer tells it no underflow. False
  /// for a server without such a layer.
  bool hold_layer(std::chrono::milliseconds hold) {
    if (layer_ <= 0 || ::kill(layer_, SIGSTOP) != 0) return false;
    std::this_thread::sleep_for(hold);
    return ::kill(layer_, SIGCONT) == 0;
  }

  /// Stops the server itself for `hold` and lets it go on (SIGSTOP, SIGCONT): its graph, and every stream of
  /// it, stands meanwhile, as on a machine that does not run it; nobody reports an underflow.
  bool hold_server(std::chrono::milliseconds hold) {
    if (server_ <= 0 || ::kill(server_, SIGSTOP) != 0) return false;
    std::this_thread::sleep_for(hold);
    return ::kill(server_, SIGCONT) == 0;
  }

  /// Kills PipeWire's session manager (SIGKILL): the links it made go with it and no new stream is linked to the
  /// sink. False for a server without one.
  bool kill_session_manager() {
    if (session_ <= 0) return false;
    std::erase(helpers_, session_);
    kill_now(session_);
    session_ = 0;
    return true;
  }

  /// Runs a command against the server (pactl …); whether it exited 0 within 10 s.
  bool command(const std::vector<std::string>& args) const {
    const pid_t pid = spawn(args, folder_ / "commands.log");
    return pid > 0 && wait_exit(pid, std::chrono::seconds(10)) == 0;
  }

 private:
  SoundServer() = default;

  bool launch(std::string& why, bool real_time_server) {
    const Kind kind = kind_;
    const std::string socket = (folder_ / "runtime" / "native").string();
    if (kind == Kind::PulseAudio) {
      if (!on_path("pulseaudio") || !on_path("parec")) {
        why = "pulseaudio or parec is not installed";
        return false;
      }
      server_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                       "--disallow-exit", "--log-target=stderr", "-F", "/dev/null",
                       fmt_arg("--load=module-null-sink sink_name=", kSink, " rate=48000 format=float32le"),
                       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                      folder_ / "server.log");
    } else {
      if (!on_path("pipewire") || !on_path("pipewire-pulse") || !on_path("parec")) {
        why = "pipewire, pipewire-pulse or parec is not installed";
        return false;
      }
      // The session manager that links streams to the sink talks over a session bus: one of the server's own.
      if (on_path("dbus-daemon")) {
        bus_ = "unix:path=" + (folder_ / "runtime" / "bus").string();
        helpers_.push_back(spawn({"dbus-daemon", "--session", "--nofork", "--address=" + bus_}, folder_ / "bus.log"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      server_ = spawn({"pipewire"}, folder_ / "server.log");
      layer_ = spawn({"pipewire-pulse"}, folder_ / "pulse.log");
      helpers_.push_back(layer_);
      if (on_path("wireplumber")) {
        session_ = spawn({"wireplumber"}, folder_ / "session.log");
        helpers_.push_back(session_);
      }
    }
    if (server_ <= 0) {
      why = "the server could not be started";
      return false;
    }
    // Both servers take their socket from PULSE_RUNTIME_PATH (set for them below): the runtime folder's "native".
    const std::string address = "unix:" + socket;
    ::setenv("PULSE_SERVER", address.c_str(), 1);
    // PipeWire's own clients find its socket ("pipewire-0") in the runtime folder.
    if (kind == Kind::PipeWire) ::setenv("PIPEWIRE_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
    // Clients of this process must not start a server of their own, nor look for another one.
    ::setenv("PULSE_NO_AUTOSPAWN", "1", 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answers()) {
      if (std::chrono::steady_clock::now() > deadline || !alive()) {
        why = "the server did not answer within 10 s (log: " + (folder_ / "server.log").string() + ")";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (kind == Kind::PipeWire && !command({"pactl", "load-module", "module-null-sink",
                                            fmt_arg("sink_name=", kSink, " rate=48000 format=float32le")})) {
      why = "the null sink could not be made";
      return false;
    }
    command({"pactl", "set-default-sink", kSink});
    if (real_time_server) {
      sched_param param{};
      param.sched_priority = 5;
      real_time_ = ::sched_setscheduler(server_, SCHED_RR, &param) == 0;
    }
    return true;
  }

  /// Ends a child at once (SIGKILL), with whatever it started in its group, and reaps it.
  static void kill_now(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    reap(pid);
  }

  /// Reaps an ended child: what is left of its group is killed and the keeper told first, while its id is still
  /// taken (a zombie's).
  static void reap(pid_t& pid) {
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    ::kill(-pid, SIGKILL);
    ChildKeeper::instance().forget(pid);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
  }

  template <class... T>
  static std::string fmt_arg(T&&... parts) {
    std::string s;
    (s += ... += std::string(parts));
    return s;
  }

  static bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= paths.size()) {
      const std::size_t end = paths.find(':', at);
      const std::string dir = paths.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return false;
  }

  /// Starts `args` with the server's own folders, its output in `log`.
  pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& log,
              std::uint64_t most_bytes = 0) const {
    const std::string runtime = (folder_ / "runtime").string();
    const std::string home = folder_.string();
    const pid_t parent = ::getpid();
    const ChildKeeper& keeper = ChildKeeper::instance();
    const pid_t pid = ::fork();
    if (pid > 0) {
      // Set on both sides: the group exists before either goes on.
      ::setpgid(pid, pid);
      keeper.watch(pid);
      return pid;
    }
    if (pid < 0) return pid;
    // A test process killed on its time-out takes its server and recorder with it (the keeper too, and for
    // every other way the process ends).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::setpgid(0, 0);
    if (most_bytes > 0) {
      // Whatever happens to the test, a recording cannot fill the disk: past this the kernel ends the writer.
      const rlimit limit{most_bytes, most_bytes};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
    if (bus_.empty()) {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
    }
    ::unsetenv("DISPLAY");
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }

  static int wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        ChildKeeper::instance().forget(pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      if (r < 0) return 128;
      if (std::chrono::steady_clock::now() > deadline) {
        pid_t p = pid;
        kill_now(p);
        return 128;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  /// Ends a child and its group: asked first, killed after 3 s.
  static void end(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
      siginfo_t info{};
      info.si_pid = 0;
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) {
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-pid, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reap(pid);
  }

  /// Whether the server runs (an ended one is left unreaped, its id taken, until it is ended here).
  bool alive() const {
    if (server_ <= 0) return false;
    siginfo_t info{};
    info.si_pid = 0;
    return ::waitid(P_PID, static_cast<id_t>(server_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  bool answers() const { return command({"pactl", "info"}); }

  Kind kind_ = Kind::PulseAudio;
  std::filesystem::path folder_;
  pid_t server_ = 0;
  std::vector<pid_t> helpers_;
  /// PipeWire's session manager (one of the helpers), 0 for none.
  pid_t session_ = 0;
  /// PipeWire's PulseAudio layer (one of the helpers), 0 for PulseAudio itself.
  pid_t layer_ = 0;
  pid_t recorder_ = 0;
  bool real_time_ = false;
  /// The session bus of the server's own (PipeWire's session manager), empty for none.
  std::string bus_;
};

}  // namespace vxk::test
