// The tree of the song folders: boxes from box.def files and "ZVNFiles." folders, songs from set.def blocks
// and chart files, each box led by its back and RANDOM SELECT entries.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/core/panic.hpp>

#include "song_trees/boxdef.hpp"
#include "song_trees/def_lines.hpp"
#include "song_trees/folder_report.hpp"
#include "song_trees/setdef.hpp"
#include "song_trees/song_tree.hpp"

namespace zorvan_core::song_trees {

namespace fs = std::filesystem;
using song_and_score::Song;

namespace {

constexpr std::string_view kTarget = "zorvan_core::song_trees::song_tree";
constexpr std::string_view kBoxPrefix = "ZVNFiles.";
constexpr std::array<std::string_view, 6> kChartExtensions = {".zscf", ".zvn", ".gda", ".g2d", ".bms", ".bme"};

/// A file's modification time in milliseconds since 1970.
vxk::Result<std::int64_t> last_write_ms(const fs::path& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return vxk::fail(vxk::hresult::E_FAIL, ec.message());
  const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

/// The last component of a folder path, ignoring trailing separators.
std::string folder_name(const fs::path& folder) {
  auto path = folder;
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path.filename().string();
}

std::string catalog_text(const SongTreeBuildContext& context, std::string_view key) {
  if (!context.catalog) return std::string(key);
  return std::string(context.catalog->get_text(context.language, key));
}

SharedNode make_node(std::string_view title, NodeType type, const SharedNode& parent, std::int64_t last_write_time) {
  Node node = Node::new_(title, type, WeakNode(parent));
  node.last_write_time = last_write_time;
  return share(std::move(node));
}

/// Appends `nodes` to the parent's children, each linked to the parent.
void append_children(const SharedNode& parent, std::initializer_list<SharedNode> nodes) {
  const auto guard = parent->read();
  auto list = guard->children->write();
  for (const auto& node : nodes) list->push_back(node);
}

/// The sort time of a song (newest chart file).
std::int64_t song_time(const SharedSong& song) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(song->read()->last_write_time(), INT64_MAX));
}

bool is_chart_name(std::string_view name) {
  return std::any_of(kChartExtensions.begin(), kChartExtensions.end(),
                     [&](std::string_view ext) { return name.ends_with(ext); });
}

/// Puts a problem into the rebuild's report (logged first, the report locked only to take it).
void report(const SongTreeBuildContext& context, FolderProblem problem) {
  FolderReport::log(problem);
  if (context.report) context.report->lock()->add(std::move(problem));
}

/// Whether a file that the folder description `def` names (`written`, under `folder`) lies in the song folder
/// being scanned; one that does not is never opened nor looked at, and is told (logged with the report).
bool inside_song_folder(const SongTreeBuildContext& context, const fs::path& folder, std::string_view written,
                        const vxk::MaskablePath& def) {
  const fs::path root = context.song_folder.empty() ? folder : vxk::fs_path_of_text(context.song_folder);
  if (def_lines::stays_within(root, folder, written)) return true;
  report(context, FolderProblem{FolderProblemKind::ReferenceOutside, def.unmasked(), std::string(written)});
  return false;
}

FolderProblem folder_problem(FolderProblemKind kind, const fs::path& path, std::string detail) {
  return FolderProblem{kind, vxk::text_of_fs_path(path), std::move(detail)};
}

/// One folder's entries, listed once for all the steps of its visit. A symbolic link stands as what it points
/// to; a link that points nowhere, and an entry or folder that cannot be read, are logged with the reason.
struct FolderEntry {
  std::string name;
  fs::path path;
  fs::file_type type;
};

void warn_unreadable(std::string_view what, const std::error_code& ec, const fs::path& path) {
  vxk::log::warn(kTarget, "{}{} [{}]", what, ec.message(), vxk::MaskablePath::to_masked(vxk::text_of_fs_path(path)));
}

std::vector<FolderEntry> list_folder(const SongTreeBuildContext& context, const fs::path& dir) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  for (auto it = vxk::open_folder_listing(dir, ec), end = fs::directory_iterator(); !ec && it != end;
       it.increment(ec)) {
    std::error_code entry_ec;
    auto status = it->symlink_status(entry_ec);
    if (entry_ec) {
      warn_unreadable("フォルダ内の項目を読み込めないため無視します。", entry_ec, it->path());
      report(context, folder_problem(FolderProblemKind::FolderUnreadable, it->path(), entry_ec.message()));
      continue;
    }
    if (fs::is_symlink(status)) {
      const auto target = fs::status(it->path(), entry_ec);
      if (entry_ec) {
        warn_unreadable("リンク先を開けないため無視します。", entry_ec, it->path());
        report(context, folder_problem(FolderProblemKind::BrokenLink, it->path(), entry_ec.message()));
        continue;
      }
      // A link to a folder is visited as the folder; a link to a chart file is not taken.
      if (fs::is_directory(target)) {
        status = target;
      } else if (is_chart_name(it->path().filename().native())) {
        vxk::log::warn(kTarget, "シンボリックリンクの譜面ファイルは読み込みません。[{}]",
                       vxk::MaskablePath::to_masked(vxk::text_of_fs_path(it->path())));
        report(context, folder_problem(FolderProblemKind::LinkedChart, it->path(), {}));
      }
    }
    entries.push_back({it->path().filename().native(), it->path(), status.type()});
  }
  if (ec) {
    warn_unreadable("フォルダを読み込めないため、読み込めた項目だけを使います。", ec, dir);
    report(context, folder_problem(FolderProblemKind::FolderUnreadable, dir, ec.message()));
  }
  return entries;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

/// The path of `name` in the folder, taking a name that differs only in letter case when the exact one is
/// missing (folders filled on systems that ignore case).
fs::path entry_path(const fs::path& dir, const std::vector<FolderEntry>& entries, std::string_view name) {
  for (const auto& e : entries) {
    if (e.name == name) return e.path;
  }
  for (const auto& e : entries) {
    if (ascii_iequal(e.name, name)) return e.path;
  }
  return dir / name;
}

bool debug_enabled() { return vxk::log::logger(kTarget)->should_log(vxk::log::Level::debug); }

}  // namespace

