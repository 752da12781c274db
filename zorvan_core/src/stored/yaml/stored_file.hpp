#pragma once
// Writing and setting aside the stored settings files.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/stored/yaml/scalar.hpp>

namespace zorvan_core::stored {
class SaveWriter;
}  // namespace zorvan_core::stored

namespace zorvan_core::stored::yaml {

/// Stores `text` as the whole new content of the file at `path`, created when missing. The text goes to a
/// temporary file in the same folder, is flushed to the disk and then renamed over the old file, so a crash
/// or a full disk leaves either the old or the new content, never a part. A file that exists but cannot be
/// written (read-only) is left alone and the failure is returned; a symbolic link keeps pointing at the
/// file it names. Failures carry the failing call and the system's error text ("open: Permission denied").
vxk::Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text);

/// The temporary files of the `write_file_atomically` calls under way in this process.
std::vector<std::filesystem::path> unfinished_writes();
/// Removes the temporary files of the writes under way, for a process that ends without waiting for them (the
/// quit's limit, a second close): the files they were to replace keep their contents, and nothing is left.
void remove_unfinished_writes();

/// Writes a settings record's text made by its `save_text` with `write_file_atomically`; a failure is logged
/// under `log_target` ("ファイルの書き込みに失敗しました。…") and returned.
vxk::Result<void> write_saved_text(std::string_view log_target, const std::filesystem::path& path,
                                   std::string_view text);

/// Tests make the disk slow: `hook` is called with "write" or "fsync" and the file's path before each of
/// those calls of `write_file_atomically` (an empty function removes it).
void set_file_write_hook(std::function<void(std::string_view call, const std::filesystem::path& path)> hook);

/// Fails ("open: Permission denied" …) when a file exists at `path` that this process may not write.
vxk::Result<void> check_writable(const std::filesystem::path& path);

/// Renames an existing file to a backup beside it, "<name>.<YYYYMMDD-HHMMSS>.bak" in local time ("-2",
/// "-3" … appended when that name is taken), and returns the backup's path.
vxk::Result<std::filesystem::path> move_to_backup(const std::filesystem::path& path);

/// Sets a stored file that is about to be replaced by defaults aside, so that the user's settings are never
/// lost: renames it with `move_to_backup` and logs the backup's name under `log_target` ("読み込めない
/// <label> ファイルを退避しました。[…]"). A missing file needs nothing; a file that may not be written is
/// not replaced either, and that failure is logged and returned. Gives the backup's path (none for a missing
/// file). Under `DeferredWrites` the rename waits for the save writer (`hand_set_asides`) and the backup's name
/// is chosen now; a file already left to be set aside gives that backup again.
vxk::Result<std::optional<std::filesystem::path>> set_aside(const std::filesystem::path& path,
                                                            std::string_view log_target, std::string_view label);

/// A settings file that was refused as a whole and replaced by the defaults, or one that loaded only once it
/// was repaired, for the notice that tells the player so.
struct ResetNotice {
  /// The file's name ("Configuration.yaml").
  std::string file_name{};
  /// Why it was refused, as the reader said it (the key, the line and the column).
  std::string reason{};
  /// The backup's file name; empty when none could be made.
  std::string backup_name{};
  /// The file loaded and was kept; what was changed follows.
  bool repaired = false;
  /// The encoding its text was read in when it was not UTF-8; empty otherwise.
  std::string encoding{};
  /// Each value corrected, "<key>: <value> → <corrected value>".
  std::vector<std::string> changes{};
  /// For a file refused before it was read (`refusal_words`): the catalog key of the player's words for why,
  /// shown in place of `reason`.
  std::string reason_words{};
  /// It could not be moved aside: it is left as it is, and the defaults hold only in memory.
  bool left_in_place = false;
};

/// What loading a settings file had to guess or correct.
struct LoadFindings {
  /// The encoding the text was read in when it was neither UTF-8 nor UTF-16 by its mark (a damaged file, or
  /// one written by another program): the program writes UTF-8 only.
  std::string legacy_encoding;
  /// The values corrected, as `ResetNotice::changes`.
  std::vector<std::string> repairs;

