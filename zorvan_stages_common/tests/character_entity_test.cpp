// The character: its kinds, the random choice among them and the size of a picture not loaded.
#include "character_entity.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace {

using namespace zorvan_stages_common;

TEST(CharacterKind, AllFromAStartIndex) {
  EXPECT_EQ(CharacterKind::all_from(0), (std::vector<CharacterKind>{{0}, {1}, {2}}));
  EXPECT_EQ(CharacterKind::all_from(2), (std::vector<CharacterKind>{{2}}));
  EXPECT_TRUE(CharacterKind::all_from(3).empty());
  EXPECT_TRUE(CharacterKind::all_from(100).empty());
}

TEST(CharacterEntity, ARandomKindIsOneOfTheThreeEachAboutEquallyOften) {
  std::uint32_t next = 0;
  CharacterEntity fixed([&] { return next; });
  EXPECT_EQ(fixed.selected_kind().value, 1) << "a fresh entity shows kind 1";
  EXPECT_EQ(fixed.image_size(), (SizeF{0, 0})) << "nothing loaded";
  // Whatever the generator gives, even its largest value, the character shown is one of the three, and
  // every one of them can come up.
  std::set<int> shown;
  for (const std::uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 4294967294u, 4294967295u}) {
    next = n;
    fixed.select_random();
    EXPECT_LT(fixed.selected_kind().value, 3) << n;
    shown.insert(fixed.selected_kind().value);
  }
  EXPECT_EQ(shown.size(), 3u);
  // With the thread's generator every kind comes up about equally often.
  CharacterEntity random;
  std::array<int, 3> counts{};
  for (int i = 0; i < 3000; ++i) {
    random.select_random();
    ++counts[random.selected_kind().value];
  }
  for (const int c : counts) EXPECT_NEAR(c, 1000, 150);
}

}  // namespace
