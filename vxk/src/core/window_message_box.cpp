// The message box. It is a window of its own on its own connection to the X server, so that it shows and
// answers from any thread while the program's window goes on (or stands), and its text is laid out by Pango
// with the system's fonts: the X server's core fonts, which SDL's box draws with, often lack the Japanese
// glyphs, and the box then shows garbage. Without an X server SDL's box is the fallback; without a display
// (or with ZORVAN_NO_MESSAGE_BOX set) the text goes to stderr.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/window.hpp"
#include "core/window_private.hpp"

// Xlib defines macros (None, Status, Bool, …) that clash with ordinary names: it comes last.
#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace vxk::core {

namespace {

constexpr int kPadding = 20;
constexpr int kGap = 12;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 32;
/// The widest the text runs before it wraps, and the narrowest box.
constexpr int kTextWidth = 720;
constexpr int kMinWidth = 360;
constexpr const char* kFont = "Noto Sans CJK JP, Sans";

/// The laid-out box: its size and where its parts go.
class BoxLayout {
 public:
  BoxLayout(cairo_t* cr, std::string_view title, std::string_view text)
      : font_map_(pango_cairo_font_map_new()), context_(pango_font_map_create_context(font_map_)) {
    pango_cairo_update_context(cr, context_);
    title_ = make(title, 13, true);
    text_ = make(text, 11, false);
    const auto [tw, th] = size_of(title_);
    const auto [bw, bh] = size_of(text_);
    title_height_ = th;
    text_height_ = bh;
    width_ = std::max({kMinWidth, tw + 2 * kPadding, bw + 2 * kPadding});
    height_ = kPadding + th + kGap + bh + kGap + kButtonHeight + kPadding;
  }
  BoxLayout(const BoxLayout&) = delete;
  BoxLayout& operator=(const BoxLayout&) = delete;
  ~BoxLayout() {
    g_object_unref(text_);
    g_object_unref(title_);
    g_object_unref(context_);
    g_object_unref(font_map_);
  }

  int width() const { return width_; }
  /// Characters no font on the system could draw (they would show as boxes).
  int unknown_glyphs() const {
    return pango_layout_get_unknown_glyphs_count(title_) + pango_layout_get_unknown_glyphs_count(text_);
  }
  int height() const { return height_; }
  int button_x() const { return width_ - kPadding - kButtonWidth; }
  int button_y() const { return height_ - kPadding - kButtonHeight; }
  bool on_button(int x, int y) const {
    return x >= button_x() && x < button_x() + kButtonWidth && y >= button_y() && y < button_y() + kButtonHeight;
  }

  void draw(cairo_t* cr, bool pressed) const {
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.96);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, kPadding, kPadding);
    pango_cairo_show_layout(cr, title_);
    cairo_move_to(cr, kPadding, kPadding + title_height_ + kGap);
    pango_cairo_show_layout(cr, text_);

