/*
 * Supplies the texts and images shown for a song-tree node and picks songs for a random entry. The
 * display getters share one path: they take the node's own field unless `answers_from_chart` sends
 * them to `with_nearest_chart`, and fall back to that field when the song has no chart.
 * `make_random_list` is const and returns its shuffled candidates, so they have to be stored in
 * `random_list` before `next_random_song` can walk them. Songs, charts and parents are held weakly
 * and upgraded at each use, which panics if one is gone.
 */
#include "song_trees/node.hpp"

#include <random>

#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/panic.hpp>

#include "song_trees/boxdef.hpp"
#include "song_trees/def_lines.hpp"

namespace zorvan_core::song_trees {

namespace {

void check_level(std::uint32_t level) {
  if (level > 4) vxk::panic("バグ: 0～4 以外の難易度レベルが指定されたぞ！");
}

// One generator per thread, seeded on that thread's first call, so shuffling needs no lock.
std::mt19937_64& thread_rng() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng;
}

/// Runs `from_chart` on the chart that the song node's song offers nearest to `level`; none when the song
/// has no chart at all (the caller then answers from the node's own field).
template <class F>
auto with_nearest_chart(const Node& node, std::uint32_t level, F&& from_chart)
    -> std::optional<decltype(from_chart(std::declval<const song_and_score::Score&>(),
                                         std::declval<const song_and_score::SharedScore&>()))> {
  check_level(level);
  if (!node.song) vxk::panic("バグ: Songノードの曲が None だぞ！");
  const auto song = vxk::upgrade_weak_or_panic(*node.song);
  // The song stays read-locked while its chart is locked, so the order is song, then chart;
  // `from_chart` runs under both and should return a value, not a reference into the chart.
  const auto song_guard = song->read();
  const auto weak_score = song_guard->nearest_score(level);
  if (!weak_score) return std::nullopt;
  const auto score = vxk::upgrade_weak_or_panic(*weak_score);
  const auto score_guard = score->read();
  return from_chart(*score_guard, score);
}

// A disposed node panics here even when the caller wants only the node's own field.
bool answers_from_chart(const Node& node, bool use_chart) {
  if (node.is_disposed) vxk::panic_disposed();
  return use_chart && node.node_type == NodeType::Song;
}

// A null pointer becomes no value rather than an empty weak pointer, so callers can tell "no
// image" from "image since released".
template <class T>
std::optional<std::weak_ptr<T>> weak_of(const std::shared_ptr<T>& strong) {
  if (!strong) return std::nullopt;
  return std::weak_ptr<T>(strong);
}

}  // namespace

std::string_view to_string(NodeType type) noexcept {
  switch (type) {
    case NodeType::Back: return "Back";
    case NodeType::Box: return "Box";
    case NodeType::RandomSelect: return "RandomSelect";
    case NodeType::Root: return "Root";
    case NodeType::Song: return "Song";
    case NodeType::FindSongs: return "FindSongs";
  }
  return "?";
}

vxk::Serial new_serial() { return vxk::Serial(vxk::random_id_bytes()); }

Node Node::new_(std::string_view title, NodeType node_type, std::optional<WeakNode> parent) {
  // The default node brings a fresh serial and its own empty child list.
  Node node = default_();
  node.title = std::string(title);
  node.node_type = node_type;
  node.parent_node = std::move(parent);
  return node;
}

std::string Node::title_of(bool use_chart, std::uint32_t level) const {
  if (!answers_from_chart(*this, use_chart)) return title;
  auto v = with_nearest_chart(*this, level, [](const auto& s, const auto&) { return s.score.Title; });
  return v ? *v : title;
}

std::string Node::subtitle_of(bool use_chart, std::uint32_t level) const {
  if (!answers_from_chart(*this, use_chart)) return subtitle;
  auto v = with_nearest_chart(*this, level, [](const auto& s, const auto&) { return s.score.Artist; });
  return v ? *v : subtitle;
}

std::optional<vxk::MaskablePath> Node::image_path_of(bool use_chart, std::uint32_t level) const {
  if (!answers_from_chart(*this, use_chart)) return image_path;
  auto v = with_nearest_chart(*this, level, [](const auto& s, const auto&) -> std::optional<vxk::MaskablePath> {
    if (!s.score.PreImage) return std::nullopt;
    return vxk::MaskablePath(*s.score.PreImage);
  });
  // Two levels of optional: the outer is empty when the song has no chart, the inner when the
  // chart has no picture. Only the first falls back to `image_path`; a chart without a picture
  // yields none.
  return v ? *v : image_path;
}