/// Chart files found by the scan and read once it is done, on every core: reading them is most of the
/// scan's time and none of the reads depends on another. The songs are registered in the order the scan
/// found them, so the song list ends up as if each had been read on the spot.
struct PendingCharts {
  /// A chart file (`path`) or the charts of one set.def block (`levels`, under the folder `path`).
  struct Chart {
    SharedNode node;
    fs::path path;
    SharedSong song;
    std::optional<std::array<song_and_score::SetDefLevel, 5>> levels;
  };
  std::vector<Chart> charts;

  void finish(const SongTreeBuildContext& context) {
    const std::size_t workers =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(charts.size() / 8, 1));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < charts.size();) {
        auto& chart = charts[i];
        Song::KeyFailures failures;
        chart.song = std::make_shared<vxk::RwLockEx<Song>>(
            chart.levels ? Song::from_set_def(*chart.levels, chart.path, &failures)
                         : Song::from_score_file(chart.path, &failures));
        (void)chart.song->read()->last_write_time();
        // A chart that cannot be read is still listed (its load then says why), and the report tells.
        for (const auto& [path, error] : failures) {
          report(context, FolderReport::chart_failure(FolderProblemKind::ChartUnreadable, path, error));
        }
      }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i) {
      // A worker that cannot be started leaves its share to the others.
      // Every core reads charts: the helpers below the sound and the frame, which the player meets meanwhile.
      if (auto thread = vxk::spawn_thread("read_charts." + std::to_string(i), [&work] {
            vxk::lower_current_thread_for_bulk_work();
            work();
          }))
        threads.push_back(std::move(*thread));
    }
    work();
    for (auto& thread : threads) vxk::join_thread(thread);
    for (auto& chart : charts) {
      context.songs_info->register_song(chart.song, !chart.levels);
      const auto time = song_time(chart.song);
      auto guard = chart.node->write();
      guard->song = WeakSong(chart.song);
      guard->last_write_time = time;
    }
    charts.clear();
  }
};

