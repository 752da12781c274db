#pragma once
// The built-in pictures each screen's first frame loads, decoded ahead while the screen before it still stands:
// a screen change then makes their textures but decodes none of them on the frame thread. A picture a list misses
// (or one not decoded in time) is decoded where it is first loaded; the picture cache keeps each decoded picture
// for every later load, and lets one listed but never loaded go once newer ones fill it.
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

/// Starts decoding `screen`'s pictures on a thread below the frame thread's priority (those the picture cache
/// keeps are not decoded again).
void prefetch_next_screen(NextScreen screen, std::string_view locale_name);

}  // namespace zorvan_stages::common
