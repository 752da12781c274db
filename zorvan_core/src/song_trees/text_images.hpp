#pragma once
// The text images of the song list's nodes and charts: one look for every title and subtitle, whether a tree
// builder or the background updater draws it.
#include <cstddef>
#include <string>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace zorvan_core::song_trees {

/// The most characters of a title or subtitle that its picture shows: the rest of a longer one (a chart whose
/// title runs to megabytes) is cut, with "…", since a picture of it whole would be wider than any picture the
/// text layer makes, and the row would show nothing.
inline constexpr std::size_t kMaxShownTitleCharacters = 100;

/// `text` as a title's picture shows it: whole, or its first `kMaxShownTitleCharacters` characters and "…".
std::string shown_title_text(std::string_view text);

/// The title (`shown_title_text`) drawn in "HGMaruGothicMPRO" at size 40, black with a white edge of 6.
vxk::Result<vxk::graphics::TextTexture2D> create_title_texture(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view text);
/// A subtitle, the same at size 20 with an edge of 4.
vxk::Result<vxk::graphics::TextTexture2D> create_subtitle_texture(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view text);

}  // namespace zorvan_core::song_trees