    const double x = button_x() + 0.5;
    const double y = button_y() + 0.5;
    cairo_rectangle(cr, x, y, kButtonWidth - 1, kButtonHeight - 1);
    cairo_set_source_rgb(cr, pressed ? 0.78 : 0.88, pressed ? 0.78 : 0.88, pressed ? 0.78 : 0.88);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    PangoLayout* ok = make("OK", 11, false);
    const auto [ow, oh] = size_of(ok);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, button_x() + (kButtonWidth - ow) / 2, button_y() + (kButtonHeight - oh) / 2);
    pango_cairo_show_layout(cr, ok);
    g_object_unref(ok);
  }

 private:
  PangoLayout* make(std::string_view text, int points, bool bold) const {
    PangoLayout* layout = pango_layout_new(context_);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_width(layout, kTextWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    PangoFontDescription* font = pango_font_description_from_string(kFont);
    pango_font_description_set_size(font, points * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    return layout;
  }
  static std::pair<int, int> size_of(PangoLayout* layout) {
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    return {w, h};
  }

  PangoFontMap* font_map_;
  PangoContext* context_;
  PangoLayout* title_ = nullptr;
  PangoLayout* text_ = nullptr;
  int title_height_ = 0;
  int text_height_ = 0;
  int width_ = 0;
  int height_ = 0;
};

/// A scratch context for laying out before the window exists.
struct Scratch {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  ~Scratch() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

/// The box as a picture (BGRA, premultiplied, opaque), its button pressed or not.
MessageBoxPicture render(const BoxLayout& layout, bool pressed) {
  MessageBoxPicture picture;
  picture.width = static_cast<std::uint32_t>(layout.width());
  picture.height = static_cast<std::uint32_t>(layout.height());
  picture.stride = picture.width * 4;
  picture.unknown_glyphs = static_cast<std::uint32_t>(layout.unknown_glyphs());
  picture.bgra.assign(static_cast<std::size_t>(picture.stride) * picture.height, 0);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(picture.bgra.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(picture.width),
                                          static_cast<int>(picture.height), static_cast<int>(picture.stride));
  cairo_t* cr = cairo_create(surface);
  layout.draw(cr, pressed);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return picture;
}

using XWindow = ::Window;

void set_utf8_property(Display* d, XWindow w, const char* name, std::string_view value) {
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, XInternAtom(d, name, False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
}

/// Copies `picture` into the window.
void put_picture(Display* d, XWindow w, GC gc, const MessageBoxPicture& picture) {
  const int screen = DefaultScreen(d);
  // XCreateImage takes the pixels without copying them; they are handed back before the image is freed.
  auto* pixels = reinterpret_cast<char*>(const_cast<std::uint8_t*>(picture.bgra.data()));
  XImage* image = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, 0,
                               pixels, picture.width, picture.height, 32, static_cast<int>(picture.stride));
  if (image == nullptr) return;
  XPutImage(d, w, gc, image, 0, 0, 0, 0, picture.width, picture.height);
  image->data = nullptr;
  XDestroyImage(image);
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

/// Whether an event of `d` came before the deadline (always, without one).
bool event_before(Display* d, const Deadline& deadline) {
  if (!deadline) return true;
  while (XPending(d) == 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(d), POLLIN, 0};
    if (::poll(&connection, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

/// Shows the box on `d` and waits until it is closed (or the deadline passes); false when the screen cannot
/// take its pictures. The box is drawn into pictures of our own and copied to the window: nothing of cairo's
/// is tied to the display.
bool show_on_display(Display* d, const std::string& title, const std::string& text, const Deadline& deadline) {
  const int screen = DefaultScreen(d);
  const Visual* visual = DefaultVisual(d, screen);
  // The pictures are 32-bit BGRA: a true-colour screen of 24 or 32 bits with that channel order takes them.
  if (DefaultDepth(d, screen) < 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
      visual->blue_mask != 0xff) {
    return false;
  }

  Scratch scratch;
  const BoxLayout layout(scratch.cr, title, text);
  const MessageBoxPicture pictures[2] = {render(layout, false), render(layout, true)};
  const int width = layout.width();
  const int height = layout.height();
  const int x = std::max(0, (DisplayWidth(d, screen) - width) / 2);
  const int y = std::max(0, (DisplayHeight(d, screen) - height) / 2);
  const XWindow w = XCreateSimpleWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 1, BlackPixel(d, screen), WhitePixel(d, screen));
  XStoreName(d, w, title.c_str());
  set_utf8_property(d, w, "_NET_WM_NAME", title);
  Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &delete_window, 1);
  const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dialog), 1);
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PPosition | PMinSize | PMaxSize;
  hints->x = x;
  hints->y = y;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(d, w, hints);
  XFree(hints);
  XSelectInput(d, w, ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XMapRaised(d, w);

  GC gc = XCreateGC(d, w, 0, nullptr);
  bool pressed = false;
  bool done = false;
  while (!done) {
    if (!event_before(d, deadline)) break;
    XEvent e;
    XNextEvent(d, &e);
    switch (e.type) {
      case Expose:
        if (e.xexpose.count == 0) put_picture(d, w, gc, pictures[pressed]);
        break;
      case KeyPress: {
        const KeySym key = XLookupKeysym(&e.xkey, 0);
        done = key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
        break;
      }
      case ButtonPress:
        pressed = e.xbutton.button == Button1 && layout.on_button(e.xbutton.x, e.xbutton.y);
        put_picture(d, w, gc, pictures[pressed]);
        break;
      case ButtonRelease:
        done = pressed && layout.on_button(e.xbutton.x, e.xbutton.y);
        pressed = false;
        put_picture(d, w, gc, pictures[pressed]);
        break;
      case ClientMessage: done = static_cast<Atom>(e.xclient.data.l[0]) == delete_window; break;
      case DestroyNotify: done = true; break;
      default: break;
    }
    XFlush(d);
  }
  XFreeGC(d, gc);
  XDestroyWindow(d, w);
  return true;
}

/// Shows the box on the X server and waits until it is closed; false when there is no X server to show it on.
bool show_x11_box(const std::string& title, const std::string& text, const Deadline& deadline = std::nullopt) {
  // Our own connection: Xlib must be told that threads share it only if they do, and they do not.
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  const bool shown = show_on_display(d, title, text, deadline);
  XCloseDisplay(d);
  return shown;
}

}  // namespace

MessageBoxPicture draw_message_box(std::string_view title, std::string_view text) {
  Scratch scratch;
  return render(BoxLayout(scratch.cr, title, text), false);
}

void show_message_box(WindowHandle window, std::string_view title, std::string_view text) {
  const std::string t(title);
  const std::string body(text);
  const bool quiet = std::getenv("ZORVAN_NO_MESSAGE_BOX") != nullptr;
  if (!quiet && std::getenv("DISPLAY") && show_x11_box(t, body)) return;
  if (!quiet && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), body.c_str(), sdl_window(window)) == 0) return;
  }
  std::fprintf(stderr, "%s\n%s\n", t.c_str(), body.c_str());
  std::fflush(stderr);
}

bool show_message_box_for(std::string_view title, std::string_view text, std::chrono::milliseconds timeout) {
  if (std::getenv("ZORVAN_NO_MESSAGE_BOX") != nullptr || std::getenv("DISPLAY") == nullptr) return false;
  return show_x11_box(std::string(title), std::string(text), std::chrono::steady_clock::now() + timeout);
}

}  // namespace vxk::core
