#pragma once
// Records of the stored YAML files, read and written by one scheme: a fixed key list in declaration order,
// exact key matching, every key required, a repeated key refused before its value is read, any other key
// skipped with its whole value; written as a mapping with the keys in list order.
//
// A record type lists its keys once as `Field`s; each field reads and writes its member through a `Codec`
// (numbers, flags, reals, texts, text lists, enumerations by variant name, nested records).
#include <array>
#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <zorvan_core/src/stored/yaml/reader.hpp>
#include <zorvan_core/src/stored/yaml/scalar.hpp>
#include <zorvan_core/src/stored/yaml/writer.hpp>

namespace zorvan_core::stored::yaml {

/// One value read where a repair may take its place (`RangeRepairs`), begun just before its read.
class ValueRepair {
 public:
  /// Looks at the value that follows (an alias followed) and keeps where it begins and how it is written.
  static vxk::Result<ValueRepair> begin(Reader& reader);
  /// After the value's read failed with `failure`: passes over what is left of the value, logs the failure and
  /// notes "<key path>: <value as written> → <kept>". Gives `failure` back when the value cannot be passed over.
  vxk::Result<void> repair(Reader& reader, vxk::Error failure, std::string_view kept) const;

 private:
  Reader::ValueStart start_{};
  std::string found_;
};

/// Reads one value with `read` (`vxk::Result<void>()`). Under a `RangeRepairs` scope a value that does not read
/// costs only itself: it is passed over and noted with what stands instead, the text `kept()` gives, and the
/// result is false (the caller keeps what it had, or leaves the entry out: "-"). True when the value was read.
template <class Read, class Kept>
vxk::Result<bool> read_or_repair(Reader& reader, Read&& read, Kept&& kept) {
  if (!RangeRepairs::active()) {
    if (auto done = read(); !done) return std::unexpected(std::move(done.error()));
    return true;
  }
  auto repair = ValueRepair::begin(reader);
  if (!repair) return std::unexpected(std::move(repair.error()));
  auto done = read();
  if (done) return true;
  if (auto repaired = repair->repair(reader, std::move(done.error()), kept()); !repaired) {
    return std::unexpected(std::move(repaired.error()));
  }
  return false;
}

/// The text a value written by `write` has on one line, as a repair shows it: a scalar as written, a
/// collection as "[…]" or "{…}" ("[]", "{}" when empty).
std::string written_value_text(void (*write)(Writer&, const void*), const void* value);

template <class V, class W>
std::string written_value_text(const V& value) {
  return written_value_text([](Writer& w, const void* v) { W::write(w, *static_cast<const V*>(v)); }, &value);
}

/// What stands for an entry of a list or map left out by a repair.
inline constexpr std::string_view kLeftOut = "-";

/// Reads a value node into `out` and writes it back. Specialised below for the value kinds of the files;
/// a record or value kind of its own gives its codec as the third argument of `field`.
template <class V>
struct Codec;

template <>
struct Codec<bool> {
  static vxk::Result<void> read(Reader& r, bool& out);
  static void write(Writer& w, bool value) { w.boolean(value); }
};
template <>
struct Codec<std::uint32_t> {
  static vxk::Result<void> read(Reader& r, std::uint32_t& out);
  static void write(Writer& w, std::uint32_t value) { w.u32(value); }
};
template <>
struct Codec<std::uint64_t> {
  static vxk::Result<void> read(Reader& r, std::uint64_t& out);
  static void write(Writer& w, std::uint64_t value) { w.u64(value); }
};
template <>
struct Codec<std::int32_t> {
  static vxk::Result<void> read(Reader& r, std::int32_t& out);
  static void write(Writer& w, std::int32_t value) { w.i32(value); }
};
template <>
struct Codec<double> {
  static vxk::Result<void> read(Reader& r, double& out);
  static void write(Writer& w, double value) { w.f64(value); }
};
template <>
struct Codec<std::string> {
  static vxk::Result<void> read(Reader& r, std::string& out);
  static void write(Writer& w, const std::string& value) { w.text(value); }
};
/// A sequence of texts; an empty value is an empty list.
template <>
struct Codec<std::vector<std::string>> {
  static vxk::Result<void> read(Reader& r, std::vector<std::string>& out);
  static void write(Writer& w, const std::vector<std::string>& value);
};

/// An enumeration whose namespace declares `variant_names(E)`: its variant names in declaration order
/// (the position is the value).
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  { variant_names(e) } -> std::convertible_to<std::span<const std::string_view>>;
};

