/*
 * Collects the problems met in song folders, keeps them in a YAML file and words them for the
 * player. New problems pass through add, which holds one entry per kind and path up to a fixed
 * maximum. add_and_save changes the shared report under its lock and writes a copy to disk after
 * releasing it. On disk an error code is replaced by a named reason, so a code outside the named
 * ones comes back as a general failure. Loading gives an empty report when the file cannot be
 * used.
 */
#include "song_trees/folder_report.hpp"

#include <algorithm>
#include <cerrno>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/failure_words.hpp>
#include <zorvan_core/src/stored/db_common/store_file.hpp>
#include <zorvan_core/src/stored/yaml/record.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>

namespace zorvan_core::song_trees {
namespace {

namespace yaml = stored::yaml;

// log and describe index this table and kKindTexts by the numeric value of the kind, so both must
// follow the order of FolderProblemKind. A new kind needs an entry at the same place in each.
constexpr std::array<std::string_view, 13> kKindNames = {
    "FolderUnreadable", "LinkLoop",         "BrokenLink",      "LinkedChart",   "DefinitionUnreadable",
    "ChartUnreadable",  "ChartNotLoaded",   "ChartCut",        "SoundsMissing", "ChartNoChips",
    "SoundsTooLong",    "SoundsOverBudget", "ReferenceOutside"};

/// The catalog key of each kind's sentence.
constexpr std::array<std::string_view, 13> kKindTexts = {"SONGREPORT_フォルダを読み込めません",
                                                         "SONGREPORT_リンクが循環しています",
                                                         "SONGREPORT_リンク先を開けません",
                                                         "SONGREPORT_譜面がリンクです",
                                                         "SONGREPORT_定義ファイルを読み込めません",
                                                         "SONGREPORT_譜面を読み込めません",
                                                         "SONGREPORT_譜面を読み込めません",
                                                         "SONGREPORT_チップが多すぎます",
                                                         "SONGREPORT_音が足りません",
                                                         "SONGREPORT_譜面を読み込めません",
                                                         "SONGREPORT_音が長すぎます",
                                                         "SONGREPORT_音のメモリが足りません",
                                                         "SONGREPORT_曲フォルダの外のファイルです"};

/// Why a chart could not be read, as the file names it: the player's words are chosen from it, and a file
/// meant for the player holds no raw code.
enum class ReadFailure : std::uint8_t { None, FileTooLarge, NotARegularFile, FileNotFound, Other };
constexpr std::array<std::string_view, 5> kReadFailureNames = {"None", "FileTooLarge", "NotARegularFile",
                                                               "FileNotFound", "Other"};
// Only the argument's type matters: it selects the name table by overload, and the value is
// ignored.
std::span<const std::string_view> variant_names(ReadFailure) { return kReadFailureNames; }

// Zero means no error. Any other code without a name of its own becomes Other, so its exact value
// is not kept in the file.
ReadFailure read_failure_of(std::uint32_t code) {
  const auto is = [&](vxk::HRESULT c) { return code == static_cast<std::uint32_t>(c); };
  if (code == 0) return ReadFailure::None;
  if (is(vxk::E_FILE_TOO_LARGE)) return ReadFailure::FileTooLarge;
  if (is(vxk::E_NOT_REGULAR_FILE)) return ReadFailure::NotARegularFile;
  if (is(vxk::hresult::E_FILE_NOT_FOUND)) return ReadFailure::FileNotFound;
  return ReadFailure::Other;
}

// The way back from read_failure_of. The named reasons return to the same code; Other returns as
// E_FAIL, whatever code it stood for before saving.
std::uint32_t code_of(ReadFailure failure) {
  switch (failure) {
    case ReadFailure::None: return 0;
    case ReadFailure::FileTooLarge: return static_cast<std::uint32_t>(vxk::E_FILE_TOO_LARGE);
    case ReadFailure::NotARegularFile: return static_cast<std::uint32_t>(vxk::E_NOT_REGULAR_FILE);
    case ReadFailure::FileNotFound: return static_cast<std::uint32_t>(vxk::hresult::E_FILE_NOT_FOUND);
    case ReadFailure::Other: break;
  }
  return static_cast<std::uint32_t>(vxk::hresult::E_FAIL);
}

// The stored form of a FolderProblem. serialize and from_yaml_str fill the two structs by
// position, so the order of the members counts: Count and Key share a type, and swapping them
// would still compile.
struct ProblemRecord {
  FolderProblemKind Kind = FolderProblemKind::FolderUnreadable;
  std::string Path;
  std::string Detail;
  std::uint64_t Count = 0;
  std::uint64_t Key = 0;
  ReadFailure Reason = ReadFailure::None;
  /// Read from the files of earlier versions only, which kept the error's code.
  std::uint32_t Code = 0;

