// Sprite text, text textures, the movie player and the GUI bridge drawn into the real back buffer (Xvfb, Mesa),
// checked by reading the pixels back; and one composed frame written as a PNG for a person to look at.
#include <imgui/imgui.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "graphics/canvas.hpp"
#include "graphics/gui_system.hpp"
#include "graphics/gui_widgets.hpp"
#include "graphics/sprite_text.hpp"
#include "graphics/text_texture2d.hpp"
#include "graphics/video/file_video_clip.hpp"
#include "graphics/video/video_player.hpp"
#include "support/graphics_fixture.hpp"
#include "support/movie_fixtures.hpp"

namespace vxk::graphics {
namespace {

using namespace std::chrono_literals;
using test::Bgra;

class TextVideoGui : public test::GraphicsFixture {
 protected:
  /// The bounding box of the pixels inside `area` that pass `keep`; left > right when none.
  template <class F>
  RectF find(RectF area, F keep) const {
    RectF box{1e9f, 1e9f, -1e9f, -1e9f};
    for (int y = static_cast<int>(area.top); y < static_cast<int>(area.bottom); ++y) {
      for (int x = static_cast<int>(area.left); x < static_cast<int>(area.right); ++x) {
        if (!keep(at(x, y))) continue;
        box.left = std::min(box.left, float(x));
        box.top = std::min(box.top, float(y));
        box.right = std::max(box.right, float(x));
        box.bottom = std::max(box.bottom, float(y));
      }
    }
    return box;
  }

  /// The design-pixel rectangle of a w × h quad centred on the screen.
  static RectF centred(float w, float h) { return {960 - w / 2, 540 - h / 2, 960 + w / 2, 540 + h / 2}; }

  static const std::vector<std::uint8_t>& movie() {
    static const std::vector<std::uint8_t> bytes = test::make_movie();
    return bytes;
  }

  static std::vector<std::uint8_t> gui_font() {
    std::ifstream in("/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(TextVideoGui, SpriteTextFromARectangleMap) {
  // Sheet: '1' red on the left, '2' blue on the right, 20 × 20 each.
  std::vector<std::uint8_t> pixels(40 * 20 * 4);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      auto* p = &pixels[(y * 40 + x) * 4];
      p[0] = x < 20 ? 0 : 255;
      p[2] = x < 20 ? 255 : 0;
      p[3] = 255;
    }
  }
  auto sheet = Texture2D::from_pixels(*graphics_, 40, 20, pixels, 160);
  ASSERT_TRUE(sheet);
  auto map = RectangleMap::from_str("RectangleMap:\n  '1': [0, 0, 20, 20]\n  '2': [20, 0, 20, 20]\n");
  ASSERT_TRUE(map);
  SpriteText text(std::move(*sheet), std::move(*map));
  text.set_text("2x1");  // 'x' has no rectangle: no room, no quad
  text.transform.value = Matrix4x4::translation(0, 100, 0);
  ASSERT_TRUE(text.draw(*graphics_));
  read_back();
  EXPECT_EQ(at(945, 440).b, 255);  // '2' from x 940 to 960, y 430 to 450
  EXPECT_EQ(at(975, 440).r, 255);  // '1' from x 960 to 980
  EXPECT_EQ(at(935, 440).b, 0);
  EXPECT_EQ(at(985, 440).r, 0);
  EXPECT_EQ(at(945, 455).b, 0);