template <NamedEnum E>
struct Codec<E> {
  static vxk::Result<void> read(Reader& r, E& out) {
    auto position = r.read_variant(variant_names(E{}));
    if (!position) return std::unexpected(std::move(position.error()));
    out = static_cast<E>(*position);
    return {};
  }
  static void write(Writer& w, E value) { w.name(variant_names(E{})[static_cast<std::size_t>(value)]); }
};

/// A nested record: a type with `static Result<T> read(Reader&)` and `void serialize(Writer&) const`.
template <class T>
concept RecordType = requires(Reader& r, Writer& w, const T& t) {
  { T::read(r) } -> std::same_as<vxk::Result<T>>;
  t.serialize(w);
};

template <RecordType T>
struct Codec<T> {
  static vxk::Result<void> read(Reader& r, T& out) {
    auto value = T::read(r);
    if (!value) return std::unexpected(std::move(value.error()));
    out = std::move(*value);
    return {};
  }
  static void write(Writer& w, const T& value) { value.serialize(w); }
};

/// Reads a sequence into `out` with `read_element(Reader&, V&)` per element; an empty value is an empty list.
/// Under a `RangeRepairs` scope an element that does not read is left out.
template <class V, class ReadElement>
vxk::Result<void> read_list(Reader& r, std::vector<V>& out, ReadElement&& read_element) {
  Mark start;
  auto entered = r.open_sequence("a sequence", start);
  if (!entered) return std::unexpected(std::move(entered.error()));
  out.clear();
  if (!*entered) return {};
  for (std::size_t index = 0;; ++index) {
    auto ends = r.sequence_ends();
    if (!ends) return std::unexpected(std::move(ends.error()));
    if (*ends) return {};
    Reader::PathScope scope(r, index);
    V element{};
    auto read = read_or_repair(
        r, [&] { return read_element(r, element); }, [] { return std::string(kLeftOut); });
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read) out.push_back(std::move(element));
  }
}

/// A sequence of nested records (each a `RecordType`); an empty value is an empty list.
template <RecordType T>
struct RecordListCodec {
  static vxk::Result<void> read(Reader& r, std::vector<T>& out) {
    return read_list(r, out, [](Reader& reader, T& element) { return Codec<T>::read(reader, element); });
  }
  static void write(Writer& w, const std::vector<T>& elements) {
    if (elements.empty()) {
      w.empty_sequence();
      return;
    }
    w.begin_sequence();
    for (const auto& e : elements) e.serialize(w);
    w.end_sequence();
  }
};

template <class M>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Value = V;
};

/// One key of a record: its text and the reader and writer of its member. A key that is not `required`
/// may be absent: its member keeps the value it had before the read. `repairing_read` reads the member under a
/// `RangeRepairs` scope: a value that does not read leaves the member as it was before the read, and the
/// repair is noted; none for a key whose value decides how the rest is read (the version).
template <class T>
struct Field {
  std::string_view key;
  vxk::Result<void> (*read)(Reader&, T&);
  void (*write)(Writer&, const T&);
  bool required = true;
  vxk::Result<void> (*repairing_read)(Reader&, T&) = nullptr;
};