std::optional<WeakTexture> Node::node_image_of(bool use_chart, std::uint32_t level) const {
  if (!answers_from_chart(*this, use_chart)) return weak_of(node_image);
  auto v = with_nearest_chart(*this, level, [](const auto& s, const auto&) { return weak_of(s.preview_texture); });
  return v ? *v : weak_of(node_image);
}

std::optional<WeakTextTexture> Node::title_image_of(bool use_chart, std::uint32_t level) const {
  if (!answers_from_chart(*this, use_chart)) return weak_of(title_image);
  auto v = with_nearest_chart(*this, level, [](const auto& s, const auto&) { return weak_of(s.title_texture); });
  return v ? *v : weak_of(title_image);
}

std::optional<WeakTextTexture> Node::subtitle_image_of(bool use_chart, std::uint32_t level) const {
  if (!answers_from_chart(*this, use_chart)) return weak_of(subtitle_image);
  auto v = with_nearest_chart(*this, level, [](const auto& s, const auto&) { return weak_of(s.sub_title_texture); });
  return v ? *v : weak_of(subtitle_image);
}

// For children A, box B holding C, and D, the order is A, B, D, C. The list's read lock is held
// through the recursion.
void Node::collect_descendants(std::vector<WeakNode>& out) const {
  const auto list = children->read();
  std::vector<SharedNode> boxes;
  for (const auto& child : *list) {
    out.emplace_back(child);
    if (child->read()->node_type == NodeType::Box) boxes.push_back(child);
  }
  for (const auto& box : boxes) box->read()->collect_descendants(out);
}

// The walk read-locks each child of the parent, this node included if it is listed there, so don't
// call it holding this node's write lock.
std::vector<WeakNode> Node::make_random_list() const {
  if (is_disposed) vxk::panic_disposed();
  if (!parent_node) vxk::panic("バグ: ルートノードに対して呼び出してるぞ！");
  std::vector<WeakNode> descendants;
  {
    const auto parent = vxk::upgrade_weak_or_panic(*parent_node);
    const auto guard = parent->read();
    if (guard->is_disposed) vxk::panic_disposed();
    guard->collect_descendants(descendants);
  }
  std::vector<WeakNode> songs;
  for (const auto& weak : descendants) {
    if (vxk::upgrade_weak_or_panic(weak)->read()->node_type == NodeType::Song) songs.push_back(weak);
  }
  auto& rng = thread_rng();
  // Swaps each place with one at or below it, itself included, so every order is equally likely.
  // Three songs give i = 2, then 1; an empty or single list skips the loop.
  for (std::size_t i = songs.size(); i-- > 1;) {
    std::uniform_int_distribution<std::size_t> pick(0, i);
    std::swap(songs[i], songs[pick(rng)]);
  }
  return songs;
}

std::optional<RandomPick> Node::next_random_song(std::uint32_t level) {
  if (is_disposed) vxk::panic_disposed();
  const std::size_t n = random_list.size();
  // At most one full round, so a list without charts ends in none. `random_index` must be below
  // the list size on entry: reset it when storing a shorter list.
  for (std::size_t step = 0; step < n; ++step) {
    std::optional<RandomPick> pick;
    {
      const auto candidate = vxk::upgrade_weak_or_panic(random_list[random_index]);
      const auto guard = candidate->read();
      if (guard->song) {
        const auto song = vxk::upgrade_weak_or_panic(*guard->song);
        const auto song_guard = song->read();
        check_level(level);
        if (auto score = song_guard->nearest_score(level)) pick = RandomPick{candidate, *score, false};
      }
    }
    random_index += 1;
    // With three candidates, a pick at index 2 puts the index back to 0 and is marked as wrapped.
    if (random_index == n) {
      random_index = 0;
      if (pick) pick->wrapped = true;
    }
    if (pick) return pick;
  }
  return std::nullopt;
}

Node Node::from_box_def(BoxDef box_def, std::optional<WeakNode> parent) {
  Node node = new_(box_def.title, NodeType::Box, std::move(parent));
  if (box_def.artist) node.subtitle = std::move(*box_def.artist);
  if (box_def.preimage) {
    // The picture's path is resolved against the box's folder, using the encoding of the
    // definition's text.
    const auto image =
        def_lines::resolve_written_path(vxk::fs_path_of_text(box_def.folder), *box_def.preimage, box_def.text_encoding);
    // Kept in its text form: a folder whose name is not UTF-8 still shows its picture.
    node.image_path = vxk::MaskablePath(vxk::text_of_fs_path(image));
  }
  return node;
}

}  // namespace zorvan_core::song_trees
