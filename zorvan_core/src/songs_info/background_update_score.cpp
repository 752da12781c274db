// The chart refresh of the background updater: text images, preview image and best record of each chart of
// one song, each done once per chart object.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>

#include "trace/trace_provider.hpp"
#include "songs_info/background_update.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "utils/utils.hpp"

namespace zorvan_core::songs_info::background_update {

namespace {

constexpr std::string_view kTarget = "zorvan_core::song_and_score::background_update";
using song_and_score::SharedScore;
using trace::Zorvan_Etw_Logger;
using SharedTextTexture = std::shared_ptr<vxk::RwLockEx<vxk::graphics::TextTexture2D>>;

void mark(std::string_view message, std::string_view state) { Zorvan_Etw_Logger::bgupdate(message, state); }

enum class FileState { Present, Missing, Unknown };

/// Whether the chart file is there. Only "not found" counts as missing: a transient error (no access, an
/// I/O error, a drive gone for a moment) must not take the chart out of its song.
FileState chart_file_state(const std::string& expanded, std::error_code& ec) {
  const auto status = std::filesystem::status(vxk::fs_path_of_text(expanded), ec);
  // Standard libraries differ here: a missing file may come back as the status type not_found
  // without an error, or as an error code. Both forms end as Missing; access denied, for example,
  // sets another code and ends as Unknown.
  if (!ec) return status.type() == std::filesystem::file_type::not_found ? FileState::Missing : FileState::Present;
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return FileState::Missing;
  return FileState::Unknown;
}

// Updates the text of an image the chart already has, or creates one through `create` and stores
// it. `title` picks both the source field and the destination; `create` returns something that
// tests false on failure. Each lock on the chart covers a single copy or assignment, so other
// threads can use the chart while the image is made.
template <class Create>
void refresh_text_image(const SharedScore& score, const BackgroundUpdateShared& shared, bool title, Create create) {
  const std::string_view outer = title ? "create title text image" : "create subtitle text image";
  const std::string_view lock_marker = title ? "try_lock_for(&title_texture)" : "try_lock_for(&sub_title_texture)";
  mark(outer, "begin");
  {
    vxk::log::Span span(title ? "タイトル画像" : "サブタイトル画像", vxk::log::Level::info, kTarget);
    SharedTextTexture existing;
    {
      const auto guard = score->read();
      existing = title ? guard->title_texture : guard->sub_title_texture;
    }
    std::string text;
    {
      const auto guard = score->read();
      // The subtitle image shows the chart's Artist field.
      text = title ? guard->score.Title : guard->score.Artist;
    }
    if (existing) {
      mark(lock_marker, "start");
      // The texture has a lock of its own, held from here to the end of the branch. The chart is
      // not locked meanwhile, so waiting for a thread that is using the image does not block
      // readers of the chart.
      auto texture = existing->write();
      mark(lock_marker, "end");
      mark("texture.set_text()", "start");
      texture->set_text(text);
      mark("texture.set_text()", "end");
      vxk::log::debug(kTarget, "{}[{}]", title ? "タイトルを更新しました。" : "サブタイトルを更新しました。", text);
    } else {
      mark("create TextTexture2D", "begin");
      bool made = false;
      if (const auto graphics = shared.graphics.lock()) {
        if (auto texture = create(*graphics, text)) {
          auto image = std::make_shared<vxk::RwLockEx<vxk::graphics::TextTexture2D>>(std::move(*texture));
          // Taken once the image is complete, for the assignment alone. Without graphics, or when
          // `create` fails, the field stays null and no success is logged.
          auto guard = score->write();
          (title ? guard->title_texture : guard->sub_title_texture) = std::move(image);
          made = true;
        }
      }
      mark("create TextTexture2D", "end");
      if (made) vxk::log::debug(kTarget, "文字列画像を生成しました。[{}]", text);
    }
  }
  mark(outer, "end");
}

void refresh_preview_image(const SharedScore& score, const BackgroundUpdateShared& shared,
                           const std::string& expanded) {
  vxk::log::Span span("プレビュー画像", vxk::log::Level::info, kTarget);
  mark("dispose preview image", "begin");
  // The old preview goes first, so a chart without PreImage, or one whose file cannot be loaded,
  // ends with no preview and not a stale one.
  score->write()->preview_texture.reset();
  mark("dispose preview image", "end");
  const auto pre_image = score->read()->score.PreImage;
  if (!pre_image) {
    vxk::log::debug(kTarget, "プレビュー画像の指定はありません。");
    return;
  }
  mark("create preview image", "start");
  std::filesystem::path folder = vxk::fs_path_of_text(expanded).parent_path();
  if (folder.empty()) folder = "\\";
  // Charts written on Windows separate folders with backslashes.
  std::string relative = *pre_image;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  // PreImage is relative to the chart's folder: for a chart at songs/a/x.txt and PreImage
  // img\pre.png this gives songs/a/img/pre.png.
  const auto joined = folder / relative;
  const vxk::MaskablePath path(vxk::text_of_fs_path(joined));
  if (const auto graphics = shared.graphics.lock()) {
    if (auto texture = utils::Utils::create_texture_from_file(*graphics, "ノード画像", path)) {
      auto image = std::make_shared<vxk::RwLockEx<vxk::graphics::Texture2D>>(std::move(*texture));
      auto guard = score->write();
      guard->preview_texture = std::move(image);
      vxk::log::debug(kTarget, "プレビュー画像を生成しました。");
    }
  }
  mark("create preview image", "end");
}

void image_step(const SharedScore& score, const BackgroundUpdateShared& shared, const std::string& expanded) {
  vxk::log::Span span("画像の現行化", vxk::log::Level::info, kTarget);
  // The read lock ends with the condition, so the calls below can take the write lock on the same
  // chart.
  if (score->read()->images_current) {
    vxk::log::debug(kTarget, "画像は現行化済みです。");
  } else {
    mark("update: images", "start");
    vxk::log::Span inner("Score画像の現行化", vxk::log::Level::info, kTarget);
    refresh_text_image(score, shared, true, create_title_texture);
    refresh_text_image(score, shared, false, create_subtitle_texture);
    refresh_preview_image(score, shared, expanded);
    vxk::log::debug(kTarget, "完了。");
    mark("update: images", "end");
    // Set after the three refreshes whatever they produced, so a later pass skips the images of
    // this chart object.
    score->write()->images_current = true;
  }
  vxk::log::debug(kTarget, "完了。");
}

void record_step(const SharedScore& score) {
  vxk::log::Span span("最高記録の現行化", vxk::log::Level::info, kTarget);
  if (score->read()->record_current) {
    vxk::log::debug(kTarget, "現行化済みです。");
    vxk::log::debug(kTarget, "完了。");
    return;
  }
  mark("update best record", "start");
  mark("open RecordDB", "start");
  auto db = stored::record_dbs::RecordDB::open();
  mark("open RecordDB", "end");
  if (!db) {
    vxk::log::error(kTarget, "RecordDB のオープンまたは新規生成に失敗しました。");
  } else {
    mark("query SQL to RecordDB", "start");
    std::optional<stored::record_dbs::RecordDBRecord> found;
    // The key is copied out: the query may wait for the database while a writer waits for the score.
    const auto key = static_cast<std::int64_t>(score->read()->key);
    // The result has two layers: an error means the query failed, an empty optional that the chart
    // has no row. Both leave `found` empty, and the record already in the chart then stays.
    auto read = stored::record_dbs::RecordDBRecord::read_by_key(db->connection(), key);
    if (!read) {
      vxk::log::error(kTarget, "SQLiteDB::Connection::query_row: {}", read.error().to_string());
    } else if (!*read) {
      vxk::log::debug(kTarget, "RecordDB に Score に対応するレコードはありません。");
    } else {
      vxk::log::debug(kTarget, "RecordDB から Score に対応するレコードを取得しました。");
      found = std::move(*read);
    }
    mark("query SQL to RecordDB", "end");
    if (found) {
      score->write()->record = std::move(*found);
      vxk::log::debug(kTarget, "Score にRecordDBレコードの最高記録情報を反映しました。");
    }
  }
  // Reached after a failed open or query too, so a later pass does not look this chart object up
  // again.
  score->write()->record_current = true;
  mark("update best record", "end");
  vxk::log::debug(kTarget, "完了。");
}

}  // namespace

// Goes through the five slots one by one and takes the song's lock just to copy a slot or clear
// it, since file checks, image creation and the database can be slow. The song is a weak reference
// locked anew for each level: once it is gone, the remaining levels do nothing.
void update_score(const std::weak_ptr<vxk::RwLockEx<song_and_score::Song>>& song,
                  const BackgroundUpdateShared& shared) {
  for (std::size_t level = 0; level < 5; ++level) {
    vxk::log::Span span(fmt::format("Score[{}]", level), vxk::log::Level::info, kTarget);
    const auto strong_song = song.lock();
    if (!strong_song) continue;
    // A strong reference from here on: the slot may be emptied by another thread meanwhile.
    SharedScore score = strong_song->read()->slots[level];
    if (!score) {
      vxk::log::debug(kTarget, "未設定");
      continue;
    }
    std::string title;
    {
      const auto guard = score->read();
      title = guard->score.Title;
    }
    const vxk::MaskablePath path(score->read()->score.ScorePath);
    vxk::log::debug(kTarget, "Title={}, ScorePath={}", title, path.masked());
    const std::string slot_text = fmt::format("update score[{}]", level);
    mark(slot_text, "begin");
    std::error_code ec;
    // A `continue` inside this switch moves on to the next level of the for loop, so Present alone
    // reaches the steps below.
    switch (chart_file_state(path.unmasked(), ec)) {
      case FileState::Missing: {
        vxk::log::debug(kTarget, "ScorePath に指定されたファイルが存在していません。無視します。");
        auto guard = strong_song->write();
        // The file was checked without the song's lock, so another thread may have put a different
        // chart into the slot meanwhile. The comparison keeps that one.
        if (guard->slots[level] == score) guard->slots[level].reset();
        continue;
      }
      case FileState::Unknown:
        // Neither flag of the chart is touched, so a later pass tries it again.
        vxk::log::warn(kTarget, "ScorePath に指定されたファイルの情報を取得できませんでした。今回は無視します。{}",
                       ec.message());
        continue;
      case FileState::Present: break;
    }
    image_step(score, shared, path.unmasked());
    record_step(score);
    mark(slot_text, "end");
  }
  vxk::log::debug(kTarget, "完了。");
}

}  // namespace zorvan_core::songs_info::background_update
