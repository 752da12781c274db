// The song search: a find tree whose entries are the song nodes whose texts hold the search terms in order.
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>

#include "song_trees/def_lines.hpp"
#include "song_trees/song_tree.hpp"

namespace zorvan_core::song_trees {

namespace {

// The tree code in the rating and scan sources logs under this same target, so one log setting
// covers them all.
constexpr std::string_view kTarget = "zorvan_core::song_trees::song_tree";

/// The text without Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (const auto n = def_lines::white_space_at(text, start)) start += n;
  // `end` moves only past a character that is not white space, so a blank run counts only when
  // more text follows it. For " a b " start is 1, end goes to 2 after "a" and to 4 after "b", and
  // the result is "a b". Text that is all white space leaves end equal to start and gives an empty
  // view.
  std::size_t end = start;
  for (std::size_t pos = start; pos < text.size();) {
    if (const auto n = def_lines::white_space_at(text, pos)) {
      pos += n;
    } else {
      // Skips the UTF-8 continuation bytes (10xxxxxx), so that the next white space test starts on
      // a character and the cut never falls inside one.
      ++pos;
      while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
      end = pos;
    }
  }
  return text.substr(start, end - start);
}

}  // namespace

bool SearchPattern::is_match(std::string_view text) const {
  // Terms joined by ".*" where "." stops at a line feed: some line holds every term, each after the last.
  std::size_t line_start = 0;
  // `<=` lets an empty text, or the empty piece after a final line feed, be tried as a line. A
  // pattern without terms matches on that first try, so callers must deal with a blank condition
  // beforehand.
  while (line_start <= text.size()) {
    auto line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const auto line = text.substr(line_start, line_end - line_start);
    std::size_t pos = 0;
    bool found = true;
    // Taking the leftmost place for each term leaves the most room for the rest, so no
    // backtracking is needed. Terms may not overlap: "ab" then "b" fails on "ab", because the
    // second search starts at 2, but succeeds on "abb".
    for (const auto& term : terms) {
      const auto at = line.find(term, pos);
      if (at == std::string_view::npos) {
        found = false;
        break;
      }
      pos = at + term.size();
    }
    if (found) return true;
    line_start = line_end + 1;
  }
  return false;
}

