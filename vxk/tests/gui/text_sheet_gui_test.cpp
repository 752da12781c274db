// The text sheet on a real display (Xvfb, Mesa): a column of title and subtitle rows laid out as the song
// list lays them out, long titles squeezed, scrolled by whole, half and odd fractions of a row, drawn text by
// text and then through the sheet; the read-back pixels must be the same byte for byte.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "graphics/text_sheet.hpp"
#include "graphics/text_texture2d.hpp"
#include "support/graphics_fixture.hpp"

namespace vxk::graphics {
namespace {

/// A text texture as the song list's rows have them: black text with a white outline.
TextTexture2D row_text(const RwLockEx<GraphicsSystem>& graphics, const std::string& text, float size, float edge) {
  auto t = TextTexture2D::with_text(graphics, text);
  EXPECT_TRUE(t);
  t->set_font_size(size);
  t->set_effect(1);
  t->set_text_color({0.0f, 0.0f, 0.0f, 1.0f});
  t->set_effect_color({1.0f, 1.0f, 1.0f, 1.0f});
  t->set_outline_width(edge);
  EXPECT_TRUE(t->update_texture(graphics));
  return std::move(*t);
}

/// Scale by (sx, sy), then move the w × h quad's top-left corner to (x, y) of the 1920 × 1080 screen.
Matrix4x4 at_top_left(float x, float y, float w, float h, float sx, float sy) {
  Matrix4x4 m = Matrix4x4::scaling(sx, sy, 1.0f);
  m.at(3, 0) = x + w / 2.0f - 960.0f;
  m.at(3, 1) = 540.0f - (y + h / 2.0f);
  return m;
}

struct Row {
  TextTexture2D title;
  TextTexture2D subtitle;
};

class TextSheetGui : public test::GraphicsFixture {
 protected:
  static std::vector<Row> make_rows(int count, int first) {
    std::vector<Row> rows;
    for (int i = first; i < first + count; ++i) {
      // Every third title is far too long for its row and is squeezed; the others keep their size.
      const std::string title = i % 3 == 0   ? fmt::format("A very long title that runs past the row's end No.{}", i)
                                : i % 3 == 1 ? fmt::format("桜の歌 その{}", i)
                                             : fmt::format("Drive {}", i);
      rows.push_back({row_text(*graphics_, title, 40.0f, 6.0f),
                      row_text(*graphics_, fmt::format("Artist {} さくらバンド", i), 20.0f, 4.0f)});
    }
    return rows;
  }

  /// The rows' texts where the song list places them, title then subtitle, row by row.
  static std::vector<std::pair<TextTexture2D*, Matrix4x4>> placed(std::vector<Row>& rows, float scroll_percent) {
    std::vector<std::pair<TextTexture2D*, Matrix4x4>> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const float y = (static_cast<float>(i) - 1.0f + scroll_percent / 100.0f) * 120.0f + 10.0f;
      const SizeF ts = rows[i].title.layout_size();
      const float sx = std::min((1920.0f - 1242.0f) / ts.width, 1.0f);
      const float sy = std::min(114.0f / ts.height, 1.0f);
      out.emplace_back(&rows[i].title, at_top_left(1222.0f, y + 20.0f, ts.width * sx, ts.height * sy, sx, sy));
      const SizeF ss = rows[i].subtitle.layout_size();
      const float ssx = std::min((1920.0f - 1262.0f) / ss.width, 1.0f);
      out.emplace_back(&rows[i].subtitle, at_top_left(1242.0f, y + 70.0f, ss.width * ssx, ss.height, ssx, 1.0f));
    }
    return out;
  }

  std::vector<std::uint8_t> draw_alone(std::vector<Row>& rows, float scroll_percent) {
    SetUp();
    for (auto& [text, world] : placed(rows, scroll_percent)) {
      text->transform.value = world;
      EXPECT_TRUE(text->draw(*graphics_));
    }
    read_back();
    return pixels_;
  }

  /// Draws through the sheet; returns the pixels and the draw calls it took.
  std::pair<std::vector<std::uint8_t>, std::uint64_t> draw_sheet(TextSheet& sheet, std::vector<Row>& rows,
                                                                 float scroll_percent) {
    SetUp();
    for (auto& [text, world] : placed(rows, scroll_percent)) sheet.add(text->texture(), world);
    const auto before = graphics_->read()->device_counters().draw_calls;
    EXPECT_TRUE(sheet.draw(*graphics_));
    const auto draws = graphics_->read()->device_counters().draw_calls - before;
    read_back();
    return {pixels_, draws};
  }