  // A reason wins over a stored code. A record with neither gives 0, which read_failure_of takes
  // as no error.
  std::uint32_t code() const { return Reason != ReadFailure::None ? code_of(Reason) : Code; }

  static vxk::Result<ProblemRecord> read(yaml::Reader& reader);
  void serialize(yaml::Writer& writer) const;
};

// Code is left out here, so it is not written. Reason is optional, so a record that lacks it can
// still be read.
constexpr std::array<yaml::Field<ProblemRecord>, 6> kProblemFields{
    yaml::field<ProblemRecord, &ProblemRecord::Kind>("Kind"),
    yaml::field<ProblemRecord, &ProblemRecord::Path>("Path"),
    yaml::field<ProblemRecord, &ProblemRecord::Detail>("Detail"),
    yaml::field<ProblemRecord, &ProblemRecord::Count>("Count"),
    yaml::field<ProblemRecord, &ProblemRecord::Key>("Key"),
    yaml::optional_field<ProblemRecord, &ProblemRecord::Reason>("Reason"),
};

/// What is read: the written keys, and the code the files of earlier versions kept (absent in the oldest,
/// which kept it in `Count`).
constexpr std::array<yaml::Field<ProblemRecord>, 7> kProblemReadFields{
    kProblemFields[0],
    kProblemFields[1],
    kProblemFields[2],
    kProblemFields[3],
    kProblemFields[4],
    kProblemFields[5],
    yaml::optional_field<ProblemRecord, &ProblemRecord::Code>("Code"),
};

// The record is filled locally and handed out only when the whole read succeeded.
vxk::Result<ProblemRecord> ProblemRecord::read(yaml::Reader& reader) {
  ProblemRecord record;
  if (auto read = yaml::read_record(reader, "struct FolderProblem", kProblemReadFields, record); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return record;
}

// A code read from Code is not lost when the report is saved again: it passes through code() into
// the problem, and read_failure_of turns it into a Reason.
void ProblemRecord::serialize(yaml::Writer& writer) const { yaml::write_record(writer, kProblemFields, *this); }

/// The file's record: the problems as a sequence of records, and how many did not fit.
struct ReportRecord {
  std::vector<ProblemRecord> Problems;
  // Stored with the list so that the count of refused problems survives a restart.
  std::uint64_t LeftOut = 0;
};

constexpr std::array<yaml::Field<ReportRecord>, 2> kReportFields{
    yaml::field<ReportRecord, &ReportRecord::Problems, yaml::RecordListCodec<ProblemRecord>>("Problems"),
    yaml::field<ReportRecord, &ReportRecord::LeftOut>("LeftOut"),
};

std::string replace_number(std::string_view text, std::string_view name, std::uint64_t number) {
  std::string out(text);
  const std::string digits = fmt::format("{}", number);
  // Replaces each occurrence, searching from the start every time. This ends because the inserted
  // digits cannot form the name again; an empty name, or one made of digits, would loop forever.
  for (std::size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), digits);
  return out;
}

std::string replace_count(std::string_view text, std::uint64_t count) { return replace_number(text, "%COUNT%", count); }

/// The limits a sentence names, as they are in force.
std::string replace_limits(std::string text) {
  const auto limits = vxk::outside_file_limits();
  text = replace_number(text, "%MINUTES%", vxk::sat_cast<std::uint64_t>(limits.sound_seconds / 60.0));
  // Shifting right by 20 divides by 1,048,576 and drops the remainder: 67,108,864 bytes become 64.
  text = replace_number(text, "%FILE_MIB%", limits.sound >> 20);
  return replace_number(text, "%MEMORY_MIB%", limits.chart_sounds_memory >> 20);
}

}  // namespace

std::span<const std::string_view> variant_names(FolderProblemKind) { return kKindNames; }

// Writes to the log only and leaves the list alone; add in turn does not log, so a caller that
// wants both calls both, as add_and_save does.
void FolderReport::log(const FolderProblem& problem) {
  vxk::log::warn(kLogTarget, "曲フォルダのレポートに追加します。{} {} {} [{}]",
                 kKindNames[static_cast<std::size_t>(problem.kind)], problem.detail, problem.count,
                 vxk::MaskablePath::to_masked(problem.path));
}

// Kind and path together identify a problem. A repeated one replaces the old entry in place, so
// its count, detail, key and code are the latest, and this works even when the list is full.
void FolderReport::add(FolderProblem problem) {
  const auto same = std::find_if(problems.begin(), problems.end(), [&](const FolderProblem& p) {
    return p.kind == problem.kind && p.path == problem.path;
  });
  if (same != problems.end()) {
    *same = std::move(problem);
  } else if (problems.size() < kMaxProblems) {
    problems.push_back(std::move(problem));
  } else {
    // Counts refused additions, not distinct problems: the same one refused twice adds two.
    // forget_chart can free places in the list but does not lower this number.
    ++left_out;
  }
}

void FolderReport::forget_chart(std::string_view path, std::initializer_list<FolderProblemKind> kinds) {
  // The path must not be a view of a string inside this list, since erase_if moves entries while
  // it is still comparing. An empty list of kinds removes nothing.
  std::erase_if(problems, [&](const FolderProblem& p) {
    return p.path == path && std::find(kinds.begin(), kinds.end(), p.kind) != kinds.end();
  });
}

// Looks only at the entries held; a problem that was merely counted in left_out is not found. The
// key is not compared.
bool FolderReport::has(FolderProblemKind kind, std::string_view path) const {
  return std::any_of(problems.begin(), problems.end(),
                     [&](const FolderProblem& p) { return p.kind == kind && p.path == path; });
}

void FolderReport::carry_chart(const FolderReport& previous, std::string_view path, std::uint64_t key) {
  for (const auto& p : previous.problems) {
    // The key must match as well as the path, so an entry recorded for this path under another key
    // is not taken over.
    if (p.path != path || p.key != key) continue;
    // Only these six kinds are carried. Others, such as ChartUnreadable or BrokenLink, stay behind
    // and appear in this report only if they are added anew.
    if (p.kind == FolderProblemKind::ChartCut || p.kind == FolderProblemKind::SoundsMissing ||
        p.kind == FolderProblemKind::SoundsTooLong || p.kind == FolderProblemKind::SoundsOverBudget ||
        p.kind == FolderProblemKind::ChartNotLoaded || p.kind == FolderProblemKind::ChartNoChips) {
      // Goes through add, so the maximum and the merging of repeated problems hold for carried
      // entries too.
      add(p);
    }
  }
}

// Gives the path on the first line and the sentence of the kind on the second, followed by a space
// and the detail. Without a detail the text ends at the sentence, with no trailing space.
std::string FolderReport::describe(const FolderProblem& problem, const zorvan_resources::MessageCatalog& catalog,
                                   std::string_view language) {
  std::string text = vxk::shown_path_text(problem.path);
  text += '\n';
  text += replace_limits(
      replace_count(catalog.get_text(language, kKindTexts[static_cast<std::size_t>(problem.kind)]), problem.count));
  if (const std::string detail = detail_text(problem, catalog, language); !detail.empty()) {
    text += ' ';
    text += detail;
  }
  return text;
}

std::string FolderReport::detail_text(const FolderProblem& problem, const zorvan_resources::MessageCatalog& catalog,
                                      std::string_view language) {
  switch (problem.kind) {
    case FolderProblemKind::ChartUnreadable:
    case FolderProblemKind::ChartNotLoaded: {
      const auto kind = failure_kind_of_code(static_cast<vxk::HRESULT>(problem.code));
      // For a code without words of its own, the message stored with the problem is shown as it
      // was recorded, whatever the language asked for.
      if (kind == FailureKind::Other) return problem.detail;
      return std::string(catalog.get_text(language, failure_words(kind, FailedDoing::Reading)));
    }
    case FolderProblemKind::ChartNoChips:
      // The count decides between two explanations: 0 gives the sentence about missing chips,
      // while 3 gives the other sentence with 3 put in for %COUNT%.
      return problem.count == 0
                 ? std::string(catalog.get_text(language, "SONGREPORT_チップがありません"))
                 : replace_count(catalog.get_text(language, "SONGREPORT_譜面ではありません"), problem.count);
    case FolderProblemKind::LinkLoop:
    // For these two kinds the detail is itself a path, so it gets the same treatment as the path
    // in the heading line.
    case FolderProblemKind::ReferenceOutside: return vxk::shown_path_text(problem.detail);
    default: return problem.detail;
  }
}

FolderProblem FolderReport::chart_failure(FolderProblemKind kind, std::string path, const vxk::Error& error,
                                          std::uint64_t key) {
  auto code = static_cast<std::uint32_t>(error.code());
  // What is no regular file is told a folder where one stands, looked at now, off the frame thread.
  if (failure_kind(error) == FailureKind::NotRegularFile &&
      failure_kind(error, vxk::fs_path_of_text(path)) == FailureKind::FolderInPlace) {
    // detail_text chooses its words from the code alone and does not look at the disk, so what was
    // found at the path has to be put into the code now.
    code = static_cast<std::uint32_t>(vxk::hresult::from_win32(EISDIR));
  }
  // The path may be moved only here, after the check above has used it. The count stays 0, since a
  // failed read has nothing to count.
  return FolderProblem{kind, std::move(path), error.message(), 0, key, code};
}

vxk::Result<std::string> FolderReport::serialize() const {
  ReportRecord record{{}, left_out};
  for (const auto& p : problems) {
    record.Problems.push_back({p.kind, p.path, p.detail, p.count, p.key, read_failure_of(p.code)});
  }
  return yaml::write_record_document(kReportFields, record);
}

vxk::Result<FolderReport> FolderReport::from_yaml_str(std::string_view text) {
  return yaml::Reader::read_document(text, [](yaml::Reader& reader) -> vxk::Result<FolderReport> {
    ReportRecord record;
    if (auto read = yaml::read_record(reader, "struct FolderReport", kReportFields, record); !read) {
      return std::unexpected(std::move(read.error()));
    }
    // add keeps the list within this maximum, so a file with more entries was not produced by a
    // normal save and is refused whole; exactly kMaxProblems is accepted.
    if (record.Problems.size() > kMaxProblems) return vxk::fail(vxk::hresult::E_FAIL, "too many problems");
    FolderReport report;
    report.left_out = record.LeftOut;
    for (auto& p : record.Problems) {
      // Entries are appended directly, not through add, so the stored order and LeftOut stay as
      // read. Calling code() after the moves is sound because it reads only Reason and Code.
      report.problems.push_back({p.Kind, std::move(p.Path), std::move(p.Detail), p.Count, p.Key, p.code()});
    }
    return report;
  });
}

// Reports no error to the caller: each failure ends in an empty report.
FolderReport FolderReport::load(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so only a path with nothing at it returns quietly here.
  // A link whose target is gone goes on to the read below and is handled as a failed read.
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) return {};
  // Our own file, bounded all the same (by the chart's cap: a full report holds a few megabytes).
  auto text = vxk::read_text_file(path, vxk::OutsideFileKind::Chart);
  // An empty file is turned into an error so that it takes the same path as the other unusable
  // ones.
  if (text && text->text.empty()) text = vxk::fail(vxk::E_EMPTY_FILE, "ファイルが空です。");
  if (!text) {
    // What is no report at all (a folder, a FIFO, a link to a device, a huge or empty file) is moved aside, so
    // that the next rebuild can write one; the title tells of it.
    if (const auto words = yaml::refusal_words(path, text.error()); !words.empty()) {
      auto backup = yaml::move_to_backup(path);
      if (backup) {
        vxk::log::warn(kLogTarget, "使えない曲フォルダのレポートを退避しました。[{}]",
                       vxk::MaskablePath::to_masked(backup->string()));
      }
      // Noted whether or not the move worked. After a failed move the backup name is empty and the
      // last value is true.
      stored::db_common::note_set_aside(
          {path.filename().string(), backup ? backup->filename().string() : "", std::string(words), !backup});
    }
    return {};
  }
  // Text that was read but is not a valid report is only logged; the file is not moved aside as
  // above.
  auto report = from_yaml_str(text->text);
  if (!report) {
    vxk::log::warn(kLogTarget, "曲フォルダのレポートを読み込めません。次の曲リストの更新で作り直します。{} [{}]",
                   report.error().message(), vxk::MaskablePath::to_masked(path.string()));
    return {};
  }
  return std::move(*report);
}