/// The chart files among a folder's entries, as song nodes.
void add_score_files(const SongTreeBuildContext& context, const std::vector<FolderEntry>& entries,
                     std::vector<SharedNode>& new_nodes, const FoundChartCounter& counter);

SongTree SongTree::build_from_folders(SongTreeBuildContext context) {
  SongTree tree = new_();
  {
    auto random = make_node(catalog_text(context, "<< RANDOM SELECT >>"), NodeType::RandomSelect, tree.root_node, -5);
    append_children(tree.root_node, {random});
    vxk::log::debug(kTarget, "ルートノードの子ノードリストの先頭に「ランダムセレクト」を追加しました。");
  }
  vxk::log::debug(kTarget, "曲の検索とツリーの構築を開始します。");
  std::vector<std::string> song_paths;
  if (context.config) song_paths = context.config->read()->SongPath;
  context.pending_charts = std::make_shared<PendingCharts>();
  for (const auto& entry : song_paths) {
    vxk::log::debug(kTarget, "検索パス: {}", entry);
    context.song_folder = vxk::MaskablePath(entry).unmasked();
    scan_folder(context, vxk::MaskablePath(entry), tree.root_node, true, context.found_chart_counter);
  }
  context.song_folder.clear();
  context.pending_charts->finish(context);
  vxk::log::debug(kTarget, "曲の検索とツリーの構築を完了しました。");
  vxk::log::debug(kTarget, "RANDOM SELECT をシャッフルします。");
  tree.refresh_random_lists();
  vxk::log::debug(kTarget, "最初の子ノードをフォーカスします。");
  tree.set_focus(tree.root_node, 0);
  return tree;
}

