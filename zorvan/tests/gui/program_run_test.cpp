// Whole window lives on a display (Xvfb), run by the program's own loader with scripted stand-in stages:
// frames run, a screenshot of the back buffer is taken, the window close shuts everything down; stages
// switch by their states and the reboot stage restarts; the full-screen key follows the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <vxk/src/effekseer/effekseer_system.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

#include <zorvan_core/tests/support/log_capture.hpp>
#include "support/script_stage.hpp"
#include "support/program_drive.hpp"
#include "zorvan.hpp"
#include "zorvan_loader.hpp"

namespace zorvan {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zorvan_core::app_context::AppContext;
using zorvan_core::entity_system::EntityBase;
using zorvan_core::entity_system::RenderTargetWeak;
namespace fs = std::filesystem;

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-run");
  return r;
}
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::InProcessProgramEnvironment(root()));

fs::path app_data() { return root() / "data" / "Zorvan4"; }

/// Runs one window life with the stages of `script`. The test sound driver has a single device: a life that
/// follows another needs it free, and it is, since the loader returns only after the previous life's frame
/// thread has disposed its audio system, which waits until the device is released.
vxk::Result<bool> run_life(const StageFactory& stages) {
  return ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, stages);
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::int64_t mtime_ns(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

class FakeStage;

/// What the stages of one life did, and what they do on each update.
struct Script {
  std::mutex m;
  std::vector<std::string> journal;
  std::function<void(FakeStage&, AppContext&)> on_update;

  void note(std::string entry) {
    std::lock_guard g(m);
    journal.push_back(std::move(entry));
  }
  /// The journal without the draws (or only the draws).
  std::vector<std::string> entries(bool draws) {
    std::lock_guard g(m);
    std::vector<std::string> out;
    for (const auto& e : journal) {
      if (e.starts_with("draw:") == draws) out.push_back(e);
    }
    return out;
  }
};

class FakeStage final : public zorvan_core::entity_system::Entity {
 public:
  FakeStage(CurrentStage kind, std::shared_ptr<Script> script) : kind(kind), script_(std::move(script)) {}
  const EntityBase& base() const override { return base_; }
  EntityBase& base_mut() override { return base_; }
  vxk::Result<void> activate(AppContext&, RenderTargetWeak) override { return note("activate"); }
  vxk::Result<void> deactivate(AppContext&) override { return note("deactivate"); }
  vxk::Result<void> update(AppContext& context, RenderTargetWeak) override {
    ++updates;
    note("update");
    if (script_->on_update) script_->on_update(*this, context);
    return {};
  }
  vxk::Result<void> draw(AppContext&, RenderTargetWeak,
                         const std::optional<zorvan_core::entity_system::Camera>&) override {
    return note("draw");
  }
  bool is_disposed() const override { return disposed_; }
  void dispose() override {
    static_cast<void>(note("dispose"));
    disposed_ = true;
  }

  const CurrentStage kind;
  std::uint8_t state = 0;
  int updates = 0;
  bool close_sent = false;

 private:
  vxk::Result<void> note(std::string_view what) {
    script_->note(std::string(what) + ":" + std::string(current_stage_name(kind)));
    return {};
  }
  std::shared_ptr<Script> script_;
  EntityBase base_;
  bool disposed_ = false;
};

StageFactory fake_stages(std::shared_ptr<Script> script) {
  return [script](CurrentStage kind, AppContext&) -> vxk::Result<StageSlot> {
    auto cell = zorvan_core::entity_system::make_entity<FakeStage>(kind, script);
    StageSlot slot;
    slot.entity = cell;
    std::weak_ptr weak = cell;
    if (kind == CurrentStage::RebootApp) {
      slot.close_request_sent = [weak] { return vxk::upgrade_weak_or_panic(weak)->lock_typed()->close_sent; };
    } else if (kind != CurrentStage::DoneApp) {
      slot.state = [weak] { return vxk::upgrade_weak_or_panic(weak)->lock_typed()->state; };
    }
    return slot;
  };
}

/// The trace events of the frame loop, as "event=value".
struct TraceCapture {
  std::mutex m;
  std::vector<std::string> events;
  TraceCapture() {
    vxk::log::set_trace_sink([this](const vxk::log::TraceEvent& e) {
      if (e.provider != "Zorvan_Etw_Logger" || e.event == "wm_handle" || e.event == "wm_input") return;
      std::lock_guard g(m);
      events.push_back(e.event + "=" + e.fields.front().second + (e.fields.size() > 1 ? "/" + e.fields[1].second : ""));
    });
  }
  ~TraceCapture() { vxk::log::set_trace_sink({}); }
};

/// Writes the back buffer's pixels (premultiplied BGRA, opaque here) as a binary PPM.
void write_ppm(const fs::path& path, const std::vector<std::uint8_t>& bgra, std::uint32_t width, std::uint32_t height) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const char rgb[3] = {static_cast<char>(bgra[i + 2]), static_cast<char>(bgra[i + 1]), static_cast<char>(bgra[i])};
    out.write(rgb, 3);
  }
}

