// The configuration store: the version-18 file form, the readers of versions 16 to 18 with their error
// texts, validation, the auto-play map, saving, the upgrade chain and the start-up that loads or creates
// the file (keeping an unreadable file as a backup).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>

#include "stored/config/input_correction.hpp"
#include "support/log_capture.hpp"
#include "stored/save_writer.hpp"
#include "stored/config/v016/config.hpp"
#include "stored/config/v017/config.hpp"
#include "stored/config/config.hpp"
#include "stored/yaml/scalar.hpp"

namespace zorvan_core::stored::config {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// --- helpers ---

// Captures the log lines written while it lives.
class LogCapture {
 public:
  // The sinks in use are read into `previous_` before the new one goes in; read afterwards they
  // would include the capture itself, and the destructor could not bring the old logging back.
  // Level info lets lines of that level and above through.
  LogCapture() : stream_(std::make_shared<std::ostringstream>()), previous_(vxk::log::current_sinks()) {
    // The ostream sink keeps a reference to the stream, not a copy, so `stream_` has to live for
    // as long as the sink can be written to. The pattern `%v` drops time, level and logger name,
    // which lets a test compare the captured text with "" or with a bare message.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_);
    sink->set_pattern("%v");
    vxk::log::install_sinks({sink}, vxk::log::Level::info);
  }
  // This runs before the members are destroyed, so the old sinks are back before the stream goes
  // away. Captures that overlap in one test undo themselves in reverse order: the later one puts
  // back the earlier one's sink, then that one puts back the original sinks. The level is set to
  // info and not to a remembered value.
  ~LogCapture() { vxk::log::install_sinks(previous_, vxk::log::Level::info); }
  // A copy would put the old sinks back when it died, while the first object still expects to
  // capture.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return stream_->str(); }

