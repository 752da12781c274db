/*
 * Gathers what went wrong with the settings files, the databases, the sound device and the data
 * folder during start-up, and shows it as one text panel on the title. activate collects the
 * reports, has compose turn them into lines and puts the text into an image; draw then only
 * refreshes and places that image. With nothing to report there is no image, and draw returns at
 * once.
 */
#include "stage02_title/settings_reset_notice.hpp"

#include <fmt/format.h>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages_common/src/data_folder_notice.hpp>
#include <zorvan_stages_common/src/save_notice.hpp>

namespace zorvan_stages::stage02_title {

using namespace zorvan_stages_common;

namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage02_title::settings_reset_notice";
// Counted in bytes, not characters: Japanese text at three bytes a character is cut after about
// 100 characters.
constexpr std::size_t kMaxLineBytes = 300;
constexpr std::size_t kMaxChangeLines = 8;

}  // namespace

// Builds the text in a fixed order: the sound line, the settings files, then the databases. The
// result is empty when there is nothing to tell, and activate relies on that to leave the panel
// out.
std::string SettingsResetNotice::compose(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                                         const std::vector<zorvan_core::stored::yaml::ResetNotice>& notices,
                                         bool without_sound,
                                         const std::vector<zorvan_core::stored::db_common::SetAsideStore>& stores) {
  std::string text;
  if (without_sound) text = catalog.get_text(language, "オーディオデバイスを開けなかったため音なしで起動しました");
  // The line break goes before a part, and only if there is text already, so the result neither
  // starts nor ends with an empty line.
  const auto line = [&](std::string_view part) {
    if (!text.empty()) text += '\n';
    // One line stays short enough to read: a value of hundreds of digits is cut (the log has it whole).
    text += vxk::utf8_prefix(part, kMaxLineBytes);
  };
  // Set once the reset heading is written: two unreadable files give one heading followed by a
  // line for each file.
  bool reset_heading = false;
  for (const auto& notice : notices) {
    if (notice.repaired) {
      if (!notice.encoding.empty()) {
        std::string heading(catalog.get_text(language, "設定ファイルがUTF8ではありません"));
        // The 10 is the length of the placeholder itself. A translation without the placeholder is
        // shown unchanged.
        if (const auto at = heading.find("%ENCODING%"); at != std::string::npos)
          heading.replace(at, 10, notice.encoding);
        line(heading);
        line(notice.file_name);
      }
      if (!notice.changes.empty()) {
        line(catalog.get_text(language, "設定ファイルの値を修正しました"));
        for (std::size_t i = 0; i < notice.changes.size() && i < kMaxChangeLines; ++i) {
          line(fmt::format("{}: {}", notice.file_name, notice.changes[i]));
        }
        // Eleven changes give eight lines and this mark; exactly eight give no mark.
        if (notice.changes.size() > kMaxChangeLines) line("…");
      }
    } else {
      if (!reset_heading) line(catalog.get_text(language, "設定ファイルを読み込めなかったため既定の設定に戻しました"));
      reset_heading = true;
      line(fmt::format("{}: {}", notice.file_name,
                       notice.reason_words.empty() ? std::string_view(notice.reason)
                                                   : catalog.get_text(language, notice.reason_words)));
    }
    // Applies to repaired and reset files alike, so it stands outside the branches above.
    if (!notice.backup_name.empty()) {
      line(fmt::format("{} {}", catalog.get_text(language, "元のファイルはバックアップとして残しました"),
                       notice.backup_name));
    }
    if (notice.left_in_place) line(catalog.get_text(language, "DATAFILE_退避できずそのまま残しました"));
  }
  // The order of the tests matters. No reason words means a damaged database that was replaced;
  // with a reason, a file left in place is reported as such even if a backup name is set, and the
  // last branch is for a file made anew with no backup to name.
  for (const auto& store : stores) {
    if (store.reason_words.empty()) {
      line(fmt::format("{} {} → {}", catalog.get_text(language, "壊れたデータベースを退避し新しく作りました"),
                       store.file_name, store.backup_name));
    } else if (store.left_in_place) {
      line(fmt::format("{} {} ({})", catalog.get_text(language, "DATAFILE_使えないファイルをそのまま残しました"),
                       store.file_name, catalog.get_text(language, store.reason_words)));
    } else if (!store.backup_name.empty()) {
      line(fmt::format("{} {} ({}) → {}",
                       catalog.get_text(language, "DATAFILE_使えないファイルを退避し新しく作りました"), store.file_name,
                       catalog.get_text(language, store.reason_words), store.backup_name));
    } else {
      line(fmt::format("{} {} ({})", catalog.get_text(language, "DATAFILE_使えないファイルを作り直しました"),
                       store.file_name, catalog.get_text(language, store.reason_words)));
    }
  }
  return text;
}

vxk::Result<void> SettingsResetNotice::activate(AppContext& context, RenderTargetWeak) {
  check();
  // The reports are taken out of the context and the list is cleared, since a moved-from vector
  // has no guaranteed content. A second activation therefore doesn't repeat them.
  const auto notices = std::move(context.settings_reset);
  context.settings_reset.clear();
  const bool without_sound = context.audio_system && context.audio_system->is_silent();
  // The stores are set aside by the setup's workers, which have ended by now.
  const auto stores = zorvan_core::stored::db_common::take_set_aside_stores();
  text_ = context.message_catalog
              ? compose(*context.message_catalog, context.locale_name, notices, without_sound, stores)
              : std::string();
  // The data folder first: it decides whether anything of this session is kept.
  if (context.message_catalog) {
    if (auto folder = data_folder_start_lines(*context.message_catalog, context.locale_name); !folder.empty()) {
      // The line break is added only when other text follows the folder's lines.
      text_ = text_.empty() ? std::move(folder) : folder + '\n' + text_;
    }
  }
  // Dropped before the early returns below, so that a panel from an earlier activation can't stay
  // on screen when there is nothing new to show.
  image_.reset();
  if (!text_.empty()) vxk::log::info(kTarget, "タイトルでお知らせします。{}", text_);
  if (text_.empty() || !context.graphics_system) return {};
  // A word longer than the panel (a number of hundreds of digits) breaks where it must.
  auto image = zorvan_stages_common::notice_image(context, 28.0f, 2, SizeF{kWidth, 1000.0f});
  if (!image) return {};  // logged by the text layer; the title goes on without the panel
  image->set_text(text_);
  image_.emplace(std::move(*image));
  return {};
}

vxk::Result<void> SettingsResetNotice::deactivate(AppContext&) {
  check();
  image_.reset();
  return {};
}

vxk::Result<void> SettingsResetNotice::draw(AppContext& context, RenderTargetWeak render_target,
                                            const std::optional<Camera>& camera) {
  check();
  // Tested before the render target is upgraded: without a panel, an expired target causes no
  // panic here.
  if (!image_ || !context.graphics_system) return {};
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!image_->update_texture(*context.graphics_system)) return {};
  // The height is needed because the translation places the panel's centre, measured upwards from
  // the middle of the target. On a target 1080 high, a panel 200 high gets y = 540 - kTop - 100,
  // which puts its top edge kTop below the screen's top.
  const auto size = image_->layout_size();
  // Centred across the screen, its top edge at kTop.
  image_->transform.value =
      vxk::math::Matrix4x4::translation(0.0f, target->size.height / 2.0f - kTop - size.height / 2.0f, 0.0f);
  static_cast<void>(image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void SettingsResetNotice::dispose() {
  check();
  image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage02_title