TEST(ProgramRunTest, RunsFramesTakesAScreenshotAndQuitsThroughTheWindowClose) {
  auto script = std::make_shared<Script>();
  const fs::path screenshot = root() / "screenshot.ppm";
  std::atomic<std::size_t> pixel_bytes{0};
  std::atomic<float> effect_aspect{0.0f};
  script->on_update = [&](FakeStage& stage, AppContext& context) {
    if (stage.kind != CurrentStage::Setup) return;
    if (stage.updates == 1) effect_aspect = context.effekseer_system->read()->camera.aspect;
    if (stage.updates != 120) return;
    const auto graphics = context.graphics_system->read();
    const auto back_buffer = vxk::upgrade_weak_or_panic(graphics->back_buffer());
    auto pixels = back_buffer->read_pixels(*graphics);
    ASSERT_TRUE(pixels) << pixels.error().to_string();
    pixel_bytes = pixels->size();
    write_ppm(screenshot, *pixels, 1920, 1080);
    context.close_window();
  };
  zorvan_core::test::LogCapture log;
  TraceCapture trace;
  auto restart = run_life(fake_stages(script));
  ASSERT_TRUE(restart) << restart.error().to_string();
  EXPECT_FALSE(*restart);

  EXPECT_EQ(pixel_bytes.load(), 1920u * 1080u * 4u);
  EXPECT_GT(fs::file_size(screenshot), 1920u * 1080u * 3u);
  EXPECT_FLOAT_EQ(effect_aspect.load(), 1920.0f / 1080.0f);
  EXPECT_TRUE(fs::exists(app_data() / "Configuration.yaml"));
  EXPECT_TRUE(fs::exists(app_data() / "KeyConfiguration.yaml"));

  const auto calls = script->entries(false);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "activate:Setup");
  EXPECT_GE(std::count(calls.begin(), calls.end(), "update:Setup"), 120);
  const std::vector<std::string> disposals(calls.end() - 12, calls.end());
  EXPECT_EQ(disposals,
            (std::vector<std::string>{"dispose:Setup", "dispose:Title", "dispose:ModeSelect", "dispose:SelectSong",
                                      "dispose:Settings", "dispose:Loading", "dispose:Play", "dispose:Result",
                                      "dispose:ResultSimple", "dispose:Exit", "dispose:RebootApp", "dispose:DoneApp"}));
  EXPECT_EQ(*(calls.end() - 13), "deactivate:Setup");

  // The frame thread's life, the order of the context's members and the application object's stages.
  const std::string text = log.text();
  std::size_t at = 0;
  for (const char* line : {"進行描画スレッドを開始します。",
                           "ウィンドウの初期化完了を待ちます...",
                           "ウィンドウの初期化完了を確認しました。",
                           "GraphicsSystem を生成しました。",
                           "AudioSystem を生成しました。",
                           "EffekseerSystem を生成しました。",
                           "DrumsInputSystem を生成しました。",
                           "AnimationSystem を生成しました。",
                           "EyeCatchSystem を生成しました。",
                           "GuiSystem を生成しました。",
                           "WAVキャッシュを生成しました。",
                           "AudioTimer を生成しました。",
                           "BackgroundUpdate を生成しました。",
                           "起動ステージを生成しました。",
                           "タイトルステージを生成しました。",
                           "モード選択ステージを生成しました。",
                           "選曲ステージを生成しました。",
                           "設定ステージを生成しました。",
                           "曲読み込みステージを生成しました。",
                           "演奏ステージを生成しました。",
                           "結果ステージを生成しました。",
                           "結果ステージ（シンプル版）を生成しました。",
                           "パイプラインサーバを生成しました。",
                           "Zorvanを生成しました。",
                           "Zorvan インスタンスを生成しました。",
                           "Zorvan の実行を開始します。",
                           "進行描画スレッドに進行描画ループ終了要請を通知しました。",
                           "進行描画スレッドの終了要請を受信しました。",
                           "Zorvan の実行を終了しました。",
                           "パイプラインサービススレッドの終了を確認しました。",
                           "Zorvan インスタンスを破棄しました。",
                           "進行描画スレッドを終了します。"}) {
    const auto found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
  // The window ends once the frame thread has released it, which it does inside its disposal: the frame
  // thread's last lines and the window's may interleave.
  const auto window_end = text.find("ウィンドウを終了しました。");
  ASSERT_NE(window_end, std::string::npos);
  EXPECT_GT(window_end, text.find("Zorvan の実行を終了しました。"));

  // Each frame: 0, the input fed (1), the step between 3 and 4; inside it the passes and the draw.
  std::lock_guard g(trace.m);
  const auto first = std::find(trace.events.begin(), trace.events.end(), "mainloop=0");
  ASSERT_NE(first, trace.events.end());
  const std::vector<std::string> frame(first, first + 8);
  EXPECT_EQ(frame, (std::vector<std::string>{"mainloop=0", "mainloop=1", "mainloop=3", "update=0", "update=9999",
                                             "draw=zorvan/start", "draw=zorvan/end", "mainloop=4"}));
}

