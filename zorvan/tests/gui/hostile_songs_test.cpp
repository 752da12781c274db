// A song folder of hostile and odd files, as players' collections hold them: a box.def whose preview image
// is /dev/zero, a set.def naming /dev/zero and a FIFO as charts, a three-gigabyte sparse chart, a chart with a
// five-megabyte title, a folder and a chart whose names are not UTF-8 (taken), a temporary file of a cache write cut
// short; and a chart whose sounds are a FIFO and a file over the sound cap, whose movie is a FIFO and whose
// preview image is /dev/zero. The real program sets up over it (writing its cache and reading it back), then
// loads the chart in viewer mode: nothing blocks or stops, memory stays bounded, and every refused file is
// named in a warning and in the song-folder report.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <vxk/src/core/outside_file.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/viewer/pipeline_client.hpp>

#include <vxk/tests/support/outside_file_limits.hpp>
#include <zorvan_core/tests/support/db_fixture.hpp>
#include <zorvan_core/tests/support/log_capture.hpp>
#include "support/stage_driver.hpp"
#include <zorvan_core/tests/support/wav_files.hpp>

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvan_core::app_context::AppContext;
using zorvan_core::viewer::CommandLineOptions;

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-hostile-songs");
  return r;
}
fs::path songs() { return root() / "songs"; }
fs::path app_data() { return root() / "data" / "Zorvan4"; }
fs::path viewer_chart() { return songs() / "viewer" / "viewer.bms"; }

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

class HostileEnvironment : public test::InProcessProgramEnvironment {
 public:
  HostileEnvironment() : InProcessProgramEnvironment(root()) {}
  void SetUp() override {
    InProcessProgramEnvironment::SetUp();
    fs::create_directories(songs());
    fs::create_directories(app_data());
    auto config = zorvan_core::stored::config::Config::default_();
    config.SongPath = {songs().string()};
    config.BackgroundMovie = zorvan_core::stored::config::BackgroundMovieType::Full;
    ASSERT_TRUE(config.save(zorvan_core::stored::config::CONFIG_PATH().unmasked()));
    // A cache write that a kill cut short.
    std::ofstream(app_data() / ".songs.msgpack.tmp-Ab12Cd") << "half a cache";

    fs::create_directories(songs() / "box");
    std::ofstream(songs() / "box" / "box.def") << "#TITLE Hostile Box\n#PREIMAGE /dev/zero\n";
    fs::create_directories(songs() / "box" / "set");
    std::ofstream(songs() / "box" / "set" / "set.def")
        << "#TITLE Hostile Set\n#L1FILE /dev/zero\n#L2FILE fifo.zscf\n#L3FILE fine.zscf\n";
    make_fifo(songs() / "box" / "set" / "fifo.zscf");
    std::ofstream(songs() / "box" / "set" / "fine.zscf")
        << "Title=Fine\nLevel=2.0\nPart=0;Lane=snare;Resolution=4;Chips=0\n";

    fs::create_directories(songs() / "sparse");
    { std::ofstream(songs() / "sparse" / "huge.zvn"); }
    fs::resize_file(songs() / "sparse" / "huge.zvn", 3ull << 30);

    fs::create_directories(songs() / "title");
    {
      std::ofstream chart(songs() / "title" / "long.zvn");
      chart << "#TITLE " << std::string(5u << 20, 'T') << "\n#BPM 120\n#00112:01\n";
    }

    fs::create_directories(songs() / "names" / "\xff\xfe folder");
    std::ofstream(songs() / "names" / "\xff\xfe folder" / "inside.zscf")
        << "Title=Inside\nLevel=1.0\nPart=0; Lane=hihat; Resolution=4; Chips=0\n";
    std::ofstream(songs() / "names" / "bad\xff.zscf")
        << "Title=Bad Name\nLevel=1.0\nPart=0; Lane=hihat; Resolution=4; Chips=0\n";

    fs::create_directories(songs() / "viewer");
    make_fifo(songs() / "viewer" / "fifo.wav");
    make_fifo(songs() / "viewer" / "fifo.mp4");
    zorvan_core::test::write_wav(songs() / "viewer" / "big.wav", 4.0);  // 700 KB: over the test's sound cap
    zorvan_core::test::write_wav(songs() / "viewer" / "fine.wav", 0.3);
    std::ofstream(viewer_chart()) << "#TITLE Viewer\n#BPM 120\n#PREIMAGE /dev/zero\n"
                                  << "#WAV01 fifo.wav\n#WAV02 big.wav\n#WAV03 fine.wav\n#AVI01 fifo.mp4\n"
                                  << "#00112:010203\n#00154:01\n";
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HostileEnvironment);

/// Reaches the title and closes the window once `ready` holds (or a minute has passed).
struct SetupDriver : test::StageDriver {
  SetupDriver() : StageDriver(root()) {}
  std::function<bool()> ready;
  bool title_reached = false;

  std::uint8_t on_state(CurrentStage kind, std::uint8_t state, AppContext& context) {
    begin_state(kind, context);
    if (kind == CurrentStage::Title) {
      title_reached = true;
      if (ready() || seconds() > 60.0) close(context);
    }
    return state;
  }
};

/// Tells when the play stage waits for a chart; closes the window once a test thread asks for it.
struct ViewerDriver : test::StageDriver {
  ViewerDriver() : StageDriver(root()) {}
  std::atomic<bool> waiting{false};

  std::uint8_t on_state(CurrentStage kind, std::uint8_t state, AppContext& context) {
    begin_state(kind, context);
    if (kind == CurrentStage::Play && state == 13) waiting = true;
    return state;
  }
};

std::uint64_t peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  return 0;
}

