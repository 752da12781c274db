#pragma once
// The program's window icon, drawn at start (no image file ships for it).
#include <vxk/core/window.hpp>

namespace zorvan {

/// A 64 × 64 drum-head icon.
vxk::core::WindowIcon program_icon();

}  // namespace zorvan