// Writes the pattern as the equivalent regular expression, which search_songs logs; is_match works
// on the terms themselves. The terms "a+b" and "c" give a\+b.*c.
std::string SearchPattern::to_string() const {
  static constexpr std::string_view kMeta = "#$&()*+-.?[\\]^{|}~";
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += ".*";
    for (const char c : terms[i]) {
      if (kMeta.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

// Both the condition and the titles must pass through here, since is_match compares bytes. The
// root locale keeps lower-casing independent of the system language, and NFKC folds width
// variants, so full-width "ＡＢＣ" is found by "abc".
std::string SongTree::search_form(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfkc = icu::Normalizer2::getNFKCInstance(status);
  // If the normalizer is not available or fails, the text stays lower-cased but not normalized,
  // and the search goes on.
  if (U_SUCCESS(status)) {
    auto normalized = nfkc->normalize(unicode, status);
    if (U_SUCCESS(status)) unicode = std::move(normalized);
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// Splits the condition at white space, with a quoted part kept as one term: "a b" c, with those
// quotes, gives the two terms a b and c. An empty pair of quotes adds an empty term, which is
// found in any line.
SearchPattern SongTree::make_search_pattern(std::string_view condition) {
  SearchPattern pattern;
  std::size_t pos = 0;
  while (pos < condition.size()) {
    if (condition[pos] == '"') {
      const auto close = condition.find('"', pos + 1);
      // A quote that is never closed falls through and becomes an ordinary character of the word
      // it starts.
      if (close != std::string_view::npos) {
        pattern.terms.emplace_back(condition.substr(pos + 1, close - pos - 1));
        pos = close + 1;
        continue;
      }
    }
    if (const auto n = def_lines::white_space_at(condition, pos)) {
      pos += n;
      continue;
    }
    // Only white space ends a word, so a quote in its middle is plain text and does not open a
    // quoted term.
    const auto start = pos;
    while (pos < condition.size() && def_lines::white_space_at(condition, pos) == 0) ++pos;
    pattern.terms.emplace_back(condition.substr(start, pos - start));
  }
  return pattern;
}

SongTree SongTree::new_find_tree(const SharedGraphics& graphics, const zorvan_resources::MessageCatalog& catalog,
                                 std::string_view language) {
  SongTree tree = new_();
  tree.tree_type = SongTreeType::Find;
  SharedNode find;
  {
    // Both guards end with this block, so the root and its list are unlocked again before the text
    // image is made and the focus is set.
    const auto root = tree.root_node->read();
    auto list = root->children->write();
    Node node = Node::new_(catalog.get_text(language, "曲を検索する"), NodeType::FindSongs, WeakNode(tree.root_node));
    node.last_write_time = -10;
    find = share(std::move(node));
    list->push_back(find);
    vxk::log::debug(kTarget, "ルートノードの子ノードリストの先頭に「曲を検索する」を追加しました。");
  }
  make_text_images(graphics, {WeakNode(find)});
  vxk::log::debug(kTarget, "最初の子ノードをフォーカスします。");
  tree.set_focus(tree.root_node, 0);
  return tree;
}

SongTree SongTree::search_songs(const SharedGraphics& graphics, const zorvan_resources::MessageCatalog& catalog,
                                std::string_view language, std::string_view condition,
                                const SharedNode& searched_root) {
  vxk::log::Span span("曲検索", vxk::log::Level::info, kTarget);
  SongTree tree = new_find_tree(graphics, catalog, language);
  // Without this return a blank condition would give a pattern with no terms, which matches every
  // song. The player gets the tree with just its search entry.
  if (trim_white_space(condition).empty()) return tree;
  // The condition is normalized before it is split, so full-width quotes and spaces already act as
  // plain ones.
  const auto pattern = make_search_pattern(search_form(condition));
  vxk::log::info(kTarget, "検索条件: {}", pattern.to_string());
  std::vector<WeakNode> nodes;
  {
    // The candidates are gathered first and the root's guard is released, then match_song_node
    // locks one node at a time.
    const auto root = searched_root->read();
    if (root->is_disposed) vxk::panic_disposed();
    root->collect_descendants(nodes);
  }
  vxk::log::info(kTarget, "検索対象ノード数: {}", nodes.size());
  std::vector<SharedNode> results;
  for (const auto& node : nodes) {
    if (auto result = match_song_node(node, pattern, tree.root_node)) results.push_back(std::move(*result));
  }
  vxk::log::info(kTarget, "適合ノード数: {}", results.size());
  {
    // The hits go behind the search entry, in the order the nodes were collected, so index 0 is
    // still that entry when the focus is set below.
    const auto root = tree.root_node->read();
    auto list = root->children->write();
    list->insert(list->end(), results.begin(), results.end());
  }
  vxk::log::debug(kTarget, "最初の子ノードをフォーカスします。");
  tree.set_focus(tree.root_node, 0);
  return tree;
}

std::optional<SharedNode> SongTree::match_song_node(const WeakNode& weak, const SearchPattern& pattern,
                                                    const SharedNode& find_root) {
  // The list holds weak references, so a node may have gone since it was collected; it is then
  // simply no hit.
  const auto node = weak.lock();
  if (!node) return std::nullopt;
  const auto guard = node->read();
  if (guard->is_disposed) vxk::panic_disposed();
  if (guard->node_type != NodeType::Song) return std::nullopt;
  // Title and subtitle are tested separately, so terms spread over the two do not match.
  auto matches = [&](bool use_chart, std::uint32_t level) {
    return pattern.is_match(search_form(guard->title_of(use_chart, level))) ||
           pattern.is_match(search_form(guard->subtitle_of(use_chart, level)));
  };
  // The first hit decides which texts the result shows: the node's own come first, then levels 0
  // to 4. If only level 3's title matches, hit becomes {true, 3} and the result carries that
  // level's title, subtitle and image.
  std::optional<std::pair<bool, std::uint32_t>> hit;
  if (matches(false, 0)) {
    hit = {false, 0};
  } else {
    for (std::uint32_t level = 0; level < 5 && !hit; ++level) {
      if (matches(true, level)) hit = {true, level};
    }
  }
  if (!hit) return std::nullopt;
  const auto [use_chart, level] = *hit;
  // A new node is made because a node has one parent: the searched tree keeps its own node, and
  // the copy hangs under the find tree's root while referring to the same song.
  Node result = Node::new_(guard->title_of(use_chart, level), NodeType::Song, WeakNode(find_root));
  result.subtitle = guard->subtitle_of(use_chart, level);
  result.image_path = guard->image_path_of(use_chart, level);
  result.song = guard->song;
  result.last_write_time = guard->last_write_time;
  return share(std::move(result));
}

}  // namespace zorvan_core::song_trees