TEST(ProgramRunTest, StagesSwitchByTheirStatesAndTheRebootStageRestarts) {
  auto script = std::make_shared<Script>();
  std::int64_t config_time = -1;
  script->on_update = [&](FakeStage& stage, AppContext& context) {
    switch (stage.kind) {
      case CurrentStage::Setup:
        if (stage.updates == 3) stage.state = 11;
        break;
      case CurrentStage::Title: stage.state = 7; break;
      case CurrentStage::ModeSelect: stage.state = 6; break;
      case CurrentStage::SelectSong:
        if (stage.updates == 2) stage.state = 9;
        break;
      case CurrentStage::Settings:
        config_time = mtime_ns(app_data() / "Configuration.yaml");
        stage.state = 16;
        break;
      case CurrentStage::RebootApp:
        if (!stage.close_sent) context.close_window();
        stage.close_sent = true;
        break;
      default: break;
    }
  };
  const auto key_config_before = mtime_ns(app_data() / "KeyConfiguration.yaml");
  auto restart = run_life(fake_stages(script));
  ASSERT_TRUE(restart) << restart.error().to_string();
  EXPECT_TRUE(*restart);

  const auto calls = script->entries(false);
  const std::vector<std::string> expected = {
      "activate:Setup",      "update:Setup",        "update:Setup",          "update:Setup",
      "deactivate:Setup",    "activate:Title",      "update:Title",          "deactivate:Title",
      "activate:ModeSelect", "update:ModeSelect",   "deactivate:ModeSelect", "activate:SelectSong",
      "update:SelectSong",   "update:SelectSong",   "deactivate:SelectSong", "activate:Settings",
      "update:Settings",     "deactivate:Settings", "activate:RebootApp",    "update:RebootApp"};
  ASSERT_GE(calls.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expected.size()), expected);
  // The passes of one step end at the reboot stage, which is updated but never drawn.
  const auto draws = script->entries(true);
  EXPECT_EQ(std::count(draws.begin(), draws.end(), "draw:Setup"), 2);
  for (const auto* never : {"draw:Title", "draw:ModeSelect", "draw:Settings", "draw:RebootApp"}) {
    EXPECT_EQ(std::count(draws.begin(), draws.end(), never), 0) << never;
  }
  EXPECT_EQ(draws.back(), "draw:SelectSong");
  // A restart keeps the configuration file as it was and writes the key assignment.
  EXPECT_EQ(mtime_ns(app_data() / "Configuration.yaml"), config_time);
  EXPECT_NE(mtime_ns(app_data() / "KeyConfiguration.yaml"), key_config_before);
}