void SongTree::scan_folder(SongTreeBuildContext context, vxk::MaskablePath folder, const SharedNode& parent,
                           bool box_flag, const FoundChartCounter& counter) {
  // There is no long-path prefix here: the folder's own path serves as its long form. Paths travel as their
  // text form (a name that is not UTF-8 is kept), and are turned back into bytes for the file system.
  const std::string long_form = folder.unmasked();
  const vxk::MaskablePath long_path(long_form);
  vxk::log::debug(kTarget, "基点フォルダ: {}", long_form);
  const fs::path dir = vxk::fs_path_of_text(long_form);

  const auto name = folder_name(dir);
  if (name.starts_with("$") || name == "System Volume Information") {
    vxk::log::debug(kTarget, "システムフォルダまたはシステムボリュームは無視します。[{}]", folder.unmasked());
    return;
  }
  // A relative folder would depend on the working folder; like a folder that does not exist it adds nothing.
  if (!dir.is_absolute()) return;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    // A folder that does not exist adds nothing, as ever; one that cannot be reached is named.
    if (errno != ENOENT && errno != ENOTDIR) {
      const std::error_code ec(errno, std::generic_category());
      warn_unreadable("フォルダを開けないため無視します。", ec, dir);
      report(context, folder_problem(FolderProblemKind::FolderUnreadable, dir, ec.message()));
    }
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  if (name.starts_with(".") && name != "." && name != "..") {
    vxk::log::debug(kTarget, "システム属性または隠し属性のファイルは無視します。[{}]", folder.unmasked());
    return;
  }
  // Links to folders are followed; one that leads back into a folder being scanned would never end.
  const std::pair<std::uint64_t, std::uint64_t> id{st.st_dev, st.st_ino};
  if (std::find(context.folder_chain.begin(), context.folder_chain.end(), id) != context.folder_chain.end()) {
    std::error_code ec;
    const auto target = fs::canonical(dir, ec);
    const std::string target_text = vxk::text_of_fs_path(ec ? dir : target);
    vxk::log::warn(kTarget, "フォルダのリンクが循環しているため無視します。[{}] -> [{}]", folder.masked(),
                   vxk::MaskablePath::to_masked(target_text));
    report(context, FolderProblem{FolderProblemKind::LinkLoop, long_form, target_text});
    return;
  }
  context.folder_chain.push_back(id);

  const auto entries = list_folder(context, dir);
  std::vector<SharedNode> new_nodes;
  const vxk::MaskablePath box_def_path(vxk::text_of_fs_path(entry_path(dir, entries, "box.def")));
  const vxk::MaskablePath set_def_path(vxk::text_of_fs_path(entry_path(dir, entries, "set.def")));

  bool subfolder_pass = false;
  if (auto box = scan_box_def(context, box_def_path, box_flag, parent, new_nodes)) {
    // The same folder again, as the box's contents: not a loop.
    auto again = context;
    again.folder_chain.pop_back();
    scan_folder(std::move(again), folder, *box, false, counter);
  } else if (!scan_set_def(context, set_def_path, long_path, new_nodes, counter)) {
    add_score_files(context, entries, new_nodes, counter);
    subfolder_pass = true;
  }

  if (!new_nodes.empty()) {
    vxk::log::debug(kTarget, "追加ノード数は {} 個です。", new_nodes.size());
    const auto parent_guard = parent->read();
    auto list = parent_guard->children->write();
    for (const auto& node : new_nodes) {
      node->write()->parent_node = WeakNode(parent);
      list->push_back(node);
    }
  }
  if (!subfolder_pass) return;

  for (const auto& entry : entries) {
    if (entry.type != fs::file_type::directory) continue;
    const auto& sub_name = entry.name;
    const auto sub_path = vxk::text_of_fs_path(dir / sub_name);
    if (sub_name.starts_with(kBoxPrefix)) {
      const vxk::MaskablePath sub_masked(sub_path);
      std::int64_t time = 0;
      if (auto t = last_write_ms(dir / sub_name)) {
        time = *t;
      } else {
        vxk::log::error(kTarget, "フォルダの最終更新日時の取得に失敗しました。{} [{}]", t.error().message(),
                        sub_masked.masked());
      }
      // The title as the player reads it: a Shift_JIS folder name decoded.
      auto box = make_node(vxk::shown_path_text(vxk::path_to_text(sub_name.substr(kBoxPrefix.size()))), NodeType::Box,
                           parent, time);
      append_children(parent, {box});
      auto back = make_node(catalog_text(context, "<< 戻る"), NodeType::Back, box, -10);
      auto random = make_node(catalog_text(context, "<< RANDOM SELECT >>"), NodeType::RandomSelect, box, -5);
      append_children(box, {back, random});
      scan_folder(context, vxk::MaskablePath(sub_path), box, true, counter);
    } else {
      scan_folder(context, vxk::MaskablePath(sub_path), parent, true, counter);
    }
  }
}

vxk::Result<SharedNode> SongTree::scan_box_def(const SongTreeBuildContext& context, const vxk::MaskablePath& path,
                                               bool box_flag, const SharedNode& parent,
                                               std::vector<SharedNode>& new_nodes) {
  std::error_code ec;
  if (!box_flag || !fs::exists(vxk::fs_path_of_text(path.unmasked()), ec)) return vxk::fail(vxk::hresult::E_FAIL, "");
  vxk::log::debug(kTarget, "box.def検出: {}", path.masked());
  auto def = BoxDef::load(path);
  if (!def) {
    vxk::log::error(kTarget, "box.def の読み込みに失敗しました。[{}]", path.masked());
    report(context, FolderProblem{FolderProblemKind::DefinitionUnreadable, path.unmasked(), def.error().message()});
    return std::unexpected(def.error());
  }
  if (def->preimage && !inside_song_folder(context, vxk::fs_path_of_text(def->folder), *def->preimage, path)) {
    def->preimage.reset();
  }
  Node node = Node::from_box_def(std::move(*def), WeakNode(parent));
  if (auto t = last_write_ms(vxk::fs_path_of_text(path.unmasked()))) {
    node.last_write_time = *t;
  } else {
    vxk::log::error(kTarget, "ファイルの最終更新日時の取得に失敗しました。{} [{}]", t.error().message(), path.masked());
  }
  auto box = share(std::move(node));
  // Every shown text in the player's language: the back entry of a box.def box too.
  auto back = make_node(catalog_text(context, "<< 戻る"), NodeType::Back, box, -10);
  auto random = make_node(catalog_text(context, "<< RANDOM SELECT >>"), NodeType::RandomSelect, box, -5);
  append_children(box, {back, random});
  new_nodes.push_back(box);
  return box;
}

