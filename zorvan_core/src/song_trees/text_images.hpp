#pragma once
// The text images of the song list's nodes and charts: one look for every title and subtitle, whether a tree
// builder or the background updater draws it.
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace zorvan_core::song_trees {

/// The title drawn in "HGMaruGothicMPRO" at size 40, black with a white edge of 6.
vxk::Result<vxk::graphics::TextTexture2D> create_title_texture(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view text);
/// A subtitle, the same at size 20 with an edge of 4.
vxk::Result<vxk::graphics::TextTexture2D> create_subtitle_texture(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view text);

}  // namespace zorvan_core::song_trees
