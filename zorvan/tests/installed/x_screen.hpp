/*
 * Connects to the display, finds the largest viewable top-level window and copies its rectangle
 * out of the root window's picture into tightly packed pixels. Xlib is loaded with dlopen and its
 * functions are looked up by name, so the few structures and constants needed are declared by
 * hand. A missing library, function, display or window, or a picture that is not 32 bits per
 * pixel, gives an empty result instead of a failed test, and the caller decides what that means.
 */
#pragma once
// A picture of the program's window on the X display (Xvfb), read through Xlib reached at run time.
#include <dlfcn.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zorvan::test {

struct ScreenPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  /// Opaque BGRA, top row first.
  std::vector<std::uint8_t> bgra;
};

/// The largest window shown on the screen (without a window manager, the program's), or nothing.
inline std::optional<ScreenPicture> grab_largest_window() {
  // The leading members of Xlib's XImage and XWindowAttributes, as the library lays them out.
  struct Image {
    // Xlib allocates this one and hands back a pointer, so only the members up to the last one
    // read here need declaring. Their order and types must match Xlib's.
    int width, height, xoffset, format;
    char* data;
    int byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, depth, bytes_per_line, bits_per_pixel;
  };
  struct Attributes {
    // Unlike the image, this structure lies on our stack and Xlib fills it in. It must therefore
    // have the full size, including the members nothing here reads, or the call would write past
    // its end.
    int x, y, width, height, border_width, depth;
    void* visual;
    unsigned long root;
    int c_class, bit_gravity, win_gravity, backing_store;
    unsigned long backing_planes, backing_pixel;
    int save_under;
    unsigned long colormap;
    int map_installed, map_state;
    long all_event_masks, your_event_mask, do_not_propagate_mask;
    int override_redirect;
    void* screen;
  };
  using OpenDisplay = void* (*)(const char*);
  using CloseDisplay = int (*)(void*);
  using DefaultRoot = unsigned long (*)(void*);
  using QueryTree = int (*)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*);
  using GetAttributes = int (*)(void*, unsigned long, Attributes*);
  using GetImage = Image* (*)(void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int);
  using DestroyImage = int (*)(Image*);
  using Free = int (*)(void*);
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return std::nullopt;
  const auto open = reinterpret_cast<OpenDisplay>(::dlsym(x11, "XOpenDisplay"));
  const auto close = reinterpret_cast<CloseDisplay>(::dlsym(x11, "XCloseDisplay"));
  const auto root_of = reinterpret_cast<DefaultRoot>(::dlsym(x11, "XDefaultRootWindow"));
  const auto query = reinterpret_cast<QueryTree>(::dlsym(x11, "XQueryTree"));
  const auto attributes = reinterpret_cast<GetAttributes>(::dlsym(x11, "XGetWindowAttributes"));
  const auto get_image = reinterpret_cast<GetImage>(::dlsym(x11, "XGetImage"));
  const auto destroy = reinterpret_cast<DestroyImage>(::dlsym(x11, "XDestroyImage"));
  const auto free = reinterpret_cast<Free>(::dlsym(x11, "XFree"));
  std::optional<ScreenPicture> picture;
  // One missing function leaves the display null, which skips all the work below and still reaches
  // the dlclose.
  void* display =
      (open && close && root_of && query && attributes && get_image && destroy && free) ? open(nullptr) : nullptr;
  if (display != nullptr) {
    const unsigned long root = root_of(display);
    unsigned long root_back = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Starts with zero width and height, so the first viewable window with an area wins, and a
    // width still zero after the loop means that none was found.
    Attributes best{};
    if (query(display, root, &root_back, &parent, &children, &count) != 0) {
      constexpr int kIsViewable = 2;
      for (unsigned int i = 0; i < count; ++i) {
        Attributes a{};
        if (attributes(display, children[i], &a) == 0 || a.map_state != kIsViewable) continue;
        if (a.width * a.height > best.width * best.height) best = a;
      }
      if (children != nullptr) free(children);
    }
    constexpr unsigned long kAllPlanes = ~0UL;
    constexpr int kZPixmap = 2;
    // Reads from the root at the window's position, which works because the children's coordinates
    // are relative to the root. The picture is what the screen shows there, including anything
    // lying on top.
    Image* image = best.width > 0 ? get_image(display, root, best.x, best.y, static_cast<unsigned>(best.width),
                                              static_cast<unsigned>(best.height), kAllPlanes, kZPixmap)
                                  : nullptr;
    if (image != nullptr && image->bits_per_pixel == 32) {
      ScreenPicture p{static_cast<std::uint32_t>(image->width), static_cast<std::uint32_t>(image->height), {}};
      p.bgra.resize(std::size_t{p.width} * p.height * 4);
      for (std::uint32_t y = 0; y < p.height; ++y) {
        // Source rows are bytes_per_line apart, which may include padding; the output has none. At
        // width 640, pixel x=2, y=1 goes to byte (640 + 2) * 4 = 2568.
        const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) + std::size_t{y} * image->bytes_per_line;
        for (std::uint32_t x = 0; x < p.width; ++x) {
          auto* out = &p.bgra[(std::size_t{y} * p.width + x) * 4];
          out[0] = row[x * 4];
          out[1] = row[x * 4 + 1];
          out[2] = row[x * 4 + 2];
          out[3] = 255;
        }
      }
      picture = std::move(p);
    }
    // Also reached when the pixel format was refused above, so the image is released on both
    // paths, and before its display is closed.
    if (image != nullptr) destroy(image);
    close(display);
  }
  ::dlclose(x11);
  return picture;
}

}  // namespace zorvan::test