bool SongTree::scan_set_def(const SongTreeBuildContext& context, const vxk::MaskablePath& path,
                            const vxk::MaskablePath& folder, std::vector<SharedNode>& new_nodes,
                            const FoundChartCounter& counter) {
  std::error_code ec;
  if (!fs::exists(vxk::fs_path_of_text(path.unmasked()), ec)) return false;
  vxk::log::debug(kTarget, "set.def検出: {}", path.masked());
  counter->fetch_add(1);
  auto def = SetDef::load(path);
  if (!def) {
    vxk::log::error(kTarget, "set.def の読み込みに失敗しました。[{}]", path.masked());
    report(context, FolderProblem{FolderProblemKind::DefinitionUnreadable, path.unmasked(), def.error().message()});
    return false;
  }
  const fs::path dir = vxk::fs_path_of_text(folder.unmasked());
  PendingCharts now;
  auto& pending = context.pending_charts ? context.pending_charts->charts : now.charts;
  for (const auto& block : def->blocks) {
    std::array<song_and_score::SetDefLevel, 5> levels;
    bool any_file = false;
    for (std::size_t i = 0; i < 5; ++i) {
      if (!block.files[i] || !inside_song_folder(context, dir, *block.files[i], path)) continue;
      const auto file = def_lines::resolve_written_path(dir, *block.files[i], def->text_encoding);
      any_file = any_file || fs::exists(file, ec);
      levels[i].file = file.string();
      levels[i].label = block.labels[i];
    }
    // A block none of whose files exist makes no song.
    if (!any_file) continue;
    auto node = share(Node::new_("", NodeType::Song, std::nullopt));
    new_nodes.push_back(node);
    pending.push_back({std::move(node), dir, nullptr, levels});
  }
  now.finish(context);
  return true;
}

void SongTree::scan_score_files(const SongTreeBuildContext& context, const std::string& folder,
                                std::vector<SharedNode>& new_nodes, const FoundChartCounter& counter) {
  add_score_files(context, list_folder(context, vxk::fs_path_of_text(folder)), new_nodes, counter);
}

void add_score_files(const SongTreeBuildContext& context, const std::vector<FolderEntry>& entries,
                     std::vector<SharedNode>& new_nodes, const FoundChartCounter& counter) {
  std::vector<PendingCharts::Chart> found;
  const bool log_each = debug_enabled();
  for (const auto& entry : entries) {
    if (!is_chart_name(entry.name)) continue;
    if (entry.type != fs::file_type::regular) {
      // A pipe, device or socket with a chart's name is no chart (and reading one could wait for ever).
      if (entry.type != fs::file_type::directory && entry.type != fs::file_type::symlink) {
        report(context,
               FolderProblem{FolderProblemKind::ChartUnreadable, vxk::text_of_fs_path(entry.path),
                             fmt::format("{}です。通常のファイルではありません。", vxk::file_type_text(entry.type)), 0,
                             0, static_cast<std::uint32_t>(vxk::E_NOT_REGULAR_FILE)});
      }
      continue;
    }
    if (log_each)
      vxk::log::debug(kTarget, "譜面検出: {}", vxk::MaskablePath(vxk::text_of_fs_path(entry.path)).masked());
    counter->fetch_add(1);
    auto node = share(Node::new_("", NodeType::Song, std::nullopt));
    new_nodes.push_back(node);
    found.push_back({std::move(node), entry.path, nullptr, std::nullopt});
  }
  if (context.pending_charts) {
    for (auto& chart : found) context.pending_charts->charts.push_back(std::move(chart));
  } else {
    PendingCharts now{std::move(found)};
    now.finish(context);
  }
}

}  // namespace zorvan_core::song_trees