  text.set_text("");
  back_buffer()->clear(*graphics_, std::array<float, 4>{0, 0, 0, 1});
  EXPECT_TRUE(text.draw(*graphics_));
  read_back();
  EXPECT_EQ(at(945, 440).b, 0);
}

// A PNG of w × h opaque pixels, written by Cairo.
std::vector<std::uint8_t> png(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::vector<std::uint8_t> out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
        v->insert(v->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

TEST_F(TextVideoGui, SpriteTextCreationReportsTheImagesOrTheMapsFailure) {
  const std::string map = "RectangleMap:\n  '0': [0, 0, 8, 8]\n";
  const auto map_bytes = std::span(reinterpret_cast<const std::uint8_t*>(map.data()), map.size());
  const auto image = png(16, 8);
  auto made = SpriteText::create(*graphics_, image, map_bytes);
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(made->texture().size, (SizeF{16, 8}));
  EXPECT_TRUE(made->map().contains("0"));

  const std::string bad_map = "RectangleMap:\n  0: [0, 0, 8, 8]\n";
  auto refused = SpriteText::create(*graphics_, image,
                                    std::span(reinterpret_cast<const std::uint8_t*>(bad_map.data()), bad_map.size()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), hresult::E_UNEXPECTED);

  const std::vector<std::uint8_t> not_an_image(64, 7);
  auto undecodable = SpriteText::create(*graphics_, not_an_image, map_bytes);
  ASSERT_FALSE(undecodable);
  EXPECT_NE(undecodable.error().code(), hresult::E_UNEXPECTED);
}

TEST_F(TextVideoGui, GuiRefusesAFontItCannotRead) {
  const std::vector<std::uint8_t> junk(1024, 0x41);
  EXPECT_FALSE(GuiSystem::create(*graphics_, junk));
  // CFF outlines (OpenType "OTTO") are not read by the toolkit's rasteriser either.
  std::vector<std::uint8_t> cff = {'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(GuiSystem::create(*graphics_, cff));
}

TEST_F(TextVideoGui, TextTextureWithJapaneseTextAndItsEffects) {
  auto made = TextTexture2D::with_text(*graphics_, "日本語のテキスト");
  ASSERT_TRUE(made) << made.error().to_string();
  TextTexture2D& text = *made;
  text.set_font_size(40.0f);
  ASSERT_TRUE(text.draw(*graphics_));
  const SizeF plain = text.layout_size();
  EXPECT_NEAR(plain.width, 320.0f, 2.0f);
  EXPECT_FLOAT_EQ(plain.height, 96.0f * 40.0f / 72.0f);
  EXPECT_EQ(text.texture().size, (SizeF{std::trunc(plain.width), std::trunc(plain.height)}));
  read_back();
  const RectF area = centred(plain.width + 40, plain.height + 40);
  const RectF white = find(area, [](Bgra p) { return p.r == 255 && p.g == 255 && p.b == 255; });
  ASSERT_LE(white.left, white.right);
  EXPECT_GE(white.left, 960 - plain.width / 2 - 1);
  EXPECT_LE(white.right, 960 + plain.width / 2 + 1);

  // Outline: 16 more each way, the glyphs 8 pixels in, ringed in the effect colour.
  text.set_effect(1);
  text.set_effect_color({1, 0, 0, 1});
  back_buffer()->clear(*graphics_, std::array<float, 4>{0, 0, 0, 1});
  ASSERT_TRUE(text.draw(*graphics_));
  EXPECT_FLOAT_EQ(text.layout_size().width, plain.width + 16);
  EXPECT_FLOAT_EQ(text.layout_size().height, plain.height + 16);
  read_back();
  const RectF red = find(area, [](Bgra p) { return p.r > 200 && p.g < 40 && p.b < 40; });
  const RectF outlined_white = find(area, [](Bgra p) { return p.r == 255 && p.g == 255 && p.b == 255; });
  ASSERT_LE(red.left, red.right);
  EXPECT_LT(red.left, outlined_white.left);
  EXPECT_GT(red.right, outlined_white.right);

  // Drop shadow: 3 pixels right and down, in the effect colour.
  text.set_effect(2);
  text.set_effect_color({0, 0, 1, 1});
  back_buffer()->clear(*graphics_, std::array<float, 4>{0, 0, 0, 1});
  ASSERT_TRUE(text.draw(*graphics_));
  EXPECT_EQ(text.layout_size(), plain);
  read_back();
  const RectF blue = find(area, [](Bgra p) { return p.b > 200 && p.r < 40; });
  const RectF shadowed_white = find(area, [](Bgra p) { return p.r == 255 && p.g == 255 && p.b == 255; });
  ASSERT_LE(blue.left, blue.right);
  EXPECT_NEAR(blue.left - shadowed_white.left, 3.0f, 1.0f);
  EXPECT_NEAR(blue.top - shadowed_white.top, 3.0f, 1.0f);
  write_png("text_texture.png");
}

TEST_F(TextVideoGui, UnchangedTextIsNotDrawnAgainAndAFailedUpdateKeepsTheOldTexture) {
  auto made = TextTexture2D::with_text(*graphics_, "同じ");
  ASSERT_TRUE(made);
  TextTexture2D& text = *made;
  ASSERT_TRUE(text.draw(*graphics_));
  const auto* first = text.texture().texture.get();
  text.set_text("同じ");
  text.set_text_color({1, 1, 1, 1});
  text.set_font_family("Meiryo");
  text.set_font_size(20.0f);
  EXPECT_EQ(text.flags(), TextTexture2D::Flags{});
  ASSERT_TRUE(text.draw(*graphics_));
  EXPECT_EQ(text.texture().texture.get(), first);

  text.set_text_color({1, 1, 0, 1});
  EXPECT_TRUE(text.flags().redraw);
  ASSERT_TRUE(text.draw(*graphics_));
  const auto* second = text.texture().texture.get();
  EXPECT_NE(second, first);

  // A font size the text engine refuses: the update fails, its flag stays, the old texture is drawn.
  text.set_font_size(0.0f);
  back_buffer()->clear(*graphics_, std::array<float, 4>{0, 0, 0, 1});
  EXPECT_FALSE(text.draw(*graphics_));
  EXPECT_TRUE(text.flags().format);
  EXPECT_EQ(text.texture().texture.get(), second);
  read_back();
  const RectF yellow = find(centred(60, 40), [](Bgra p) { return p.r == 255 && p.g == 255 && p.b == 0; });
  EXPECT_LE(yellow.left, yellow.right);

  // A limit smaller than the text caps the layout and the texture.
  text.set_font_size(20.0f);
  text.layout_limit = SizeF{30, 12};
  text.set_text("とても長いテキストです");
  ASSERT_TRUE(text.draw(*graphics_));
  EXPECT_LE(text.layout_size().width, 30.0f);
  EXPECT_EQ(text.layout_size().height, 12.0f);
}

TEST_F(TextVideoGui, EmptyTextDrawsNothing) {
  auto made = TextTexture2D::create(*graphics_);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->draw(*graphics_));
  EXPECT_EQ(made->layout_size().width, 0.0f);
  read_back();
  const RectF any = find(centred(200, 100), [](Bgra p) { return p.r != 0 || p.g != 0 || p.b != 0; });
  EXPECT_GT(any.left, any.right);
}

TEST_F(TextVideoGui, MovieShowsTheFrameDueAtThePlayersClock) {
  auto now = std::make_shared<double>(50.0);
  auto clip = video::MediaFoundationVideoClip::from_file_bytes(movie());
  ASSERT_TRUE(clip);
  video::VideoPlayer player(std::move(*clip), 1.0, [now] { return *now; });
  ASSERT_TRUE(player.play(Duration::from_secs(1)));

  auto shown_index = [&] {
    read_back();
    // The 128 × 96 movie is centred on the screen.
    return test::movie_frame_index(&pixels_[(492 * 1920 + 896) * 4], 128, 96, 1920 * 4);
  };
  auto draw_until = [&](int wanted) {
    for (int i = 0; i < 2000; ++i) {
      EXPECT_TRUE(player.draw(*graphics_));
      if (player.current_frame() && shown_index() == wanted) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  };
  EXPECT_TRUE(draw_until(10));  // movie time 1.0

  // 0.35 s later frames 11, 12 and 13 are due; the newest wins, 14 is not due yet.
  *now += 0.35;
  EXPECT_TRUE(draw_until(13));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(player.draw(*graphics_));
  EXPECT_EQ(shown_index(), 13);

  // Paused, the frame on screen stays.
  player.pause();
  *now += 1.0;
  ASSERT_TRUE(player.draw(*graphics_));
  EXPECT_EQ(shown_index(), 13);

  player.stop();
  back_buffer()->clear(*graphics_, std::array<float, 4>{0, 0, 0, 1});
  ASSERT_TRUE(player.draw(*graphics_));
  read_back();
  EXPECT_EQ(at(960, 540).g, 0);
  player.dispose();
}

struct Clicker final : GuiComponent {
  int clicks = 0;
  ImVec2 button_min, button_max;
  void ui(ImGuiContext& context) override {
    ImGui::SetCurrentContext(&context);
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("ダイアログ");
    ImGui::TextUnformatted("日本語の説明");
    if (ImGui::Button("押す", ImVec2(200, 60))) ++clicks;
    button_min = ImGui::GetItemRectMin();
    button_max = ImGui::GetItemRectMax();
    ImGui::End();
  }
};

TEST_F(TextVideoGui, GuiWindowTakesASyntheticClick) {
  const auto font = gui_font();
  ASSERT_FALSE(font.empty());
  auto gui = GuiSystem::create(*graphics_, font);
  ASSERT_TRUE(gui) << gui.error().to_string();

  // The "ja" font is every text's font at every size the dialogs use and holds Japanese glyphs.
  ImGui::SetCurrentContext(&gui->context());
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas.Fonts.Size, 4);
  std::vector<float> sizes;
  for (const ImFont* f : atlas.Fonts) {
    EXPECT_STREQ(f->ConfigData->Name, "ja");
    EXPECT_NE(f->FindGlyphNoFallback(U'日'), nullptr);
    EXPECT_NE(f->FindGlyphNoFallback(U'ボ'), nullptr);
    EXPECT_NE(f->FindGlyphNoFallback(U'（'), nullptr);
    sizes.push_back(f->FontSize);
  }
  EXPECT_EQ(sizes, (std::vector<float>{20.0f, 30.0f, 40.0f, 15.0f}));

  EXPECT_TRUE(gui->run(*graphics_, {}));  // no components: still a frame

  auto clicker = std::make_shared<MutexEx<Clicker>>();
  const GuiComponentRef components[] = {clicker};
  ASSERT_TRUE(gui->run(*graphics_, components));
  read_back();
  // The window lies at (100, 100)–(500, 300) from the top left of the back buffer.
  EXPECT_GT(at(300, 200).a, 0);
  const Bgra inside = at(300, 290);
  EXPECT_TRUE(inside.r + inside.g + inside.b > 0);
  const Bgra mirrored = at(300, 1080 - 290);
  EXPECT_EQ(mirrored.r + mirrored.g + mirrored.b, 0);
  EXPECT_EQ(at(90, 200).r + at(90, 200).g + at(90, 200).b, 0);

  const ImVec2 centre = [&] {
    const auto c = clicker->lock();
    return ImVec2{(c->button_min.x + c->button_max.x) / 2, (c->button_min.y + c->button_max.y) / 2};
  }();
  EXPECT_GT(centre.y, 100.0f);
  GuiRawInput input;
  input.time = 1.0;
  input.events = {GuiEvent::pointer_moved(centre.x, centre.y), GuiEvent::pointer_button(centre.x, centre.y, 0, true),
                  GuiEvent::pointer_button(centre.x, centre.y, 0, false)};
  gui->set_raw_input(input);
  ASSERT_TRUE(gui->run(*graphics_, components));
  EXPECT_EQ(clicker->lock()->clicks, 1);
  // Without new input the next frame sees the same events again.
  ASSERT_TRUE(gui->run(*graphics_, components));
  EXPECT_EQ(clicker->lock()->clicks, 2);
  // A frame of only pointer movement clicks nothing.
  gui->set_raw_input(GuiRawInput{{GuiEvent::pointer_moved(centre.x + 1, centre.y)}, {}, 2.0, {}, true, {}});
  ASSERT_TRUE(gui->run(*graphics_, components));
  EXPECT_EQ(clicker->lock()->clicks, 2);
}

TEST_F(TextVideoGui, GuiFontsBuiltInTheBackgroundDrawOnceReady) {
  const auto font = gui_font();
  ASSERT_FALSE(font.empty());
  // Unreadable bytes fail at once, background build or not.
  EXPECT_FALSE(GuiSystem::create(*graphics_, std::vector<std::uint8_t>(1024, 0x41), {}, GuiFontBuild::Background));

  auto gui = GuiSystem::create(*graphics_, font, {}, GuiFontBuild::Background);
  ASSERT_TRUE(gui) << gui.error().to_string();
  auto clicker = std::make_shared<MutexEx<Clicker>>();
  const GuiComponentRef components[] = {clicker};
  // Frames before the fonts are ready succeed and show nothing; none waits for the build.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!gui->fonts_ready() && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(gui->run(*graphics_, components));
    if (!gui->fonts_ready()) {
      EXPECT_EQ(clicker->lock()->button_max.x, 0.0f);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_TRUE(gui->fonts_ready());
  ASSERT_TRUE(gui->run(*graphics_, components));
  EXPECT_GT(clicker->lock()->button_max.x, 0.0f);
  ImGui::SetCurrentContext(&gui->context());
  ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 4);
  EXPECT_NE(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(U'日'), nullptr);
  read_back();
  EXPECT_GT(at(300, 200).a, 0);
}

TEST_F(TextVideoGui, TheSymbolFontFillsInArrowsMarksAndPictographs) {
  const auto font = gui_font();
  std::ifstream in("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", std::ios::binary);
  const std::vector<std::uint8_t> symbols((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(symbols.empty());
  for (const bool with_symbols : {false, true}) {
    auto gui = GuiSystem::create(*graphics_, font, with_symbols ? std::span(symbols) : std::span<const std::uint8_t>{});
    ASSERT_TRUE(gui) << gui.error().to_string();
    ImGui::SetCurrentContext(&gui->context());
    for (const ImFont* f : ImGui::GetIO().Fonts->Fonts) {
      // "➡" of the assign button, the replacement mark and the stand-in of "🏠".
      for (const ImWchar c : {ImWchar{0x27A1}, ImWchar{0xFFFD}, ImWchar{0xE000}}) {
        EXPECT_EQ(f->FindGlyphNoFallback(c) != nullptr, with_symbols) << f->FontSize << " " << c;
      }
      if (with_symbols) {
        // The pictograph sits on the line like the text around it.
        const ImFontGlyph* house = f->FindGlyphNoFallback(0xE000);
        const ImFontGlyph* kana = f->FindGlyphNoFallback(U'ホ');
        ASSERT_TRUE(house != nullptr && kana != nullptr);
        EXPECT_GT(house->AdvanceX, f->FontSize * 0.5f);
        EXPECT_NEAR(house->Y1, kana->Y1, f->FontSize * 0.3f);
      }
    }
  }
}

struct Labeller final : GuiComponent {
  std::string text;
  void ui(ImGuiContext& context) override {
    GuiUi ui(context);
    GuiWindowOptions window;
    window.title = "labels";
    window.size = {400.0f, 200.0f};
    if (ui.begin_window(window)) ui.label(text);
    ui.end_window();
  }
};

TEST_F(TextVideoGui, CharactersShownWithoutAGlyphGetOneFromTheNextFrameOn) {
  // The atlas reads the font again when it grows: the bytes outlive the GUI system.
  const auto font = gui_font();
  auto gui = GuiSystem::create(*graphics_, font);
  ASSERT_TRUE(gui);
  auto labeller = std::make_shared<MutexEx<Labeller>>();
  // 叩 is not among the common kanji the atlas starts with; U+A000 is in no font here.
  labeller->lock()->text = "叩く\uA000";
  const GuiComponentRef components[] = {labeller};
  ImGui::SetCurrentContext(&gui->context());
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(U'叩'), nullptr);
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(gui->run(*graphics_, components));
  ImGui::SetCurrentContext(&gui->context());
  for (const ImFont* f : ImGui::GetIO().Fonts->Fonts) {
    EXPECT_NE(f->FindGlyphNoFallback(U'叩'), nullptr) << f->FontSize;
    EXPECT_EQ(f->FindGlyphNoFallback(0xA000), nullptr);
    EXPECT_NE(f->FindGlyphNoFallback(U'日'), nullptr);
  }
  // Built again and on the GPU, the atlas keeps no pixels in memory, and every size reads the caller's bytes
  // rather than a copy of its own.
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr);
  EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr);
  for (const ImFontConfig& config : atlas.ConfigData) {
    EXPECT_FALSE(config.FontDataOwnedByAtlas);
    EXPECT_EQ(config.FontData, static_cast<const void*>(font.data()));
  }
}

TEST_F(TextVideoGui, OneComposedFrameAsAPicture) {
  back_buffer()->clear(*graphics_, std::array<float, 4>{0.05f, 0.1f, 0.25f, 1.0f});
  graphics_->read()->reset_draw_context();
  // Quads.
  auto panel = solid(600, 300, {80, 40, 20, 255});
  panel.transform.value = Matrix4x4::translation(-500, 200, 0);
  ASSERT_TRUE(panel.draw(*graphics_));
  auto glass = solid(400, 400, {60, 60, 60, 128});
  glass.transform.value = Matrix4x4::translation(-300, 100, 0);
  ASSERT_TRUE(glass.draw(*graphics_));
  // Canvas shapes.
  {
    const auto gs = graphics_->read();
    Canvas& canvas = *gs->canvas();
    canvas.begin_draw();
    Brush brush;
    brush.color = {0.2f, 0.8f, 0.3f, 1.0f};
    canvas.fill_ellipse({{1500, 300}, 120, 80}, brush);
    brush.color = {1.0f, 0.8f, 0.1f, 0.7f};
    canvas.fill_rectangle({1300, 700, 1700, 900}, brush);
    ASSERT_TRUE(canvas.end_draw());
  }
  // Text.
  auto title = TextTexture2D::with_text(*graphics_, "ドラム演奏ゲーム Zorvan");
  ASSERT_TRUE(title);
  title->set_font_family("HGMaruGothicMPRO");
  title->set_font_size(60.0f);
  title->set_effect(1);
  title->set_effect_color({0, 0, 0, 1});
  title->transform.value = Matrix4x4::translation(0, 400, 0);
  ASSERT_TRUE(title->draw(*graphics_));
  // A movie frame, scaled up.
  auto clip = video::MediaFoundationVideoClip::from_file_bytes(movie());
  ASSERT_TRUE(clip);
  auto now = std::make_shared<double>(0.0);
  video::VideoPlayer player(std::move(*clip), 1.0, [now] { return *now; });
  ASSERT_TRUE(player.play(Duration::from_millis(500)));
  player.set_transform(Matrix4x4::scaling(3, 3, 1) * Matrix4x4::translation(300, -250, 0));
  for (int i = 0; i < 2000 && !player.current_frame(); ++i) {
    ASSERT_TRUE(player.draw(*graphics_));
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(player.current_frame());
  // The GUI over it all.
  const auto font = gui_font();
  auto gui = GuiSystem::create(*graphics_, font);
  ASSERT_TRUE(gui);
  auto clicker = std::make_shared<MutexEx<Clicker>>();
  const GuiComponentRef components[] = {clicker};
  ASSERT_TRUE(gui->run(*graphics_, components));

  read_back();
  const auto path = write_png("composed_frame.png");
  std::cout << "composed frame: " << path.string() << std::endl;
  RecordProperty("composed_frame", path.string());
  EXPECT_TRUE(std::filesystem::exists(path));
  player.dispose();
}

}  // namespace
}  // namespace vxk::graphics