  void note_encoding(std::string_view encoding) {
    if (encoding != "UTF-8" && encoding != "UTF-16LE" && encoding != "UTF-16BE") legacy_encoding = encoding;
  }
  bool empty() const noexcept { return legacy_encoding.empty() && repairs.empty(); }
};

/// The catalog key of the player's words for a file of the data folder that was refused before it was read,
/// from the refusal (`vxk::read_outside_file`'s codes, E_EMPTY_FILE) and what stands at `path`: a folder, a
/// FIFO or a device (or a link to one), a file that may not be read, one far too large, an empty one: the
/// reading words of `failure_words`. Empty for any other failure (the reader's own words then say it).
std::string_view refusal_words(const std::filesystem::path& path, const vxk::Error& error);

/// Copies an existing file to a backup beside it, named as `move_to_backup` names it, and returns the
/// backup's path; the file itself stays.
vxk::Result<std::filesystem::path> copy_to_backup(const std::filesystem::path& path);

/// After a settings file loaded with findings: keeps a copy of the file as it was beside it (its next save
/// writes the repaired record), logs it under `log_target`, and gives the notice for the player; none without
/// findings. A copy that cannot be made is logged, and the notice then names no backup.
std::optional<ResetNotice> note_repairs(const std::filesystem::path& path, std::string_view log_target,
                                        std::string_view label, const LoadFindings& findings);

/// A settings file that a start-up found unreadable and left to be set aside (`DeferredWrites`): renamed to
/// `backup` by the save writer before any write of the file.
struct DeferredSetAside {
  std::filesystem::path file;
  std::filesystem::path backup;
  std::string log_target;
  /// The file's name in the log lines ("Config").
  std::string label;
};

/// A settings file's text that a start-up made and left to be written (`DeferredWrites`).
struct DeferredWrite {
  std::filesystem::path path;
  std::string text;
  std::string log_target;
};

/// While one lives, `write_saved_text` on its thread writes nothing: the text is kept (the last one per file)
/// and `read_settings_text` of that file gives it back, so that a start-up's upgrades and repairs, which read
/// what they wrote, run in memory and the frame thread waits for no disk. The texts are then handed to the
/// save writer (`take`). Scopes do not nest.
class DeferredWrites {
 public:
  DeferredWrites();
  ~DeferredWrites();
  DeferredWrites(const DeferredWrites&) = delete;
  DeferredWrites& operator=(const DeferredWrites&) = delete;

  /// The texts kept, in the order their files were first written.
  std::vector<DeferredWrite> take();
  /// The backup copies of repaired files (`note_repairs`) left to be made, each as the file and its backup's
  /// path: made before any write of that file.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> take_copies();
  /// The files `set_aside` left to be renamed, in the order they were found.
  std::vector<DeferredSetAside> take_set_asides();

 private:
  friend std::optional<ResetNotice> note_repairs(const std::filesystem::path&, std::string_view, std::string_view,
                                                 const LoadFindings&);
  friend vxk::Result<void> write_saved_text(std::string_view, const std::filesystem::path&, std::string_view);
  friend vxk::Result<vxk::DecodedText> read_settings_text(const std::filesystem::path& path);
  friend vxk::Result<std::optional<std::filesystem::path>> set_aside(const std::filesystem::path&, std::string_view,
                                                                     std::string_view);
  std::vector<DeferredWrite> writes_;
  std::vector<DeferredSetAside> set_asides_;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> copies_;
};

/// Hands the renames a start-up left (`DeferredWrites::take_set_asides`) to `writer`, each on its file's store
/// so that it comes before the file's writes handed over after it. One that fails is logged ("<label> ファイル
/// の退避に失敗しました。…") and the file is copied to its backup instead; when that fails too the writer tells
/// the player.
void hand_set_asides(SaveWriter& writer, std::vector<DeferredSetAside> set_asides);

