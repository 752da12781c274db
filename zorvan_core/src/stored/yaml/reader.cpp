/*
 * Turns YAML text into a one-event lookahead over libyaml and builds typed reads with placed error
 * messages on top of it. `start` first runs a throwaway parser over the text, then `fill_raw`
 * pulls events one at a time into `raw_`, where `peek` shows them and `take` consumes them.
 * `record` copies the events of anchored nodes into `log_`, and `peek_node` answers an alias by
 * pushing a frame over its range of that log, which `peek` and `take` serve before the parser's
 * own events. Scalar readers check and convert the node they peeked before they take it.
 * Collections share one depth budget, so each successful enter needs its matching leave.
 */
#include "stored/yaml/reader.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <yaml.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>

#include "stored/yaml/scalar.hpp"

namespace zorvan_core::stored::yaml {
namespace {

// An alias bomb replays far more events than the text holds; give up past this many per event read.
constexpr std::size_t kReplayFactor = 100;

constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";
constexpr std::string_view kTagStr = "tag:yaml.org,2002:str";

// libyaml leaves a tag or anchor pointer null when the node has none; that becomes the empty
// string, which the rest of the code tests for as "none".
std::string text_of(const yaml_char_t* p) { return p ? std::string(reinterpret_cast<const char*>(p)) : std::string(); }

Mark mark_of(const yaml_mark_t& m) { return Mark{m.line, m.column}; }

std::string place_text(const Mark& mark) {
  return fmt::format(" at line {} column {}", mark.line + 1, mark.column + 1);
}

ScalarStyle style_of(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
    default: return ScalarStyle::Plain;
  }
}

// Messages quote at most this much of a text: a whole file read as one scalar would flood the log.
constexpr std::size_t kQuotedTextLimit = 200;

// A text as a message quotes it, with the escapes a debug view uses.
std::string quoted_text(std::string_view text) {
  bool cut = false;
  if (text.size() > kQuotedTextLimit) {
    // The size check above makes `text[end]` a valid byte. The loop backs up while that byte
    // continues a character: with a three-byte character starting at byte 199, byte 200 is a
    // continuation, so the cut moves to 199 and the character is dropped whole.
    std::size_t end = kQuotedTextLimit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // a whole UTF-8 character
    text = text.substr(0, end);
    cut = true;
  }
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  return out + (cut ? "…\"" : "\"");
}

std::string float_found(double value) {
  std::string text = vxk::f64_text(value);
  // Keeps a whole real apart from an integer in a message: a text of 3 becomes 3.0. Infinity and
  // NaN are left as they are, since a fraction would make no sense there.
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

std::string integer_found(const IntegerText& value, std::string_view literal) {
  return "integer `" + integer_text(value, literal) + "`";
}

// Names an untagged plain scalar by the first type that accepts it, so the order decides: a text
// that parses as an integer is called one even if it would parse as a real too. Text that
// `digits_but_not_number` picks out skips the real test and is quoted as a string.
std::string plain_found(std::string_view text) {
  if (is_null_text(text)) return "unit value";
  if (auto flag = parse_bool(text)) return *flag ? "boolean `true`" : "boolean `false`";
  if (auto integer = parse_integer(text)) return integer_found(*integer, text);
  if (!digits_but_not_number(text)) {
    if (auto real = parse_f64(text)) return float_found(*real);
  }
  return "string " + quoted_text(text);
}

}  // namespace

std::string found_text(const Event& event) {
  switch (event.kind) {
    case Event::Kind::Scalar: {
      const std::string& v = event.value;
      // A core tag limits the test to its own type, and a text that does not parse as that type
      // drops out of the chain to the string case: the value abc tagged as an integer is reported
      // as string "abc". Quoted and block scalars without such a tag also end there, since only
      // plain ones are resolved by their text.
      if (event.tag == kTagBool) {
        if (auto flag = parse_bool(v)) return *flag ? "boolean `true`" : "boolean `false`";
      } else if (event.tag == kTagInt) {
        if (auto integer = parse_integer(v)) return integer_found(*integer, v);
      } else if (event.tag == kTagFloat) {
        if (auto real = parse_f64(v)) return float_found(*real);
      } else if (event.tag == kTagNull) {
        if (is_null_text(v)) return "unit value";
      } else if (event.tag != kTagStr && event.style == ScalarStyle::Plain) {
        return plain_found(v);
      }
      return "string " + quoted_text(v);
    }
    case Event::Kind::SequenceStart: return "sequence";
    case Event::Kind::MappingStart: return "map";
    case Event::Kind::Alias: return "alias";
    default: return "unit value";
  }
}

std::string expected_names_text(std::span<const std::string_view> names) {
  // One and two names have their own wording; any other number goes through the list below, and an
  // empty span gives just "one of ".
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// --- the libyaml parser ---

struct Reader::Parser {
  yaml_parser_t parser{};
  // An own copy of the input. libyaml keeps a pointer to these bytes and reads them as events are
  // pulled, so they must stay in place and unchanged as long as `parser` is used. `Reader::start`
  // also takes the text for its first pass from here.
  std::string text;
  // False when libyaml could not set the parser up; `next` then fails, and the destructor must not
  // delete what was not initialized.
  bool ready = false;
  // From an anchor's name to the half-open range of its node's events in `Reader::log_`. `record`
  // writes an entry once the node is complete, and `fill_raw` looks aliases up here. Defining a
  // name again replaces its range.
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> anchors;

  explicit Parser(std::string_view input) : text(input) {
    ready = yaml_parser_initialize(&parser) != 0;
    if (ready) {
      yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
  }
  ~Parser() {
    if (ready) yaml_parser_delete(&parser);
  }
  // A copy would delete the same libyaml buffers twice and still point into the other object's
  // `text`.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  vxk::Error parse_error() const {
    std::string message = parser.problem ? parser.problem : "the YAML text cannot be read";
    message += place_text(mark_of(parser.problem_mark));
    // `context` names the enclosing construct libyaml was working on, with its own place, and is
    // null for some errors. The message therefore can carry two places: the problem first, then
    // where that construct began.
    if (parser.context) message += fmt::format(", {}{}", parser.context, place_text(mark_of(parser.context_mark)));
    return vxk::Error(vxk::hresult::E_FAIL, message);
  }

  /// The next libyaml event, converted; `type` receives its libyaml type.
  vxk::Result<Event> next(yaml_event_type_t& type) {
    if (!ready) return vxk::fail("the YAML reader cannot be created");
    yaml_event_t ev;
    if (!yaml_parser_parse(&parser, &ev)) return std::unexpected(parse_error());
    type = ev.type;
    Event e;
    e.mark = mark_of(ev.start_mark);
    switch (ev.type) {
      case YAML_SCALAR_EVENT:
        e.kind = Event::Kind::Scalar;
        // The length is passed on because a double-quoted scalar can hold a NUL through an escape;
        // reading up to the first NUL would cut the value short.
        e.value.assign(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
        e.style = style_of(ev.data.scalar.style);
        e.tag = text_of(ev.data.scalar.tag);
        e.anchor = text_of(ev.data.scalar.anchor);
        break;
      case YAML_ALIAS_EVENT:
        e.kind = Event::Kind::Alias;
        e.anchor = text_of(ev.data.alias.anchor);
        break;
      case YAML_SEQUENCE_START_EVENT:
        e.kind = Event::Kind::SequenceStart;
        e.tag = text_of(ev.data.sequence_start.tag);
        e.anchor = text_of(ev.data.sequence_start.anchor);
        break;
      case YAML_SEQUENCE_END_EVENT: e.kind = Event::Kind::SequenceEnd; break;
      case YAML_MAPPING_START_EVENT:
        e.kind = Event::Kind::MappingStart;
        e.tag = text_of(ev.data.mapping_start.tag);
        e.anchor = text_of(ev.data.mapping_start.anchor);
        break;
      case YAML_MAPPING_END_EVENT: e.kind = Event::Kind::MappingEnd; break;
      // Stream and document boundaries all become `None`. Callers that must tell them apart look
      // at `type` instead.
      default: e.kind = Event::Kind::None; break;
    }
    // Frees the strings libyaml allocated for this event, so it has to come after their copying
    // into `e`.
    yaml_event_delete(&ev);
    return e;
  }
};

// Works on its own parser and without a `Reader`, in one pass. `depth` counts open collections: a
// node at depth 0 is the root, and nodes at depth 1 of a root mapping alternate between key and
// value. For `Version: 17` the first scalar sets `value_is_version`, and the second stores 17 with
// the status `Found`.
vxk::Result<Reader::DocumentVersion> Reader::read_document_version(std::string_view text) {
  Parser parser(text);
  DocumentVersion out;
  std::size_t documents = 0;
  std::size_t depth = 0;
  bool root_is_mapping = false;
  bool at_key = true;             // the next node at depth 1 of the root mapping is a key
  bool value_is_version = false;  // the node that follows is the value of `Version`
  bool found = false;
  // Scalars with an anchor, so that an alias of one reads as that scalar.
  std::unordered_map<std::string, Event> anchored;
  while (true) {
    yaml_event_type_t type{};
    auto e = parser.next(type);
    if (!e) return std::unexpected(std::move(e.error()));
    if (type == YAML_STREAM_END_EVENT) break;
    if (type == YAML_DOCUMENT_START_EVENT) ++documents;
    if (e->kind == Event::Kind::None) continue;
    // A later scalar with the same anchor replaces the earlier one, so an alias reads the latest
    // definition before it.
    if (e->kind == Event::Kind::Scalar && !e->anchor.empty()) anchored[e->anchor] = *e;
    const bool closes = e->kind == Event::Kind::SequenceEnd || e->kind == Event::Kind::MappingEnd;
    // An end event is no node of its own: its collection was counted at its start, so it must not
    // reach the key and value switch below.
    if (closes) {
      --depth;
      continue;
    }
    // Such a text cannot be read as a record anyway, and the parser slows down with the square of the depth.
    if (depth >= kDepthLimit && (e->kind == Event::Kind::SequenceStart || e->kind == Event::Kind::MappingStart)) {
      return vxk::fail("recursion limit exceeded" + place_text(e->mark));
    }
    if (documents == 1 && depth == 0) root_is_mapping = e->kind == Event::Kind::MappingStart;
    if (documents == 1 && depth == 1 && root_is_mapping) {
      const Event* node = &*e;
      // An alias of a collection is not in `anchored`, so `node` stays the alias itself, fails
      // `is_scalar` and counts as neither the key nor an integer value.
      if (node->kind == Event::Kind::Alias) {
        auto it = anchored.find(node->anchor);
        if (it != anchored.end()) node = &it->second;
      }
      if (at_key) {
        // With `!found`, only the first `Version` key counts. `found` is set even when its value
        // is unusable, so a second `Version` cannot replace a quoted or overflowing first one and
        // the status stays `Missing`.
        value_is_version = !found && node->is_scalar() && node->value == "Version";
      } else if (value_is_version) {
        found = true;
        const bool plain_integer =
            node->is_scalar() && node->style == ScalarStyle::Plain && (node->tag.empty() || node->tag == kTagInt);
        if (auto integer = plain_integer ? parse_integer(node->value) : std::nullopt; integer && !integer->overflow) {
          out.status = DocumentVersion::Status::Found;
          // The lower 32 bits of the integer in two's complement: 2^32 + 17 is 17, -1 is 4294967295.
          const std::uint64_t bits = integer->negative ? 0 - integer->magnitude : integer->magnitude;
          out.version = static_cast<std::uint32_t>(bits);
        }
      }
      // Flips once per node at depth 1, whatever its size. In `A: [1, 2]` the sequence start flips
      // back to "key", and its items lie at depth 2, where they are passed over.
      at_key = !at_key;
    }
    if (e->kind == Event::Kind::SequenceStart || e->kind == Event::Kind::MappingStart) ++depth;
  }
  if (documents == 0) out.status = DocumentVersion::Status::NoDocument;
  return out;
}

Reader::Reader(std::string_view text) : parser_(std::make_unique<Parser>(text)) {}
// Defined here because `unique_ptr` needs the complete `Parser` to destroy it, and the header only
// declares that type.
Reader::~Reader() = default;

vxk::Result<void> Reader::start() {
  // The whole text is parsed once before it is read, so that a syntax error anywhere, or a second
  // document, fails the read before any value does. Nesting beyond the budget fails the read anyway, with
  // its key path; the parse stops there (the parser slows down with the square of the depth).
  {
    // A second parser leaves `parser_` at the beginning of the stream, ready for the real read.
    Parser whole(parser_->text);
    std::size_t documents = 0;
    std::size_t depth = 0;
    std::unordered_set<std::string> anchors;
    for (yaml_event_type_t type{}; type != YAML_STREAM_END_EVENT;) {
      auto e = whole.next(type);
      if (!e) return std::unexpected(std::move(e.error()));
      if (e->kind == Event::Kind::SequenceStart || e->kind == Event::Kind::MappingStart) {
        if (++depth > kDepthLimit) break;
      } else if (e->kind == Event::Kind::SequenceEnd || e->kind == Event::Kind::MappingEnd) {
        --depth;
      }
      if (e->kind == Event::Kind::Alias) {
        if (!anchors.contains(e->anchor)) return vxk::fail("unknown anchor" + place_text(e->mark));
      } else if (!e->anchor.empty()) {
        anchors.insert(e->anchor);
      }
      if (type == YAML_DOCUMENT_START_EVENT && ++documents == 2) {
        return vxk::fail("deserializing from YAML containing more than one document is not supported" +
                         place_text(e->mark));
      }
    }
  }
  // The first event is the stream's start, the second either the document's start or the stream's
  // end. Once both are consumed, the next event `fill_raw` gets from the parser is the root node.
  yaml_event_type_t type{};
  auto first = parser_->next(type);
  if (!first) return std::unexpected(std::move(first.error()));
  auto second = parser_->next(type);
  if (!second) return std::unexpected(std::move(second.error()));
  // Gives the end event a place even when the text has no document, so that an error about the
  // absent node can name one.
  end_event_.mark = second->mark;
  // A text without a document reads as no node.
  if (type == YAML_STREAM_END_EVENT) raw_at_document_end_ = true;
  stream_ended_ = type == YAML_STREAM_END_EVENT;
  return {};
}

vxk::Result<void> Reader::finish() {
  // A text without a document has nothing left to check. Otherwise the next event must be the
  // document's end, so a root reader that leaves a closing event or an alias behind fails here.
  if (stream_ended_) return {};
  auto next = peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if ((*next)->kind != Event::Kind::None)
    return std::unexpected(error_at((*next)->mark, "unexpected content after the value"));
  return {};
}

vxk::Result<void> Reader::fill_raw() {
  // Keeps an event already looked at, and stops at the document's end: from then on the parser is
  // not asked again, and each `peek` outside a replay gives `end_event_`.
  if (raw_ || raw_at_document_end_) return {};
  yaml_event_type_t type{};
  auto e = parser_->next(type);
  if (!e) return std::unexpected(std::move(e.error()));
  if (type == YAML_DOCUMENT_END_EVENT || type == YAML_STREAM_END_EVENT) {
    raw_at_document_end_ = true;
    end_event_.mark = e->mark;
    return {};
  }
  // The range is fixed now, while the name still has the meaning it has at this place in the text.
  // An alias kept in the log carries that range along, so a later redefinition of the anchor does
  // not change a replay.
  if (e->kind == Event::Kind::Alias) {
    auto found = parser_->anchors.find(e->anchor);
    // `start` accepts an alias inside its own anchored node, as in `&a [*a]`, because it saw the
    // name at the node's start. The range is stored only at the node's end, so this lookup stops
    // such a self-reference, unless an earlier node used the name.
    if (found == parser_->anchors.end()) return vxk::fail("unknown anchor" + place_text(e->mark));
    e->target_begin = found->second.first;
    e->target_end = found->second.second;
  }
  raw_ = std::move(*e);
  return {};
}

// Keeps events while at least one anchored node is open. For `&a [1, &b 2]` the sequence start is
// log entry 0 and raises the depth of `a` to 1; the scalar 1 is entry 1; the scalar 2 is entry 2
// and completes `b` at once as [2, 3); the sequence end is entry 3, brings `a` back to 0 and
// stores [0, 4). Nested anchors thus share entries.
void Reader::record(const Event& e) {
  const bool opens_node =
      e.kind == Event::Kind::Scalar || e.kind == Event::Kind::SequenceStart || e.kind == Event::Kind::MappingStart;
  // Must come before the event is added to the log, so that the recording begins at the node's own
  // first event.
  if (opens_node && !e.anchor.empty()) recordings_.push_back(Recording{e.anchor, log_.size(), 0});
  if (recordings_.empty()) return;
  log_.push_back(e);
  for (auto& r : recordings_) {
    if (e.kind == Event::Kind::SequenceStart || e.kind == Event::Kind::MappingStart) {
      ++r.depth;
    } else if (e.kind == Event::Kind::SequenceEnd || e.kind == Event::Kind::MappingEnd) {
      --r.depth;
    }
  }
  // Nodes nest, so the innermost recording is the last one and finishes first. A scalar leaves its
  // own recording at depth 0 and completes it with the same event that began it.
  while (!recordings_.empty() && recordings_.back().depth == 0) {
    const Recording& done = recordings_.back();
    parser_->anchors[done.anchor] = {done.begin, log_.size()};
    recordings_.pop_back();
  }
}

// Used-up frames are dropped first, so reading returns to the outer replay or to the parser after
// an alias's node. The pointer given back may be into `raw_`, which `take` empties: whatever is
// needed from it must be used or copied before the next `take`.
vxk::Result<const Event*> Reader::peek() {
  while (!frames_.empty() && frames_.back().pos == frames_.back().end) frames_.pop_back();
  if (!frames_.empty()) return &log_[frames_.back().pos];
  if (auto filled = fill_raw(); !filled) return std::unexpected(std::move(filled.error()));
  if (raw_) return &*raw_;
  return &end_event_;
}

vxk::Result<Event> Reader::take() {
  auto next = peek();
  if (!next) return std::unexpected(std::move(next.error()));
  // A replayed event is copied, since the same range may be read again, and it is not recorded, as
  // the log already holds it. It counts in `taken_` but not in `raw_count_`, which measures the
  // text itself.
  if (!frames_.empty()) {
    ++taken_;
    return log_[frames_.back().pos++];
  }
  if (!raw_) return end_event_;
  ++taken_;
  Event e = std::move(*raw_);
  raw_.reset();
  ++raw_count_;
  record(e);
  return e;
}

vxk::Result<const Event*> Reader::peek_node() {
  while (true) {
    auto next = peek();
    if (!next || (*next)->kind != Event::Kind::Alias) return next;
    auto alias = take();
    if (!alias) return std::unexpected(std::move(alias.error()));
    // A nested alias counts as one event of this range and adds its own range when it is followed
    // in turn. After 10 events from the parser, 1000 replayed ones are allowed, and the alias that
    // brings the sum to 1001 fails before its frame is pushed.
    replayed_ += alias->target_end - alias->target_begin;
    if (replayed_ > kReplayFactor * raw_count_) {
      return std::unexpected(vxk::Error(vxk::hresult::E_FAIL, "repetition limit exceeded" + place_text(alias->mark)));
    }
    frames_.push_back(Frame{alias->target_begin, alias->target_end});
  }
}

// Uses `peek`, not `peek_node`, so an alias is one event to pass over and costs nothing of the
// replay limit.
vxk::Result<void> Reader::skip_value() {
  auto next = peek();
  if (!next) return std::unexpected(std::move(next.error()));
  const Event::Kind kind = (*next)->kind;
  if (kind == Event::Kind::None) return {};
  if (kind != Event::Kind::SequenceStart && kind != Event::Kind::MappingStart) {
    if (auto taken = take(); !taken) return std::unexpected(std::move(taken.error()));
    return {};
  }
  std::size_t depth = 0;
  do {
    auto e = take();
    if (!e) return std::unexpected(std::move(e.error()));
    if (e->kind == Event::Kind::SequenceStart || e->kind == Event::Kind::MappingStart) {
      if (auto entered = enter_collection(e->mark); !entered) return entered;
      ++depth;
    } else if (e->kind == Event::Kind::SequenceEnd || e->kind == Event::Kind::MappingEnd) {
      leave_collection();
      --depth;
    } else if (e->kind == Event::Kind::None) {
      // `take` returns the end event again and again once the document is over, so without this
      // exit the loop would not finish.
      return vxk::fail("the YAML text ends inside a collection");
    }
  } while (depth > 0);
  return {};
}

Reader::ValueStart Reader::value_start() const noexcept {
  return ValueStart{.open = kDepthLimit - remaining_depth_, .taken = taken_};
}

vxk::Result<void> Reader::skip_rest_of_value(const ValueStart& start) {
  const auto open = [&] { return kDepthLimit - remaining_depth_; };
  // Fewer open levels than at the start mean that a collection around the value was closed, so
  // there is no rest of it to find.
  if (open() < start.open) return vxk::fail("the value's collection has already ended");
  if (open() == start.open) {
    // At the value's own level: either nothing of it was taken, or all of it.
    if (taken_ == start.taken) return skip_value();
    return {};
  }
  // Closes what the failed read left open. If the value began with 1 open level and the read
  // stopped with 3, events are taken until two more ends than starts have passed and the count is
  // 1 again; collections met on the way go up and down in between.
  while (open() > start.open) {
    auto e = take();
    if (!e) return std::unexpected(std::move(e.error()));
    if (e->kind == Event::Kind::SequenceStart || e->kind == Event::Kind::MappingStart) {
      if (auto entered = enter_collection(e->mark); !entered) return entered;
    } else if (e->kind == Event::Kind::SequenceEnd || e->kind == Event::Kind::MappingEnd) {
      leave_collection();
    } else if (e->kind == Event::Kind::None) {
      return vxk::fail("the YAML text ends inside a collection");
    }
  }
  return {};
}

// --- errors and path ---

vxk::Error Reader::error_at(const Mark& mark, std::string_view message) const {
  std::string path = path_text();
  std::string text = path.empty() ? std::string() : path + ": ";
  text += message;
  text += place_text(mark);
  return vxk::Error(vxk::hresult::E_FAIL, std::move(text));
}

vxk::Error Reader::invalid_type(const Event& event, std::string_view expected) const {
  return error_at(event.mark, fmt::format("invalid type: {}, expected {}", found_text(event), expected));
}

// Scopes must end in the reverse order of their creation, because the destructor simply removes
// the last element. An error takes its path text when it is built, so it has to be built while the
// scope is alive.
Reader::PathScope::PathScope(Reader& reader, std::optional<std::string> element) : reader_(reader) {
  reader_.path_.push_back(PathElement{std::move(element), std::nullopt});
}
Reader::PathScope::PathScope(Reader& reader, std::size_t index) : reader_(reader) {
  reader_.path_.push_back(PathElement{std::nullopt, index});
}
Reader::PathScope::~PathScope() { reader_.path_.pop_back(); }

std::string Reader::path_text() const {
  std::string out;
  for (const auto& element : path_) {
    // An index attaches without a dot and a key gets one unless it comes first, which gives forms
    // such as Items[0].Name.
    if (element.index) {
      out += fmt::format("[{}]", *element.index);
      continue;
    }
    if (!out.empty()) out += '.';
    out += element.key ? *element.key : std::string("?");
  }
  return out;
}

// --- collections ---

vxk::Result<void> Reader::enter_collection(const Mark& mark) {
  // The check comes before the decrement, as the unsigned budget would wrap below 0. With 128
  // levels, the 129th nested collection fails.
  if (remaining_depth_ == 0) return std::unexpected(error_at(mark, "recursion limit exceeded"));
  --remaining_depth_;
  return {};
}

void Reader::leave_collection() noexcept { ++remaining_depth_; }

vxk::Result<bool> Reader::open_collection(Event::Kind kind, std::string_view expected, Mark& start) {
  auto next = peek_node();
  if (!next) return std::unexpected(std::move(next.error()));
  const Event& e = **next;
  // Copied before any `take`, because `e` may refer to the lookahead slot that `take` empties.
  start = e.mark;
  if (e.kind == kind) {
    if (auto entered = enter_collection(e.mark); !entered) return std::unexpected(std::move(entered.error()));
    if (auto taken = take(); !taken) return std::unexpected(std::move(taken.error()));
    return true;
  }
  // False tells the caller that nothing was opened, so it must not go on to ask for the end: that
  // would look for an end event belonging to something else. A quoted empty text does not count as
  // empty here and is an invalid type.
  if (e.kind == Event::Kind::None) return false;
  if (e.is_empty_plain()) {
    if (auto taken = take(); !taken) return std::unexpected(std::move(taken.error()));
    return false;
  }
  return std::unexpected(invalid_type(e, expected));
}

vxk::Result<bool> Reader::collection_ends(Event::Kind end_kind) {
  auto next = peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if ((*next)->kind != end_kind) return false;
  if (auto taken = take(); !taken) return std::unexpected(std::move(taken.error()));
  leave_collection();
  return true;
}

vxk::Result<bool> Reader::open_mapping(std::string_view expected, Mark& start) {
  return open_collection(Event::Kind::MappingStart, expected, start);
}
vxk::Result<bool> Reader::mapping_ends() { return collection_ends(Event::Kind::MappingEnd); }
vxk::Result<bool> Reader::open_sequence(std::string_view expected, Mark& start) {
  return open_collection(Event::Kind::SequenceStart, expected, start);
}
vxk::Result<bool> Reader::sequence_ends() { return collection_ends(Event::Kind::SequenceEnd); }

// --- typed readers ---

// The node of a typed number or flag: a plain scalar, or a literal block explicitly tagged with the type.
vxk::Result<const Event*> Reader::scalar_for(std::string_view tag, std::string_view expected) {
  auto next = peek_node();
  if (!next) return next;
  const Event& e = **next;
  // A quoted 5 is thus refused as a number, even with an integer tag. The node is only looked at,
  // so the typed reader can still name it in an error and has to take it itself.
  if (e.is_scalar() && (e.style == ScalarStyle::Plain || (e.style == ScalarStyle::Literal && e.tag == tag)))
    return next;
  return std::unexpected(invalid_type(e, expected));
}

vxk::Result<bool> Reader::read_bool() {
  constexpr std::string_view kExpected = "a boolean";
  auto node = scalar_for(kTagBool, kExpected);
  if (!node) return std::unexpected(std::move(node.error()));
  auto flag = parse_bool((*node)->value);
  if (!flag) return std::unexpected(invalid_type(**node, kExpected));
  if (auto taken = take(); !taken) return std::unexpected(std::move(taken.error()));
  return *flag;
}

namespace {
/// The nearest value of Int to a number its type does not hold (`RangeRepairs`): a negative integer for an
/// unsigned type, an overflow, or a real; none for what is no number (or NaN), which stays a type error.
template <typename Int>
std::optional<Int> nearest_in_type(std::string_view text) {
  constexpr auto lowest = std::numeric_limits<Int>::min();
  constexpr auto highest = std::numeric_limits<Int>::max();
  // Reached only for integers that do not fit, so the sign alone picks the end: for u32, -5 gives
  // 0 and 5000000000 gives 4294967295.
  if (auto integer = parse_integer(text)) return integer->negative ? lowest : highest;
  const auto real = parse_f64(text);
  // NaN has to go first: it compares false with both bounds and would reach the rounding.
  if (!real || std::isnan(*real)) return std::nullopt;
  if (*real <= static_cast<double>(lowest)) return lowest;
  if (*real >= static_cast<double>(highest)) return highest;
  // Halves round away from zero: for i32, 2.5 gives 3 and -2.5 gives -3.
  return static_cast<Int>(std::llround(*real));
}

template <typename Int>
vxk::Result<Int> read_integer(Reader& reader, std::string_view expected, vxk::Result<const Event*> node) {
  if (!node) return std::unexpected(std::move(node.error()));
  const Event& e = **node;
  auto integer = parse_integer(e.value);
  const bool fits = integer && !(integer->negative && !std::is_signed_v<Int>)&&!integer->overflow &&
                    integer->magnitude <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) +
                                              (std::is_signed_v<Int> && integer->negative ? 1u : 0u);
  // Repairs apply only while a `RangeRepairs` is active and only to plain scalars; a tagged
  // literal block goes on to the errors below. So does a text without a nearest value, such as a
  // word.
  if (auto* repairs = RangeRepairs::active(); repairs && !fits && e.style == ScalarStyle::Plain) {
    if (const auto nearest = nearest_in_type<Int>(e.value)) {
      // Built before `take`, since `e` refers to the event that is taken. The stored text holds
      // path, old and new value; the place goes only to the log.
      std::string change = fmt::format("{}: {} → {}", reader.path_text(), e.value, *nearest);
      vxk::log::warn("zorvan_core::stored::yaml", "範囲外の値を修正しました。{}{}", change, place_text(e.mark));
      repairs->push_back(std::move(change));
      if (auto taken = reader.take(); !taken) return std::unexpected(std::move(taken.error()));
      return *nearest;
    }
  }
  // A negative number for an unsigned type counts as the wrong type, while one that is too large
  // is an invalid value of the right type: for u32, -1 fails here and 4294967296 fails below.
  if (!integer || (integer->negative && !std::is_signed_v<Int>))
    return std::unexpected(reader.invalid_type(e, expected));
  // A signed type's lowest value has a magnitude one more than its highest.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) +
                              (std::is_signed_v<Int> && integer->negative ? 1u : 0u);
  if (integer->overflow || integer->magnitude > limit) {
    return std::unexpected(reader.error_at(
        e.mark, fmt::format("invalid value: {}, expected {}", integer_found(*integer, e.value), expected)));
  }
  Int value = static_cast<Int>(integer->magnitude);
  if constexpr (std::is_signed_v<Int>) {
    // Negating in 64 bits leaves room for the lowest i32, whose magnitude 2147483648 has no
    // positive i32. A signed 64-bit `Int` would need another way, since the magnitude of its own
    // lowest value does not fit `int64_t`.
    if (integer->negative) value = static_cast<Int>(-static_cast<std::int64_t>(integer->magnitude));
  }
  if (auto taken = reader.take(); !taken) return std::unexpected(std::move(taken.error()));
  return value;
}
}  // namespace

vxk::Result<std::uint32_t> Reader::read_u32() {
  return read_integer<std::uint32_t>(*this, "u32", scalar_for(kTagInt, "u32"));
}

vxk::Result<std::uint64_t> Reader::read_u64() {
  return read_integer<std::uint64_t>(*this, "u64", scalar_for(kTagInt, "u64"));
}

vxk::Result<std::int32_t> Reader::read_i32() {
  return read_integer<std::int32_t>(*this, "i32", scalar_for(kTagInt, "i32"));
}

vxk::Result<double> Reader::read_f64() {
  constexpr std::string_view kExpected = "f64";
  auto node = scalar_for(kTagFloat, kExpected);
  if (!node) return std::unexpected(std::move(node.error()));
  auto real = parse_f64((*node)->value);
  if (!real) return std::unexpected(invalid_type(**node, kExpected));
  if (auto taken = take(); !taken) return std::unexpected(std::move(taken.error()));
  return *real;
}

vxk::Result<std::string> Reader::read_text() {
  auto next = peek_node();
  if (!next) return std::unexpected(std::move(next.error()));
  // The end of the document is no scalar either, so reading a text where no node is left fails as
  // "unit value".
  if (!(*next)->is_scalar()) return std::unexpected(invalid_type(**next, "a string"));
  auto taken = take();
  if (!taken) return std::unexpected(std::move(taken.error()));
  return std::move(taken->value);
}

vxk::Result<std::vector<std::string>> Reader::read_text_list() {
  Mark start;
  auto entered = open_sequence("a sequence", start);
  if (!entered) return std::unexpected(std::move(entered.error()));
  std::vector<std::string> out;
  if (!*entered) return out;
  while (true) {
    auto ends = sequence_ends();
    if (!ends) return std::unexpected(std::move(ends.error()));
    if (*ends) return out;
    // Made after the end check and once per turn, so an error in the third item carries [2], and
    // the index is gone from the path before the next turn.
    PathScope scope(*this, out.size());
    auto text = read_text();
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
}

vxk::Result<std::string> Reader::read_key_text() {
  auto next = peek_node();
  if (!next) return std::unexpected(std::move(next.error()));
  if (!(*next)->is_scalar()) return std::unexpected(invalid_type(**next, "field identifier"));
  auto taken = take();
  if (!taken) return std::unexpected(std::move(taken.error()));
  return std::move(taken->value);
}

vxk::Result<std::size_t> Reader::read_variant(std::span<const std::string_view> names) {
  auto next = peek_node();
  if (!next) return std::unexpected(std::move(next.error()));
  const Event& e = **next;
  const bool tagged = e.has_local_tag();
  if (!tagged && (e.kind == Event::Kind::SequenceStart || e.kind == Event::Kind::MappingStart)) {
    return std::unexpected(invalid_type(e, "a YAML tag starting with '!'"));
  }
  // The tag `!System` gives the name System. A tagged node's own text plays no part in the name;
  // it is checked further down.
  const std::string variant = tagged ? e.tag.substr(1) : e.value;
  std::size_t position = 0;
  while (position < names.size() && names[position] != variant) ++position;
  // The name is checked before the content, so an unknown tag on a non-empty node is reported as
  // an unknown variant.
  if (position == names.size()) {
    return std::unexpected(
        error_at(e.mark, fmt::format("unknown variant `{}`, expected {}", variant, expected_names_text(names))));
  }
  // A tagged variant carries no content: its node must be empty.
  if (tagged && !(e.is_scalar() && e.style == ScalarStyle::Plain && is_null_text(e.value))) {
    return std::unexpected(invalid_type(e, "unit"));
  }
  // The end of the document has an empty text and gets this far only if `names` holds an empty
  // name; there is no event to take then.
  if (e.kind != Event::Kind::None) {
    if (auto taken = take(); !taken) return std::unexpected(std::move(taken.error()));
  }
  return position;
}

}  // namespace zorvan_core::stored::yaml
