#pragma once
// The writer of the stored YAML files: one block-style document, keys in the order they are given.
// Numbers are written in decimal, reals in their shortest form with a decimal point ("1.0", "0.0498"),
// flags as true/false, names plain; a text is plain where it reads back as the same text, in single quotes
// where its plain form would read as another type, as a literal block when it holds a line break, and
// double-quoted with escapes when it holds characters that cannot stand otherwise.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <vxk/src/core/error.hpp>

namespace zorvan_core::stored::yaml {

class Writer {
 public:
  Writer();
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void begin_mapping();
  void end_mapping();
  void begin_sequence();
  void end_sequence();
  /// "[]" and "{}".
  void empty_sequence();
  void empty_mapping();

  /// A record key or an enumeration's variant name, written plain.
  void name(std::string_view text);
  void boolean(bool value);
  void u32(std::uint32_t value);
  void u64(std::uint64_t value);
  void i32(std::int32_t value);
  void f64(double value);
  void text(std::string_view value);

  /// The document's text, or the first failure of the YAML writer.
  vxk::Result<std::string> finish();

 private:
  struct Emitter;
  std::unique_ptr<Emitter> emitter_;
};

}  // namespace zorvan_core::stored::yaml
