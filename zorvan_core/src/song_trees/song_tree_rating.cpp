// The rating-order tree: every song filed into one of six boxes by the rating of its charts.
#include <algorithm>

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>

#include "song_trees/song_tree.hpp"

namespace zorvan_core::song_trees {

namespace {

constexpr std::string_view kTarget = "zorvan_core::song_trees::song_tree";

// The child refers to its parent weakly while the parent's list owns the child, so the two do not
// keep each other alive.
SharedNode make_node(std::string_view title, NodeType type, const SharedNode& parent, std::int64_t last_write_time) {
  Node node = Node::new_(title, type, WeakNode(parent));
  node.last_write_time = last_write_time;
  return share(std::move(node));
}

/// The rating of the highest level whose chart carries one; 0 when none does. Ratings are stored as
/// 0 to 5; a larger stored value counts as 5.
std::uint32_t song_rating(const song_and_score::Song& song) {
  const auto scores = song.scores();
  // Counts 4 down to 0; testing before the decrement keeps the unsigned index from wrapping. The
  // highest rated level wins, not the best rating: with 5, 0, 2, 0 and no chart for levels 0 to 4,
  // the result is 2.
  for (std::size_t level = 5; level-- > 0;) {
    if (!scores[level]) continue;
    const auto rating = vxk::upgrade_weak_or_panic(*scores[level])->read()->score.Rating;
    if (rating != 0) return std::min<std::uint32_t>(rating, 5);
  }
  return 0;
}

}  // namespace

// Builds the fixed frame without songs: RANDOM SELECT at index 0, then the boxes for ratings 5
// down to 0 at indexes 1 to 6. build_rating_order_tree finds its boxes by these positions, so the
// order must not change.
SongTree SongTree::new_rating_order_tree(const SharedGraphics& graphics,
                                         const zorvan_resources::MessageCatalog& catalog, std::string_view language) {
  SongTree tree = new_();
  tree.tree_type = SongTreeType::RatingOrder;
  {
    const auto root = tree.root_node->read();
    auto list = root->children->write();
    list->push_back(
        make_node(catalog.get_text(language, "<< RANDOM SELECT >>"), NodeType::RandomSelect, tree.root_node, -5));
    vxk::log::debug(kTarget, "ルートノードの子ノードリストの先頭に「ランダムセレクト」を追加しました。");
    for (int i = 0; i < 6; ++i) {
      const int rating = 5 - i;
      // The box's rating stands in for its write time, giving 5 to 0, while the back and RANDOM
      // SELECT entries take -10 and -5 and so stay below every box.
      auto box =
          make_node(catalog.get_text(language, fmt::format("評価{}", rating)), NodeType::Box, tree.root_node, rating);
      auto back = make_node(catalog.get_text(language, "<< 戻る"), NodeType::Back, box, -10);
      auto random = make_node(catalog.get_text(language, "<< RANDOM SELECT >>"), NodeType::RandomSelect, box, -5);
      {
        const auto box_guard = box->read();
        auto box_list = box_guard->children->write();
        box_list->push_back(std::move(back));
        box_list->push_back(std::move(random));
      }
      list->push_back(std::move(box));
      vxk::log::debug(kTarget, "ルートノードの子ノードリストに BOX「評価{}」を追加しました。", rating);
    }
  }
  // At this point the tree holds only its fixed entries, so these are the nodes that get text
  // images; songs are filed later.
  std::vector<WeakNode> nodes;
  {
    const auto root = tree.root_node->read();
    if (root->is_disposed) vxk::panic_disposed();
    root->collect_descendants(nodes);
  }
  make_text_images(graphics, nodes);
  vxk::log::debug(kTarget, "最初の子ノードをフォーカスします。");
  tree.set_focus(tree.root_node, 0);
  return tree;
}

SongTree SongTree::build_rating_order_tree(const SongTreeBuildContext& context) {
  // Static, so that the reference taken below stays valid when the context has no catalog.
  static const zorvan_resources::MessageCatalog kNoCatalog;
  const auto& catalog = context.catalog ? *context.catalog : kNoCatalog;
  SongTree tree = new_rating_order_tree(context.graphics, catalog, context.language);
  vxk::log::debug(kTarget, "全曲を評価順に分類します。");
  const auto songs = context.songs_info->registered_songs();
  {
    const auto root = tree.root_node->read();
    const auto list = root->children->read();
    // One RANDOM SELECT entry and six boxes make 7; with fewer, the index computed for a song
    // could run past the end.
    if (list->size() < 7) vxk::panic("バグ: 評価順ツリーの BOX が足りないぞ！");
    for (const auto& song : songs) {
      std::uint32_t rating = 0;
      {
        const auto song_guard = song->read();
        rating = song_rating(*song_guard);
      }
      // Rating 5 gives index 1 and rating 0 gives index 6. song_rating never returns more than 5,
      // which keeps the unsigned subtraction from wrapping.
      const auto& box = (*list)[1 + (5 - rating)];
      Node node = Node::new_("", NodeType::Song, WeakNode(box));
      node.song = WeakSong(song);
      // The song's time is unsigned; capping it at INT64_MAX before the cast keeps a huge value
      // from turning negative.
      node.last_write_time =
          static_cast<std::int64_t>(std::min<std::uint64_t>(song->read()->last_write_time(), INT64_MAX));
      const auto box_guard = box->read();
      box_guard->children->write()->push_back(share(std::move(node)));
    }
  }
  vxk::log::debug(kTarget, "RANDOM SELECT をシャッフルします。");
  // Runs after the last song is filed, so that it works on the filled boxes.
  tree.refresh_random_lists();
  vxk::log::debug(kTarget, "最初の子ノードをフォーカスします。");
  tree.set_focus(tree.root_node, 0);
  return tree;
}

}  // namespace zorvan_core::song_trees
