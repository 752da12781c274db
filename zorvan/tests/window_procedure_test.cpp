// The window thread's side without a window: what each message leaves in the shared context (GUI events,
// the ready event, the full-screen flag), the close handshake, and the frame loop's feed of the raw-input
// records it queued.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <zorvan_core/tests/support/log_capture.hpp>
#include "zorvan.hpp"
#include "zorvan_loader.hpp"

namespace zorvan {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using vxk::core::WindowMessage;
using vxk::graphics::GuiEvent;
namespace wm = vxk::core::wm;

class WindowProcedureTest : public ::testing::Test {
 protected:
  static WindowMessage message(std::uint32_t msg, std::uint64_t wparam = 0, std::int64_t lparam = 0) {
    WindowMessage m;
    m.msg = msg;
    m.wparam = wparam;
    m.lparam = lparam;
    return m;
  }
  static WindowMessage pointer(std::uint32_t msg, std::int32_t x, std::int32_t y, std::uint64_t wparam = 0) {
    WindowMessage m = message(msg, wparam);
    m.x = x;
    m.y = y;
    return m;
  }
  std::vector<GuiEvent> events() const { return shared_->gui_raw_input->read()->events; }
  void set_client(std::int32_t width, std::int32_t height) {
    loader_.wndproc_inner(message(wm::WM_SIZE, 0, (std::int64_t{height} << 16) | width));
  }

  std::shared_ptr<SharedContext> shared_ = std::make_shared<SharedContext>(zorvan_core::viewer::CommandLineOptions{});
  ZorvanLoader loader_{shared_};
};

TEST_F(WindowProcedureTest, FirstPaintMakesTheWindowReadyOnce) {
  zorvan_core::test::LogCapture log;
  EXPECT_FALSE(loader_.wndproc_inner(message(wm::WM_PAINT)));
  EXPECT_FALSE(loader_.wndproc_inner(message(wm::WM_PAINT)));
  EXPECT_TRUE(shared_->window_ready.is_set());
  EXPECT_EQ(log.count("ウィンドウの初期化を完了しました。"), 1u);
  // Before any size message the client area is the one the window was made with.
  ASSERT_TRUE(shared_->client_size.read()->has_value());
  EXPECT_EQ((*shared_->client_size.read())->width, 1024);
}

TEST_F(WindowProcedureTest, PointerPositionsAreInTheDesignSpace) {
  struct Case {
    std::int32_t width, height, x, y;
    float gx, gy;
  };
  const Case cases[] = {{1024, 576, 512, 288, 960.0f, 540.0f},
                        {1920, 1080, 512, 288, 512.0f, 288.0f},
                        // Wider than the picture: bars left and right (1280 x 720 shown from x 320).
                        {1920, 720, 320, 0, 0.0f, 0.0f},
                        {1920, 720, 1600, 720, 1920.0f, 1080.0f},
                        // Taller: bars above and below (1000 x 562 shown from y 219).
                        {1000, 1000, 500, 219, 960.0f, 0.0f}};
  for (const auto& c : cases) {
    set_client(c.width, c.height);
    loader_.wndproc_inner(pointer(wm::WM_LBUTTONDOWN, c.x, c.y));
    const auto e = events().back();
    EXPECT_EQ(e.kind, GuiEvent::Kind::PointerButton);
    EXPECT_EQ(e.button, 0);
    EXPECT_TRUE(e.pressed);
    EXPECT_FLOAT_EQ(e.x, c.gx);
    EXPECT_FLOAT_EQ(e.y, c.gy);
  }
  EXPECT_EQ(design_position(10, 20, std::nullopt), std::make_pair(10.0f, 20.0f));
}

TEST_F(WindowProcedureTest, ButtonsWheelTextAndFocus) {
  set_client(1920, 1080);
  loader_.wndproc_inner(pointer(wm::WM_RBUTTONUP, 1, 2, 0x8));
  loader_.wndproc_inner(pointer(wm::WM_XBUTTONDOWN, 1, 2, wm::XBUTTON2));
  loader_.wndproc_inner(message(wm::WM_MOUSEWHEEL, std::uint64_t{120} << 16));
  loader_.wndproc_inner(message(wm::WM_MOUSEWHEEL, std::uint64_t{0xFF88} << 16));  // -120
  WindowMessage tab = message(wm::WM_CHAR);
  tab.text = "\t";
  WindowMessage a = message(wm::WM_CHAR);
  a.text = "あ";
  loader_.wndproc_inner(tab);
  loader_.wndproc_inner(a);
  loader_.wndproc_inner(message(wm::WM_ACTIVATE, 0));
  const auto e = events();
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].button, 1);
  EXPECT_FALSE(e[0].pressed);
  EXPECT_TRUE(e[0].modifiers.ctrl);
  EXPECT_EQ(e[1].button, 4);
  EXPECT_FLOAT_EQ(e[2].y, 1.0f);
  EXPECT_FLOAT_EQ(e[3].y, -1.0f);
  EXPECT_EQ(e[4].text, "あ");
  EXPECT_EQ(e[5].kind, GuiEvent::Kind::Focus);
  EXPECT_FALSE(e[5].pressed);
  EXPECT_FALSE(shared_->gui_raw_input->read()->has_focus);
  // The mouse messages replaced the stored modifiers; the last one had none.
  EXPECT_FALSE(shared_->gui_raw_input->read()->modifiers.ctrl);
}

