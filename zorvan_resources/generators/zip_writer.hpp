#pragma once
// Writes ZIP archives in memory: local headers that carry the sizes and the CRC (no data descriptors), the
// central directory and the end record, every entry dated 1980-01-01 so that the bytes depend on the contents
// alone. Entries are stored or deflated here, or written as given (already compressed, with their method and
// flags: the tests build archives of every method and of broken kinds this way). Used by the effect-package
// generator and by the package reader's tests.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zip_file {

struct Entry {
  Entry(std::string entry_name, std::vector<std::uint8_t> bytes, std::uint16_t entry_method = 8,
        std::uint16_t entry_flags = 0, std::optional<std::vector<std::uint8_t>> compressed_bytes = {})
      : name(std::move(entry_name)),
        data(std::move(bytes)),
        method(entry_method),
        flags(entry_flags),
        compressed(std::move(compressed_bytes)) {}

  std::string name;
  /// The uncompressed bytes (their CRC and size go into the headers).
  std::vector<std::uint8_t> data;
  /// 0 stored, 8 deflate; any other method needs `compressed`.
  std::uint16_t method = 8;
  std::uint16_t flags = 0;
  /// Bytes written as the entry's data as they are; none: `data` stored or deflated here.
  std::optional<std::vector<std::uint8_t>> compressed;
};

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

/// Raw deflate (no zlib header), by default at the best compression.
inline std::vector<std::uint8_t> deflate_raw(const std::vector<std::uint8_t>& data, int level = Z_BEST_COMPRESSION) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&s, static_cast<uLong>(data.size())));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

inline std::vector<std::uint8_t> write(const std::vector<Entry>& entries) {
  constexpr std::uint32_t kDosDate = (0u << 9) | (1u << 5) | 1u;  // 1980-01-01
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> directory;
  for (const Entry& e : entries) {
    const std::vector<std::uint8_t> body =
        e.compressed ? *e.compressed : (e.method == 0 ? e.data : deflate_raw(e.data));
    const auto crc = static_cast<std::uint32_t>(crc32(0L, e.data.data(), static_cast<uInt>(e.data.size())));
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto common = [&](std::vector<std::uint8_t>& h) {
      put16(h, 20);  // version needed
      put16(h, e.flags);
      put16(h, e.method);
      put16(h, 0);  // time
      put16(h, kDosDate);
      put32(h, crc);
      put32(h, static_cast<std::uint32_t>(body.size()));
      put32(h, static_cast<std::uint32_t>(e.data.size()));
      put16(h, static_cast<std::uint32_t>(e.name.size()));
      put16(h, 0);  // extra field
    };
    put32(out, 0x04034b50);
    common(out);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), body.begin(), body.end());

    put32(directory, 0x02014b50);
    put16(directory, 20);  // version made by
    common(directory);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory.insert(directory.end(), e.name.begin(), e.name.end());
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

}  // namespace zip_file