/// Reads a settings file as `vxk::read_text_file` does, unless a start-up on this thread has kept a newer
/// text of it (`DeferredWrites`). A file that is not there is told at the info level (a first start has
/// none yet), any other failure as an error.
vxk::Result<vxk::DecodedText> read_settings_text(const std::filesystem::path& path);

/// Whether a read failed because there is no file at all.
bool is_missing_file(const vxk::Error& error) noexcept;

/// The log lines of a stored file's start-up, each followed by the file's masked path in brackets.
struct StartupTexts {
  /// INFO "<loaded>[path]".
  std::string_view loaded;
  /// ERROR "<load_failed><error><load_failed_separator>path]".
  std::string_view load_failed;
  std::string_view load_failed_separator;
  /// INFO "<created>[path]".
  std::string_view created;
  /// ERROR "<create_failed><error> [path]".
  std::string_view create_failed;
  /// The file's name in the backup lines ("Config").
  std::string_view label;
};

/// The start-up of a stored settings file of record type R: `load` it; when that fails, set a file that is
/// there aside as a backup and save the record that `make_default` gives in its place. The start never fails
/// here: a file that cannot be moved aside is left as it is, and the defaults hold in memory; defaults that
/// cannot be written are logged (the save writer tells of the next save's failure). When a file that was there
/// is replaced or left, `reset` (when given) receives the notice for the player.
template <class R, class Load, class MakeDefault>
vxk::Result<R> load_or_create(const std::filesystem::path& path, std::string_view log_target, const StartupTexts& texts,
                              Load&& load, MakeDefault&& make_default, std::optional<ResetNotice>* reset = nullptr) {
  const std::string masked = vxk::FolderVariables::mask(path.string());
  auto loaded = load(path);
  if (loaded) {
    vxk::log::info(log_target, "{}[{}]", texts.loaded, masked);
    return loaded;
  }
  vxk::log::error(log_target, "{}{}{}{}]", texts.load_failed, loaded.error(), texts.load_failed_separator, masked);
  R defaults = make_default();
  const auto notice = [&](std::string backup_name, bool left_in_place) {
    if (!reset) return;
    *reset = ResetNotice{.file_name = path.filename().string(),
                         .reason = loaded.error().message(),
                         .backup_name = std::move(backup_name),
                         .reason_words = std::string(refusal_words(path, loaded.error())),
                         .left_in_place = left_in_place};
  };
  auto backup = set_aside(path, log_target, texts.label);
  if (!backup) {
    vxk::log::warn(log_target, "退避できないため、ファイルはそのまま残し、既定の設定で続けます。[{}]", masked);
    notice("", true);
    return defaults;
  }
  if (auto created = defaults.save(path); !created) {
    vxk::log::error(log_target, "{}{} [{}]", texts.create_failed, created.error(), masked);
  } else {
    vxk::log::info(log_target, "{}[{}]", texts.created, masked);
  }
  if (*backup) notice((*backup)->filename().string(), false);
  return defaults;
}

/// `load_or_create` for a file whose load may correct what it reads: `load(path, findings)` runs under
/// `RangeRepairs` (a value its type cannot hold is brought to the nearest bound rather than costing the whole
/// file). A file that loaded only once repaired is kept as it was beside it and `reset` receives what was
/// changed (`note_repairs`).
template <class R, class Load, class MakeDefault>
vxk::Result<R> load_repairing_or_create(const std::filesystem::path& path, std::string_view log_target,
                                        const StartupTexts& texts, Load&& load, MakeDefault&& make_default,
                                        std::optional<ResetNotice>* reset = nullptr) {
  LoadFindings findings;
  bool loaded = false;
  auto record = load_or_create<R>(
      path, log_target, texts,
      [&](const std::filesystem::path& p) {
        RangeRepairs repairs(findings.repairs);
        auto read = load(p, findings);
        loaded = read.has_value();
        return read;
      },
      std::forward<MakeDefault>(make_default), reset);
  if (record && loaded) {
    if (auto notice = note_repairs(path, log_target, texts.label, findings); notice && reset) *reset = *notice;
  }
  return record;
}

}  // namespace zorvan_core::stored::yaml
