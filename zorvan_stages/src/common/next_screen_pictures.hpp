#pragma once
// The built-in pictures each screen's first frame loads, decoded ahead while the screen before it still stands:
// a screen change then makes their textures but decodes none of them on the frame thread. A picture a list misses
// (or one not decoded in time) is decoded where it is first loaded. The picture cache keeps what a list decoded
// until its screen has been shown (`screens_shown`), or until the change after the ask when another screen came.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvan_stages::common {

/// The screens whose pictures are decoded ahead.
enum class NextScreen : std::uint8_t { ModeSelect, SelectSong, Settings, Loading, Play, Result, Title };

/// The names of the built-in pictures `screen`'s activation loads, in the language of `locale_name`, each once
/// (one decode serves every load of a picture).
std::vector<std::string> next_screen_pictures(NextScreen screen, std::string_view locale_name);

/// Starts decoding `screen`'s pictures on a thread of its own, or, asked by a screen's activation,
/// once that screen's first frame is shown (those the picture cache keeps are not decoded again, only kept for
/// `screen` too).
void prefetch_next_screen(NextScreen screen, std::string_view locale_name);

/// Whether every picture of `screen` is decoded and kept (never waits).
bool next_screen_ready(NextScreen screen, std::string_view locale_name);

/// The picture cache's bit for `screen`.
std::uint32_t screen_bit(NextScreen screen);

/// The frame loop's part: a screen change begins (before the next screen's activation).
void screen_change_begins();
/// The frame loop's part: the first frame of the screens in `screens` (their bits) has been shown, so their
/// textures are made: the pictures kept for them go, as does every picture nothing wants any more, and the
/// decodes their activation asked for begin.
void screens_shown(std::uint32_t screens);

}  // namespace zorvan_stages::common