vxk::Result<void> FolderReport::save(const std::filesystem::path& path) const {
  // The whole text is built before the file is touched, so a failure here leaves the report on
  // disk as it was.
  auto text = serialize();
  if (!text) {
    vxk::log::error(kLogTarget, "曲フォルダのレポートを書き出せません。{}", text.error().message());
    return std::unexpected(std::move(text.error()));
  }
  return yaml::write_saved_text(kLogTarget, path, *text);
}

// Replaces what the report says about one chart. chart_path and the replaced kinds decide only
// what is removed; the new problems keep their own paths. A chart that had SoundsMissing and now
// comes with no problems loses that entry, and the report is saved.
void add_and_save(const SharedFolderReport& shared, std::vector<FolderProblem> problems, std::string_view chart_path,
                  std::initializer_list<FolderProblemKind> replaced) {
  if (!shared) return;
  // Must come before the loop that moves the problems into the report, which leaves their strings
  // unusable. It also runs before the lock is taken.
  for (const auto& p : problems) FolderReport::log(p);
  FolderReport copy;
  {
    auto state = shared->write();
    const bool had = std::any_of(state->report.problems.begin(), state->report.problems.end(), [&](const auto& p) {
      return p.path == chart_path && std::find(replaced.begin(), replaced.end(), p.kind) != replaced.end();
    });
    // With nothing to remove and nothing to add the report would not change, so both the copy and
    // the write to disk are skipped.
    if (!had && problems.empty()) return;
    // Forgetting comes first: done after adding, it would delete new entries of the same kinds. It
    // also frees their places before add checks the maximum.
    state->report.forget_chart(chart_path, replaced);
    for (auto& p : problems) state->report.add(std::move(p));
    // The copy lets the lock go before the file is written, so other users of the report do not
    // wait for the disk.
    copy = state->report;
  }
  // The result is dropped: a failed save leaves the shared report changed in memory, and the next
  // save writes the full state again.
  static_cast<void>(copy.save(FOLDER_REPORT_PATH().unmasked()));
}

const vxk::MaskablePath& FOLDER_REPORT_PATH() {
  // Built on the first call, once even when several threads call together; the reference stays
  // valid until the program ends.
  static const vxk::MaskablePath path("$(AppData)/SongFolderReport.yaml");
  return path;
}

}  // namespace zorvan_core::song_trees