 private:
  std::shared_ptr<std::ostringstream> stream_;
  std::vector<spdlog::sink_ptr> previous_;
};

// Reads in binary mode so that byte-for-byte comparisons hold. A file that cannot be opened gives
// "" just as an empty one does, which is why tests that care about the difference also ask
// `fs::exists`.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates a file that is already there. The stream is a temporary, so it is flushed and closed
// at the end of this statement and the next line of a test can already load the file. A failed
// write is not reported here.
void spit(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// A fixture that cannot be opened comes back as "", so a wrong name shows up as a failed
// comparison or a missing-field error and not as an open error.
std::string fixture(std::string_view name) { return slurp(fs::path(ZORVAN_TEST_DATA) / "config" / name); }

const std::string& default_text() {
  // The file is read once, at the first call, and the returned reference stays valid for the rest
  // of the run. Callers that change the text work on copies.
  static const std::string text = fixture("default_v018.yaml");
  return text;
}

// The top-level entries of a configuration text: each starts at the left margin and runs on over the
// indented lines and the "- " lines of its block.
std::vector<std::string> entries(std::string_view text) {
  // For example "A: 1\nB:\n- x\n  y: 2\n" gives two entries, "A: 1\n" and "B:\n- x\n  y: 2\n".
  // Each line gets its newline back, so a last line without one gains it. A line "---" begins with
  // a dash as well and would be added to the entry before it.
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    // The check for an empty list comes first because a text may open with an indented line or a
    // dash; that line then starts the first entry, as there is no last one to add to.
    if (!out.empty() && (line.starts_with(' ') || line.starts_with('-'))) {
      out.back() += line + "\n";
    } else {
      out.push_back(line + "\n");
    }
  }
  return out;
}

// Undoes `entries` for a text whose last line ends in a newline; parts emptied by `with` simply
// vanish.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

// The text with the entry of `key` replaced by `entry` ("" removes it).
std::string with(std::string_view text, std::string_view key, std::string_view entry) {
  // The new entry stands where the old one stood and is put in as given, so it must bring its own
  // final newline. A key the text does not hold leaves the text unchanged instead of being
  // appended.
  auto parts = entries(text);
  for (auto& p : parts) {
    // The colon belongs to the comparison: without it `BackgroundMovie` would also match the entry
    // of `BackgroundMovieFill` and both would be replaced.
    if (p.starts_with(std::string(key) + ":")) p = entry;
  }
  return joined(parts);
}

std::string without(std::string_view text, std::string_view key) { return with(text, key, ""); }

// Changes the first occurrence only, and reaches lines inside a block that `with` can replace only
// as a whole entry. If `from` is not found the text comes back as it was, so the indentation given
// by a caller must match the default file exactly.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Makes a file unwritable for this process while it lives: immutable when the process runs as root (which
// passes permission bits by), read-only otherwise.
class UnwritableFile {
 public:
  // Construct it after the file has been written, because the file must exist for either method.
  // If the file system has no immutable flag, or the process may not set it, `ok_` stays false and
  // the test is expected to skip.
  explicit UnwritableFile(const fs::path& path) : path_(path) {
    if (::geteuid() != 0) {
      ok_ = ::chmod(path.c_str(), 0444) == 0;
      return;
    }
    // A read-only descriptor is enough to read and set the inode flags, and opening for reading
    // changes nothing in the file.
    const int fd = ::open(path.c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // The flags are read first and the bit is added to them, so other attributes of the file are
      // kept when the whole word is written back.
      flags |= FS_IMMUTABLE_FL;
      ok_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  ~UnwritableFile() {
    // Nothing was changed if the constructor did not succeed, so there is nothing to undo.
    if (!ok_) return;
    // Takes the same branch as the constructor. The guard is a local of the test body and so dies
    // before `TearDown` runs; that order matters, as an immutable file could not be removed with
    // the test's folder.
    if (::geteuid() != 0) {
      ::chmod(path_.c_str(), 0644);
      return;
    }
    const int fd = ::open(path_.c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // Clears just this one bit of the flags as they are now, the mirror of what the constructor
      // did.
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  // A second object for the same path would lift the protection when it died, while the first
  // still stands for an unwritable file.
  UnwritableFile(const UnwritableFile&) = delete;
  UnwritableFile& operator=(const UnwritableFile&) = delete;

  // A test has to ask this before relying on the protection; those below call GTEST_SKIP when it
  // is false.
  bool ok() const { return ok_; }

 private:
  fs::path path_;
  bool ok_ = false;
};

// A data folder of its own for each test, registered as $(AppData).
class ConfigFileTest : public ::testing::Test {
 protected:
  // The process id keeps parallel test processes apart and the test name keeps the tests of one
  // process apart. `$(AppData)` is a setting of the whole process, which each set-up points at its
  // own folder; log messages then show the path as `$(AppData)/...`, the same on any machine.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("zorvan-config-{}-{}", ::getpid(),
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left behind, since stray
    // backups would upset the tests that count them.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    vxk::FolderVariables::set("AppData", dir_.string());
    path_ = dir_ / "Configuration.yaml";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Looks for the extension `.bak` directly in the test's folder, whatever the kind of entry, so a
  // folder or a FIFO that was set aside counts too. The order of directory entries is not defined,
  // which is why tests assert a size of one before they use the first element. The paths are
  // collected first, so a caller may delete files while looping over the result.
  std::vector<fs::path> backups() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().extension() == ".bak") out.push_back(e.path());
    }
    return out;
  }

  fs::path dir_;
  fs::path path_;
};

// The form in which the configuration's path appears in the log once `SetUp` has registered the
// folder.
constexpr std::string_view kMaskedPath = "$(AppData)/Configuration.yaml";

// --- the version-18 reader ---

struct ReadCase {
  std::string name;
  std::string text;
  std::string error;  // a piece of the expected message; empty for a successful read
  // Called for a successful read only, and may be left null; the error cases give no check.
  std::function<void(const Config&)> check = nullptr;
};

std::vector<ReadCase> read_cases() {
  const std::string& d = default_text();
  // Each entry is a complete block, so turning their order round still gives a valid document, one
  // in which `Version` no longer comes first.
  auto reversed = entries(d);
  std::reverse(reversed.begin(), reversed.end());
  // The scalar keys of the record without its two sub-records. Cases append their own
  // `WASAPIParams` and `ASIOParams`, since a sub-record left out would itself be an error and hide
  // the one being tested.
  const std::string audio = "AudioOutput:\n  MasterVolume: 0.5\n  TotalLatency: 10\n  AudioDeviceID: x\n";
  // The two leading blanks make the flow mapping a member of `AudioOutput` and also keep it inside
  // the same entry for `entries`.
  const std::string asio = "  ASIOParams: {SampleRate: 1, BufferSize: 16, ThreadMax: 0}\n";
  const std::string wasapi = "  WASAPIParams: {BufferDuration: 1, SampleRate: 1, Channels: 2, BitsPerSample: 16}\n";
  // The whole `AudioOutput` record is rebuilt around the one value under test, with the rest
  // valid, so a failure can only come from that value. The text is pasted in raw: quotes, signs
  // and forms such as `.inf` reach the parser as the case wrote them.
  const auto volume = [&](std::string_view v) {
    return with(
        d, "AudioOutput",
        fmt::format("AudioOutput:\n  MasterVolume: {}\n  TotalLatency: 10\n  AudioDeviceID: x\n{}{}", v, wasapi, asio));
  };
  // An empty argument leaves `WindowSize:` with no value, which the reader takes as a sequence of
  // length 0 and not as a missing key.
  const auto window_size = [&](std::string_view v) {
    return with(d, "ViewerMode", fmt::format("ViewerMode:\n  WindowLocation: [1, 2]\n  WindowSize: {}\n", v));
  };
  const auto latency = [&](std::string_view v) {
    return with(d, "AudioOutput",
                fmt::format("AudioOutput:\n  MasterVolume: 0.5\n  TotalLatency: {}\n  AudioDeviceID: x\n{}{}", v,
                            wasapi, asio));
  };
  // For a top-level key with a one-line value. The rest of the default text stays in place, so the
  // case differs from a good file in this entry alone.
  const auto value = [&](std::string_view key, std::string_view v) {
    return with(d, key, fmt::format("{}: {}\n", key, v));
  };
  const auto device = [&](std::string_view v) {
    return with(d, "AudioOutput",
                fmt::format("AudioOutput:\n  MasterVolume: 0.5\n  TotalLatency: 10\n  AudioDeviceID: {}\n{}{}", v,
                            wasapi, asio));
  };

  return {
      {"all keys in any order with extra keys of any shape",
       "PlaySpeed: 2.0\nExtra: {a: [1, {b: c}], d: !tag e}\n" + joined(reversed) + "More: &m [x]\nMore: *m\n", "",
       [](const Config& c) {
         // The text asks for `PlaySpeed: 2.0`, but that key is not a stored one and is skipped
         // like `Extra` and `More`, so the record has 1.0. A tagged value, an anchor and an alias
         // under unknown keys do no harm either.
         EXPECT_EQ(c.PlaySpeed, 1.0);
         // Writing follows the record's own key order and not that of the text read, so reversed
         // input still comes out as the default file.
         EXPECT_EQ(c.serialize().value(), default_text());
       }},
      {"version 17 layout", without(d, "ComboPosition"), "missing field `ComboPosition`"},
      {"first missing key in key order", without(without(d, "AudioOutput"), "SongPath"), "missing field `SongPath`"},
      {"key in other letter case", with(d, "Version", "version: 18\n"), "missing field `Version`"},
      {"key with a trailing blank", with(d, "Version", "'Version ': 18\n"), "missing field `Version`"},
      {"repeated key", d + "ScrollSpeed: 1.0\n", "duplicate field `ScrollSpeed`"},
      {"repeated key with an unreadable value", d + "ScrollSpeed: {x: [y]}\n", "duplicate field `ScrollSpeed`"},
      {"unreadable value before a missing key", with(without(d, "Version"), "LaneOpacity", "LaneOpacity: -1\n"),
       "LaneOpacity: invalid type: integer `-1`, expected u32"},
      {"empty document", "", "missing field `Version`"},
      {"empty plain root", "---\n", "missing field `Version`"},
      {"sequence root", "- Version\n", "invalid type: sequence, expected struct Config"},
      {"second document", d + "---\n" + d, "more than one document"},
      {"song folders with no value", value("SongPath", ""), "",
       [](const Config& c) { EXPECT_TRUE(c.SongPath.empty()); }},
      {"key as an alias", "Names: &v Version\n" + with(d, "Version", "*v : 18\n"), "",
       [](const Config& c) { EXPECT_EQ(c.Version, 18u); }},
      {"key as a sequence", "[a]: 1\n" + d, "invalid type: sequence, expected field identifier"},
      {"u32 upper bound", value("LaneOpacity", "4294967295"), "",
       [](const Config& c) { EXPECT_EQ(c.LaneOpacity, 4294967295u); }},
      {"u32 overflow", value("LaneOpacity", "4294967296"),
       "LaneOpacity: invalid value: integer `4294967296`, expected u32"},
      {"Version taken as it stands", value("Version", "7"), "", [](const Config& c) { EXPECT_EQ(c.Version, 7u); }},
      {"quoted Version", value("Version", "\"18\""), "Version: invalid type: string \"18\", expected u32"},
      {"single-quoted integer", value("LaneOpacity", "'200'"),
       "LaneOpacity: invalid type: string \"200\", expected u32"},
      {"quoted integer in a sub-record", latency("\"10\""),
       "AudioOutput.TotalLatency: invalid type: string \"10\", expected u32"},
      {"quoted pair element", window_size("['1', 2]"),
       "ViewerMode.WindowSize[0]: invalid type: string \"1\", expected u32"},
      {"quoted flag", value("Fullscreen", "\"true\""), "Fullscreen: invalid type: string \"true\", expected a boolean"},
      {"integer tagged as one", value("LaneOpacity", "!!int 200"), "",
       [](const Config& c) { EXPECT_EQ(c.LaneOpacity, 200u); }},
      {"sub-record with no value", value("AudioOutput", ""), "AudioOutput: missing field `MasterVolume`"},
      {"sub-record as a quoted empty text", value("AudioOutput", "''"),
       "AudioOutput: invalid type: string \"\", expected struct AudioOutput"},
      {"sub-record keys in any order with extra keys",
       with(d, "AudioOutput",
            "AudioOutput:\n  x: [1]\n" + asio + wasapi +
                "  AudioDeviceID: x\n  TotalLatency: 1\n  MasterVolume: 0.25\n"),
       "", [](const Config& c) { EXPECT_EQ(c.AudioOutput.MasterVolume, 0.25); }},
      {"nested sub-record missing two keys",
       with(d, "AudioOutput", audio + "  WASAPIParams: {BufferDuration: 1, SampleRate: 1}\n" + asio),
       "AudioOutput.WASAPIParams: missing field `Channels`"},
      {"nested sub-record with a repeated key",
       with(d, "AudioOutput",
            audio + wasapi + "  ASIOParams: {SampleRate: 1, BufferSize: 16, ThreadMax: 0, SampleRate: [x]}\n"),
       "AudioOutput.ASIOParams: duplicate field `SampleRate`"},
      {"pair as a flow sequence", window_size("[640, 360]"), "",
       [](const Config& c) {
         // The flow form must give the same pair as the block form used in the default file.
         EXPECT_EQ(c.ViewerMode.WindowSize, (WindowPair{640, 360}));
       }},
      {"pair of one", window_size("[1]"), "ViewerMode.WindowSize: invalid length 1, expected a tuple of size 2"},
      {"pair of three", window_size("[1, 2, 3]"), "invalid length 3, expected sequence of 2 elements"},
      {"empty pair", window_size("[]"), "invalid length 0, expected a tuple of size 2"},
      {"pair with no value", window_size(""), "invalid length 0, expected a tuple of size 2"},
      {"pair as a mapping", window_size("{a: 1}"), "invalid type: map, expected a tuple of size 2"},
      {"negative pair element", window_size("[-1, 2]"),
       "ViewerMode.WindowSize[0]: invalid type: integer `-1`, expected u32"},
      {"hexadecimal integer", latency("0x20"), "", [](const Config& c) { EXPECT_EQ(c.AudioOutput.TotalLatency, 32u); }},
      {"integer with a leading zero", latency("020"), "invalid type: string \"020\", expected u32"},
      {"integer overflow in a sub-record", latency("4294967296"),
       "AudioOutput.TotalLatency: invalid value: integer `4294967296`, expected u32"},
      {"real written .5", volume(".5"), "", [](const Config& c) { EXPECT_EQ(c.AudioOutput.MasterVolume, 0.5); }},
      {"real written +0.5", volume("+0.5"), "", [](const Config& c) { EXPECT_EQ(c.AudioOutput.MasterVolume, 0.5); }},
      {"real written 5e-1", volume("5e-1"), "", [](const Config& c) { EXPECT_EQ(c.AudioOutput.MasterVolume, 0.5); }},
      {"real written as an integer", volume("1"), "",
       [](const Config& c) { EXPECT_EQ(c.AudioOutput.MasterVolume, 1.0); }},
      {"real .inf", volume(".inf"), "", [](const Config& c) { EXPECT_TRUE(std::isinf(c.AudioOutput.MasterVolume)); }},
      {"quoted real", volume("\"0.5\""), "AudioOutput.MasterVolume: invalid type: string \"0.5\", expected f64"},
      {"overflowing real", volume("1e400"), "expected f64"},
      {"real inf", volume("inf"), "invalid type: string \"inf\", expected f64"},
      {"real with two signs", volume("+-1"), "expected f64"},
      {"judgement windows with no value", value("MaxRange", ""), "",
       [](const Config& c) { EXPECT_TRUE(c.MaxRange.empty()); }},
      {"judgement window given twice", value("MaxRange", "{Perfect: 0.05, Perfect: 0.04}"), "",
       [](const Config& c) {
         // The judgement windows form a map, in which the later of two equal keys wins: 0.05 is
         // replaced by 0.04. A key given twice in a record is an error instead. The three windows
         // not named stay absent here, because the reader does not fill them in.
         EXPECT_EQ(c.MaxRange, (MaxRangeMap{{判定種別::Perfect, 0.04}}));
       }},
      {"unknown judgement", value("MaxRange", "{Excellent: 0.05}"),
       "MaxRange: unknown variant `Excellent`, expected one of `Perfect`, `Great`, `Good`, `Ok`, `Miss`"},
      {"judgement in other letter case", value("MaxRange", "{perfect: 0.05}"), "unknown variant `perfect`"},
      {"song folders are texts", value("SongPath", "[~, 12]"), "",
       [](const Config& c) {
         // The elements are read as texts whatever they look like, so `~` is no null and `12` no
         // number.
         EXPECT_EQ(c.SongPath, (std::vector<std::string>{"~", "12"}));
       }},
      {"song folder without a sequence", value("SongPath", "C:/Songs"),
       "SongPath: invalid type: string \"C:/Songs\", expected a sequence"},
      {"device as a number", device("5"), "", [](const Config& c) { EXPECT_EQ(c.AudioOutput.AudioDeviceID, "5"); }},
      {"device as a sequence", device("[a]"), "AudioOutput.AudioDeviceID: invalid type: sequence, expected a string"},
      {"timer by name", value("TimerType", "System"), "",
       [](const Config& c) { EXPECT_EQ(c.TimerType, TimerType::System); }},
      {"timer in lower case", value("TimerType", "system"), "unknown variant `system`, expected `Audio` or `System`"},
      {"quoted timer", value("TimerType", "'System'"), "",
       [](const Config& c) { EXPECT_EQ(c.TimerType, TimerType::System); }},
      {"timer with no value", value("TimerType", ""), "unknown variant ``, expected `Audio` or `System`"},
      {"timer as a local tag", value("TimerType", "!System"), "",
       [](const Config& c) { EXPECT_EQ(c.TimerType, TimerType::System); }},
      {"unknown local tag", value("TimerType", "!Clock"), "unknown variant `Clock`"},
      {"timer as a sequence", value("TimerType", "[System]"),
       "TimerType: invalid type: sequence, expected a YAML tag starting with '!'"},
      {"metronome Quarter", value("Metronome", "Quarter"),
       "unknown variant `Quarter`, expected one of `Off`, `Quater`, `Eighth`"},
      {"metronome Quater", value("Metronome", "Quater"), "",
       [](const Config& c) { EXPECT_EQ(c.Metronome, MetronomeType::Quater); }},
      {"combo LeftOfLane", value("ComboPosition", "LeftOfLane"), "",
       [](const Config& c) { EXPECT_EQ(static_cast<int>(c.ComboPosition), 2); }},
      {"combo OnLane", value("ComboPosition", "OnLane"), "",
       [](const Config& c) { EXPECT_EQ(static_cast<int>(c.ComboPosition), 3); }},
      {"unknown combo", value("ComboPosition", "Left"),
       "unknown variant `Left`, expected one of `OnExciteGauge`, `RightOfLane`, `LeftOfLane`, `OnLane`"},
      {"fill Stretch", value("BackgroundMovieFill", "Stretch"), "",
       [](const Config& c) { EXPECT_EQ(static_cast<int>(c.BackgroundMovieFill), 0); }},
      {"unknown fill", value("BackgroundMovieFill", "stretch"), "expected `Stretch` or `KeepAspectRatio`"},
      {"unknown movie", value("BackgroundMovie", "None"), "expected one of `Off`, `Full`, `Center`"},
      {"unknown layout", value("GamersLaneLayout", "TypeE"), "expected one of `TypeA`, `TypeB`, `TypeC`, `TypeD`"},
      {"flag True", value("Fullscreen", "True"), "", [](const Config& c) { EXPECT_TRUE(c.Fullscreen); }},
      {"flag yes", value("Fullscreen", "yes"), "Fullscreen: invalid type: string \"yes\", expected a boolean"},
      {"flag as a number", value("ShowLane", "1"), "ShowLane: invalid type: integer `1`, expected a boolean"},
      {"nesting beyond the limit", "Deep: " + std::string(200, '[') + std::string(200, ']') + "\n" + d,
       "Deep: recursion limit exceeded"},
      {"not YAML", "Version: [18\n", "did not find expected ',' or ']'"},
  };
}

// One loop runs all the cases, and the trace names the one that failed. An ASSERT that fails
// leaves the function and with it the remaining cases, while an EXPECT goes on to the next.
TEST(ConfigReader, Version18CasesTable) {
  for (const auto& c : read_cases()) {
    SCOPED_TRACE(c.name);
    auto r = Config::from_yaml_str(c.text);
    if (c.error.empty()) {
      // The streamed part is evaluated only when the assertion fails, so `error()` is not asked of
      // a result that holds a value.
      ASSERT_TRUE(r.has_value()) << r.error().to_string();
      if (c.check) c.check(*r);
    } else {
      ASSERT_FALSE(r.has_value());
      // The expected text is a piece of the message, because the full message ends with the place
      // in the text, which would differ from case to case.
      EXPECT_THAT(r.error().message(), HasSubstr(c.error));
      EXPECT_EQ(r.error().code(), vxk::hresult::E_FAIL);
    }
  }
}

// Pins a complete message: path, reason and place. Three keys of `WASAPIParams` are absent and the
// first in key order, `SampleRate`, is the one named.
TEST(ConfigReader, ErrorsCarryThePlace) {
  auto r = Config::from_yaml_str(
      with(default_text(), "AudioOutput",
           "AudioOutput:\n  MasterVolume: 0.5\n  TotalLatency: 10\n  AudioDeviceID: x\n"
           "  WASAPIParams:\n    BufferDuration: 1\n  ASIOParams: {SampleRate: 1, BufferSize: 16, ThreadMax: 0}\n"));
  ASSERT_FALSE(r.has_value());
  // The place is where the faulty mapping begins, at `BufferDuration` behind four blanks, hence
  // column 5. It is five lines below the line `AudioOutput:`, so that line is number 58, and
  // adding or removing lines above it in the default fixture changes the expected number.
  EXPECT_EQ(r.error().message(), "AudioOutput.WASAPIParams: missing field `SampleRate` at line 63 column 5");
}

// Members that the file does not store are not taken from it even when it names them: `PlayMode`
// and `DrumSound` are given in front of the text and ignored. Their values after a read differ
// from those of `default_()`, where `DrumSound` and `Scoring` are true.
TEST(ConfigReader, ARecordFromTheFileHasTheReadValuesOfTheMembersTheFileDoesNotStore) {
  auto r = Config::from_yaml_str("PlayMode: 1\nDrumSound: true\n" + default_text());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->PlaySpeed, 1.0);
  EXPECT_EQ(r->PlayMode, PlayMode::Drummers);
  EXPECT_FALSE(r->DrumSound);
  EXPECT_FALSE(r->Scoring);
  EXPECT_FALSE(r->TimeStretch);
  // The reader leaves this map empty. `Config::load` returns a record with 11 entries, so the map
  // is built in a step after the reading.
  EXPECT_TRUE(r->AutoPlay.empty());
  EXPECT_EQ(r->LaneMap.size(), 30u);
}

// Each reader demands the keys of its own version and skips the ones it does not know. A newer
// file therefore reads as an older version, since it has all those keys and some more, but an
// older file does not read as a newer one.
TEST(ConfigReader, EachVersionKnowsItsOwnKeys) {
  const std::string v16 = fixture("v016_user.yaml");
  const std::string v17 = fixture("v017_user.yaml");
  const std::string& v18 = default_text();
  EXPECT_THAT(Config::from_yaml_str(v17).error().message(), HasSubstr("missing field `ComboPosition`"));
  EXPECT_THAT(Config::from_yaml_str(v16).error().message(), HasSubstr("missing field `ComboPosition`"));
  EXPECT_THAT(v017::Config::from_yaml_str(v16).error().message(), HasSubstr("missing field `BackgroundMovieFill`"));
  EXPECT_TRUE(v017::Config::from_yaml_str(v18).has_value());
  EXPECT_TRUE(v017::Config::from_yaml_str(v17).has_value());
  EXPECT_TRUE(v016::Config::from_yaml_str(v18).has_value());
  EXPECT_TRUE(v016::Config::from_yaml_str(v16).has_value());
  // The version-17 file already has this key, so adding it again makes a repeat. The same trick
  // works on `Metronome` for version 16 below.
  EXPECT_THAT(v017::Config::from_yaml_str(v17 + "BackgroundMovieFill: Stretch\n").error().message(),
              HasSubstr("duplicate field `BackgroundMovieFill`"));
  EXPECT_THAT(v017::Config::from_yaml_str(with(v17, "BackgroundMovieFill", "BackgroundMovieFill: keepAspectRatio\n"))
                  .error()
                  .message(),
              HasSubstr("unknown variant `keepAspectRatio`"));
  EXPECT_THAT(v016::Config::from_yaml_str("").error().message(), HasSubstr("missing field `Version`"));
  EXPECT_THAT(v016::Config::from_yaml_str(v16 + "Metronome: Off\n").error().message(),
              HasSubstr("duplicate field `Metronome`"));

  // The visitor gives a key's position in the file order, and the number of keys for a name it
  // does not know. Version 18 has 47 keys, 0 to 46, so `PlaySpeed` gives 47; version 17 has 46 and
  // gives 46 for `ComboPosition`; version 16 has 45. A key added to a record moves the numbers
  // behind it and the unknown number too.
  EXPECT_EQ(Config::FieldVisitor::visit_str("Version"), 0);
  EXPECT_EQ(Config::FieldVisitor::visit_str("ComboPosition"), 18);
  EXPECT_EQ(Config::FieldVisitor::visit_str("AudioOutput"), 46);
  EXPECT_EQ(Config::FieldVisitor::visit_str("PlaySpeed"), 47);
  EXPECT_EQ(v017::Config::FieldVisitor::visit_str("ComboPosition"), 46);
  EXPECT_EQ(v017::Config::FieldVisitor::visit_str("BackgroundMovieFill"), 19);
  EXPECT_EQ(v016::Config::FieldVisitor::visit_str("BackgroundMovieFill"), 45);
  EXPECT_EQ(v016::Config::FieldVisitor::visit_str("ShowMovieWindow"), 19);
  // The comparison is case-sensitive, so the lower-case name is just another unknown key.
  EXPECT_EQ(v016::Config::FieldVisitor::visit_str("version"), 45);
}

// --- the record and its file ---

TEST(ConfigRecord, DefaultIsWrittenInTheFileFormByteForByte) {
  // The default record is compared with a fixture that fixes key order, number format and layout
  // all at once. `DrumSound` and `Scoring` are checked on the record itself, because they are not
  // among the stored keys and the text cannot show them.
  Config c = Config::default_();
  EXPECT_TRUE(c.DrumSound);
  EXPECT_TRUE(c.Scoring);
  EXPECT_EQ(c.SongPath, std::vector<std::string>{"$(Exe)"});
  EXPECT_EQ(c.AutoPlay.size(), 11u);
  auto text = c.serialize();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, default_text());
}

