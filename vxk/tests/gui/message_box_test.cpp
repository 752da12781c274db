// The message box on a display (Xvfb): its Japanese text is drawn with the system's fonts (no character left
// without a glyph), it shows from a thread other than the window's, and it ends when it is closed.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "core/window.hpp"
#include "core/window_private.hpp"
#include "graphics/png_file.hpp"

namespace vxk::core {
namespace {

using namespace std::chrono_literals;

// Draws the box's picture in memory for one test, and for the other two puts a real box on the
// display from a detached thread while the test watches it over its own X connection. The watching
// tests clear ZORVAN_NO_MESSAGE_BOX first, poll find_window by title until the window turns up,
// then wait on a future that the thread fulfils once the box call returns. That order matters: the
// box blocks its caller, so the test thread has to stay free to find it, capture it and close it.
constexpr const char* kTitle = "Zorvan Panicked!";
constexpr const char* kText =
    "Zorvan has stopped because of an internal error. The message below is also written to the log file.\n\n"
    "バグ：処理完了通知がタイムアウトしました。\n[vxk/src/audio/audio_system.cpp, line 12, column 5]";

/// The top-level window named `name` on `d`, if one is mapped.
std::optional<::Window> find_window(Display* d, const char* name) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  // XQueryTree lists the direct children of the root, so deeper descendants are not searched. The
  // list and each fetched name belong to the caller and go back through XFree.
  unsigned count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<::Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* window_name = nullptr;
    if (XFetchName(d, children[i], &window_name) != 0 && window_name != nullptr) {
      if (std::string(window_name) == name) found = children[i];
      XFree(window_name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

TEST(MessageBox, EveryCharacterOfAJapaneseStopHasAGlyph) {
  const MessageBoxPicture picture = draw_message_box(kTitle, kText);
  EXPECT_EQ(picture.unknown_glyphs, 0u) << "a character would show as a box";
  ASSERT_GT(picture.width, 300u);
  ASSERT_GT(picture.height, 100u);
  // Dark text on the light background, within the text's area.
  std::size_t dark = 0;
  // Steps over four-byte pixels and reads byte 1, green: a value of 30 counts as dark, 240 does
  // not. Writing the bound as i + 3 < size keeps an empty picture from wrapping the unsigned
  // arithmetic.
  for (std::size_t i = 0; i + 3 < picture.bgra.size(); i += 4) dark += picture.bgra[i + 1] < 96 ? 1 : 0;
  EXPECT_GT(dark, 500u);
  const auto path = std::filesystem::path(::testing::TempDir()) / "message_box.png";
  ASSERT_TRUE(graphics::write_png(path, picture.width, picture.height, picture.bgra, picture.stride).has_value());
  std::cout << "message box drawn: " << path << "\n";
}

TEST(MessageBox, ShowsFromAnyThreadAndEndsWhenClosed) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
  const char* quiet = std::getenv("ZORVAN_NO_MESSAGE_BOX");
  // Copied before unsetenv, which may invalidate the pointer from getenv; afterwards quiet is only
  // tested for null.
  const std::string saved = quiet ? quiet : "";
  ::unsetenv("ZORVAN_NO_MESSAGE_BOX");
  // Detached, so that a box that never ends fails the test instead of holding it.
  auto ended = std::make_shared<std::promise<void>>();
  auto shown = ended->get_future();
  // The lambda holds its own shared_ptr copy, so the promise outlives the test body if the box is
  // still open when the test gives up.
  std::thread([ended] {
    show_message_box(WindowHandle{}, kTitle, kText);
    ended->set_value();
  }).detach();

  // Window ids are valid across the whole server, so this connection can inspect a window that
  // another one created.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  std::optional<::Window> box;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The window is looked for before the clock is read, about every 10 ms for up to 10 s.
  while (!(box = find_window(d, kTitle)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(box) << "no window named " << kTitle;

  // What is on the screen: the box's own drawing, for review.
  std::this_thread::sleep_for(200ms);
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(d, *box, &attributes), 0);
  // The rectangle has to lie within the window, hence the size just queried.
  XImage* image = XGetImage(d, *box, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(attributes.width) * attributes.height * 4);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      // XGetPixel hides the image's byte order, so the shifts work on the value: 0x336699 gives
      // blue 0x99, green 0x66, red 0x33.
      const unsigned long p = XGetPixel(image, x, y);
      auto* out = &bgra[(static_cast<std::size_t>(y) * attributes.width + x) * 4];
      out[0] = static_cast<std::uint8_t>(p & 0xFF);
      out[1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
      out[2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
      out[3] = 0xFF;
    }
  }
  XDestroyImage(image);
  const auto path = std::filesystem::path(::testing::TempDir()) / "message_box_on_screen.png";
  // Rows are packed without padding, so the stride is width * 4. A failed write is recorded
  // without stopping, because the box still has to be closed.
  EXPECT_TRUE(graphics::write_png(path, static_cast<std::uint32_t>(attributes.width),
                                  static_cast<std::uint32_t>(attributes.height), bgra,
                                  static_cast<std::uint32_t>(attributes.width) * 4)
                  .has_value());
  std::cout << "message box on screen: " << path << "\n";

  // Closed as a window manager closes it.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = *box;
  close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(d, *box, False, NoEventMask, &close);
  // XSendEvent only queues the request and the wait below makes no Xlib call, so without the flush
  // the box would never hear of it.
  XFlush(d);
  EXPECT_EQ(shown.wait_for(10s), std::future_status::ready) << "the box did not end when closed";
  XCloseDisplay(d);
  if (quiet) ::setenv("ZORVAN_NO_MESSAGE_BOX", saved.c_str(), 1);
}

TEST(MessageBox, ABoxWithATimeOutClosesByItself) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
  const char* quiet = std::getenv("ZORVAN_NO_MESSAGE_BOX");
  const std::string saved = quiet ? quiet : "";
  ::unsetenv("ZORVAN_NO_MESSAGE_BOX");
  // Differs from kTitle, so a box left over from the other test cannot be matched here.
  constexpr const char* kTimedTitle = "Zorvan runtime error";
  auto ended = std::make_shared<std::promise<bool>>();
  auto shown = ended->get_future();
  std::thread([ended] { ended->set_value(show_message_box_for(kTimedTitle, "Another one.", 1500ms)); }).detach();

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  std::optional<::Window> box;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!(box = find_window(d, kTimedTitle)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(box) << "no window named " << kTimedTitle;
  // Nobody answers it.
  ASSERT_EQ(shown.wait_for(10s), std::future_status::ready) << "the box did not close by itself";
  EXPECT_TRUE(shown.get());
  // Checked after the call has returned, when the window should already be gone from the root's
  // children.
  EXPECT_FALSE(find_window(d, kTimedTitle)) << "the box is still on the screen";
  XCloseDisplay(d);
  if (quiet) ::setenv("ZORVAN_NO_MESSAGE_BOX", saved.c_str(), 1);
  // Where no box can be shown, nothing waits.
  ::setenv("ZORVAN_NO_MESSAGE_BOX", "1", 1);
  EXPECT_FALSE(show_message_box_for(kTimedTitle, "Another one.", 30s));
  if (!quiet) ::unsetenv("ZORVAN_NO_MESSAGE_BOX");
}

}  // namespace
}  // namespace vxk::core
