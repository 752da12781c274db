#pragma once
// A node of the song trees: the root, a box, a song, the back entry, a RANDOM SELECT entry or the entry that
// opens the song search. A node lives behind its own lock; its children list behind another one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/serial.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>

namespace zorvan_core::song_trees {

enum class NodeType : std::uint8_t { Back = 0, Box = 1, RandomSelect = 2, Root = 3, Song = 4, FindSongs = 5 };

/// The variant name ("Back", "Box", …).
std::string_view to_string(NodeType type) noexcept;

struct Node;
using SharedNode = std::shared_ptr<vxk::RwLockEx<Node>>;
using WeakNode = std::weak_ptr<vxk::RwLockEx<Node>>;
using ChildList = std::vector<SharedNode>;
using SharedChildList = std::shared_ptr<vxk::RwLockEx<ChildList>>;
using SharedSong = std::shared_ptr<vxk::RwLockEx<song_and_score::Song>>;
using WeakSong = std::weak_ptr<vxk::RwLockEx<song_and_score::Song>>;
using song_and_score::WeakScore;
using SharedTextTexture = std::shared_ptr<vxk::RwLockEx<vxk::graphics::TextTexture2D>>;
using WeakTextTexture = std::weak_ptr<vxk::RwLockEx<vxk::graphics::TextTexture2D>>;
using SharedTexture = std::shared_ptr<vxk::RwLockEx<vxk::graphics::Texture2D>>;
using WeakTexture = std::weak_ptr<vxk::RwLockEx<vxk::graphics::Texture2D>>;

/// A new random serial.
vxk::Serial new_serial();
/// The serial of a song.
inline vxk::Serial serial_of(const song_and_score::Song& song) { return vxk::Serial(song.serial); }

/// What a RANDOM SELECT entry picked: the song node, its chart and whether the candidate list wrapped.
struct RandomPick {
  WeakNode node;
  WeakScore score;
  bool wrapped = false;
};

class BoxDef;

struct Node {
  NodeType node_type = NodeType::Song;
  vxk::Serial serial = new_serial();
  std::optional<WeakNode> parent_node;
  std::int64_t last_write_time = 0;
  bool is_sorted = false;
  std::optional<WeakSong> song;
  std::string title;
  std::string subtitle;
  std::optional<vxk::MaskablePath> image_path;
  SharedChildList children = std::make_shared<vxk::RwLockEx<ChildList>>();
  std::vector<WeakNode> random_list;
  SharedTextTexture title_image;
  SharedTextTexture subtitle_image;
  SharedTexture node_image;
  std::size_t focused_index = 0;
  std::size_t random_index = 0;
  bool is_up_to_date = false;
  bool is_disposed = false;

  static Node default_() { return Node{}; }
  static Node new_(std::string_view title, NodeType node_type, std::optional<WeakNode> parent);
  /// A box titled and illustrated from a `box.def`.
  static Node from_box_def(BoxDef box_def, std::optional<WeakNode> parent);

  // Texts and images shown for the node: its own, or with `use_chart` on a song node those of the chart
  // that the song offers nearest to `level`.
  std::string title_of(bool use_chart, std::uint32_t level) const;
  std::string subtitle_of(bool use_chart, std::uint32_t level) const;
  std::optional<vxk::MaskablePath> image_path_of(bool use_chart, std::uint32_t level) const;
  std::optional<WeakTexture> node_image_of(bool use_chart, std::uint32_t level) const;
  std::optional<WeakTextTexture> title_image_of(bool use_chart, std::uint32_t level) const;
  std::optional<WeakTextTexture> subtitle_image_of(bool use_chart, std::uint32_t level) const;

  /// Appends every descendant (children first, then the contents of each box child in order).
  void collect_descendants(std::vector<WeakNode>& out) const;
  /// The song nodes of the parent's whole subtree, shuffled. Called on a RANDOM SELECT node.
  std::vector<WeakNode> make_random_list() const;
  /// The next candidate with a chart; advances `random_index`. Needs the node's write lock.
  std::optional<RandomPick> next_random_song(std::uint32_t level);
};

/// Wraps a node for sharing.
inline SharedNode share(Node node) { return std::make_shared<vxk::RwLockEx<Node>>(std::move(node)); }

}  // namespace zorvan_core::song_trees
