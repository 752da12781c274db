#pragma once
// The program's icon, drawn at start for the window and at build time for the desktop's icon theme (no
// image file of it is committed).
#include <cstdint>

#include <vxk/src/core/window.hpp>

namespace zorvan {

/// A drum-head icon of `size` × `size` pixels (premultiplied BGRA), drawn on a 64-pixel design scaled.
vxk::core::WindowIcon program_icon(std::uint32_t size = 64);

}  // namespace zorvan
