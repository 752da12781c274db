// What the title says of the data folder's files that were no such file at all: the file, what stood there in
// the player's words (never the system's codes), and whether it was set aside (and where), made anew or left
// as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages/src/stage02_title/settings_reset_notice.hpp>

namespace zorvan_stages::stage02_title {
namespace {

using zorvan_core::stored::db_common::SetAsideStore;
using zorvan_core::stored::yaml::ResetNotice;

// Composes one notice from a mixed set of settings and store entries and compares the whole text
// with a hand-written one, once per locale. The entries carry catalog keys in their reason words,
// so the result shows that the keys are looked up in the requested language. Both locales use the
// same entries, so wording may differ between them but not the order of the lines.
TEST(DataFolderNotice, NamesEachFileWhatStoodThereAndWhatBecameOfIt) {
  const zorvan_resources::MessageCatalog catalog;
  // The raw reason, such as "open: Permission denied", must not appear in the result; only the
  // translated reason_words do. Under one shared heading, the entry with a backup name yields its
  // reason and where the old file was kept, and the one with left_in_place yields its reason and
  // the warning about unsaved settings.
  const std::vector<ResetNotice> settings = {
      {.file_name = "Configuration.yaml",
       .reason = "FIFOです。通常のファイルではありません。",
       .backup_name = "Configuration.yaml.20261229-080000.bak",
       .reason_words = "FAILURE_通常のファイルではありません"},
      {.file_name = "KeyConfiguration.yaml",
       .reason = "open: Permission denied",
       .reason_words = "FAILURE_読み取りが許可されていません",
       .left_in_place = true},
  };
  // Each store selects a different sentence: a backup name gives "set aside" with an arrow to that
  // name, an empty name with the trailing true gives "left as it is", and an empty name alone
  // gives "made anew".
  const std::vector<SetAsideStore> stores = {
      {"ScoreDB.sqlite3", "ScoreDB.sqlite3.bak-20261229-080000", "FAILURE_フォルダです"},
      {"RecordDB.sqlite3", "", "FAILURE_空です", true},
      {"songs.msgpack", "", "FAILURE_内容を読み取れません"},
  };
  struct Case {
    const char* locale;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"en-US",
       {"A settings file could not be read, so its settings were reset to the defaults.",
        "Configuration.yaml: it is not an ordinary file but a pipe, a device or a link to one",
        "The old file was kept as Configuration.yaml.20261229-080000.bak",
        "KeyConfiguration.yaml: the game is not allowed to read it",
        "It could not be moved aside and is left as it is: settings changed now may not be kept.",
        "A file of the game's data folder could not be used, so it was set aside and a new one made; the old one is "
        "kept: ScoreDB.sqlite3 (it is a folder, not a file) → ScoreDB.sqlite3.bak-20261229-080000",
        "A file of the game's data folder could not be used nor moved aside; it is left as it is and the game goes "
        "on without it: RecordDB.sqlite3 (it is empty)",
        "A file of the game's data folder could not be used and was made anew: songs.msgpack (its content could not "
        "be read)"}},
      {"ja-JP",
       {"設定ファイルを読み込めなかったため、既定の設定に戻しました。",
        "Configuration.yaml: 通常のファイルではなく、パイプやデバイス（またはそれらへのリンク）です",
        "元のファイルの保存先: Configuration.yaml.20261229-080000.bak",
        "KeyConfiguration.yaml: 読み取りが許可されていません",
        "退避できなかったため、そのまま残しています。変更した設定は保存されないことがあります。",
        "データフォルダのファイルが使えなかったため、退避して新しく作りました。元のファイルを残しています: "
        "ScoreDB.sqlite3 (ファイルではなくフォルダになっています) → ScoreDB.sqlite3.bak-20261229-080000",
        "データフォルダのファイルが使えず、退避もできなかったため、そのまま残してそれなしで続けます: "
        "RecordDB.sqlite3 (中身が空です)",
        "データフォルダのファイルが使えなかったため、作り直しました: songs.msgpack (内容を読み取れませんでした)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    std::string expected;
    // The newline goes before every line but the first, so eight lines hold seven newlines and the
    // text must not end in one.
    for (const auto& line : c.lines) expected += (expected.empty() ? "" : "\n") + line;
    EXPECT_EQ(SettingsResetNotice::compose(catalog, c.locale, settings, false, stores), expected);
  }
}

}  // namespace
}  // namespace zorvan_stages::stage02_title