// Written without quotes, each ASCII name here would come back as something else or break the
// document: `true` as a flag, `~` as null, `a: b` as a mapping, `# x` as a comment. The three
// places used are a plain text, a list element and a text in a sub-record.
TEST(ConfigRecord, TextsThatLookLikeOtherTypesRoundTrip) {
  for (std::string_view name : {"true", "123", "0.5", "~", "a: b", "# x", "first\nsecond", "ドラマー"}) {
    Config c = Config::default_();
    c.PlayerName = name;
    c.SongPath = {std::string(name), "/songs/#1"};
    c.AudioOutput.AudioDeviceID = name;
    // Goes through `from_yaml_str` and not `load`, so what is compared is the writer and the
    // reader alone, with no validation between them.
    auto back = Config::from_yaml_str(c.serialize().value());
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(back->PlayerName, name);
    EXPECT_EQ(back->SongPath, c.SongPath);
    EXPECT_EQ(back->AudioOutput.AudioDeviceID, name);
  }
}

// Two round trips. In the first the record loses `DrumSound` and `Scoring` on the way through the
// file, yet saves to the same bytes. The second does the same with a player's values, which works
// because the fixture already holds corrected values and gives validation nothing to change.
TEST_F(ConfigFileTest, LoadSaveLoadIsStable) {
  Config c = Config::default_();
  ASSERT_TRUE(c.save(path_).has_value());
  EXPECT_EQ(slurp(path_), default_text());
  auto loaded = Config::load(path_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->DrumSound);
  EXPECT_FALSE(loaded->Scoring);
  ASSERT_TRUE(loaded->save(path_).has_value());
  EXPECT_EQ(slurp(path_), default_text());

  spit(path_, fixture("v016_user_as_v018.yaml"));
  auto user = Config::load(path_);
  ASSERT_TRUE(user.has_value());
  ASSERT_TRUE(user->save(path_).has_value());
  EXPECT_EQ(slurp(path_), fixture("v016_user_as_v018.yaml"));
}

