#pragma once
// The strict reader of the stored YAML files: one document read as a stream of events that can be looked at
// before they are taken, aliases followed wherever a value is read, a nesting budget, and typed readers
// whose errors name what was found and what was expected, bound to the line, column and key path of the
// node ("AudioOutput.WASAPIParams: missing field `Channels` at line 50 column 5").
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vxk/src/core/error.hpp>

namespace zorvan_core::stored::yaml {

/// A place in the text, counted from 0 (messages count from 1).
struct Mark {
  std::size_t line = 0;
  std::size_t column = 0;
};

enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct Event {
  enum class Kind : std::uint8_t { None, Scalar, Alias, SequenceStart, SequenceEnd, MappingStart, MappingEnd };
  Kind kind = Kind::None;
  ScalarStyle style = ScalarStyle::Plain;
  /// The scalar's text.
  std::string value;
  /// The node's tag with its handle resolved ("!System", "tag:yaml.org,2002:int"); empty when it has none.
  std::string tag;
  /// The anchor a node defines, or the one an alias refers to.
  std::string anchor;
  Mark mark;
  /// Where an alias's anchored node lies in the replay log.
  std::size_t target_begin = 0;
  std::size_t target_end = 0;

  bool is_scalar() const noexcept { return kind == Kind::Scalar; }
  /// A tag written with a single exclamation mark, such as !System (the core tags !!str … are not local).
  bool has_local_tag() const noexcept { return !tag.empty() && tag[0] == '!'; }
  /// A plain scalar with no text: a key with nothing after the colon.
  bool is_empty_plain() const noexcept { return kind == Kind::Scalar && style == ScalarStyle::Plain && value.empty(); }
};

inline constexpr std::string_view kTagBool = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kTagInt = "tag:yaml.org,2002:int";
inline constexpr std::string_view kTagFloat = "tag:yaml.org,2002:float";

/// "string \"abc\"", "integer `5`", "floating point `1.5`", "boolean `true`", "unit value", "sequence",
/// "map": what a node is, as the messages name it.
std::string found_text(const Event& event);

/// "`A` or `B`" / "one of `A`, `B`, `C`".
std::string expected_names_text(std::span<const std::string_view> names);

class Reader {
 public:
  /// Collections nested deeper than this fail with "recursion limit exceeded".
  static constexpr std::size_t kDepthLimit = 128;

  /// Reads the one document of `text` with `read_root` (which reads the root node, or no node for a text
  /// without a document). A syntax error anywhere in the text, or a second document, fails the read before
  /// `read_root` runs.
  template <class F>
  static auto read_document(std::string_view text, F&& read_root) -> decltype(read_root(std::declval<Reader&>())) {
    Reader reader(text);
    if (auto started = reader.start(); !started) return std::unexpected(std::move(started.error()));
    auto value = read_root(reader);
    if (!value) return value;
    if (auto finished = reader.finish(); !finished) return std::unexpected(std::move(finished.error()));
    return value;
  }

  /// What a text holds under the key `Version` of its first document.
  struct DocumentVersion {
    enum class Status : std::uint8_t {
      /// The first document is a mapping whose `Version` is an integer.
      Found,
      /// The text holds no document.
      NoDocument,
      /// The first document is no mapping, has no `Version`, or its value is no integer (a quoted number,
      /// a real, a flag …).
      Missing,
    };
    Status status = Status::Missing;
    /// The integer's lower 32 bits, read as an unsigned number.
    std::uint32_t version = 0;
  };
  /// Parses every document of `text` (a syntax error anywhere, or a nesting deeper than the limit, fails)
  /// and looks at the first one's `Version`; the rest of the content plays no part.
  static vxk::Result<DocumentVersion> read_document_version(std::string_view text);

  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // --- events ---
  /// The next event without taking it; a None event at the end of the document.
  vxk::Result<const Event*> peek();
  /// Takes the next event.
  vxk::Result<Event> take();
  /// Like peek, but an alias is taken and its anchored node is read in its place.
  vxk::Result<const Event*> peek_node();
  /// Skips the next value whatever its shape, nested collections included (they use the nesting budget);
  /// aliases are taken without reading their node.
  vxk::Result<void> skip_value();
  /// Where a value begins: taken just before a typed read of it, so that a read that failed half-way can be
  /// passed over (`skip_rest_of_value`).
  struct ValueStart {
    std::size_t open = 0;
    std::size_t taken = 0;
  };
  ValueStart value_start() const noexcept;
  /// After a read of the value begun at `start` failed: takes what is left of that value, so that reading goes
  /// on with what follows it (nested collections use the nesting budget, as `skip_value` does).
  vxk::Result<void> skip_rest_of_value(const ValueStart& start);