TEST(ProgramRunTest, TheFullScreenKeyFollowsTheWindow) {
  auto script = std::make_shared<Script>();
  enum { Windowed, AskedFull, Full, AskedWindow, Closed } phase = Windowed;
  bool saw_full_in_file = false;
  script->on_update = [&](FakeStage& stage, AppContext& context) {
    if (stage.kind != CurrentStage::Setup) return;
    const bool fullscreen = context.config->read()->Fullscreen;
    switch (phase) {
      case Windowed:
        AppContext::post_fullscreen_mode_request(context.hwnd);
        phase = AskedFull;
        break;
      case AskedFull:
        if (fullscreen) phase = Full;
        break;
      case Full:
        if (!context.save_writer->idle()) break;  // the save writer has the file
        saw_full_in_file = read(app_data() / "Configuration.yaml").find("Fullscreen: true") != std::string::npos;
        AppContext::post_window_mode_request(context.hwnd);
        phase = AskedWindow;
        break;
      case AskedWindow:
        if (!fullscreen) {
          context.close_window();
          phase = Closed;
        }
        break;
      case Closed: break;
    }
  };
  zorvan_core::test::LogCapture log;
  auto restart = run_life(fake_stages(script));
  ASSERT_TRUE(restart) << restart.error().to_string();
  EXPECT_EQ(phase, Closed);
  EXPECT_TRUE(saw_full_in_file);
  EXPECT_THAT(log.text(), HasSubstr("] Fullscreen: true"));
  EXPECT_THAT(log.text(), HasSubstr("] Fullscreen: false"));
  EXPECT_THAT(read(app_data() / "Configuration.yaml"), HasSubstr("Fullscreen: false"));
}

/// Closes, as a user would, the window a failed frame thread leaves open: once the thread "update" has
/// ended (its end line), the window handle the stages saw gets the close message.
class CloseAfterTheFrameThread {
 public:
  /// `failure`: the line this life's frame thread writes when it fails.
  CloseAfterTheFrameThread(const zorvan_core::test::LogCapture& log, std::string failure)
      : thread_([this, &log, failure = std::move(failure)] {
          // The end of this life's frame thread: the one after its failure. The previous life's frame thread may
          // write its own last line after this test began, and a close posted then would be lost.
          const auto ended = [&] {
            const std::string text = log.text();
            const auto failed = text.find(failure);
            return window.load() != 0 && failed != std::string::npos &&
                   text.find("スレッドを終了します。[update]", failed) != std::string::npos;
          };
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (!ended() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          static_cast<void>(
              vxk::core::post_window_message(vxk::core::WindowHandle{window.load()}, vxk::core::wm::WM_CLOSE));
        }) {}
  ~CloseAfterTheFrameThread() { thread_.join(); }

  std::atomic<std::uint32_t> window{0};

 private:
  std::thread thread_;
};

TEST(ProgramRunTest, AFailedApplicationObjectLeavesTheWindowToBeClosedAtOnce) {
  auto script = std::make_shared<Script>();
  zorvan_core::test::LogCapture log;
  CloseAfterTheFrameThread closer(log, "Zorvan の生成に失敗しました。");
  const StageFactory stages = [&, fakes = fake_stages(script)](CurrentStage kind,
                                                               AppContext& context) -> vxk::Result<StageSlot> {
    closer.window = context.hwnd.id;
    if (kind == CurrentStage::Play) return vxk::fail(vxk::hresult::E_FAIL, "演奏ステージの部品がありません。");
    return fakes(kind, context);
  };
  auto restart = run_life(stages);
  ASSERT_TRUE(restart) << restart.error().to_string();
  EXPECT_FALSE(*restart);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("error Zorvan の生成に失敗しました。演奏ステージの生成に失敗しました。: "
                              "演奏ステージの部品がありません。"));
  for (const char* never : {"Zorvan インスタンスを生成しました。", "Zorvan の実行を開始します。",
                            "進行描画スレッドに進行描画ループ終了要請を通知しました。"}) {
    EXPECT_THAT(text, Not(HasSubstr(never))) << never;
  }
  EXPECT_THAT(text, HasSubstr("ウィンドウを終了しました。"));
  EXPECT_TRUE(script->entries(false).empty()) << "no stage of a failed application object is activated";
}

