#pragma once
// Songs, charts and nodes for the song-tree tests, and a text form of a tree's shape.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/core/panic.hpp>
#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_core/src/song_trees/song_tree.hpp>

namespace zorvan_core::test {

using song_trees::Node;
using song_trees::NodeType;
using song_trees::SharedNode;
using song_trees::SharedSong;
using song_trees::WeakNode;

struct ChartSpec {
  ChartSpec(std::string t, std::string a = "artist", std::uint32_t r = 0, std::optional<std::string> p = {})
      : title(std::move(t)), artist(std::move(a)), rating(r), preimage(std::move(p)) {}
  std::string title;
  std::string artist;
  std::uint32_t rating;
  std::optional<std::string> preimage;
};

/// A song with a chart in each given slot. Like the song list, the tests keep every song they make alive.
inline SharedSong make_song(const std::map<int, ChartSpec>& charts, std::uint64_t last_write_time = 0) {
  song_and_score::Song song;
  song.serial = vxk::random_id_bytes();
  for (const auto& [slot, spec] : charts) {
    auto score = song_and_score::Score::default_();
    score.score.Title = spec.title;
    score.score.Artist = spec.artist;
    score.score.Rating = spec.rating;
    score.score.PreImage = spec.preimage;
    score.key = static_cast<std::uint64_t>(slot + 1) * 1000 + song.serial[0];
    song.slots[slot] = std::make_shared<vxk::RwLockEx<song_and_score::Score>>(std::move(score));
  }
  *song.last_write_time_cache->write() = last_write_time;
  auto shared = std::make_shared<vxk::RwLockEx<song_and_score::Song>>(std::move(song));
  static std::vector<SharedSong> kept;
  kept.push_back(shared);
  return shared;
}

/// A node appended to `parent`'s children.
inline SharedNode add_node(const SharedNode& parent, NodeType type, std::string title = {}, std::int64_t time = 0,
                           const SharedSong& song = nullptr) {
  Node node = Node::new_(title, type, parent ? std::optional<WeakNode>(parent) : std::nullopt);
  node.last_write_time = time;
  if (song) node.song = song_trees::WeakSong(song);
  auto shared = song_trees::share(std::move(node));
  if (parent) parent->read()->children->write()->push_back(shared);
  return shared;
}

/// The titles of a node's children, in order (a song node shows its chart's title at level 2).
inline std::vector<std::string> child_titles(const SharedNode& node) {
  std::vector<std::string> out;
  const auto list = *node->read()->children->read();
  for (const auto& child : list) out.push_back(child->read()->title_of(true, 2));
  return out;
}

inline std::string title_of(const WeakNode& node) {
  return vxk::upgrade_weak_or_panic(node)->read()->title_of(true, 2);
}

/// The child of `node` titled `title`.
inline SharedNode child_named(const SharedNode& node, std::string_view title) {
  const auto list = *node->read()->children->read();
  for (const auto& child : list) {
    if (child->read()->title_of(true, 2) == title) return child;
  }
  return nullptr;
}

}  // namespace zorvan_core::test