// `key` and `entry` are handed to `with`, so the entry carries the key again and its final
// newline.
struct ValidationCase {
  std::string name;
  std::string key;
  std::string entry;
  std::string logged;  // the whole message, or "" when nothing is logged
  std::function<void(const Config&)> check;
};

// Runs each case through the file: write the entry, load, look at the value and the log, save,
// load again.
TEST_F(ConfigFileTest, ValidationCorrectsAndLogsOutOfRangeValues) {
  // A format string kept in a variable cannot be checked at compile time, hence `fmt::runtime`
  // where it is used. The volume is passed as text so that `.nan` and `-0.0` reach the file in
  // that spelling.
  const std::string audio_head = "AudioOutput:\n  MasterVolume: {}\n  TotalLatency: 10\n  AudioDeviceID: x\n";
  // Gives a complete `AudioOutput` record in which the three arguments are what varies. The
  // doubled braces stand for the literal braces of the flow mappings.
  const auto audio = [&](std::string_view volume, std::uint32_t duration, std::uint32_t size) {
    return fmt::format(fmt::runtime(audio_head), volume) +
           fmt::format(
               "  WASAPIParams: {{BufferDuration: {}, SampleRate: 1, Channels: 2, BitsPerSample: 16}}\n"
               "  ASIOParams: {{SampleRate: 1, BufferSize: {}, ThreadMax: 0}}\n",
               duration, size);
  };
  // A finite value beyond a bound is moved to that bound: a scroll speed of 9.0 becomes 8.0 and a
  // volume of -0.1 becomes 0.0. NaN, the infinities and a volume of -0.0 have no useful nearest
  // bound and take the default, 1.0 for the scroll speed and 0.5 for the volume. The bounds
  // themselves are accepted without a message.
  const std::vector<ValidationCase> cases = {
      {"lane opacity 150", "LaneOpacity", "LaneOpacity: 150\n",
       "LaneOpacity の値は 0～100 である必要があります。（指定された値: 150）",
       [](const Config& c) { EXPECT_EQ(c.LaneOpacity, 100u); }},
      {"scroll speed 9.0", "ScrollSpeed", "ScrollSpeed: 9.0\n",
       "ScrollSpeend の値は 0.5～8.0 である必要があります。（指定された値: 9）",
       [](const Config& c) { EXPECT_EQ(c.ScrollSpeed, 8.0); }},
      {"scroll speed 0.25", "ScrollSpeed", "ScrollSpeed: 0.25\n",
       "ScrollSpeend の値は 0.5～8.0 である必要があります。（指定された値: 0.25）",
       [](const Config& c) { EXPECT_EQ(c.ScrollSpeed, 0.5); }},
      {"scroll speed 8.0", "ScrollSpeed", "ScrollSpeed: 8.0\n", "",
       [](const Config& c) { EXPECT_EQ(c.ScrollSpeed, 8.0); }},
      {"scroll speed 0.5", "ScrollSpeed", "ScrollSpeed: 0.5\n", "",
       [](const Config& c) { EXPECT_EQ(c.ScrollSpeed, 0.5); }},
      {"scroll speed .nan", "ScrollSpeed", "ScrollSpeed: .nan\n",
       "ScrollSpeend の値は 0.5～8.0 である必要があります。（指定された値: NaN）",
       [](const Config& c) { EXPECT_EQ(c.ScrollSpeed, 1.0); }},
      {"scroll speed .inf", "ScrollSpeed", "ScrollSpeed: .inf\n", "（指定された値: inf）",
       [](const Config& c) { EXPECT_EQ(c.ScrollSpeed, 1.0); }},
      {"empty player name", "PlayerName", "PlayerName: ''\n", "PlayerName が空です。",
       [](const Config& c) { EXPECT_EQ(c.PlayerName, "no name"); }},
      {"volume 1.5", "AudioOutput", audio("1.5", 10, 512),
       "AudioOutput.MasterVolume の値は 0.0～1.0 である必要があります。（指定された値: 1.5）",
       [](const Config& c) { EXPECT_EQ(c.AudioOutput.MasterVolume, 1.0); }},
      {"volume -0.1", "AudioOutput", audio("-0.1", 10, 512), "（指定された値: -0.1）",
       [](const Config& c) { EXPECT_EQ(c.AudioOutput.MasterVolume, 0.0); }},
      {"volume 0", "AudioOutput", audio("0", 10, 512), "",
       [](const Config& c) { EXPECT_FALSE(std::signbit(c.AudioOutput.MasterVolume)); }},
      {"volume -0.0", "AudioOutput", audio("-0.0", 10, 512), "（指定された値: -0）",
       [](const Config& c) { EXPECT_EQ(c.AudioOutput.MasterVolume, 0.5); }},
      {"volume .nan", "AudioOutput", audio(".nan", 10, 512), "（指定された値: NaN）",
       [](const Config& c) { EXPECT_EQ(c.AudioOutput.MasterVolume, 0.5); }},
      {"volume -.inf", "AudioOutput", audio("-.inf", 10, 512), "（指定された値: -inf）",
       [](const Config& c) { EXPECT_EQ(c.AudioOutput.MasterVolume, 0.5); }},
      {"buffer duration 0", "AudioOutput", audio("0.5", 0, 512),
       "AudioOutput.WASAPIParams.BufferDuration の値は 1 以上である必要があります。（指定された値: 0）",
       [](const Config& c) { EXPECT_EQ(c.AudioOutput.WASAPIParams.BufferDuration, 1u); }},
      {"buffer size 15", "AudioOutput", audio("0.5", 10, 15),
       "AudioOutput.ASIOParams.BufferSize の値は 16 以上である必要があります。（指定された値: 15）",
       [](const Config& c) { EXPECT_EQ(c.AudioOutput.ASIOParams.BufferSize, 16u); }},
      {"buffer size 16", "AudioOutput", audio("0.5", 10, 16), "",
       [](const Config& c) { EXPECT_EQ(c.AudioOutput.ASIOParams.BufferSize, 16u); }},
      {"windows that are no number or negative", "MaxRange",
       "MaxRange: {Perfect: .nan, Great: -0.1, Good: .inf, Ok: 0.2, Miss: .nan}\n",
       "MaxRange.Great の値は 0 以上の有限の値である必要があります。（指定された値: -0.1）",
       [](const Config& c) {
         // Three of the five windows go back to their defaults and `Ok: 0.2` is kept. `Miss` was
         // NaN and has no entry in the result, so an unusable window there is dropped rather than
         // given a default.
         EXPECT_EQ(c.MaxRange, (MaxRangeMap{{判定種別::Perfect, 0.0498},
                                            {判定種別::Great, 0.083},
                                            {判定種別::Good, 0.0996},
                                            {判定種別::Ok, 0.2}}));
       }},
      {"a window left out (a hand-edited file)", "MaxRange", "MaxRange: {Perfect: 0.05, Great: 0.08, Good: 0.1}\n",
       "MaxRange.Ok がありません。既定値 0.1328 を使います。",
       [](const Config& c) {
         // The three windows that are present keep their values, though they differ from the
         // defaults; the absent `Ok` alone is filled in.
         EXPECT_EQ(
             c.MaxRange,
             (MaxRangeMap{
                 {判定種別::Perfect, 0.05}, {判定種別::Great, 0.08}, {判定種別::Good, 0.1}, {判定種別::Ok, 0.1328}}));
       }},
      {"every window left out", "MaxRange", "MaxRange: {}\n", "MaxRange.Perfect がありません。",
       [](const Config& c) { EXPECT_EQ(c.MaxRange, default_max_range()); }},
      {"a window that is no number", "MaxRange", "MaxRange: {Perfect: 0.05, Great: 0.08, Good: 0.1, Ok: wide}\n",
       "MaxRange.Ok の値は 0 以上の有限の値である必要があります。（指定された値: NaN）",
       [](const Config& c) {
         // The text `wide` does not make the load fail. It counts as NaN, so `Ok` falls back to
         // 0.1328 and the other windows of the same map stay.
         EXPECT_EQ(c.MaxRange.at(判定種別::Perfect), 0.05);
         EXPECT_EQ(c.MaxRange.at(判定種別::Ok), 0.1328);
       }},
      {"no song folders", "SongPath", "SongPath: []\n", "",
       [](const Config& c) { EXPECT_EQ(c.SongPath, std::vector<std::string>{"$(Exe)"}); }},
      {"song folders kept", "SongPath", "SongPath: [/a, /b]\n", "",
       [](const Config& c) {
         EXPECT_EQ(c.SongPath, (std::vector<std::string>{"/a", "/b"}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spit(path_, with(default_text(), c.key, c.entry));
    // Created inside the loop, after the file is written, so each case sees the lines of its own
    // load and none from the case before.
    LogCapture log;
    auto loaded = Config::load(path_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
    c.check(*loaded);
    if (c.logged.empty()) {
      // A quiet case rules out the phrase that the range messages share; the whole log is printed
      // on failure to show which message came.
      EXPECT_THAT(log.text(), Not(HasSubstr("必要があります"))) << log.text();
    } else {
      EXPECT_THAT(log.text(), HasSubstr(c.logged));
    }
    // The corrected value is what the next save writes.
    ASSERT_TRUE(loaded->save(path_).has_value());
    // The second load must find nothing left to correct. A lane opacity of 150 becomes 100 in
    // memory, is saved as 100 and loads as 100, so the same check holds both times.
    auto again = Config::load(path_);
    ASSERT_TRUE(again.has_value());
    c.check(*again);
  }
}

// `PlaySpeed` is not stored, so a file cannot carry a bad value in and `validate()` is called
// directly.
TEST(ConfigRecord, PlaySpeedIsValidatedInMemory) {
  // Pairs of the value given and the one expected: above and below the range go to 10.0 and 0.01,
  // NaN and negative zero to the default 1.0, and 2.0 stays.
  const std::pair<double, double> cases[] = {{20.0, 10.0}, {0.001, 0.01}, {std::nan(""), 1.0}, {2.0, 2.0}, {-0.0, 1.0}};
  for (auto [given, corrected] : cases) {
    Config c = Config::default_();
    c.PlaySpeed = given;
    LogCapture log;
    c.validate();
    EXPECT_EQ(c.PlaySpeed, corrected) << given;
    // NaN compares unequal to any number, so it enters this branch as well. For the unchanged 2.0
    // no message is asked for.
    if (given != corrected || std::signbit(given)) {
      EXPECT_THAT(log.text(), HasSubstr("PlaySpeend の値は 0.01～10.0 である必要があります。（指定された値: "));
    }
  }
  Config c = Config::default_();
  c.PlaySpeed = 20.0;
  LogCapture log;
  c.validate();
  EXPECT_THAT(log.text(), HasSubstr("（指定された値: 20）"));
}

// The record has the auto-play settings twice, as a map and as single flags that go to the file.
// Loading fills the map from the flags, and saving fills the flags from the map.
TEST_F(ConfigFileTest, AutoPlayMapIsTheMasterCopy) {
  spit(path_, with(default_text(), "AutoPlay_Snare", "AutoPlay_Snare: true\n"));
  auto c = Config::load(path_);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->AutoPlay.size(), 11u);
  EXPECT_TRUE(c->auto_play(AutoPlay種別::Snare));
  // `Unknown` and `AlwaysOn` count as on even in a file that switches on nothing but the snare.
  EXPECT_TRUE(c->auto_play(AutoPlay種別::Unknown));
  EXPECT_TRUE(c->auto_play(AutoPlay種別::AlwaysOn));
  EXPECT_FALSE(c->auto_play(AutoPlay種別::Bass));
  EXPECT_FALSE(c->is_all_auto_play());

  // A change of the map reaches the file; a change of a flag alone is overwritten from the map.
  c->AutoPlay[AutoPlay種別::Tom3] = true;
  // The map still says true for `Snare`, so this change is lost at the save and the file keeps
  // `true`. To change a setting for good, change the map.
  c->AutoPlay_Snare = false;
  ASSERT_TRUE(c->save(path_).has_value());
  const std::string saved = slurp(path_);
  EXPECT_THAT(saved, HasSubstr("AutoPlay_Tom3: true\n"));
  EXPECT_THAT(saved, HasSubstr("AutoPlay_Snare: true\n"));

  for (auto& [kind, on] : c->AutoPlay) on = true;
  EXPECT_TRUE(c->is_all_auto_play());
  // With no entries there is none that is off, so an empty map counts as all on.
  c->AutoPlay.clear();
  EXPECT_TRUE(c->is_all_auto_play());
}

// googletest runs suites whose name ends in DeathTest before the others, while the process is less
// likely to have started threads.
TEST(ConfigRecordDeathTest, AMissingAutoPlayEntryStops) {
  Config c = Config::default_();
  c.AutoPlay.erase(AutoPlay種別::Bass);
  // The call runs in a child process, so the record here is not changed by it. The text is matched
  // against what the child wrote to standard error before it ended.
  EXPECT_DEATH(c.copy_auto_play_to_flags(), "バグ: ");
}

TEST_F(ConfigFileTest, LoadFailuresAreLoggedAndReturned) {
  {
    // No file is what a first start finds: told, but not as an error.
    test::LogCapture log;
    // This block uses `test::LogCapture` and not the class above, because its text begins each
    // line with the level and the level is what is tested here.
    auto missing = Config::load(path_);
    ASSERT_FALSE(missing.has_value());
    // The readers report bad content with E_FAIL, so a different code lets a caller tell a file
    // that is absent from one that is wrong.
    EXPECT_NE(missing.error().code(), vxk::hresult::E_FAIL);
    EXPECT_THAT(log.text(), HasSubstr("info ファイルはまだありません。[$(AppData)/Configuration.yaml]"));
    EXPECT_THAT(log.text(), HasSubstr("info Config ファイルの読み込みに失敗しました。"));
    EXPECT_THAT(log.text(), Not(HasSubstr("error ")));
  }
  {
    // A file that is there and cannot be read is an error.
    fs::create_directories(path_);
    test::LogCapture log;
    ASSERT_FALSE(Config::load(path_).has_value());
    EXPECT_THAT(log.text(), HasSubstr("error テキストファイルの読み込みに失敗しました。"));
    EXPECT_THAT(log.text(), HasSubstr("error Config ファイルの読み込みに失敗しました。"));
    // The folder has to go, or the `spit` below could not create a file at this path.
    fs::remove_all(path_);
  }

  LogCapture log;
  spit(path_, with(default_text(), "Metronome", "Metronome: Quarter\n"));
  auto bad = Config::load(path_);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code(), vxk::hresult::E_FAIL);
  // The log line joins a fixed opening to the reader's own message, so the key and the rejected
  // word are both in it.
  EXPECT_THAT(log.text(),
              HasSubstr("YAMLから Config へのデシリアライズに失敗しました。Metronome: unknown variant `Quarter`"));
}

TEST_F(ConfigFileTest, SavingAnUnwritableFileFailsAndChangesNothing) {
  spit(path_, default_text());
  // Set up after the default text is on disk; from here the file can be read but not written.
  UnwritableFile guard(path_);
  if (!guard.ok()) GTEST_SKIP() << "the file cannot be made unwritable here";
  Config c = Config::default_();
  c.LaneOpacity = 300;
  LogCapture log;
  auto saved = c.save(path_);
  ASSERT_FALSE(saved.has_value());
  EXPECT_THAT(log.text(), HasSubstr("ファイルの書き込みに失敗しました。open: "));
  // The save corrects the record before it opens the file, so 300 has become 100 although nothing
  // was written. The failed save still has this effect on the caller's record.
  EXPECT_EQ(c.LaneOpacity, 100u);
  EXPECT_EQ(slurp(path_), default_text());
}

// --- versions 16 and 17 ---

TEST_F(ConfigFileTest, Version16DefaultRoundTrips) {
  // The save writes 45 top-level entries, the same number the version-16 visitor gives for an
  // unknown key, with `AudioOutput` last and neither of the keys that came with later versions.
  v016::Config c = v016::Config::default_();
  EXPECT_FALSE(c.ShowMovieWindow);
  ASSERT_TRUE(c.save(path_).has_value());
  const std::string text = slurp(path_);
  EXPECT_TRUE(text.starts_with("Version: 16\n"));
  EXPECT_EQ(entries(text).size(), 45u);
  EXPECT_THAT(text, Not(HasSubstr("BackgroundMovieFill")));
  EXPECT_THAT(text, Not(HasSubstr("ComboPosition")));
  EXPECT_TRUE(entries(text).back().starts_with("AudioOutput:"));
  auto back = v016::Config::load(path_);
  ASSERT_TRUE(back.has_value());
  // Equal text after a load and a second serialisation means that no stored value was lost or
  // written differently.
  EXPECT_EQ(back->serialize().value(), text);
}

// The step adds one key and takes the others over. `BackgroundMovieFill` comes in at position 19,
// right behind `BackgroundMovie`, which moves `ShowMovieWindow` from 19 to 20 and the total from
// 45 to 46.
TEST_F(ConfigFileTest, Version16FileStepsToVersion17) {
  spit(path_, fixture("v016_user.yaml"));
  ASSERT_TRUE(v017::Config::upgrade_from_v016(path_).has_value());
  const std::string text = slurp(path_);
  auto parts = entries(text);
  ASSERT_EQ(parts.size(), 46u);
  EXPECT_EQ(parts[0], "Version: 17\n");
  EXPECT_EQ(parts[18], "BackgroundMovie: Center\n");
  // Version 16 has no such key, so the step supplies this value itself.
  EXPECT_EQ(parts[19], "BackgroundMovieFill: KeepAspectRatio\n");
  EXPECT_EQ(parts[20], "ShowMovieWindow: false\n");
  auto v17 = v017::Config::load(path_);
  ASSERT_TRUE(v17.has_value());
  // The user file holds 150, which validation lowers on the way; the values after it are the
  // player's own and have to arrive unchanged.
  EXPECT_EQ(v17->LaneOpacity, 100u);
  EXPECT_EQ(v17->AudioOutput.AudioDeviceID, "USB Audio: 1");
  EXPECT_EQ(v17->ViewerMode.WindowLocation, (WindowPair{20, 40}));
  EXPECT_EQ(v17->MaxRange.size(), 5u);
  EXPECT_TRUE(v17->AutoPlay_HiHat);

  // A file that does not load as version 16 is left as it is.
  const std::string broken = without(fixture("v016_user.yaml"), "Metronome");
  spit(path_, broken);
  EXPECT_FALSE(v017::Config::upgrade_from_v016(path_).has_value());
  EXPECT_EQ(slurp(path_), broken);
}

// --- the upgrade chain ---

TEST_F(ConfigFileTest, UpgradeKeepsTheValuesOfVersion16And17Files) {
  spit(path_, fixture("v016_user.yaml"));
  {
    LogCapture log;
    Config::upgrade_file(path_);
    EXPECT_THAT(log.text(), HasSubstr("（指定された値: 150）"));
  }
  EXPECT_EQ(slurp(path_), fixture("v016_user_as_v018.yaml"));
  // A file that upgrades has its values carried over, so no copy of it is set aside.
  EXPECT_TRUE(backups().empty());

  spit(path_, fixture("v017_user.yaml"));
  Config::upgrade_file(path_);
  // The two user files lead to the same result but for these two keys, so the expected text is
  // made from the version-16 one: the fill comes from the version-17 file and not from the step's
  // own value, and an opacity of 40 is within range.
  std::string expected =
      with(fixture("v016_user_as_v018.yaml"), "BackgroundMovieFill", "BackgroundMovieFill: Stretch\n");
  expected = with(expected, "LaneOpacity", "LaneOpacity: 40\n");
  EXPECT_EQ(slurp(path_), expected);
}

TEST_F(ConfigFileTest, OldVersionsBecomeTheVersion16DefaultsCarriedUp) {
  const std::string old = "Version: 5\nWhatever: [1, 2]\n";
  spit(path_, old);
  Config::upgrade_file(path_);
  // `ShowMovieWindow: false` is the mark of this path. It is the version-16 default, and it
  // travels up the chain like a player's value instead of being replaced by a newer default.
  EXPECT_EQ(slurp(path_), with(default_text(), "ShowMovieWindow", "ShowMovieWindow: false\n"));
  // The size is asserted first, since indexing an empty list on the next line would be undefined.
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(slurp(backups()[0]), old);

  // A version-17 file that does not load ends the same way, and is kept aside.
  fs::remove(backups()[0]);
  const std::string broken = with(fixture("v017_user.yaml"), "Metronome", "Metronome: Quarter\n");
  spit(path_, broken);
  Config::upgrade_file(path_);
  EXPECT_EQ(slurp(path_), with(default_text(), "ShowMovieWindow", "ShowMovieWindow: false\n"));
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(slurp(backups()[0]), broken);

  // The version is the integer's lower 32 bits: 2^32 + 17 is handled as 17, and since such a `Version` does
  // not read as a version-17 record, the file ends as the defaults too.
  fs::remove(backups()[0]);
  const std::string wide = with(fixture("v017_user.yaml"), "Version", "Version: 4294967313\n");
  spit(path_, wide);
  Config::upgrade_file(path_);
  EXPECT_EQ(slurp(path_), with(default_text(), "ShowMovieWindow", "ShowMovieWindow: false\n"));
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(slurp(backups()[0]), wide);
}

// Covers what the chain must not touch: the current version and later ones, 0 and a negative
// number, and files in which no integer `Version` can be read. With two documents the first
// decides, so the `Version: 5` behind the separator starts no upgrade.
TEST_F(ConfigFileTest, UpgradeLeavesOtherFilesAlone) {
  struct Case {
    std::string text;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"Version: 18\nAnything: 1\n", ""},
      {"Version: 99\n", ""},
      {"Version: 0\n", ""},
      {"Version: -1\n", ""},
      {"Version: 18\n---\nVersion: 5\n", ""},
      {"Version: \"17\"\n", "'Version' マッピングキーが存在しないか、不正です。"},
      {"Version: 17.0\n", "'Version' マッピングキーが存在しないか、不正です。"},
      {"- 17\n", "'Version' マッピングキーが存在しないか、不正です。"},
      {"# empty\n", "YAMLが空です。"},
      {"Version: [17\n", "Configファイルの読み込みに失敗しました。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    spit(path_, c.text);
    LogCapture log;
    Config::upgrade_file(path_);
    EXPECT_EQ(slurp(path_), c.text);
    if (c.logged.empty()) {
      // Here nothing at all may be logged, not merely no error.
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_THAT(log.text(), HasSubstr(c.logged));
    }
  }
  fs::remove(path_);
  LogCapture log;
  // With no file there is nothing to upgrade, and the call neither creates one nor logs.
  Config::upgrade_file(path_);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(log.text(), "");
  // No backup was removed during the loop, so this one check also covers the cases above.
  EXPECT_TRUE(backups().empty());
}

// The file does not load as version 17 and would be replaced by defaults, but cannot be. The test
// pins that the chain gives up with a message instead of trying the same file again and again.
TEST_F(ConfigFileTest, UpgradeOfAnUnwritableFileEnds) {
  const std::string broken = with(fixture("v017_user.yaml"), "Metronome", "Metronome: Quarter\n");
  spit(path_, broken);
  UnwritableFile guard(path_);
  if (!guard.ok()) GTEST_SKIP() << "the file cannot be made unwritable here";
  LogCapture log;
  Config::upgrade_file(path_);  // returns
  EXPECT_THAT(log.text(), HasSubstr("Config ファイルのアップグレードを中止しました。"));
  EXPECT_EQ(slurp(path_), broken);
}

// This file would load and step up without trouble; only the saving fails. The end is the same as
// for a broken one: the message, and the old bytes kept.
TEST_F(ConfigFileTest, UpgradeOfAnUnwritableVersion16FileEnds) {
  spit(path_, fixture("v016_user.yaml"));
  UnwritableFile guard(path_);
  if (!guard.ok()) GTEST_SKIP() << "the file cannot be made unwritable here";
  LogCapture log;
  Config::upgrade_file(path_);
  EXPECT_THAT(log.text(), HasSubstr("Config ファイルのアップグレードを中止しました。"));
  EXPECT_EQ(slurp(path_), fixture("v016_user.yaml"));
}

// --- start-up ---

TEST_F(ConfigFileTest, StartupCreatesTheDefaultsWhenThereIsNoFile) {
  LogCapture log;
  std::optional<zorvan_core::stored::yaml::ResetNotice> reset;
  auto c = Config::load_at_startup(path_, &reset);
  ASSERT_TRUE(c.has_value());
  EXPECT_FALSE(reset.has_value());  // nothing of the player's was replaced
  EXPECT_TRUE(c->Scoring);
  EXPECT_EQ(slurp(path_), default_text());
  EXPECT_THAT(log.text(), HasSubstr("コンフィグファイルの読み込みに失敗しました。"));
  EXPECT_THAT(log.text(), HasSubstr(fmt::format("コンフィグファイルを新規に生成しました。[{}]", kMaskedPath)));
  EXPECT_TRUE(backups().empty());

  LogCapture again;
  // The notice pointer may be left out by a caller that does not want it.
  auto loaded = Config::load_at_startup(path_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->Scoring);
  EXPECT_THAT(again.text(), HasSubstr(fmt::format("コンフィグファイルを読み込みました。[{}]", kMaskedPath)));
}

// Nine levels of nine aliases each: a loader that expands them all would build 9^9 nodes.
std::string billion_laughs_text() {
  // The lowest level holds nine plain texts, and each of the eight levels above lists the one
  // below nine times, for example `lol1: &l1 [*l0, *l0, ...]`. The text stays small, while its
  // full expansion would have 387420489 leaves.
  std::string text = "lol0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int i = 1; i < 9; ++i) {
    std::string refs;
    for (int j = 0; j < 9; ++j) refs += fmt::format("{}*l{}", j ? ", " : "", i - 1);
    text += fmt::format("lol{}: &l{} [{}]\n", i, i, refs);
  }
  return text;
}

std::string binary_bytes() {
  // A fixed seed and an engine whose sequence the standard defines give the same bytes on each
  // run, so a failure can be repeated. The cast keeps the low 8 bits of each number.
  std::mt19937 rng(5);
  std::string bytes(4096, '\0');
  for (auto& b : bytes) b = static_cast<char>(rng());
  return bytes;
}

std::string ten_megabytes() {
  std::string text;
  text.reserve(10u << 20);
  // The size is tested before each append, so the text ends at or just above 10485760 bytes. The
  // keys are all different, so the file cannot be refused for a repeated one.
  for (int i = 0; text.size() < (10u << 20); ++i) text += fmt::format("Key{}: value number {}\n", i, i);
  return text;
}

// These files cannot be mended value by value. Whatever the content, start-up has to return the
// defaults, write them to the path and keep the old bytes under the name given in the notice. The
// case of 100000 open brackets must end in an error and not in an exhausted stack.
TEST_F(ConfigFileTest, StartupKeepsAFileThatDoesNotLoadAsABackupAndGoesOnWithDefaults) {
  const std::pair<std::string, std::string> cases[] = {
      {"quoted version", with(default_text(), "Version", "Version: \"18\"\n")},
      {"no mapping", "- Version: 18\n"},
      {"repeated key", default_text() + "LaneOpacity: 50\n"},
      {"deep nesting in a value",
       with(default_text(), "ScrollSpeed", "ScrollSpeed: " + std::string(100000, '[') + "\n")},
      {"empty file", ""},
      {"binary file", binary_bytes()},
      {"deep nesting", "Version: " + std::string(100000, '[') + "\n"},
      {"many aliases", billion_laughs_text()},
      {"10 MB file", ten_megabytes()},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    for (const auto& b : backups()) fs::remove(b);
    spit(path_, content);
    LogCapture log;
    std::optional<zorvan_core::stored::yaml::ResetNotice> reset;
    auto c = Config::load_at_startup(path_, &reset);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->serialize().value(), default_text());
    EXPECT_EQ(slurp(path_), default_text());
    ASSERT_EQ(backups().size(), 1u);
    // What the title tells the player: the file, the reason with its place, the backup.
    ASSERT_TRUE(reset.has_value());
    EXPECT_EQ(reset->file_name, "Configuration.yaml");
    EXPECT_FALSE(reset->reason.empty());
    EXPECT_EQ(reset->backup_name, backups()[0].filename().string());
    if (name == "quoted version") {
      EXPECT_THAT(reset->reason, HasSubstr("Version: invalid type: string \"18\", expected u32"));
      // `Version: ` takes nine columns, so the quoted value begins at column 10.
      EXPECT_THAT(reset->reason, HasSubstr(" at line 1 column 10"));
    }
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text, as EXPECT_EQ
    // would.
    EXPECT_TRUE(slurp(backups()[0]) == content);
    EXPECT_THAT(log.text(), HasSubstr("コンフィグファイルの読み込みに失敗しました。"));
    EXPECT_THAT(log.text(), HasSubstr("読み込めない Config ファイルを退避しました。[$(AppData)/Configuration.yaml."));
    // Keeps the messages short whatever the file holds: a 10 MB file or a huge value must not be
    // poured into the log.
    EXPECT_LT(log.text().size(), 20000u);
  }
}

// The default file with a song folder and a player name of the player's own.
std::string mine() {
  // Both values differ from the defaults, so a repair that fell back to the whole default record
  // would be noticed. The folder's line starts with a dash at the left margin and still counts as
  // part of the `SongPath` entry.
  return with(with(default_text(), "SongPath", "SongPath:\n- /songs/mine\n"), "PlayerName", "PlayerName: Mika\n");
}

// A file that loads only once repaired keeps its settings; the file as it was stays beside it, unchanged, and
// the title says what was changed. The file itself is written again only by the next save.
TEST_F(ConfigFileTest, StartupRepairsKeepTheOriginalAsABackupAndSayWhatChanged) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> changes;
  };
  // Each change reads as path, old value, arrow, new value. A number too large for its type gives
  // two: 99999999999999999999 goes to the type's bound 4294967295, and validation then lowers that
  // to 100. A long value is cut after 40 bytes with its full size behind it, so 1e308, written out
  // in full, is shown as 309 bytes.
  const Case cases[] = {
      {"window missing",
       with(default_text(), "MaxRange", "MaxRange:\n  Perfect: 0.0498\n  Great: 0.083\n  Good: 0.0996\n"),
       {"MaxRange.Ok: - → 0.1328"}},
      {"every window missing",
       with(default_text(), "MaxRange", "MaxRange: {}\n"),
       {"MaxRange.Perfect: - → 0.0498", "MaxRange.Great: - → 0.083", "MaxRange.Good: - → 0.0996",
        "MaxRange.Ok: - → 0.1328"}},
      {"negative and no number",
       with(default_text(), "MaxRange", "MaxRange:\n  Perfect: -0.01\n  Great: .nan\n  Good: 0.0996\n  Ok: 0.1328\n"),
       {"MaxRange.Perfect: -0.01 → 0.0498", "MaxRange.Great: NaN → 0.083"}},
      {"huge number",
       with(default_text(), "ScrollSpeed", "ScrollSpeed: 1.0e+308\n"),
       {"ScrollSpeed: " + vxk::f64_text(1e308).substr(0, 40) + "… (309 bytes) → 8"}},
      {"5 MB name",
       with(default_text(), "PlayerName", "PlayerName: " + std::string(5u << 20, 'x') + "\n"),
       {"PlayerName: " + std::string(40, 'x') + "… (5242880 bytes) → " + std::string(40, 'x') + "… (64 bytes)"}},
      // A number its type cannot hold: the nearest bound, then the key's own range; the song folders stay.
      {"negative count",
       with(with(default_text(), "SongPath", "SongPath:\n- /songs/mine\n"), "LaneOpacity", "LaneOpacity: -60\n"),
       {"LaneOpacity: -60 → 0"}},
      {"real where an integer is read",
       replaced(with(default_text(), "SongPath", "SongPath:\n- /songs/mine\n"), "  TotalLatency: 10\n",
                "  TotalLatency: -1e308\n"),
       {"AudioOutput.TotalLatency: -1e308 → 0"}},
      {"overflow",
       with(with(default_text(), "SongPath", "SongPath:\n- /songs/mine\n"), "LaneOpacity",
            "LaneOpacity: 99999999999999999999\n"),
       {"LaneOpacity: 99999999999999999999 → 4294967295", "LaneOpacity: 4294967295 → 100"}},
      // A value of another type costs only itself: the key's default, the rest of the file kept.
      {"text for a real", with(mine(), "ScrollSpeed", "ScrollSpeed: fast\n"), {"ScrollSpeed: fast → 1.0"}},
      {"list for a number", with(mine(), "LaneOpacity", "LaneOpacity: [1, 2]\n"), {"LaneOpacity: […] → 60"}},
      {"map for a flag", with(mine(), "ShowLane", "ShowLane: {on: yes}\n"), {"ShowLane: {…} → true"}},
      {"quoted number", with(mine(), "LaneOpacity", "LaneOpacity: '50'\n"), {"LaneOpacity: '50' → 60"}},
      {"empty value", with(mine(), "ScrollSpeed", "ScrollSpeed:\n"), {"ScrollSpeed:  → 1.0"}},
      {"unknown name", with(mine(), "Metronome", "Metronome: Quarter\n"), {"Metronome: Quarter → Off"}},
      {"unknown tag", with(mine(), "TimerType", "TimerType: !Clock\n"), {"TimerType: !Clock → Audio"}},
      {"list for a text", with(mine(), "PlayerName", "PlayerName: [a, b]\n"), {"PlayerName: […] → (no name)"}},
      {"text for a list", with(mine(), "SongPath", "SongPath: /songs/mine\n"), {"SongPath: /songs/mine → []"}},
      {"text for a record", with(mine(), "ViewerMode", "ViewerMode: big\n"), {"ViewerMode: big → {…}"}},
      {"short pair",
       replaced(mine(), "  WindowSize:\n  - 640\n  - 360\n", "  WindowSize: [640]\n"),
       {"ViewerMode.WindowSize: […] → [640, 360]"}},
      {"half a pair",
       replaced(mine(), "  WindowSize:\n  - 640\n  - 360\n", "  WindowSize: [640, wide]\n"),
       {"ViewerMode.WindowSize: […] → [640, 360]"}},
      {"nested value",
       replaced(mine(), "    BufferDuration: 10\n", "    BufferDuration: soon\n"),
       {"AudioOutput.WASAPIParams.BufferDuration: soon → 10"}},
      {"one song folder of the wrong kind",
       with(default_text(), "SongPath", "SongPath:\n- /songs/mine\n- {a: b}\n- [c]\n"),
       {"SongPath[1]: {…} → -", "SongPath[2]: […] → -"}},
      {"unknown judgement",
       with(mine(), "MaxRange",
            "MaxRange:\n  Perfect: 0.04\n  Superb: 0.01\n  Great: 0.083\n  Good: 0.0996\n  Ok: 0.1328\n"),
       {"MaxRange: Superb → -"}},
      {"alias of a list for a real",
       with(with(mine(), "SongPath", "SongPath: &v\n- /songs/mine\n"), "ScrollSpeed", "ScrollSpeed: *v\n"),
       {"ScrollSpeed: […] → 1.0"}},
      {"several",
       with(with(mine(), "ScrollSpeed", "ScrollSpeed: fast\n"), "LaneOpacity", "LaneOpacity: -60\n"),
       {"LaneOpacity: -60 → 0", "ScrollSpeed: fast → 1.0"}},
      // Bytes that are no UTF-8 ("\x82\xa0" is "あ" in Shift_JIS): read as the decoder finds, and told.
      {"not UTF-8", with(default_text(), "PlayerName", "PlayerName: \x82\xa0\xff\xfe\xc3\x28 name\n"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& b : backups()) fs::remove(b);
    spit(path_, c.content);
    std::optional<zorvan_core::stored::yaml::ResetNotice> notice;
    auto config = Config::load_at_startup(path_, &notice);
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(slurp(path_) == c.content) << "the file is left as it was";
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_TRUE(slurp(backups()[0]) == c.content);
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->repaired);
    EXPECT_EQ(notice->file_name, "Configuration.yaml");
    EXPECT_EQ(notice->backup_name, backups()[0].filename().string());
    // `name` is a plain pointer, so a view is made of it; comparing two pointers with `==` would
    // compare addresses and not letters.
    if (std::string_view(c.name) == "not UTF-8") {
      EXPECT_FALSE(notice->encoding.empty());
      EXPECT_NE(config->PlayerName.find(" name"), std::string::npos);
    } else {
      // The list is compared whole, so neither an extra entry nor another order passes.
      EXPECT_EQ(notice->changes, c.changes);
      EXPECT_EQ(notice->encoding, "");
    }
    // Nothing else of the player's is changed: the next save writes the repaired values and the rest as read.
    std::vector<std::string> type_repairs;
    // While the `RangeRepairs` object lives, the reader replaces a value of the wrong type and
    // notes it, where a plain `from_yaml_str` would return an error. The lambda ends its life
    // right after the read, so nothing later is read in that mode.
    auto expected = [&] {
      zorvan_core::stored::yaml::RangeRepairs repairs(type_repairs);
      return Config::from_yaml_str(c.content);
    }();
    if (std::string_view(c.name) != "not UTF-8") {
      ASSERT_TRUE(expected.has_value()) << expected.error().message();
      // Brings the values into their ranges, the second half of what start-up does; the two texts
      // are then comparable, and any difference would be a setting that start-up changed without
      // need.
      expected->normalize();
      EXPECT_EQ(config->serialize().value(), expected->serialize().value());
      // Looks for the list form with its dash. The case that writes `SongPath: /songs/mine` as a
      // bare text is left out by this, as its folder list is reset to an empty one.
      if (c.content.find("- /songs/mine") != std::string::npos) {
        EXPECT_EQ(config->SongPath, std::vector<std::string>{"/songs/mine"});
      }
      if (c.content.find("PlayerName: Mika") != std::string::npos) {
        EXPECT_EQ(config->PlayerName, "Mika");
      }
    }
  }
  // The default name fits the limit, so shortening names can never touch it or report a change for
  // it.
  EXPECT_LE(Config::default_().PlayerName.size(), ConfigBody::kMaxPlayerNameCharacters);
  // A file that needs nothing is neither copied nor told of.
  for (const auto& b : backups()) fs::remove(b);
  spit(path_, default_text());
  std::optional<zorvan_core::stored::yaml::ResetNotice> none;
  ASSERT_TRUE(Config::load_at_startup(path_, &none).has_value());
  EXPECT_FALSE(none.has_value());
  EXPECT_TRUE(backups().empty());
}

