#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "catalog_texts.hpp"
#include "message_catalog.hpp"

namespace {

using zorvan_resources::MessageCatalog;

const MessageCatalog& catalog() {
  static const MessageCatalog c;
  return c;
}

TEST(MessageCatalog, LookupAndFallbacks) {
  struct Case {
    std::string language;
    std::string key;
    std::string expected;
  };
  const Case cases[] = {
      {"ja-JP", "ON", "ON"},
      {"", "ON", "Enable"},
      {"en-US", "ON", "Enable"},
      // Language names compare exactly.
      {"ja-jp", "ON", "Enable"},
      {"ja", "ON", "Enable"},
      {"JA-JP", "ON", "Enable"},
      {"ja-JP ", "ON", "Enable"},
      // Entries with the default text only give it in every language.
      {"ja-JP", "Ok", "Ok"},
      {"ja-JP", "評価3", "★★★"},
      {"ja-JP", "評価0", "評価なし"},
      {"", "評価0", "No rating"},
      // Keys compare exactly too.
      {"ja-JP", "on", "(no text)"},
      {"", "ON ", "(no text)"},
      {"ja-JP", "", "(no text)"},
      {"", "", "(no text)"},
      {"ja-JP", "この曲の成績を削除しますよろしいですか", "この曲の成績を削除します。\nよろしいですか？"},
      {"", "この曲の成績を削除しますよろしいですか", "Delete this song record ?"},
      {"ja-JP", "評価記号用フォント", "MS Gothic"},
      {"", "評価記号用フォント", "Segoe UI emoji"},
      {"ja-JP", "FINDDIALOG_検索", "検索"},
      {"ja-JP", "SETTINGS_曲リストの更新に失敗しました", "曲リストの更新に失敗しました。"},
      {"", "SETTINGS_曲リストの更新に失敗しました", "Failed to rebuild the song list."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(catalog().get_text(c.language, c.key), c.expected) << "[" << c.language << "] " << c.key;
  }
  EXPECT_EQ(catalog().get_text("ja-JP", "missing").size(), 9u);
}

TEST(MessageCatalog, EveryEntryHasTextsAndTheKeysAreUnique) {
  const auto texts = zorvan_resources::catalog_texts();
  EXPECT_EQ(catalog().size(), texts.size());  // a repeated key would shrink the map
  std::size_t japanese = 0;
  for (const auto& t : texts) {
    ASSERT_NE(t.default_text, nullptr) << t.key;
    EXPECT_FALSE(std::string(t.default_text).empty()) << t.key;
    if (t.japanese != nullptr) {
      ++japanese;
      EXPECT_FALSE(std::string(t.japanese).empty()) << t.key;
      EXPECT_EQ(catalog().get_text("ja-JP", t.key), t.japanese);
    } else {
      EXPECT_EQ(catalog().get_text("ja-JP", t.key), t.default_text);
    }
    EXPECT_EQ(catalog().get_text("", t.key), t.default_text);
  }
  // Entries with the default text only: "Ok", the random-select title, the five star ratings and four more.
  EXPECT_EQ(texts.size() - japanese, 11u);
}

// Every text a player reads is true on this desktop: none names the other system's (the catalog's texts in
// both languages, and the README).
TEST(MessageCatalog, NoTextNamesAnotherSystem) {
  for (const auto& t : zorvan_resources::catalog_texts()) {
    for (const char* text : {t.default_text, t.japanese}) {
      if (text == nullptr) continue;
      EXPECT_EQ(std::string(text).find("Windows"), std::string::npos) << t.key << ": " << text;
    }
  }
  std::ifstream readme(ZORVAN_README);
  ASSERT_TRUE(readme) << ZORVAN_README;
  std::string line;
  for (int number = 1; std::getline(readme, line); ++number) {
    EXPECT_EQ(line.find("Windows"), std::string::npos) << "README.md:" << number << ": " << line;
  }
}

TEST(MessageCatalog, TwoCatalogsAgreeAndTextsStayValid) {
  MessageCatalog second;
  const auto before = catalog().get_text("ja-JP", "ON");
  catalog().for_each_key([&](std::string_view key) {
    EXPECT_EQ(catalog().get_text("ja-JP", key), second.get_text("ja-JP", key));
    EXPECT_EQ(catalog().get_text("", key), second.get_text("", key));
  });
  EXPECT_EQ(before.data(), catalog().get_text("ja-JP", "ON").data());
}

}  // namespace