  // --- errors ---
  /// An error with the current key path and the place.
  vxk::Error error_at(const Mark& mark, std::string_view message) const;
  /// "invalid type: <found>, expected <expected>" at the event.
  vxk::Error invalid_type(const Event& event, std::string_view expected) const;

  // --- key path ---
  /// Adds a key (or, without text, the unknown element "?") to the path for the scope's lifetime.
  class PathScope {
   public:
    PathScope(Reader& reader, std::optional<std::string> element);
    PathScope(Reader& reader, std::size_t index);
    ~PathScope();
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

   private:
    Reader& reader_;
  };
  /// "AudioOutput.WASAPIParams", "SongPath[1]"; empty at the top.
  std::string path_text() const;

  // --- collections ---
  /// Opens a mapping: true when one was entered (one level of the budget taken), false for a plain scalar
  /// with no text or no node (a mapping without entries, taken); anything else fails as an invalid type
  /// naming `expected`. `start` receives the node's place.
  vxk::Result<bool> open_mapping(std::string_view expected, Mark& start);
  /// True, with the mapping closed and its level given back, when the mapping ends here.
  vxk::Result<bool> mapping_ends();
  /// The same for sequences.
  vxk::Result<bool> open_sequence(std::string_view expected, Mark& start);
  vxk::Result<bool> sequence_ends();

  // --- typed readers (aliases followed) ---
  vxk::Result<bool> read_bool();
  vxk::Result<std::uint32_t> read_u32();
  vxk::Result<std::uint64_t> read_u64();
  /// A signed integer in the same notations, a minus sign allowed ("i32").
  vxk::Result<std::int32_t> read_i32();
  vxk::Result<double> read_f64();
  /// Any scalar, unresolved: "~", "true" and "12" are those texts; an empty plain scalar is "".
  vxk::Result<std::string> read_text();
  /// A sequence of texts; a plain scalar with no text is an empty list.
  vxk::Result<std::vector<std::string>> read_text_list();
  /// A mapping key as text: a scalar of any style, or an alias of one; anything else fails with
  /// "field identifier".
  vxk::Result<std::string> read_key_text();
  /// An enumeration by its exact variant name: a scalar's text, or a local tag (!System) on an empty value.
  /// Gives the variant's position in `names`.
  vxk::Result<std::size_t> read_variant(std::span<const std::string_view> names);

 private:
  explicit Reader(std::string_view text);
  vxk::Result<void> start();
  vxk::Result<void> finish();
  vxk::Result<void> fill_raw();
  void record(const Event& event);
  vxk::Result<void> enter_collection(const Mark& mark);
  void leave_collection() noexcept;
  vxk::Result<bool> open_collection(Event::Kind kind, std::string_view expected, Mark& start);
  vxk::Result<bool> collection_ends(Event::Kind end_kind);
  vxk::Result<const Event*> scalar_for(std::string_view tag, std::string_view expected);

  struct Parser;
  struct PathElement {
    std::optional<std::string> key;
    std::optional<std::size_t> index;
  };
  struct Frame {
    std::size_t pos;
    std::size_t end;
  };
  struct Recording {
    std::string anchor;
    std::size_t begin;
    std::size_t depth;
  };

  std::unique_ptr<Parser> parser_;
  std::optional<Event> raw_;
  bool raw_at_document_end_ = false;
  bool stream_ended_ = false;
  std::size_t raw_count_ = 0;
  // Every event taken, replayed ones included (`value_start`).
  std::size_t taken_ = 0;
  // Events of anchored nodes, kept for replay; each event once however deeply anchors nest.
  std::deque<Event> log_;
  std::vector<Recording> recordings_;
  std::vector<Frame> frames_;
  std::size_t replayed_ = 0;
  std::size_t remaining_depth_ = kDepthLimit;
  std::vector<PathElement> path_;
  Event end_event_;
};

}  // namespace zorvan_core::stored::yaml