// At the program's start nothing is written on the spot: the new file's text and a repaired file's backup
// copy are handed over, to be written by the save writer.
TEST_F(ConfigFileTest, AStartUpWithDeferredWritesLeavesTheDiskAsItWas) {
  {
    // While this object lives, start-up hands its writes to it instead of doing them. The block
    // ends it, so the second half begins with a new, empty one.
    zorvan_core::stored::yaml::DeferredWrites deferred;
    ASSERT_TRUE(Config::load_at_startup(path_).has_value());
    EXPECT_FALSE(fs::exists(path_));
    const auto writes = deferred.take();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].path, path_);
    // The handed-over text is complete, so the writer needs no access to the record any more.
    EXPECT_EQ(writes[0].text, default_text());
  }
  const std::string repaired = with(default_text(), "LaneOpacity", "LaneOpacity: -60\n");
  spit(path_, repaired);
  zorvan_core::stored::yaml::DeferredWrites deferred;
  std::optional<zorvan_core::stored::yaml::ResetNotice> notice;
  ASSERT_TRUE(Config::load_at_startup(path_, &notice).has_value());
  EXPECT_TRUE(backups().empty());
  // The pair holds the file to copy and the place to copy it to. There is no write to go with it,
  // because a repaired file is written again only when it is next saved.
  const auto copies = deferred.take_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].first, path_);
  ASSERT_TRUE(notice.has_value());
  // The name of the backup is settled before the copy exists, and the title can already show it.
  EXPECT_EQ(notice->backup_name, copies[0].second.filename().string());
  EXPECT_TRUE(slurp(path_) == repaired);
}

