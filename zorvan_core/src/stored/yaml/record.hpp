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
#include <zorvan_core/src/stored/yaml/writer.hpp>

namespace zorvan_core::stored::yaml {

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

/// A sequence of nested records (each a `RecordType`); an empty value is an empty list.
template <RecordType T>
struct RecordListCodec {
  static vxk::Result<void> read(Reader& r, std::vector<T>& out) {
    Mark start;
    auto entered = r.open_sequence("a sequence", start);
    if (!entered) return std::unexpected(std::move(entered.error()));
    out.clear();
    if (!*entered) return {};
    while (true) {
      auto ends = r.sequence_ends();
      if (!ends) return std::unexpected(std::move(ends.error()));
      if (*ends) return {};
      Reader::PathScope scope(r, out.size());
      auto element = T::read(r);
      if (!element) return std::unexpected(std::move(element.error()));
      out.push_back(std::move(*element));
    }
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
/// may be absent: its member keeps the value it had before the read.
template <class T>
struct Field {
  std::string_view key;
  vxk::Result<void> (*read)(Reader&, T&);
  void (*write)(Writer&, const T&);
  bool required = true;
};

/// The field of member `M` of record `T` under `key`, through codec `C`.
template <class T, auto M, class C = Codec<typename MemberOf<decltype(M)>::Value>>
constexpr Field<T> field(std::string_view key) {
  return Field<T>{key, [](Reader& r, T& rec) { return C::read(r, rec.*M); },
                  [](Writer& w, const T& rec) { C::write(w, rec.*M); }};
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
/// mapping without entries; anything else fails with "invalid type: …, expected <expected>". Keys are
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
      if (auto read = fields[position].read(reader, out); !read) return read;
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
