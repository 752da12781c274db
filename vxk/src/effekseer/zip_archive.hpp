#pragma once
// A ZIP archive read in place from memory: the central directory (ZIP64 records included) and the entries'
// data, decompressed by the libraries of their methods (zlib, libbz2, liblzma, libzstd) and our own Deflate64
// decoder (`deflate64.hpp`). Nothing is written and nothing is read beyond the given bytes, which must outlive
// the archive.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vxk/src/core/error.hpp>

namespace vxk::effekseer {

/// One entry of the central directory.
struct ZipEntry {
  /// As the archive stores it (bytes, no conversion).
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;

  bool encrypted() const noexcept { return (flags & 0x0001u) != 0; }
  bool is_folder() const noexcept { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

class ZipArchive {
 public:
  /// The archive's central directory; an error (E_FAIL) naming what is wrong when the bytes hold none that
  /// reads (no end record, a damaged directory, an archive on several disks).
  static Result<ZipArchive> open(std::span<const std::uint8_t> bytes);

  const std::vector<ZipEntry>& entries() const noexcept { return entries_; }
  /// The first entry of the directory named exactly `name` (bytes compared, letter case kept), if any.
  const ZipEntry* find(std::string_view name) const;

  /// Whether the entry's data can be opened: stored, Deflate, Deflate64, bzip2, LZMA, Zstandard or XZ, and
  /// not encrypted.
  static bool can_open(const ZipEntry& entry);

  /// What reading an entry gave: its bytes up to the end, or up to the point where reading failed (a damaged
  /// stream, data running past the archive, a checksum mismatch), or nothing when it holds more than the limit.
  struct Data {
    std::vector<std::uint8_t> bytes;
    bool complete = false;
    /// The entry declares, or decodes to, more bytes than the limit: nothing of it is kept.
    bool too_large = false;
  };
  /// Reads an entry that `can_open`, if it holds at most `limit` bytes.
  Data read(const ZipEntry& entry, std::size_t limit) const;

 private:
  std::span<const std::uint8_t> bytes_;
  std::vector<ZipEntry> entries_;
  /// Entry index by name (the first of equal names).
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace vxk::effekseer
