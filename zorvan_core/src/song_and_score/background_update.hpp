#pragma once
// Text images of song-tree entries, drawn the way the background updater draws them.
#include <memory>
#include <string_view>

#include <vxk/core/error.hpp>
#include <vxk/graphics/graphics_system.hpp>
#include <vxk/graphics/text_texture2d.hpp>
#include <vxk/sync/rw_lock_ex.hpp>

namespace zorvan_core::song_and_score::background_update {

/// The title drawn in "HGMaruGothicMPRO" at size 40.
vxk::Result<vxk::graphics::TextTexture2D> create_title_texture(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view text);
/// A subtitle, the same at size 20.
vxk::Result<vxk::graphics::TextTexture2D> create_subtitle_texture(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view text);

}  // namespace zorvan_core::song_and_score::background_update
