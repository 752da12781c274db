// The text sheet's slots: a text keeps its slot while it shows, a replaced text gets a new one, rows that left
// free theirs for later texts, and a full sheet says so (the sheet then starts over).
#include <gtest/gtest.h>

#include <memory>

#include "graphics/text_sheet.hpp"

namespace vxk::graphics {
namespace {

bool overlap(const RectI& a, const RectI& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(SheetSlots, AShownTextKeepsItsSlotAndIsCopiedOnce) {
  SheetSlots slots(256, 256, 1);
  const auto a = std::make_shared<int>(1);
  const auto b = std::make_shared<int>(2);
  const auto pa = slots.place(a, 100, 30);
  const auto pb = slots.place(b, 100, 30);
  ASSERT_TRUE(pa && pb);
  EXPECT_TRUE(pa->fresh && pb->fresh);
  // The text inside its cell with a ring of one texel, and no two cells overlapping.
  EXPECT_EQ(pa->text, (RectI{1, 1, 101, 31}));
  EXPECT_EQ(pa->cell, (RectI{0, 0, 102, 32}));
  EXPECT_FALSE(overlap(pa->cell, pb->cell));
  slots.release_unused();
  const auto again = slots.place(a, 100, 30);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->fresh);
  EXPECT_EQ(again->text, pa->text);
  // The same text twice in one frame (a short list's rows repeat): one slot, one copy.
  EXPECT_FALSE(slots.place(a, 100, 30)->fresh);
  slots.release_unused();  // b was not shown: its slot is free
  EXPECT_EQ(slots.size(), 1u);
}

TEST(SheetSlots, AReplacedTextIsCopiedAgain) {
  SheetSlots slots(256, 256, 1);
  auto old_texture = std::make_shared<int>(1);
  ASSERT_TRUE(slots.place(old_texture, 50, 20));
  slots.release_unused();
  // The text's update made a new texture, possibly at the old one's address: never the old pixels.
  old_texture.reset();
  const auto new_texture = std::make_shared<int>(2);
  const auto placed = slots.place(new_texture, 50, 20);
  ASSERT_TRUE(placed);
  EXPECT_TRUE(placed->fresh);
  // A key whose object has gone finds nothing even when the address comes back.
  SheetSlots second(256, 256, 1);
  auto gone = std::make_shared<int>(3);
  ASSERT_TRUE(second.place(gone, 50, 20));
  const std::shared_ptr<const void> alias(std::shared_ptr<const void>{}, gone.get());  // same address, not owned
  gone.reset();
  const auto same_address = second.place(alias, 50, 20);
  ASSERT_TRUE(same_address);
  EXPECT_TRUE(same_address->fresh);
}

TEST(SheetSlots, FreedSlotsServeNewTextsAndAFullSheetSaysSo) {
  SheetSlots slots(256, 100, 1);
  std::vector<std::shared_ptr<int>> shown;
  // Two shelves of 42 texels hold four texts of 120 × 40.
  for (int i = 0; i < 4; ++i) {
    shown.push_back(std::make_shared<int>(i));
    ASSERT_TRUE(slots.place(shown.back(), 120, 40)) << i;
  }
  const auto extra = std::make_shared<int>(9);
  EXPECT_FALSE(slots.place(extra, 120, 40));  // full
  // A text wider or taller than the sheet never fits.
  EXPECT_FALSE(slots.place(extra, 300, 10));
  // The next frame shows the first and third only: the others' cells take new texts.
  slots.release_unused();
  ASSERT_TRUE(slots.place(shown[0], 120, 40));
  ASSERT_TRUE(slots.place(shown[2], 120, 40));
  slots.release_unused();
  const auto a = slots.place(shown[0], 120, 40);
  const auto c = slots.place(shown[2], 120, 40);
  const auto n = slots.place(extra, 110, 38);
  ASSERT_TRUE(a && c && n);
  EXPECT_TRUE(n->fresh);
  EXPECT_FALSE(overlap(n->cell, a->cell) || overlap(n->cell, c->cell));
  // Starting over frees everything.
  slots.clear();
  EXPECT_EQ(slots.size(), 0u);
  EXPECT_TRUE(slots.place(shown[0], 120, 40)->fresh);
}

}  // namespace
}  // namespace vxk::graphics
