#include "stored/yaml/record.hpp"

namespace zorvan_core::stored::yaml {
namespace {

template <class V>
vxk::Result<void> assign(vxk::Result<V> value, V& out) {
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

}  // namespace

vxk::Result<void> Codec<bool>::read(Reader& r, bool& out) { return assign(r.read_bool(), out); }
vxk::Result<void> Codec<std::uint32_t>::read(Reader& r, std::uint32_t& out) { return assign(r.read_u32(), out); }
vxk::Result<void> Codec<std::uint64_t>::read(Reader& r, std::uint64_t& out) { return assign(r.read_u64(), out); }
vxk::Result<void> Codec<std::int32_t>::read(Reader& r, std::int32_t& out) { return assign(r.read_i32(), out); }
vxk::Result<void> Codec<double>::read(Reader& r, double& out) { return assign(r.read_f64(), out); }
vxk::Result<void> Codec<std::string>::read(Reader& r, std::string& out) { return assign(r.read_text(), out); }

vxk::Result<void> Codec<std::vector<std::string>>::read(Reader& r, std::vector<std::string>& out) {
  return assign(r.read_text_list(), out);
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
