// On a real display (Xvfb): the logo entity draws its picture centred at (1608, 982) of the design-size target,
// and only while it is active; the
// utilities that need the graphics device load localized textures and make the scaled-image sampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include <unistd.h>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_resources/src/assets.hpp>

#include "app_context/app_context.hpp"
#include "entity_system/entity_system.hpp"
#include "simple_logo_entity.hpp"
#include "support/log_capture.hpp"
#include "utils/utils.hpp"
#include "support/graphics_window.hpp"

namespace {

using namespace std::chrono_literals;
using vxk::RwLockEx;
using vxk::graphics::GraphicsSystem;
using vxk::graphics::RenderTargetTexture2D;
using zorvan_core::SimpleLogoEntity;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;
using zorvan_core::utils::Utils;
using zorvan_test::Graphics;
using zorvan_test::with_graphics;

// Draws the logo into off-screen 1920 by 1080 targets, reads the pixels back and compares the
// boxes around the lit ones. A picture drawn straight from its texture gives the reference, so the
// expected position needs no knowledge of transparent margins in the image. The entity is then
// taken through inactive, active, activated again and deactivated, with the target cleared to
// black wherever an earlier drawing would hide a missing one. The second test writes two pictures
// of different widths to a temporary folder, so that the width of the loaded texture tells which
// file was chosen, and then checks the sampler's settings.
struct Box {
  // The box starts inside out, so the first lit pixel sets all four sides: pixel (5, 7) gives left
  // 5, top 7, right 6, bottom 8.
  int left = std::numeric_limits<int>::max();
  int top = std::numeric_limits<int>::max();
  int right = -1;  // exclusive
  int bottom = -1;
  // Testing one side is enough, because lit_box moves all four sides together and right is at
  // least 1 after the first lit pixel.
  bool empty() const { return right < 0; }
};

/// The pixels of a target (premultiplied BGRA, top row first) and the box around those that are not black.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;

  static Picture of(const Graphics& graphics, const RenderTargetTexture2D& target) {
    Picture p{static_cast<int>(target.size.width), static_cast<int>(target.size.height), {}};
    // The value returned by read() lives until the end of this statement, so it covers the whole
    // copy of the pixels and no more.
    auto pixels = target.read_pixels(*graphics->read());
    EXPECT_TRUE(pixels.has_value());
    if (pixels) p.bgra = std::move(*pixels);
    return p;
  }
  // Rows follow each other without padding, four bytes to a pixel: in a 1920 wide picture, (2, 1)
  // starts at byte (1920 + 2) * 4 = 7688. x and y must lie inside the picture.
  bool lit(int x, int y) const {
    const auto* px =
        bgra.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    // Alpha is left out, since the opaque black background has full alpha everywhere. A colour
    // channel must exceed 24 of 255, so very faint edge pixels count as black.
    return std::max({px[0], px[1], px[2]}) > 24;
  }
  Box lit_box() const {
    Box b;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (!lit(x, y)) continue;
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        // The right and bottom sides are exclusive, hence the + 1: a single lit pixel gives a box
        // of width 1, not 0.
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
      }
    }
    return b;
  }
};

// The new target is cleared to opaque black before it is handed out, so a lit pixel found later
// must come from a drawing.
std::shared_ptr<RenderTargetTexture2D> target_of(const Graphics& graphics, std::uint32_t w, std::uint32_t h) {
  auto target = RenderTargetTexture2D::create(*graphics, w, h);
  EXPECT_TRUE(target.has_value());
  (*target)->clear(*graphics, std::array<float, 4>{0, 0, 0, 1});
  return *target;
}

TEST(SimpleLogoEntityGui, DrawsTheLogoAtItsPixelPositionWhileActive) {
  with_graphics("logo test", [](const Graphics& graphics) {
    zorvan_core::app_context::AppContext context;
    context.graphics_system = graphics;

    // The picture drawn alone, centred on the target: its visible pixels around (960, 540).
    const auto reference_target = target_of(graphics, 1920, 1080);
    auto picture = vxk::graphics::Texture2D::from_file_bytes(*graphics, zorvan_resources::asset_bytes("core/logo.png"));
    ASSERT_TRUE(picture.has_value());
    ASSERT_TRUE(picture->draw(*graphics, reference_target.get()).has_value());
    const Box reference = Picture::of(graphics, *reference_target).lit_box();
    ASSERT_FALSE(reference.empty());

    const auto design = target_of(graphics, 1920, 1080);
    const auto logo = make_entity<SimpleLogoEntity>();
    // Calls the entity's own draw without going through EntitySystem, so the entity itself has to
    // respect its inactive state. Drawing while inactive must still report success, only without
    // leaving pixels.
    const auto draw_directly = [&](const std::shared_ptr<RenderTargetTexture2D>& target) {
      EXPECT_TRUE(logo->lock_typed()->draw(context, target, std::nullopt).has_value());
    };

    draw_directly(design);
    EXPECT_TRUE(Picture::of(graphics, *design).lit_box().empty()) << "nothing is drawn before activation";

    EntitySystem::activate(context, *logo, design);
    EntitySystem::draw(context, *logo, design, std::nullopt);
    const Box box = Picture::of(graphics, *design).lit_box();
    ASSERT_FALSE(box.empty());
    // The same picture moved from the centre (960, 540) to (1608, 982): it covers x 1317 to 1899 and y 936.5 to
    // 1027.5.
    EXPECT_EQ(box.left, reference.left + 648);
    EXPECT_EQ(box.right, reference.right + 648);
    // The shifts are 1608 - 960 = 648 and 982 - 540 = 442. Both are whole pixels, so the
    // half-pixel top edge falls alike in both drawings (494.5 and 936.5) and the boxes can be
    // compared exactly.
    EXPECT_EQ(box.top, reference.top + 442);
    EXPECT_EQ(box.bottom, reference.bottom + 442);
    // These bounds do not depend on the reference: 1608 less and plus half of 582 gives 1317 and
    // 1899. The vertical edges end in .5 and are rounded outwards to 936 and 1028.
    EXPECT_GE(box.left, 1317);
    EXPECT_LE(box.right, 1899);
    EXPECT_GE(box.top, 936);
    EXPECT_LE(box.bottom, 1028);

    // A second activation replaces the texture and draws the same.
    EXPECT_TRUE(logo->lock_typed()->activate(context, design).has_value());
    // Without this clear the first drawing would still be in the target, and the check would pass
    // even if the second activation drew nothing.
    design->clear(*graphics, std::array<float, 4>{0, 0, 0, 1});
    EntitySystem::draw(context, *logo, design, std::nullopt);
    const Box again = Picture::of(graphics, *design).lit_box();
    EXPECT_EQ(again.left, box.left);
    EXPECT_EQ(again.bottom, box.bottom);

    EntitySystem::deactivate(context, *logo);
    design->clear(*graphics, std::array<float, 4>{0, 0, 0, 1});
    // The direct call matters here too: it shows that deactivation changed the entity and not just
    // what EntitySystem chooses to draw.
    draw_directly(design);
    EXPECT_TRUE(Picture::of(graphics, *design).lit_box().empty()) << "nothing is drawn after deactivation";
    logo->lock_typed()->dispose();
  });
}