TEST_F(WindowProcedureTest, ImeMessagesShowTheCompositionAndEndIt) {
  using vxk::graphics::GuiImeKind;
  WindowMessage composing = message(wm::WM_IME_COMPOSITION);
  composing.text = "やまだ";
  loader_.wndproc_inner(message(wm::WM_IME_STARTCOMPOSITION));
  loader_.wndproc_inner(composing);
  loader_.wndproc_inner(message(wm::WM_IME_COMPOSITION));  // no composition text: nothing
  loader_.wndproc_inner(message(wm::WM_IME_ENDCOMPOSITION));
  WindowMessage confirmed = message(wm::WM_CHAR);
  confirmed.text = "山田";
  loader_.wndproc_inner(confirmed);
  const auto e = events();
  ASSERT_EQ(e.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(e[i].kind, GuiEvent::Kind::Ime) << i;
  EXPECT_EQ(e[0].ime, GuiImeKind::Enabled);
  EXPECT_EQ(e[1].ime, GuiImeKind::Preedit);
  EXPECT_EQ(e[1].text, "やまだ");
  // The end: nothing composed any more, and a commit without text of its own; the characters follow as text.
  EXPECT_EQ(e[2].ime, GuiImeKind::Preedit);
  EXPECT_EQ(e[2].text, "");
  EXPECT_EQ(e[3].ime, GuiImeKind::Commit);
  EXPECT_EQ(e[3].text, "");
  EXPECT_EQ(e[4].kind, GuiEvent::Kind::Text);
  EXPECT_EQ(e[4].text, "山田");
}

TEST_F(WindowProcedureTest, F11AndTheModeMessagesFollowTheFullScreenState) {
  WindowMessage f11 = message(wm::WM_KEYDOWN);
  f11.scancode = 0x44;
  loader_.wndproc_inner(f11);
  EXPECT_TRUE(shared_->is_fullscreen.load());
  loader_.window.state = vxk::core::WindowState::Fullscreen;
  loader_.wndproc_inner(f11);
  EXPECT_FALSE(shared_->is_fullscreen.load());

  EXPECT_TRUE(loader_.wndproc_inner(message(wm::WM_APP_TO_FULLSCREEN_MODE)));
  EXPECT_TRUE(shared_->is_fullscreen.load());
  EXPECT_TRUE(loader_.wndproc_inner(message(wm::WM_APP_TO_WINDOW_MODE)));
  EXPECT_FALSE(shared_->is_fullscreen.load());
}

TEST_F(WindowProcedureTest, CtrlKeysCopyCutAndPasteTheClipboardsText) {
  using vxk::core::test::KeyMessage;
  std::string clipboard = "/home/player/曲フォルダ";
  int reads = 0;
  loader_.clipboard = [&] {
    ++reads;
    return clipboard;
  };
  const auto ctrl = vxk::core::kModCtrl;
  for (const KeyMessage& key : {KeyMessage('c', true, ctrl), KeyMessage('x', true, ctrl), KeyMessage('v', true, ctrl),
                                KeyMessage('v', false, ctrl), KeyMessage('v', true), KeyMessage('c', true)}) {
    loader_.wndproc_inner(key.message());
  }
  clipboard.clear();
  loader_.wndproc_inner(KeyMessage('v', true, ctrl).message());  // nothing to paste
  std::vector<std::pair<GuiEvent::Kind, std::string>> seen;
  for (const auto& e : events()) seen.emplace_back(e.kind, e.text);
  using K = GuiEvent::Kind;
  // Each clipboard event comes just before its key's press, which the text field acts on.
  const std::vector<std::pair<K, std::string>> expected = {
      {K::Copy, ""}, {K::Key, ""}, {K::Cut, ""}, {K::Key, ""}, {K::Paste, "/home/player/曲フォルダ"},
      {K::Key, ""},  {K::Key, ""}, {K::Key, ""}, {K::Key, ""}, {K::Key, ""}};
  EXPECT_EQ(seen, expected);
  // The clipboard is asked only for a paste.
  EXPECT_EQ(reads, 2);
}

TEST_F(WindowProcedureTest, CloseWaitsForTheFrameThreadOnlyWhileItRuns) {
  zorvan_core::test::LogCapture log;
  // A frame thread that confirms the end shortly after it was asked.
  std::thread frame([&] {
    ASSERT_TRUE(shared_->end_request.wait_timeout(vxk::Duration::from_secs(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shared_->end_request.reset();
  });
  EXPECT_FALSE(loader_.wndproc_inner(message(wm::WM_CLOSE)));
  frame.join();
  EXPECT_THAT(log.text(), HasSubstr("進行描画スレッドの進行描画ループ終了を確認しました。"));
  EXPECT_THAT(log.text(), HasSubstr("ウィンドウ破棄メッセージを送信します。"));

  // An end request still set (a wait that ran out) is not waited for again; nor is a finished frame thread:
  // no second wait is announced.
  shared_->end_request.set();
  loader_.wndproc_inner(message(wm::WM_CLOSE));
  shared_->end_request.reset();
  loader_.update_thread_finished->set();
  loader_.wndproc_inner(message(wm::WM_CLOSE));
  EXPECT_EQ(log.count("完了を待ちます..."), 1u);
}

// A frame thread that takes the end request and shuts down with its frames going on keeps the window open, and
// the close's wait ends as soon as it has taken it: the window takes the player's further close, or Escape, at
// once, and either leaves without waiting for the saves. Neither an Escape before the quit began nor a held
// key's repeat does; nor does the framework's news that the window was lost.
TEST_F(WindowProcedureTest, OnceTheQuitBeganAFurtherCloseOrEscapeLeavesAtOnce) {
  const auto escape = [](bool repeat) {
    WindowMessage m = message(wm::WM_KEYDOWN);
    m.scancode = 0x29;  // Escape, by its USB HID usage
    m.repeat = repeat;
    return m;
  };
  loader_.wndproc_inner(escape(false));
  EXPECT_FALSE(shared_->leave_now.load()) << "the Escape that begins the quit";
  std::thread frame([&] {
    ASSERT_TRUE(shared_->end_request.wait_timeout(vxk::Duration::from_secs(5)));
    shared_->shutting_down.store(true);
  });
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(loader_.wndproc_inner(message(wm::WM_CLOSE))) << "the window stays open for the saves";
  frame.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2)) << "the close waited for the saves";
  EXPECT_TRUE(shared_->quit_began().has_value());
  EXPECT_TRUE(shared_->close_deferred.load());

  EXPECT_TRUE(loader_.wndproc_inner(message(wm::WM_CLOSE, wm::kCloseWindowLost)));
  loader_.wndproc_inner(escape(true));
  EXPECT_FALSE(shared_->leave_now.load()) << "a lost window or a held key";
  loader_.wndproc_inner(escape(false));
  EXPECT_TRUE(shared_->leave_now.load());
  shared_->leave_now.store(false);
  EXPECT_TRUE(loader_.wndproc_inner(message(wm::WM_CLOSE)));
  EXPECT_TRUE(shared_->leave_now.load());
}

TEST_F(WindowProcedureTest, AFrameThreadWhoseWindowNeverPaintsGivesUp) {
  zorvan_core::test::LogCapture log;
  bool stage_built = false;
  const StageFactory stages = [&](CurrentStage, zorvan_core::app_context::AppContext&) -> vxk::Result<StageSlot> {
    stage_built = true;
    return vxk::fail(vxk::hresult::E_FAIL, "not to be built");
  };
  progress_draw_thread_main(shared_, stages, vxk::Duration::from_millis(50));
  EXPECT_FALSE(stage_built);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("info ウィンドウの初期化完了を待ちます..."));
  EXPECT_THAT(text, HasSubstr("error ウィンドウの初期化がタイムアウトしました。進行描画スレッドを終了します。"));
  for (const char* later : {"ウィンドウの初期化完了を確認しました。", "Zorvan インスタンスを生成しました。",
                            "Zorvan の生成に失敗しました。", "info 進行描画スレッドを終了します。"}) {
    EXPECT_THAT(text, Not(HasSubstr(later))) << later;
  }
}

TEST_F(WindowProcedureTest, InputWithoutARecordQueuesNothing) {
  EXPECT_TRUE(loader_.wndproc_inner(message(wm::WM_INPUT)));
  EXPECT_TRUE(shared_->raw_input_queue.lock()->empty());
}

TEST(SharedContextTest, EventsKeepTheirOrderAndModifiers) {
  SharedContext shared(zorvan_core::viewer::CommandLineOptions{});
  vxk::graphics::GuiModifiers ctrl;
  ctrl.ctrl = true;
  shared.push_event(GuiEvent::text_input("a"), ctrl, std::nullopt);
  shared.push_event(GuiEvent::text_input("b"), std::nullopt, false);
  const auto input = *shared.gui_raw_input->read();
  ASSERT_EQ(input.events.size(), 2u);
  EXPECT_EQ(input.events[0].text, "a");
  EXPECT_EQ(input.events[1].text, "b");
  EXPECT_TRUE(input.modifiers.ctrl);  // kept: the second push gave none
  EXPECT_FALSE(input.has_focus);
}

TEST(SharedContextTest, TheMonotonicClockIgnoresPausesOfTheTimer) {
  double now = 50.0;
  SharedContext shared(zorvan_core::viewer::CommandLineOptions{}, [&] { return now; });
  shared.timer->pause();
  now = 52.5;
  EXPECT_DOUBLE_EQ(shared.monotonic_now(), 2.5);
  now = 10.0;  // a clock that went backwards reads 0, never below
  EXPECT_DOUBLE_EQ(shared.monotonic_now(), 0.0);
}

TEST(RawInputFeedTest, RecordsGoInArrivalOrderAtTheirAgeOnTheApplicationClock) {
  vxk::MutexEx<std::deque<TimedRawInput>> queue;
  auto record = [](std::uint16_t key, double capture) {
    vxk::Duration at = vxk::Duration::from_secs_f64(capture);
    TimedRawInput r{{}, at.secs, at.nanos};
    r.raw.keyboard.make_code = key;
    return r;
  };
  // The window thread adds at the front: A, then B, then C.
  for (const auto& r : {record('A', 9.97), record('B', 9.98), record('C', 9.99)}) queue.lock()->push_front(r);
  int reads = 0;
  std::vector<std::pair<char, double>> fed;
  feed_raw_input(
      queue, [&] { return 10.0; },
      [&] {
        ++reads;
        return 100.0;
      },
      [&](const vxk::input::RsRawInput& raw, double t) {
        fed.emplace_back(static_cast<char>(raw.keyboard.make_code), t);
      });
  ASSERT_EQ(fed.size(), 3u);
  EXPECT_EQ(fed[0].first, 'A');
  EXPECT_EQ(fed[1].first, 'B');
  EXPECT_EQ(fed[2].first, 'C');
  EXPECT_NEAR(fed[0].second, 99.97, 1e-9);  // captured 30 ms before the feed
  EXPECT_NEAR(fed[2].second, 99.99, 1e-9);
  EXPECT_EQ(reads, 3);
  EXPECT_TRUE(queue.lock()->empty());
}

}  // namespace
}  // namespace zorvan