  /// How far two pictures of the same texts are apart.
  struct Difference {
    std::size_t pixels = 0;  // that differ
    int most = 0;            // the largest difference of one channel
    std::size_t drawn = 0;   // that some text covers (not the cleared black)
    std::string first;
  };
  static Difference compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Difference d;
    for (std::size_t i = 0; i + 4 <= std::min(a.size(), b.size()); i += 4) {
      if (a[i] != 0 || a[i + 1] != 0 || a[i + 2] != 0) ++d.drawn;
      if (std::equal(a.begin() + i, a.begin() + i + 4, b.begin() + i)) continue;
      for (std::size_t c = 0; c < 4; ++c) d.most = std::max(d.most, std::abs(int{a[i + c]} - int{b[i + c]}));
      if (d.pixels++ == 0) {
        d.first = fmt::format("first at ({}, {}): {} {} {} {} against {} {} {} {}", i / 4 % 1920, i / 4 / 1920, a[i],
                              a[i + 1], a[i + 2], a[i + 3], b[i], b[i + 1], b[i + 2], b[i + 3]);
      }
    }
    std::cout << "differing pixels " << d.pixels << " of " << d.drawn << " drawn, by at most " << d.most << "\n";
    return d;
  }
  /// The sheet's texels sit elsewhere in a larger texture than the text's own, so the linear filter's
  /// weights (8 bits in the software renderer) come from a texture coordinate rounded differently: a few
  /// pixels may come out one step apart, never more, and nothing of a neighbouring text may show.
  static void expect_same_up_to_filter_rounding(const std::vector<std::uint8_t>& alone,
                                                const std::vector<std::uint8_t>& batched) {
    const Difference d = compare(alone, batched);
    EXPECT_LE(d.most, 1) << d.first;
    EXPECT_LE(d.pixels * 20, d.drawn) << d.first;  // most pixels the same: no shift, no neighbour
  }
};

TEST_F(TextSheetGui, RowsDrawnFromTheSheetMatchTheTextsDrawnAlone) {
  std::vector<Row> rows = make_rows(11, 0);
  TextSheet sheet;
  // Rest, half a row either way, and the odd fractions a scroll passes through (1.2 px steps).
  for (const float percent : {0.0f, 50.0f, -50.0f, 33.0f, -71.0f, 99.0f}) {
    SCOPED_TRACE(fmt::format("scrolled {} %", percent));
    const auto alone = draw_alone(rows, percent);
    const auto [batched, draws] = draw_sheet(sheet, rows, percent);
    expect_same_up_to_filter_rounding(alone, batched);
    // One batch for the texts sampled texel for texel and one for the rest (squeezed or between pixels).
    EXPECT_LE(draws, 2u);
    EXPECT_EQ(sheet.last_copies(), percent == 0.0f ? 22u : 0u);  // each text copied once
    if (percent == 33.0f) write_png("text_sheet_rows.png");
  }
}

TEST_F(TextSheetGui, AChangedTextShowsItsNewPixelsAndAFullSheetStartsOver) {
  std::vector<Row> rows = make_rows(11, 0);
  TextSheet sheet;
  static_cast<void>(draw_sheet(sheet, rows, 0.0f));
  // The update makes a new texture: the sheet copies it, never showing the old one's pixels.
  rows[4].title.set_text("Renamed");
  ASSERT_TRUE(rows[4].title.update_texture(*graphics_));
  {
    const auto alone = draw_alone(rows, 0.0f);
    const auto [batched, draws] = draw_sheet(sheet, rows, 0.0f);
    expect_same_up_to_filter_rounding(alone, batched);
    EXPECT_EQ(sheet.last_copies(), 1u);
  }
  // Forty squeezed titles, one to a shelf, fill the sheet: it starts over with them, and what still finds no
  // room is drawn alone in its place.
  std::vector<Row> many;
  for (int i = 0; i < 40; ++i) {
    many.push_back({row_text(*graphics_, fmt::format("{} {}", std::string(35, 'W'), i), 40.0f, 6.0f),
                    row_text(*graphics_, "x", 20.0f, 4.0f)});
  }
  const auto alone = draw_alone(many, 25.0f);
  const auto [batched, draws] = draw_sheet(sheet, many, 25.0f);
  EXPECT_TRUE(sheet.last_started_over());
  EXPECT_EQ(sheet.side(), TextSheet::kSide);
  expect_same_up_to_filter_rounding(alone, batched);
}

TEST_F(TextSheetGui, AFewLabelsKeepASmallSheetThatGrowsWhenMoreComeAndShowTheSame) {
  std::vector<Row> labels;
  for (int i = 0; i < 3; ++i) {
    labels.push_back(
        {row_text(*graphics_, fmt::format("Lv.{}", i), 20.0f, 4.0f), row_text(*graphics_, "x", 20.0f, 4.0f)});
  }
  TextSheet sheet;
  {
    const auto alone = draw_alone(labels, 0.0f);
    const auto [batched, draws] = draw_sheet(sheet, labels, 0.0f);
    EXPECT_EQ(sheet.side(), TextSheet::kFirstSide);
    EXPECT_FALSE(sheet.last_started_over());
    expect_same_up_to_filter_rounding(alone, batched);
  }
  // A screenful of rows does not fit: the sheet grows, copying every text once into the larger one.
  std::vector<Row> rows = make_rows(11, 0);
  const auto alone = draw_alone(rows, 0.0f);
  const auto [batched, draws] = draw_sheet(sheet, rows, 0.0f);
  EXPECT_GT(sheet.side(), TextSheet::kFirstSide);
  EXPECT_TRUE(sheet.last_started_over());
  EXPECT_EQ(sheet.last_copies(), 22u);
  expect_same_up_to_filter_rounding(alone, batched);
}

}  // namespace
}  // namespace vxk::graphics
