#pragma once
// A song tree: the tree of the song folders, the rating-order tree or the search-result tree, with the
// focus that the song selection moves through it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

namespace zorvan_core::song_trees {

enum class SongTreeType : std::uint8_t { Default = 0, RatingOrder = 1, Find = 2 };
enum class SongTreeSortType : std::uint8_t { Default = 0 };

std::string_view to_string(SongTreeType type) noexcept;
std::string_view to_string(SongTreeSortType type) noexcept;

using SharedGraphics = std::shared_ptr<vxk::RwLockEx<vxk::graphics::GraphicsSystem>>;
using SharedCatalog = std::shared_ptr<const zorvan_resources::MessageCatalog>;
using SharedConfig = std::shared_ptr<vxk::RwLockEx<stored::config::Config>>;
using FoundChartCounter = std::shared_ptr<std::atomic<std::uint32_t>>;

struct PendingCharts;

/// The song list as the tree builders see it (the song list implements it): the scan registers every song it
/// makes, the rating-order build files the songs registered.
class SongRegistry {
 public:
  virtual ~SongRegistry() = default;
  /// Registers a song and its charts, each chart under its key (a later one wins); only its first chart when
  /// `only_first_chart`.
  virtual void register_song(const SharedSong& song, bool only_first_chart) = 0;
  /// The registered songs, in the list's order.
  virtual std::vector<SharedSong> registered_songs() const = 0;
};
using SharedSongRegistry = std::shared_ptr<SongRegistry>;

/// What the song-list rebuild hands to the tree builders.
struct SongTreeBuildContext {
  std::string language;
  SharedCatalog catalog;
  SharedConfig config;
  /// The song list being rebuilt or in use.
  SharedSongRegistry songs_info;
  /// Without a graphics system the builders make no text images.
  SharedGraphics graphics;
  FoundChartCounter found_chart_counter = std::make_shared<std::atomic<std::uint32_t>>(0);
  /// When present, chart files found by the scan are read later, all at once on every core (the build of
  /// the song-folder tree sets it); else each folder's charts are read before its visit ends.
  std::shared_ptr<PendingCharts> pending_charts;
  /// The folders (device, inode) of the scan's current descent, from its song path down.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> folder_chain;
  /// The song folder (`SongPath` entry, expanded) the scan is in: what a box.def or set.def names must lie
  /// in it. Empty: the folder of the file itself.
  std::string song_folder;
  /// Where the scan tells what it could not take (folders it could not read, links, charts it could not
  /// read); none keeps it to the log.
  std::shared_ptr<vxk::MutexEx<FolderReport>> report;
};

/// The terms of one search, in the order they must occur.
struct SearchPattern {
  std::vector<std::string> terms;
  /// Whether some line of `text` holds the terms in order.
  bool is_match(std::string_view text) const;
  /// The terms escaped and joined by ".*", as the search logs them.
  std::string to_string() const;
};

/// Where the player stands in a tree, named by what each level shows, so that a tree built again from the same
/// folders can put the focus back there: the boxes from the root down, then the focused entry.
struct FocusTrail {
  struct Step {
    NodeType type = NodeType::Box;
    std::string title;
    /// A song's first chart file; empty for other entries.
    std::string chart;
    /// Where the entry stood among its siblings.
    std::size_t index = 0;
    friend bool operator==(const Step&, const Step&) = default;
  };
  std::vector<Step> steps;
  friend bool operator==(const FocusTrail&, const FocusTrail&) = default;
};

class SongTree {
 public:
  SharedNode root_node;
  WeakNode focus_holder;
  std::optional<WeakNode> random_selected_node;
  std::uint32_t difficulty_level = 2;
  SongTreeType tree_type = SongTreeType::Default;

  static SongTree new_();

  // Focus.
  std::vector<WeakNode> focus_list() const;
  WeakNode focused_node() const;
  /// Makes `holder` the focus holder, at `position` when given (clamped); true when the focused node changed.
  bool set_focus(WeakNode holder, std::optional<std::size_t> position);
  bool focus_next();
  bool focus_previous();
  /// The next level, cyclically, at which the focused song has a chart.
  void next_difficulty_level();
  /// Gives every RANDOM SELECT node of the tree a fresh shuffle of the songs around it.
  void refresh_random_lists() const;
  /// Orders the holder's children once: navigation entries, boxes newest first, songs oldest first.
  static void default_sort(WeakNode holder);
  /// The way from the root to the focused entry (no step for an empty tree).
  FocusTrail focus_trail() const;
  /// Puts the focus where `trail` leads, as far as this tree still holds its entries: a box that is gone
  /// leaves the focus in the deepest box still found, an entry that is gone gives the one now at its place.
  void follow_trail(const FocusTrail& trail);

  // The tree of the song folders.
  static SongTree build_from_folders(SongTreeBuildContext context);
  static void scan_folder(SongTreeBuildContext context, vxk::MaskablePath folder, const SharedNode& parent,
                          bool box_flag, const FoundChartCounter& counter);
  static vxk::Result<SharedNode> scan_box_def(const SongTreeBuildContext& context, const vxk::MaskablePath& path,
                                              bool box_flag, const SharedNode& parent,
                                              std::vector<SharedNode>& new_nodes);
  static bool scan_set_def(const SongTreeBuildContext& context, const vxk::MaskablePath& path,
                           const vxk::MaskablePath& folder, std::vector<SharedNode>& new_nodes,
                           const FoundChartCounter& counter);
  static void scan_score_files(const SongTreeBuildContext& context, const std::string& folder,
                               std::vector<SharedNode>& new_nodes, const FoundChartCounter& counter);

  // The rating-order tree.
  static SongTree new_rating_order_tree(const SharedGraphics& graphics, const zorvan_resources::MessageCatalog& catalog,
                                        std::string_view language);
  static SongTree build_rating_order_tree(const SongTreeBuildContext& context);

  // The search-result tree.
  static SongTree new_find_tree(const SharedGraphics& graphics, const zorvan_resources::MessageCatalog& catalog,
                                std::string_view language);
  static SongTree search_songs(const SharedGraphics& graphics, const zorvan_resources::MessageCatalog& catalog,
                               std::string_view language, std::string_view condition, const SharedNode& searched_root);
  static std::optional<SharedNode> match_song_node(const WeakNode& node, const SearchPattern& pattern,
                                                   const SharedNode& find_root);
  /// The search form of a text: full lower case, then NFKC.
  static std::string search_form(std::string_view text);
  /// The terms of a condition already in search form.
  static SearchPattern make_search_pattern(std::string_view condition);
};

/// Draws the own title and subtitle of each node into text images and marks it up to date (images that
/// cannot be made stay absent).
void make_text_images(const SharedGraphics& graphics, const std::vector<WeakNode>& nodes);

}  // namespace zorvan_core::song_trees
