#pragma once
// The song-folder report: every chart or folder of the song folders that could not be taken, that was cut, or
// whose sounds were only partly loaded, each with its reason. The rebuild of the song list makes it, the
// loading of a chart adds to it, and the player reads it on screen, in either language. It is kept in its own
// file beside the song-list cache, so that it outlives a start that restores the list from the cache.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

namespace zorvan_core::song_trees {

/// Why an entry is in the report. The stored names are the variant names.
enum class FolderProblemKind : std::uint8_t {
  /// A folder, or part of its listing, could not be read.
  FolderUnreadable,
  /// A link to a folder leads back into a folder it lies in.
  LinkLoop,
  /// A link points to nothing that can be opened.
  BrokenLink,
  /// A link to a chart file: charts are taken from regular files only.
  LinkedChart,
  /// A box.def or set.def could not be read.
  DefinitionUnreadable,
  /// A chart file could not be read (too large, not a regular file, a read error).
  ChartUnreadable,
  /// A chart file was read, but it is no chart the game can play.
  ChartNotLoaded,
  /// A chart has more chips than a chart may have: the rest were left out.
  ChartCut,
  /// Some of a chart's sounds could not be loaded; it plays without them.
  SoundsMissing,
  /// A chart file was read, but it holds no chip to play (empty, or no chart at all): `count` is the number of
  /// its lines that were no command.
  ChartNoChips,
  /// Some of a chart's sounds are longer than a sound may be, or their files larger: it plays without them.
  SoundsTooLong,
  /// Some of a chart's sounds did not fit in the memory a chart's sounds may take: it plays without them.
  SoundsOverBudget,
  /// A box.def or set.def names a file outside the song folder (`detail`), which was not opened.
  ReferenceOutside,
};

/// The variant names, in declaration order.
std::span<const std::string_view> variant_names(FolderProblemKind);

struct FolderProblem {
  FolderProblemKind kind = FolderProblemKind::FolderUnreadable;
  /// The file or folder, in its text form (`vxk::path_to_text`).
  std::string path{};
  /// What the system said (an error's text, a link's target, the names of the sounds); may be empty.
  std::string detail{};
  /// The chips left out, the sounds missing, or the invalid lines of a file with no chips; 0 otherwise.
  std::uint64_t count = 0;
  /// The chart's key, for the problems of a chart (0 otherwise): the problems found when a chart is read stay
  /// in the report while the same file stays in the song list.
  std::uint64_t key = 0;
  /// The error code of a chart that could not be read or loaded (it chooses the reason shown); 0 otherwise.
  std::uint32_t code = 0;

  friend bool operator==(const FolderProblem&, const FolderProblem&) = default;
};

struct FolderReport {
  static constexpr std::string_view kLogTarget = "zorvan_core::song_trees::folder_report";
  /// The most entries kept: of a folder of a hundred thousand broken charts, those beyond are only counted.
  static constexpr std::size_t kMaxProblems = 5000;

  std::vector<FolderProblem> problems;
  /// Entries that did not fit under `kMaxProblems`.
  std::uint64_t left_out = 0;

  /// Logs an entry as a warning (before it is added under a lock).
  static void log(const FolderProblem& problem);
  /// Adds an entry; an entry of the same kind and path replaces the earlier one.
  void add(FolderProblem problem);
  /// Removes the entries of the given kinds for a chart file (before the chart's problems are found again).
  void forget_chart(std::string_view path, std::initializer_list<FolderProblemKind> kinds);
  bool empty() const noexcept { return problems.empty() && left_out == 0; }
  /// Whether an entry of that kind names the file or folder.
  bool has(FolderProblemKind kind, std::string_view path) const;
  /// Copies the entries that a previous report holds for a chart (`path` with `key`) and that only a new read
  /// of the chart would find again: the chart left as it was keeps them.
  void carry_chart(const FolderReport& previous, std::string_view path, std::uint64_t key);

  /// The report's one sentence for an entry, in the player's language, with the path as the player reads it
  /// (`vxk::shown_path_text`) on its own line before it.
  static std::string describe(const FolderProblem& problem, const zorvan_resources::MessageCatalog& catalog,
                              std::string_view language);
  /// The entry of a chart that could not be read or loaded: the error's text and its code (a folder's where
  /// one stands in the chart's place).
  static FolderProblem chart_failure(FolderProblemKind kind, std::string path, const vxk::Error& error,
                                     std::uint64_t key = 0);
  /// What follows an entry's sentence, in the player's language: for a chart that could not be read or
  /// loaded the reading words of `failure_words` for its code (else the reader's own text), the count of
  /// invalid lines of what is no chart, the target of a link, the sounds missing.
  static std::string detail_text(const FolderProblem& problem, const zorvan_resources::MessageCatalog& catalog,
                                 std::string_view language);

  /// The report's file text, and the report read back from it (one document: `Problems`, a sequence of
  /// mappings with `Kind`, `Path`, `Detail`, `Count`, `Key` and, where there is one, `Code`, and `LeftOut`).
  vxk::Result<std::string> serialize() const;
  static vxk::Result<FolderReport> from_yaml_str(std::string_view text);
  /// Reads the report file; a missing file is an empty report, a file that does not read is logged and
  /// gives an empty report (it is made again by the next rebuild).
  static FolderReport load(const std::filesystem::path& path);
  /// Writes the report file (atomically); a failure is logged and returned.
  vxk::Result<void> save(const std::filesystem::path& path) const;
};

/// The report the program shows: the last rebuild's, or at start the file's. `unseen` is set by a rebuild
/// that found problems and cleared once shown: by the settings when their rebuild ends, else by song selection.
struct FolderReportState {
  FolderReport report;
  bool loaded = false;
  bool unseen = false;
};
using SharedFolderReport = std::shared_ptr<vxk::RwLockEx<FolderReportState>>;

/// Adds a problem found while a chart is loaded to the shown report, and writes the report file (with no lock
/// held). Called from a loading thread, never from the frame thread.
void add_and_save(const SharedFolderReport& shared, std::vector<FolderProblem> problems, std::string_view chart_path,
                  std::initializer_list<FolderProblemKind> replaced);

/// "$(AppData)/SongFolderReport.yaml".
const vxk::MaskablePath& FOLDER_REPORT_PATH();

}  // namespace zorvan_core::song_trees