bool has(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

/// Whether a warning line names `path` (as the log masks it).
bool warned_about(const std::string& text, const fs::path& path) {
  const std::string masked = vxk::MaskablePath::to_masked(path.string());
  std::size_t at = 0;
  while ((at = text.find(masked, at)) != std::string::npos) {
    const auto line_start = text.rfind('\n', at);
    const auto line = text.substr(line_start == std::string::npos ? 0 : line_start + 1, 8);
    if (line.starts_with("warning")) return true;
    ++at;
  }
  return false;
}

TEST(HostileSongFolder, SetupRestoreAndAViewerLoadEndWithEveryRefusedFileNamed) {
  const vxk::test::OutsideFileLimitsScope sound_cap([](vxk::OutsideFileLimits& l) { l.sound = 512 * 1024; });

  // 1. Setup over the folder (a rebuild: there is no cache yet).
  {
    zorvan_core::test::LogCapture log;
    auto driver = std::make_shared<SetupDriver>();
    driver->ready = [&log] { return has(log.text(), "画像ファイルを読み込みません。"); };
    const auto started = Clock::now();
    const auto run = test::run_life(driver);
    std::cout << "setup over the hostile folder: " << std::chrono::duration<double>(Clock::now() - started).count()
              << " s\n";
    ASSERT_TRUE(run) << run.error().to_string();
    EXPECT_TRUE(driver->title_reached);
    const std::string text = log.text();
    EXPECT_FALSE(has(text, "Timeout!"));
    EXPECT_FALSE(fs::exists(app_data() / ".songs.msgpack.tmp-Ab12Cd"));
    EXPECT_TRUE(fs::exists(app_data() / "songs.msgpack"));
    for (const auto& refused :
         {fs::path("/dev/zero"), songs() / "box" / "set" / "fifo.zscf", songs() / "sparse" / "huge.zvn"}) {
      EXPECT_TRUE(warned_about(text, refused)) << refused;
    }
    // The folder and the chart whose names are not UTF-8 are taken like any other.
    const auto titles =
        zorvan_core::test::rows(app_data() / "ScoreDB.sqlite3", "SELECT Title FROM Scores ORDER BY Title");
    EXPECT_NE(std::find(titles.begin(), titles.end(), std::vector<std::string>{"Inside"}), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), std::vector<std::string>{"Bad Name"}), titles.end());
    // What could not be taken is in the song-folder report, each with its reason.
    const auto report = zorvan_core::song_trees::FolderReport::load(app_data() / "SongFolderReport.yaml");
    for (const auto& refused : {songs() / "box" / "set" / "fifo.zscf", songs() / "sparse" / "huge.zvn"}) {
      EXPECT_TRUE(report.has(zorvan_core::song_trees::FolderProblemKind::ChartUnreadable, refused.string())) << refused;
    }
    // The set.def's /dev/zero lies outside the song folder: refused before it is opened.
    EXPECT_TRUE(report.has(zorvan_core::song_trees::FolderProblemKind::ReferenceOutside,
                           (songs() / "box" / "set" / "set.def").string()));
    // The setup reads the cache back right after writing it: what it wrote is readable.
    EXPECT_FALSE(has(text, "キャッシュファイルからの復元に失敗しました。"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\xff'), 0) << "names are shown as text";
  }

  // 2. A start in viewer mode, as a chart editor makes it, loads the chart for the editor.
  {
    zorvan_core::test::LogCapture log;
    auto driver = std::make_shared<ViewerDriver>();
    std::thread editor([driver] {
      static_cast<void>(test::wait_until([&] { return driver->waiting.load(); }, 120s));
      auto sent = zorvan_core::viewer::pipeline_client::send_options(
          CommandLineOptions::parse(std::vector<std::string>{"zorvan", viewer_chart().string()}));
      EXPECT_TRUE(sent && *sent);
    });
    std::thread watch([&log, driver] {
      static_cast<void>(test::wait_until([&] { return has(log.text(), "曲の読み込みに成功しました。"); }, 120s, 20ms));
      driver->ask_to_close();
    });
    const auto started = Clock::now();
    const auto run =
        test::run_life(driver, CommandLineOptions::parse(std::vector<std::string>{"zorvan", viewer_chart().string()}));
    std::cout << "restore and viewer load: " << std::chrono::duration<double>(Clock::now() - started).count() << " s\n";
    editor.join();
    watch.join();
    ASSERT_TRUE(run) << run.error().to_string();
    const std::string text = log.text();
    EXPECT_TRUE(has(text, "曲の読み込みに成功しました。"));
    EXPECT_FALSE(has(text, "Timeout!"));
    for (const auto& refused : {songs() / "viewer" / "fifo.wav", songs() / "viewer" / "big.wav",
                                songs() / "viewer" / "fifo.mp4", fs::path("/dev/zero")}) {
      EXPECT_TRUE(warned_about(text, refused)) << refused;
    }
  }
  const auto peak = peak_rss_kb();
  std::cout << "peak resident memory: " << peak / 1024 << " MB\n";
  // The program itself holds 450-650 MB here (its pictures at 1920x1080, kept twice by the software renderer,
  // more with more cores); any of the hostile files read whole would add gigabytes (/dev/zero without end, the
  // sparse chart three).
  if (!test::kSanitized) {
    EXPECT_LT(peak, 1024u * 1024u);
  }
}

}  // namespace
}  // namespace zorvan