// A file that does not load is set aside by the save writer too: at the start the disk is left as it was, the
// notice already names the backup, and the writer renames the file before it writes the defaults, with the
// same log line as before. A key configuration's upgrade sets aside the same way. What is no file at all (a
// FIFO, a folder) is renamed as it stands, and the defaults are written in its place all the same.
TEST_F(ConfigFileTest, AFileThatDoesNotLoadIsSetAsideByTheSaveWriterBeforeTheDefaultsAreWritten) {
  const std::string broken = "Version: 18\nLaneOpacity: [\n";
  struct Case {
    const char* name;
    // Returns void because the ASSERT macros leave the function they stand in with a plain
    // `return`.
    std::function<void()> make;
    fs::file_type kept;
  };
  const Case cases[] = {
      {"broken text", [&] { spit(path_, broken); }, fs::file_type::regular},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"a folder", [&] { fs::create_directories(path_ / "inside"); }, fs::file_type::directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A backup from the folder case is a folder with something in it, which `fs::remove` would
    // refuse.
    for (const auto& b : backups()) fs::remove_all(b);
    fs::remove_all(path_);
    c.make();
    LogCapture log;
    std::optional<zorvan_core::stored::yaml::ResetNotice> reset;
    std::vector<zorvan_core::stored::yaml::DeferredSetAside> set_asides;
    std::vector<zorvan_core::stored::yaml::DeferredWrite> writes;
    {
      zorvan_core::stored::yaml::DeferredWrites deferred;
      // Opening a FIFO for reading in the ordinary way waits until somebody writes to it, so that
      // this call returns at all is part of what is tested.
      ASSERT_TRUE(Config::load_at_startup(path_, &reset).has_value());
      set_asides = deferred.take_set_asides();
      writes = deferred.take();
    }
    EXPECT_TRUE(backups().empty());
    // The type is read without following links and without opening the entry, which would block on
    // a FIFO.
    EXPECT_EQ(fs::symlink_status(path_).type(), c.kept);
    ASSERT_EQ(set_asides.size(), 1u);
    EXPECT_EQ(set_asides[0].file, path_);
    ASSERT_TRUE(reset.has_value());
    EXPECT_EQ(reset->backup_name, set_asides[0].backup.filename().string());
    ASSERT_EQ(writes.size(), 1u);

    zorvan_core::stored::SaveWriter writer;
    // The renames are handed over ahead of the write. In the other order the defaults would go to
    // a path still taken by the old file, and the rename would then carry the new file off.
    zorvan_core::stored::yaml::hand_set_asides(writer, std::move(set_asides));
    writer.write_file(writes[0].path, std::move(writes[0].text), writes[0].log_target);
    // The writer works on its own, so the disk may be looked at only once it is idle. The bound
    // keeps a stuck writer from hanging the test.
    ASSERT_TRUE(writer.wait_idle(vxk::Duration::from_secs(10)));
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(backups()[0].filename().string(), reset->backup_name);
    EXPECT_EQ(fs::symlink_status(backups()[0]).type(), c.kept);
    // Only the regular file is read back; reading the FIFO would block, and a folder has no bytes
    // to compare.
    if (c.kept == fs::file_type::regular) {
      EXPECT_TRUE(slurp(backups()[0]) == broken);
    }
    EXPECT_EQ(slurp(path_), default_text());
    EXPECT_THAT(log.text(), HasSubstr("読み込めない Config ファイルを退避しました。[$(AppData)/Configuration.yaml."));
    writer.dispose(vxk::Duration::from_secs(10));
  }
}