/// The field of member `M` of record `T` under `key`, through codec `C`.
template <class T, auto M, class C = Codec<typename MemberOf<decltype(M)>::Value>>
constexpr Field<T> field(std::string_view key) {
  using V = typename MemberOf<decltype(M)>::Value;
  return Field<T>{key, [](Reader& r, T& rec) { return C::read(r, rec.*M); },
                  [](Writer& w, const T& rec) { C::write(w, rec.*M); }, true,
                  [](Reader& r, T& rec) -> vxk::Result<void> {
                    V before = rec.*M;
                    auto read = read_or_repair(
                        r, [&] { return C::read(r, rec.*M); },
                        [&] {
                          rec.*M = std::move(before);
                          return written_value_text<V, C>(rec.*M);
                        });
                    if (!read) return std::unexpected(std::move(read.error()));
                    return {};
                  }};
}

/// The same as `field`, for a key that is never repaired: a value that does not read fails the record.
template <class T, auto M, class C = Codec<typename MemberOf<decltype(M)>::Value>>
constexpr Field<T> strict_field(std::string_view key) {
  Field<T> f = field<T, M, C>(key);
  f.repairing_read = nullptr;
  return f;
}

/// The same as `field`, for a key that may be absent.
template <class T, auto M, class C = Codec<typename MemberOf<decltype(M)>::Value>>
constexpr Field<T> optional_field(std::string_view key) {
  Field<T> f = field<T, M, C>(key);
  f.required = false;
  return f;
}

/// The position of `key` in the key list, or the list's size for any other key (exact comparison).
template <class T, std::size_t N>
constexpr std::size_t key_position(const std::array<Field<T>, N>& fields, std::string_view key) {
  std::size_t position = 0;
  while (position < N && fields[position].key != key) ++position;
  return position;
}

/// Reads a record node: a mapping, an alias of one, or a plain scalar with no text / no node read as a
/// mapping without entries; anything else fails with "invalid type: …, expected <expected>". Under a
/// `RangeRepairs` scope a key's value that does not read is repaired (`Field::repairing_read`). Keys are
/// matched exactly against `fields`; another key is skipped with its value; a key met twice fails with
/// "duplicate field `<key>`" before its value is read; at the end the first absent required key in field
/// order fails with "missing field `<key>`". Both are bound to the record's node.
template <class T, std::size_t N>
vxk::Result<void> read_record(Reader& reader, std::string_view expected, const std::array<Field<T>, N>& fields,
                              T& out) {
  Mark start;
  auto entered = reader.open_mapping(expected, start);
  if (!entered) return std::unexpected(std::move(entered.error()));
  std::bitset<N> filled;
  if (*entered) {
    while (true) {
      auto ends = reader.mapping_ends();
      if (!ends) return std::unexpected(std::move(ends.error()));
      if (*ends) break;
      auto key = reader.read_key_text();
      if (!key) return std::unexpected(std::move(key.error()));
      const std::size_t position = key_position(fields, *key);
      if (position < N && filled.test(position)) {
        return std::unexpected(reader.error_at(start, "duplicate field `" + *key + "`"));
      }
      Reader::PathScope scope(reader, *key);
      if (position == N) {
        if (auto skipped = reader.skip_value(); !skipped) return skipped;
        continue;
      }
      const Field<T>& f = fields[position];
      const bool repairing = f.repairing_read != nullptr && RangeRepairs::active() != nullptr;
      if (auto read = repairing ? f.repairing_read(reader, out) : f.read(reader, out); !read) return read;
      filled.set(position);
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!filled.test(i) && fields[i].required) {
      return std::unexpected(reader.error_at(start, "missing field `" + std::string(fields[i].key) + "`"));
    }
  }
  return {};
}

/// Writes a record as a mapping with its keys in field order.
template <class T, std::size_t N>
void write_record(Writer& writer, const std::array<Field<T>, N>& fields, const T& record) {
  writer.begin_mapping();
  for (const auto& f : fields) {
    writer.name(f.key);
    f.write(writer, record);
  }
  writer.end_mapping();
}

/// The text of one document whose root is `record`.
template <class T, std::size_t N>
vxk::Result<std::string> write_record_document(const std::array<Field<T>, N>& fields, const T& record) {
  Writer writer;
  write_record(writer, fields, record);
  return writer.finish();
}

}  // namespace zorvan_core::stored::yaml
