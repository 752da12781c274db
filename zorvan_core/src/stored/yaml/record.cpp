/*
 * Stores YAML values in members through the codec bodies declared in record.hpp, and holds the
 * repair path for values that do not read. `ValueRepair::begin` captures how a value is written
 * before its read; after a failure, `repair` skips the rest of it and appends a line to the list
 * from `RangeRepairs::active()`. `written_value_text` renders the value that stands instead, by
 * running a codec's writer and reshaping the document to one line.
 */
#include "stored/yaml/record.hpp"

#include <fmt/format.h>

#include <vxk/src/core/log.hpp>

namespace zorvan_core::stored::yaml {
namespace {

// On failure `out` keeps its old value and the error moves on to the caller.
template <class V>
vxk::Result<void> assign(vxk::Result<V> value, V& out) {
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

// A value as it is written in the file, on one line: a scalar with its quotes or tag, a collection as "[…]"
// or "{…}".
std::string found_value(const Event& e) {
  std::string text;
  switch (e.kind) {
    case Event::Kind::Scalar:
      text = e.value;
      if (e.style == ScalarStyle::SingleQuoted) text = "'" + text + "'";
      if (e.style == ScalarStyle::DoubleQuoted) text = "\"" + text + "\"";
      if (e.has_local_tag()) text = text.empty() ? e.tag : e.tag + " " + text;
      break;
    case Event::Kind::SequenceStart: return "[…]";
    case Event::Kind::MappingStart: return "{…}";
    default: return std::string(kLeftOut);
  }
  // One line of the notice: a block of several lines is shown on one.
  for (char& c : text) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, count as
    // below 0x20 and turn into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return shown_value(text);
}

}  // namespace

vxk::Result<ValueRepair> ValueRepair::begin(Reader& reader) {
  auto next = reader.peek_node();
  if (!next) return std::unexpected(std::move(next.error()));
  ValueRepair repair;
  // Taken before the read, since a failed read may already have consumed part of the value.
  repair.found_ = found_value(**next);
  repair.start_ = reader.value_start();
  return repair;
}

vxk::Result<void> ValueRepair::repair(Reader& reader, vxk::Error failure, std::string_view kept) const {
  auto* repairs = RangeRepairs::active();
  if (repairs == nullptr) return std::unexpected(std::move(failure));
  // If the rest cannot be skipped, the caller gets the original read failure, not the skip's own
  // error.
  if (auto passed = reader.skip_rest_of_value(start_); !passed) return std::unexpected(std::move(failure));
  std::string change = fmt::format("{}: {} → {}", reader.path_text(), found_, kept);
  // Logged first, because the push below moves `change` away.
  vxk::log::warn("zorvan_core::stored::yaml", "読み込めない値を修正しました。{}（{}）", change, failure.message());
  repairs->push_back(std::move(change));
  return {};
}

std::string written_value_text(void (*write)(Writer&, const void*), const void* value) {
  Writer writer;
  write(writer, value);
  auto text = writer.finish();
  if (!text) return "?";
  std::string_view shown = *text;
  // A root scalar such as "--- 5\n...\n" loses four characters in front and five behind, leaving
  // "5". The end marker goes before the newline loop, which would otherwise strip the newline it
  // is matched by.
  if (shown.starts_with("--- ")) shown.remove_prefix(4);
  if (shown.ends_with("\n...\n")) shown.remove_suffix(5);
  while (shown.ends_with('\n')) shown.remove_suffix(1);
  if (shown.find('\n') == std::string_view::npos) {
    // A text the writer quoted only so that it reads back as a text ('Off') is shown as the player wrote it.
    if (shown.size() >= 2 && shown.front() == '\'' && shown.back() == '\'' &&
        shown.substr(1, shown.size() - 2).find('\'') == std::string_view::npos) {
      shown = shown.substr(1, shown.size() - 2);
    }
    return shown_value(shown);
  }
  // A collection of scalars on one line ("[640, 360]", "{Perfect: 0.0498, …}"); a deeper one as "[…]" or "{…}".
  const bool sequence = shown.starts_with("- ");
  std::string flat = sequence ? "[" : "{";
  for (std::size_t begin = 0; begin <= shown.size();) {
    std::size_t end = shown.find('\n', begin);
    if (end == std::string_view::npos) end = shown.size();
    std::string_view line = shown.substr(begin, end - begin);
    // In a mapping, an indented line, a list item or a key with nothing after its colon counts as
    // nested. In a flat sequence "- 640\n- 360" becomes "[640, 360]".
    const bool nested = sequence ? !line.starts_with("- ") || line.substr(2).starts_with("- ") ||
                                       line.find(": ") != std::string_view::npos
                                 : line.starts_with(' ') || line.starts_with("- ") || line.ends_with(':');
    if (nested) {
      return sequence ? "[…]" : "{…}";
    }
    if (begin > 0) flat += ", ";
    flat += sequence ? line.substr(2) : line;
    // The last line ends at `size()`, so this step puts `begin` past it and ends the loop.
    begin = end + 1;
  }
  flat += sequence ? "]" : "}";
  return shown_value(flat);
}

vxk::Result<void> Codec<bool>::read(Reader& r, bool& out) { return assign(r.read_bool(), out); }
vxk::Result<void> Codec<std::uint32_t>::read(Reader& r, std::uint32_t& out) { return assign(r.read_u32(), out); }
vxk::Result<void> Codec<std::uint64_t>::read(Reader& r, std::uint64_t& out) { return assign(r.read_u64(), out); }
vxk::Result<void> Codec<std::int32_t>::read(Reader& r, std::int32_t& out) { return assign(r.read_i32(), out); }
vxk::Result<void> Codec<double>::read(Reader& r, double& out) { return assign(r.read_f64(), out); }
vxk::Result<void> Codec<std::string>::read(Reader& r, std::string& out) { return assign(r.read_text(), out); }

vxk::Result<void> Codec<std::vector<std::string>>::read(Reader& r, std::vector<std::string>& out) {
  // `read_list` clears `out` once the node has opened, so a failure part way can leave a partly
  // filled list, unlike the scalar codecs.
  return read_list(r, out, [](Reader& reader, std::string& text) { return Codec<std::string>::read(reader, text); });
}

void Codec<std::vector<std::string>>::write(Writer& w, const std::vector<std::string>& value) {
  if (value.empty()) {
    w.empty_sequence();
    return;
  }
  w.begin_sequence();
  for (const auto& text : value) w.text(text);
  w.end_sequence();
}

}  // namespace zorvan_core::stored::yaml