TEST(UtilsGui, TexturesFromStoredPathsAndTheScaledImageSampler) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const auto folder = std::filesystem::path(::testing::TempDir()) / ("zorvan-utils-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "ja-JP");
  const auto write = [](const std::filesystem::path& path, std::string_view asset) {
    const auto bytes = zorvan_resources::asset_bytes(asset);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a texture is loaded from it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write(folder / "image.png", "core/logo.png");
  // The same file name in a language folder holds a 32 pixel wide icon, while the one in the root
  // is the 582 pixel wide logo.
  write(folder / "ja-JP" / "image.png", "app/icon32.png");
  // Makes $(AppData) stand for the temporary folder. The error message checked further down relies
  // on it as well.
  vxk::FolderVariables::set("AppData", folder.string());
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");

  // A failed ASSERT returns from this lambda only, not from the test body, so the folder can still
  // be removed at the end.
  with_graphics("logo test", [&](const Graphics& graphics) {
    struct Case {
      const char* lang;
      float width;
    };
    // LANG decides alone here, because LC_ALL and LC_MESSAGES, which take precedence over it, were
    // removed above. "C" leads to the file in the root, "ja_JP.UTF-8" to the one in ja-JP, with a
    // hyphen in place of the underscore.
    for (const auto& c : {Case{"C", 582.0f}, Case{"ja_JP.UTF-8", 32.0f}}) {
      ::setenv("LANG", c.lang, 1);
      const auto texture =
          Utils::create_texture_from_file(*graphics, "ノード画像", vxk::MaskablePath("$(AppData)/image.png"));
      ASSERT_TRUE(texture.has_value()) << c.lang;
      EXPECT_EQ(texture->size.width, c.width) << c.lang;
    }
    {
      zorvan_core::test::LogCapture log;
      // The path is passed in full, yet the logged line must show it with $(AppData) in place of
      // the folder.
      const auto missing = Utils::create_texture_from_file(*graphics, "ノード画像",
                                                           vxk::MaskablePath((folder / "missing.png").string()));
      EXPECT_FALSE(missing.has_value());
      EXPECT_TRUE(log.contains("error テクスチャ 'ノード画像' の生成に失敗しました。[$(AppData)/missing.png]"));
    }

    const auto sampler = Utils::create_sample_state_for_scaled_image(graphics);
    ASSERT_TRUE(sampler.has_value());
    const auto& desc = (*sampler)->desc();
    using namespace vxk::graphics;
    // The point filter takes the nearest texel and does not blend neighbours.
    EXPECT_EQ(desc.filter, Filter::MinMagMipPoint);
    EXPECT_EQ(desc.address_u, AddressMode::Clamp);
    EXPECT_EQ(desc.address_v, AddressMode::Clamp);
    EXPECT_EQ(desc.address_w, AddressMode::Clamp);
    EXPECT_EQ(desc.mip_lod_bias, 0.0f);
    EXPECT_EQ(desc.max_anisotropy, 2u);
    EXPECT_EQ(desc.comparison_func, ComparisonFunc::Never);
    // The four channels are copied into arrays so that one comparison covers them all. The border
    // colour has no effect while the address modes are Clamp.
    EXPECT_EQ((std::array{desc.border_color[0], desc.border_color[1], desc.border_color[2], desc.border_color[3]}),
              (std::array{0.0f, 0.0f, 0.0f, 0.0f}));
    // The lowest float is the negated max(); min() would be the smallest positive one. Together
    // with max_lod this leaves the mip level unlimited.
    EXPECT_EQ(desc.min_lod, -std::numeric_limits<float>::max());
    EXPECT_EQ(desc.max_lod, std::numeric_limits<float>::max());
  });
  std::filesystem::remove_all(folder);
}

}  // namespace