TEST(ProgramRunTest, AFailedFrameIsReportedAndTheApplicationObjectStillDisposed) {
  auto script = std::make_shared<Script>();
  zorvan_core::test::LogCapture log;
  CloseAfterTheFrameThread closer(log, "Zorvan の実行に失敗しました。");
  script->on_update = [&](FakeStage& stage, AppContext& context) {
    closer.window = context.hwnd.id;
    // The next frame's animation step fails.
    if (stage.kind == CurrentStage::Setup && stage.updates == 2) {
      static_cast<void>(context.animation_system->read()->manager()->shutdown());
    }
  };
  auto restart = run_life(fake_stages(script));
  ASSERT_TRUE(restart) << restart.error().to_string();
  EXPECT_FALSE(*restart);
  const std::string text = log.text();
  std::size_t at = 0;
  for (const char* line : {"error 進行描画処理に失敗しました。", "info 進行描画スレッドを終了します。",
                           "error Zorvan の実行に失敗しました。進行描画処理に失敗しました。: "
                           "IUIAnimationManager::Update: the manager is shut down",
                           "info Zorvan インスタンスを破棄しました。", "info 進行描画スレッドを終了します。",
                           "info ウィンドウを終了しました。"}) {
    const auto found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << text;
    at = found + 1;
  }
  EXPECT_THAT(text, Not(HasSubstr("Zorvan の実行を終了しました。")));
  const auto calls = script->entries(false);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "update:Setup"), 2);
  EXPECT_EQ(calls.back(), "dispose:DoneApp");
}

TEST(ProgramRunDeathTest, AnApplicationContextStillOwnedAtDisposalStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The frame thread's work done by hand, so that the application object can be reached: a copy of its
  // context, or a weak reference to it, is kept across the disposal.
  const auto life = [](bool weak) {
    auto shared = std::make_shared<SharedContext>(zorvan_core::viewer::CommandLineOptions{});
    ZorvanLoader loader(shared);
    std::thread frame([shared, weak] {
      if (!shared->window_ready.wait_timeout(vxk::Duration::from_secs(20))) std::_Exit(3);
      auto zorvan = Zorvan::new_(shared, fake_stages(std::make_shared<Script>()));
      if (!zorvan) std::_Exit(4);
      std::shared_ptr<zorvan_core::app_context::AppContext> kept;
      std::weak_ptr<zorvan_core::app_context::AppContext> kept_weak;
      if (weak) {
        kept_weak = (*zorvan)->app_context();
      } else {
        kept = (*zorvan)->app_context();
      }
      (*zorvan)->dispose();
      // Not stopped: end the life so that the test fails instead of waiting.
      static_cast<void>(vxk::core::post_window_message(*shared->hwnd.read(), vxk::core::wm::WM_CLOSE));
    });
    frame.detach();
    static_cast<void>(
        vxk::core::Windows::run(loader.window, "ClassOfZorvan", kWindowTitle, kClientWidth, kClientHeight));
    std::this_thread::sleep_for(std::chrono::seconds(2));
  };
  EXPECT_DEATH(life(false), "バグ: まだ AppContext を所有しているものがいるぞ！");
  EXPECT_DEATH(life(true), "バグ: まだ AppContext を所有しているものがいるぞ！");
}

}  // namespace
}  // namespace zorvan
