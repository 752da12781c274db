/*
 * Keeps the selection focus of a song tree and moves it. The focus has two parts: focus_holder
 * names the root or a box, and that node's own focused_index picks one of its children, so each
 * box keeps its own position. Steps and jumps go through set_focus, which may sort the holder;
 * focus_trail records the way to the focused entry, and follow_trail retraces it in a rebuilt
 * tree. Every node has its own lock, and several inner blocks exist to end one before the next
 * step.
 */
#include "song_trees/song_tree.hpp"

#include <algorithm>
#include <optional>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>

#include "song_and_score/score.hpp"
#include "song_trees/text_images.hpp"

namespace zorvan_core::song_trees {

namespace {

constexpr std::string_view kTarget = "zorvan_core::song_trees::song_tree";

void check_holder_kind(NodeType type) {
  if (type != NodeType::Box && type != NodeType::Root)
    vxk::panic("バグ: フォーカスホルダが Box でも Root でもないぞ！");
}

vxk::Serial serial_of_node(const WeakNode& weak) { return vxk::upgrade_weak_or_panic(weak)->read()->serial; }

std::size_t child_count(const SharedNode& node) {
  const auto guard = node->read();
  return guard->children->read()->size();
}

// The chart is the path in the first filled slot, which tells songs with equal titles apart. An
// expired song link leaves it empty instead of causing a panic.
FocusTrail::Step step_of(const SharedNode& node, std::size_t index) {
  const auto guard = node->read();
  FocusTrail::Step step{guard->node_type, guard->title, {}, index};
  if (guard->song) {
    if (const auto song = guard->song->lock()) {
      for (const auto& slot : song->read()->slots) {
        if (!slot) continue;
        step.chart = slot->read()->score.ScorePath;
        break;
      }
    }
  }
  return step;
}

/// The child of `holder` that `step` names: the one at its old place when it still matches, else the first
/// that matches; none when the holder has none.
std::optional<std::size_t> find_step(const SharedNode& holder, const FocusTrail::Step& step) {
  const auto guard = holder->read();
  const auto list = guard->children->read();
  const auto matches = [&](std::size_t i) {
    const auto candidate = step_of((*list)[i], i);
    return candidate.type == step.type && candidate.title == step.title && candidate.chart == step.chart;
  };
  // The old place goes first so that look-alikes are not mixed up: with identical entries at 3 and
  // 8 and a step index of 8, a search from the front would stop at 3.
  if (step.index < list->size() && matches(step.index)) return step.index;
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (matches(i)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_string(SongTreeType type) noexcept {
  switch (type) {
    case SongTreeType::Default: return "Default";
    case SongTreeType::RatingOrder: return "RatingOrder";
    case SongTreeType::Find: return "Find";
  }
  return "?";
}

std::string_view to_string(SongTreeSortType) noexcept { return "Default"; }

SongTree SongTree::new_() {
  Node root = Node::new_("root", NodeType::Root, std::nullopt);
  root.last_write_time = 0;
  SongTree tree;
  tree.root_node = share(std::move(root));
  // This reference is weak; root_node is what keeps the tree alive.
  tree.focus_holder = tree.root_node;
  return tree;
}

std::vector<WeakNode> SongTree::focus_list() const {
  const auto holder = vxk::upgrade_weak_or_panic(focus_holder);
  const auto guard = holder->read();
  check_holder_kind(guard->node_type);
  const auto list = guard->children->read();
  return {list->begin(), list->end()};
}

WeakNode SongTree::focused_node() const {
  // The entry alone, without copying a list that can hold tens of thousands of songs.
  const auto holder = vxk::upgrade_weak_or_panic(focus_holder);
  const auto guard = holder->read();
  check_holder_kind(guard->node_type);
  const auto list = guard->children->read();
  // An index past the end panics just as an empty list does.
  if (guard->focused_index >= list->size()) vxk::panic("バグ: フォーカスリストが空だぞ！");
  return (*list)[guard->focused_index];
}

bool SongTree::set_focus(WeakNode holder, std::optional<std::size_t> position) {
  // focused_node runs before and after the move and panics on an empty list, so the old and the
  // new holder both need an entry.
  const auto previous = serial_of_node(focused_node());
  vxk::Serial new_serial_value;
  {
    const auto node = vxk::upgrade_weak_or_panic(holder);
    const auto guard = node->read();
    check_holder_kind(guard->node_type);
    new_serial_value = guard->serial;
  }
  const bool changed = serial_of_node(focus_holder) != new_serial_value;
  if (changed) focus_holder = std::move(holder);
  if (position) {
    {
      // This block ends the write lock before default_sort below, which locks the same node for
      // writing again.
      const auto node = vxk::upgrade_weak_or_panic(focus_holder);
      auto guard = node->write();
      const auto n = guard->children->read()->size();
      // Position 9 in a list of 4 gives 3.
      guard->focused_index = n == 0 ? 0 : std::min(*position, n - 1);
    }
    const auto root_serial = root_node->read()->serial;
    const auto holder_serial = serial_of_node(focus_holder);
    // Only a request for position 0 sorts, and only on entering another holder or within the root.
    // The index is already 0 then, so it denotes the first entry of the sorted list. The
    // comparison below comes later and thus counts a new first entry as a change of focus.
    if (*position == 0 && (changed || root_serial == holder_serial)) default_sort(focus_holder);
  }
  return serial_of_node(focused_node()) != previous;
}

FocusTrail SongTree::focus_trail() const {
  FocusTrail trail;
  auto holder = vxk::upgrade_weak_or_panic(focus_holder);
  std::size_t index = 0;
  {
    const auto guard = holder->read();
    const auto list = guard->children->read();
    if (guard->focused_index >= list->size()) return trail;
    index = guard->focused_index;
    trail.steps.push_back(step_of((*list)[index], index));
  }
  // Up to the root: each box where it stands in its parent.
  while (true) {
    // The link is copied in a statement of its own, so the child's lock is released before the
    // parent is locked.
    std::optional<WeakNode> parent_ref = holder->read()->parent_node;
    const auto parent = parent_ref ? parent_ref->lock() : nullptr;
    if (!parent) break;
    std::size_t at = 0;
    {
      const auto guard = parent->read();
      const auto list = guard->children->read();
      // This compares node pointers, not titles. If the parent does not list the node, the walk
      // ends and the trail holds only the levels below.
      const auto found = std::find(list->begin(), list->end(), holder);
      if (found == list->end()) break;
      at = static_cast<std::size_t>(found - list->begin());
    }
    trail.steps.push_back(step_of(holder, at));
    holder = parent;
  }
  // The steps were gathered from the inside out: a song at 4 in a box at 2 of the root was pushed
  // as 4, 2 and becomes 2, 4. The root itself gets no step.
  std::reverse(trail.steps.begin(), trail.steps.end());
  return trail;
}

void SongTree::follow_trail(const FocusTrail& trail) {
  if (trail.steps.empty()) return;
  SharedNode holder = root_node;
  // The last step names the focused entry, those before it the boxes to pass through.
  std::size_t last = trail.steps.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    // Sorting has to come before the search: default_sort does not adjust focused_index, so a
    // later sort could put another entry at the index found.
    default_sort(holder);
    const auto found = find_step(holder, trail.steps[i]);
    if (!found) {
      // The box is gone: the focus stays in the one that held it, on the entry now at its place.
      set_focus(holder, trail.steps[i].index);
      return;
    }
    SharedNode box;
    {
      auto guard = holder->write();
      // Each level on the way gets its index set, so the outer boxes point along the trail too,
      // not just the innermost one.
      guard->focused_index = *found;
      box = (*guard->children->read())[*found];
    }
    // Below the root only a box can be a holder, as check_holder_kind panics on other kinds; the
    // way ends on this entry.
    if (box->read()->node_type != NodeType::Box) {
      set_focus(holder, *found);
      return;
    }
    holder = box;
  }
  default_sort(holder);
  const auto found = find_step(holder, trail.steps[last]);
  if (child_count(holder) == 0) {
    // An emptied box: its place in the box above.
    const auto parent_ref = holder->read()->parent_node;
    const auto parent = parent_ref ? parent_ref->lock() : nullptr;
    if (parent) set_focus(parent, parent->read()->focused_index);
    return;
  }
  // For an entry that is gone the old index is used, and set_focus clamps it: index 6 with 5
  // entries left gives 4.
  set_focus(holder, found.value_or(trail.steps[last].index));
}

bool SongTree::focus_next() {
  const auto holder = vxk::upgrade_weak_or_panic(focus_holder);
  const auto n = child_count(holder);
  if (n == 0) vxk::panic("バグ: フォーカスリストが空だぞ！");
  const auto i = holder->read()->focused_index;
  return set_focus(focus_holder, (i + 1) % n);
}

bool SongTree::focus_previous() {
  const auto holder = vxk::upgrade_weak_or_panic(focus_holder);
  const auto n = child_count(holder);
  if (n == 0) vxk::panic("バグ: フォーカスリストが空だぞ！");
  const auto i = holder->read()->focused_index;
  // Adding n - 1 keeps the unsigned index from dropping below zero: i = 0 and n = 4 give 3.
  return set_focus(focus_holder, (i + n - 1) % n);
}

void SongTree::next_difficulty_level() {
  const auto node = vxk::upgrade_weak_or_panic(focused_node());
  const auto guard = node->read();
  if (guard->node_type != NodeType::Song) {
    difficulty_level = (difficulty_level + 1) % 5;
    return;
  }
  if (!guard->song) return;
  const auto song = vxk::upgrade_weak_or_panic(*guard->song);
  const auto song_guard = song->read();
  const auto scores = song_guard->scores();
  // From level 2 the order is 3, 4, 0, 1, 2. With charts at 0 and 2 it stops at 0; with a chart at
  // 2 only, or none at all, the fifth step returns to 2.
  for (int step = 0; step < 5; ++step) {
    difficulty_level = (difficulty_level + 1) % 5;
    if (scores[difficulty_level]) break;
  }
}

void SongTree::refresh_random_lists() const {
  std::vector<WeakNode> descendants;
  {
    const auto guard = root_node->read();
    if (guard->is_disposed) vxk::panic_disposed();
    guard->collect_descendants(descendants);
  }
  for (const auto& weak : descendants) {
    const auto node = vxk::upgrade_weak_or_panic(weak);
    if (node->read()->node_type != NodeType::RandomSelect) continue;
    // The list is made under a read lock that ends with this statement; the write lock below could
    // not be taken while it was held.
    auto list = node->read()->make_random_list();
    auto guard = node->write();
    guard->random_list = std::move(list);
    // The old index belonged to the list just replaced.
    guard->random_index = 0;
  }
}

void SongTree::default_sort(WeakNode holder_ref) {
  const auto holder = vxk::upgrade_weak_or_panic(holder_ref);
  vxk::log::Span span("Defaultソート", vxk::log::Level::info, kTarget);
  vxk::log::info(kTarget, "開始。");
  // The write lock is held to the end, so a second caller waits here and then finds is_sorted set.
  auto guard = holder->write();
  if (guard->is_sorted) {
    vxk::log::info(kTarget, "フォーカスリストは既にソート済みです。");
    return;
  }
  ChildList copy = *guard->children->read();
  // The keys are read once, each under its node's lock, and sorted as plain values: another thread may
  // change a node meanwhile, and a comparator whose answers change would break the sort.
  struct Entry {
    SharedNode node;
    NodeType type;
    std::int64_t time;
  };
  std::vector<Entry> entries;
  entries.reserve(copy.size());
  for (auto& child : copy) {
    const auto child_guard = child->read();
    entries.push_back({child, child_guard->node_type, child_guard->last_write_time});
  }
  // Boxes count as 5 and songs as 10, while another entry goes by its own time: one with time 1
  // comes before the boxes, one with time 7 between boxes and songs.
  auto kind_key = [](const Entry& e) -> std::int64_t {
    return e.type == NodeType::Box ? 5 : e.type == NodeType::Song ? 10 : e.time;
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const Entry& a, const Entry& b) { return kind_key(a) < kind_key(b); });
  auto sort_run = [&](NodeType type, bool descending) {
    auto is_type = [type](const Entry& e) { return e.type == type; };
    const auto first = std::find_if(entries.begin(), entries.end(), is_type);
    if (first == entries.end()) return;
    // base() of the reverse match is one past the last entry of the type: in other, box, box, song
    // the boxes give the range 1 to 3, end excluded.
    const auto last = std::find_if(entries.rbegin(), entries.rend(), is_type).base();
    std::stable_sort(first, last, [descending](const Entry& a, const Entry& b) {
      return descending ? a.time > b.time : a.time < b.time;
    });
  };
  sort_run(NodeType::Box, true);
  sort_run(NodeType::Song, false);
  ChildList ordered;
  ordered.reserve(entries.size());
  for (auto& e : entries) ordered.push_back(std::move(e.node));
  // The list is replaced, not reordered in place, so whoever still holds the old list object keeps
  // the old order.
  guard->children = std::make_shared<vxk::RwLockEx<ChildList>>(std::move(ordered));
  // Later calls return early because of this flag; code that changes the children must clear it to
  // have them sorted again.
  guard->is_sorted = true;
  vxk::log::info(kTarget, "完了。");
}

void make_text_images(const SharedGraphics& graphics, const std::vector<WeakNode>& nodes) {
  for (const auto& weak : nodes) {
    const auto node = vxk::upgrade_weak_or_panic(weak);
    std::string title;
    std::string subtitle;
    {
      // The texts are copied out so that the images are made without holding the node's lock.
      const auto guard = node->read();
      title = guard->title_of(false, 0);
      subtitle = guard->subtitle_of(false, 0);
    }
    SharedTextTexture title_image;
    SharedTextTexture subtitle_image;
    // Without graphics both pointers stay null; they still replace the node's earlier images, and
    // the node is marked up to date.
    if (graphics) {
      auto make = [&](auto create, const std::string& text) -> SharedTextTexture {
        auto texture = create(*graphics, text);
        if (!texture) return nullptr;
        (void)texture->update_texture(*graphics);
        return std::make_shared<vxk::RwLockEx<vxk::graphics::TextTexture2D>>(std::move(*texture));
      };
      title_image = make(create_title_texture, title);
      subtitle_image = make(create_subtitle_texture, subtitle);
    }
    auto guard = node->write();
    guard->title_image = std::move(title_image);
    guard->subtitle_image = std::move(subtitle_image);
    guard->is_up_to_date = true;
  }
}

}  // namespace zorvan_core::song_trees