// A file the player made read-only is neither moved nor written over; the game starts all the same, with the
// defaults in memory, and the title says the file was left as it is.
TEST_F(ConfigFileTest, StartupGoesOnWithTheDefaultsWhenAFileThatDoesNotLoadCannotBeReplaced) {
  // A lone `Version` lacks all the other keys, so the file is refused for what it does not hold.
  spit(path_, "Version: 18\n");
  // For a process that is not root, mode 0444 does not stop a rename, because that depends on the
  // permissions of the folder. The refusal to move the file must therefore come from the program
  // and not from the system.
  UnwritableFile guard(path_);
  if (!guard.ok()) GTEST_SKIP() << "the file cannot be made unwritable here";
  LogCapture log;
  std::optional<zorvan_core::stored::yaml::ResetNotice> reset;
  auto c = Config::load_at_startup(path_, &reset);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->serialize().value(), default_text());
  EXPECT_THAT(log.text(), HasSubstr("Config ファイルの退避に失敗しました。"));
  EXPECT_EQ(slurp(path_), "Version: 18\n");
  EXPECT_TRUE(backups().empty());
  ASSERT_TRUE(reset.has_value());
  EXPECT_TRUE(reset->left_in_place);
  // With nothing moved there is no backup to name, and the empty name goes together with
  // `left_in_place`.
  EXPECT_TRUE(reset->backup_name.empty());
}

// --- InputCorrection.yaml ---

TEST(InputCorrectionText, ReadsSignedMillisecondsAndRefusesWhatIsNoNumberOfThem) {
  struct Case {
    const char* text;
    std::int32_t value;
    const char* error;  // a piece of the expected message; none for a successful read
  };
  // Covers both ends of the 32-bit signed range and the first value beyond each. A hexadecimal
  // number is read, 0x10 as 16, while `020` is a text and is refused; an unknown key beside the
  // right one is skipped.
  const Case cases[] = {
      {"InputLatency: 25\n", 25, nullptr},
      {"InputLatency: -40\n", -40, nullptr},
      {"InputLatency: -2147483648\n", std::numeric_limits<std::int32_t>::min(), nullptr},
      {"InputLatency: 0x10\nOther: [1, 2]\n", 16, nullptr},
      {"InputLatency: 2147483648\n", 0, "invalid value: integer `2147483648`, expected i32"},
      {"InputLatency: -2147483649\n", 0, "invalid value"},
      {"InputLatency: 1.5\n", 0, "expected i32"},
      {"InputLatency: '5'\n", 0, "expected i32"},
      {"InputLatency: 020\n", 0, "expected i32"},
      {"{}\n", 0, "missing field `InputLatency`"},
      {"InputLatency: 1\nInputLatency: 2\n", 0, "duplicate field `InputLatency`"},
      {"- 1\n", 0, "expected struct InputCorrection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = InputCorrection::from_yaml_str(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(read.has_value()) << read.error().message();
      EXPECT_EQ(read->InputLatency, c.value);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_THAT(read.error().message(), HasSubstr(c.error));
    }
  }
  InputCorrection record;
  record.InputLatency = -15;
  // `serialize` writes the value as it stands, and `save_text` below first brings it within plus
  // or minus 300.
  EXPECT_EQ(record.serialize().value(), "InputLatency: -15\n");
  record.InputLatency = 1000;
  EXPECT_EQ(record.save_text().value(), "InputLatency: 300\n");  // kept within its limit
}

TEST_F(ConfigFileTest, InputCorrectionStartsWithoutAFileAndSetsABrokenOneAside) {
  const fs::path path = dir_ / "InputCorrection.yaml";
  // Unlike the main configuration, this one is not created at start-up: without a file the value
  // is 0 and the disk stays untouched.
  auto none = InputCorrection::load_at_startup(path);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->InputLatency, 0);
  EXPECT_FALSE(fs::exists(path));  // only a calibration writes it

  // The number is a valid 32-bit one, so the reader accepts it; the limit of 300 is applied
  // afterwards and told as a change, with a copy of the file kept.
  spit(path, "InputLatency: -420\n");
  std::optional<zorvan_core::stored::yaml::ResetNotice> repaired;
  auto loaded = InputCorrection::load_at_startup(path, &repaired);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->InputLatency, -300);
  ASSERT_TRUE(repaired.has_value());
  EXPECT_EQ(repaired->changes, std::vector<std::string>{"InputLatency: -420 → -300"});
  ASSERT_EQ(backups().size(), 1u);
  fs::remove(backups()[0]);

  // A value that is no number takes the default, and the notice calls it a repair.
  spit(path, "InputLatency: soon\n");
  std::optional<zorvan_core::stored::yaml::ResetNotice> no_number;
  auto defaulted = InputCorrection::load_at_startup(path, &no_number);
  ASSERT_TRUE(defaulted.has_value());
  EXPECT_EQ(defaulted->InputLatency, 0);
  ASSERT_TRUE(no_number.has_value());
  EXPECT_TRUE(no_number->repaired);
  EXPECT_EQ(no_number->changes, std::vector<std::string>{"InputLatency: soon → 0"});
  ASSERT_EQ(backups().size(), 1u);
  fs::remove(backups()[0]);

  // A sequence at the root offers no key to repair, so this goes the way of an unreadable file: it
  // is set aside and the defaults are written at once, as no `DeferredWrites` object is alive
  // here. The two cases above kept the file and only made a copy.
  spit(path, "- InputLatency: 5\n");
  std::optional<zorvan_core::stored::yaml::ResetNotice> reset;
  auto replaced = InputCorrection::load_at_startup(path, &reset);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->InputLatency, 0);
  EXPECT_EQ(slurp(path), "InputLatency: 0\n");
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(slurp(backups()[0]), "- InputLatency: 5\n");
  ASSERT_TRUE(reset.has_value());
  EXPECT_EQ(reset->file_name, "InputCorrection.yaml");
}

}  // namespace
}  // namespace zorvan_core::stored::config
