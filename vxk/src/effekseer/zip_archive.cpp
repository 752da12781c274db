/*
 * Reads ZIP archives held in memory, including the ZIP64 form. Opening finds the end record from
 * the back, follows it to the central directory and turns each record there into an entry, indexed
 * by name. Reading an entry goes through its local header to the data and runs the decoder for its
 * method, which pushes its output into a size-limited sink. Size and CRC are compared at the end,
 * and an entry that fails part-way keeps the bytes decoded so far, marked as incomplete.
 */
#include "effekseer/zip_archive.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "effekseer/deflate64.hpp"

namespace vxk::effekseer {
namespace {

// Record signatures as little-endian numbers: in the file 0x06054b50 is the bytes 50 4b 05 06,
// "PK" followed by 5 and 6.
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;

// Method numbers as the ZIP format assigns them; an entry with another number cannot be opened.
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kDeflate64 = 9;
constexpr std::uint16_t kBzip2 = 12;
constexpr std::uint16_t kLzma = 14;
constexpr std::uint16_t kZstandard = 93;
constexpr std::uint16_t kXz = 95;

/// The first buffer an entry's declared size may ask for; beyond it the buffer grows as the data comes.
constexpr std::size_t kInitialReserve = 16u << 20;
/// Decoder memory: enough for every dictionary a package's entries need.
constexpr std::uint64_t kXzMemoryLimit = 64u << 20;
// A base-two logarithm: windows of up to 2^25 bytes, 32 MiB, are accepted.
constexpr int kZstdWindowLogMax = 25;

// ZIP numbers are little-endian: the bytes 34 12 give 0x1234. Putting them together byte by byte
// works at odd addresses and on any host. The caller must have checked that the bytes exist.
std::uint16_t u16_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32_at(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint64_t u64_at(const std::uint8_t* p) { return u32_at(p) | std::uint64_t{u32_at(p + 4)} << 32; }

Unexpected bad(std::string why) { return fail(hresult::E_FAIL, std::move(why)); }

/// Whether [offset, offset + size) lies inside `total` bytes.
bool inside(std::uint64_t offset, std::uint64_t size, std::size_t total) {
  // Subtracts rather than adds, because offset + size could wrap: offset 2^64 - 8 with size 16
  // would sum to 8 and look valid. The first test keeps the subtraction from going below zero.
  return offset <= total && size <= total - offset;
}

/// Reads the ZIP64 extra field of an entry, replacing the 32-bit values that are saturated.
bool read_zip64_extra(std::span<const std::uint8_t> extra, ZipEntry& e, bool need_usize, bool need_csize,
                      bool need_offset) {
  // The extra field is a chain of records, each with a 2-byte id, a 2-byte size and its payload.
  // Fewer than 4 bytes left over at the end are ignored.
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = u16_at(&extra[at]);
    const std::uint16_t size = u16_at(&extra[at + 2]);
    at += 4;
    if (size > extra.size() - at) return false;
    if (id == 0x0001) {
      std::size_t k = at;
      const std::size_t end = at + size;
      // The payload holds just the values that were saturated, in this fixed order and 8 bytes
      // each. If the uncompressed size and the offset are needed, they stand at bytes 0 and 8.
      for (auto [need, field] : {std::pair{need_usize, &e.uncompressed_size}, std::pair{need_csize, &e.compressed_size},
                                 std::pair{need_offset, &e.local_header_offset}}) {
        if (!need) continue;
        if (k + 8 > end) return false;
        *field = u64_at(&extra[k]);
        k += 8;
      }
      return true;
    }
    at += size;
  }
  // Without a ZIP64 record the entry is fine only if none of its values was saturated.
  return !(need_usize || need_csize || need_offset);
}

/// The output of a decoder: appended up to the limit.
class Sink {
 public:
  Sink(std::size_t limit, std::uint64_t declared) : limit_(limit) {
    // The declared size is a mere hint from the archive: an entry declaring 1 GiB reserves at most
    // 16 MiB here.
    out_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({declared, limit, kInitialReserve})));
  }
  /// Appends what fits; false once the limit is reached with bytes left over.
  bool put(const std::uint8_t* data, std::size_t n) {
    // The size stays within the limit, so this cannot go below zero. With a limit of 100 and 90
    // bytes held, a put of 20 appends 10 and returns false; a put of 10 fills it exactly and
    // returns true.
    const std::size_t room = limit_ - out_.size();
    out_.insert(out_.end(), data, data + std::min(n, room));
    if (n > room) overflowed_ = true;
    return n <= room;
  }
  std::size_t size() const noexcept { return out_.size(); }
  // True once bytes had to be dropped; an output that ends exactly at the limit is not full in
  // this sense.
  bool full() const noexcept { return overflowed_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::size_t limit_;
  std::vector<std::uint8_t> out_;
  bool overflowed_ = false;
};

constexpr std::size_t kChunk = 64 * 1024;

bool inflate_raw(std::span<const std::uint8_t> in, Sink& sink) {
  z_stream s{};
  // Negative window bits select raw deflate data, which is how ZIP stores it, without zlib's
  // header and checksum.
  if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return false;
  std::uint8_t buffer[kChunk];
  s.next_in = const_cast<Bytef*>(in.data());
  bool ok = false;
  // zlib counts its input in 32 bits: larger inputs go in slices.
  std::size_t left = in.size();
  for (;;) {
    if (s.avail_in == 0 && left > 0) {
      // Only the count is refilled: zlib moves next_in along by itself, and the input is one
      // contiguous block.
      s.avail_in = static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
      left -= s.avail_in;
    }
    s.next_out = buffer;
    s.avail_out = sizeof(buffer);
    const int r = inflate(&s, Z_NO_FLUSH);
    // Output is stored before the result is examined, so a stream that breaks later keeps what it
    // gave.
    if (!sink.put(buffer, sizeof(buffer) - s.avail_out)) break;
    if (r == Z_STREAM_END) {
      ok = true;
      break;
    }
    // With no input left and room still in the buffer, nothing more can come: the stream was cut
    // short. A full buffer earns another round, since the decoder may hold back output.
    if (r != Z_OK || (s.avail_in == 0 && left == 0 && s.avail_out != 0)) break;
  }
  inflateEnd(&s);
  return ok;
}

// Works in the same way as inflate_raw, with its input in slices too.
bool bunzip(std::span<const std::uint8_t> in, Sink& sink) {
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return false;
  char buffer[kChunk];
  s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
  std::size_t left = in.size();
  bool ok = false;
  for (;;) {
    if (s.avail_in == 0 && left > 0) {
      s.avail_in = static_cast<unsigned>(std::min<std::size_t>(left, std::numeric_limits<unsigned>::max()));
      left -= s.avail_in;
    }
    s.next_out = buffer;
    s.avail_out = sizeof(buffer);
    const int r = BZ2_bzDecompress(&s);
    if (!sink.put(reinterpret_cast<const std::uint8_t*>(buffer), sizeof(buffer) - s.avail_out)) break;
    if (r == BZ_STREAM_END) {
      ok = true;
      break;
    }
    // The second test is what ends a truncated stream: bzip2 goes on answering BZ_OK when it has
    // no input, and the loop would not stop.
    if (r != BZ_OK || (s.avail_in == 0 && left == 0 && s.avail_out != 0)) break;
  }
  BZ2_bzDecompressEnd(&s);
  return ok;
}

/// Runs a liblzma decoder over the input; `expected` ends an LZMA stream without an end marker.
bool run_lzma(lzma_stream& s, std::span<const std::uint8_t> in, Sink& sink, std::uint64_t expected) {
  std::uint8_t buffer[kChunk];
  s.next_in = in.data();
  s.avail_in = in.size();
  for (;;) {
    s.next_out = buffer;
    s.avail_out = sizeof(buffer);
    // LZMA_FINISH says that all the input is there. On truncated data liblzma then reports an
    // error once it makes no more progress, which ends the loop.
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    if (!sink.put(buffer, sizeof(buffer) - s.avail_out)) return false;
    if (r == LZMA_STREAM_END) return true;
    // LZMA data may end without an end marker: then the declared size ends it.
    if (expected != 0 && sink.size() >= expected) return true;
    if (r != LZMA_OK) return false;
  }
}

bool unxz(std::span<const std::uint8_t> in, Sink& sink) {
  lzma_stream s = LZMA_STREAM_INIT;
  // A stream whose decoder would need more than the 64 MiB limit fails in the decoding.
  if (lzma_stream_decoder(&s, kXzMemoryLimit, 0) != LZMA_OK) return false;
  // An xz stream marks its own end, so 0 switches the end by size off.
  const bool ok = run_lzma(s, in, sink, 0);
  lzma_end(&s);
  return ok;
}

/// The ZIP form of LZMA: the SDK version (2 bytes), the size of the properties (2 bytes), the properties,
/// then the raw LZMA data.
bool unlzma(std::span<const std::uint8_t> in, Sink& sink, std::uint64_t expected) {
  if (in.size() < 4) return false;
  // With properties of 5 bytes, the usual size, the raw data starts at byte 9.
  const std::size_t props = u16_at(&in[2]);
  if (in.size() - 4 < props) return false;
  // The second element ends the filter list; liblzma reads on until it meets LZMA_VLI_UNKNOWN.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, &in[4], props) != LZMA_OK) return false;
  // A dictionary larger than the decoder's memory budget is refused rather than allocated.
  const bool fits = static_cast<lzma_options_lzma*>(filters[0].options)->dict_size <= kXzMemoryLimit;
  lzma_stream s = LZMA_STREAM_INIT;
  bool ok = false;
  if (fits && lzma_raw_decoder(&s, filters) == LZMA_OK) {
    ok = run_lzma(s, in.subspan(4 + props), sink, expected);
    lzma_end(&s);
  }
  // liblzma allocated the options with malloc, as no allocator was given, and they belong to the
  // caller, whether or not the decoder started.
  std::free(filters[0].options);
  return ok;
}

bool unzstd(std::span<const std::uint8_t> in, Sink& sink) {
  ZSTD_DCtx* d = ZSTD_createDCtx();
  if (!d) return false;
  ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, kZstdWindowLogMax);
  std::uint8_t buffer[kChunk];
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  bool ok = false;
  for (;;) {
    ZSTD_outBuffer output{buffer, sizeof(buffer), 0};
    const std::size_t r = ZSTD_decompressStream(d, &output, &input);
    // The output of a failing call is dropped; that of earlier calls is already in the sink.
    if (ZSTD_isError(r)) break;
    if (!sink.put(buffer, output.pos)) break;
    if (r == 0) {
      // A result of 0 means that the frame is complete and flushed. The entry must end there as
      // well: bytes after the first frame make it a failure.
      ok = input.pos == input.size;
      break;
    }
    if (input.pos == input.size && output.pos < output.size) break;  // the frame is cut short
  }
  ZSTD_freeDCtx(d);
  return ok;
}

}  // namespace

// Checks the whole directory before it returns an archive; one damaged record refuses all of it.
// Local headers are left to read().
Result<ZipArchive> ZipArchive::open(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n < 22) return bad("ZIP の終端レコードがありません。");
  // The end record is the last 22 bytes, or it has a comment of up to 65535 bytes after it.
  std::size_t end = n;
  // With 100,000 bytes the search goes from 99,978 down to 34,443. The loop compares before it
  // decrements, so both ends are tried.
  const std::size_t lowest = n - 22 > 65535 ? n - 22 - 65535 : 0;
  for (std::size_t at = n - 22 + 1; at-- > lowest;) {
    // The comment length must lead exactly to the end of the bytes, so a signature that happens to
    // stand inside the comment is passed over.
    if (u32_at(&bytes[at]) == kEndOfDirectory && at + 22 + u16_at(&bytes[at + 20]) == n) {
      end = at;
      break;
    }
  }
  if (end == n) return bad("ZIP の終端レコードがありません。");
  const std::uint8_t* e = &bytes[end];
  std::uint32_t disk = u16_at(e + 4);
  std::uint32_t directory_disk = u16_at(e + 6);
  std::uint64_t entries_here = u16_at(e + 8);
  std::uint64_t entries = u16_at(e + 10);
  std::uint64_t directory_size = u32_at(e + 12);
  std::uint64_t directory_offset = u32_at(e + 16);
  // A field with all bits set means that its real value is too big for it and stands in the ZIP64
  // record.
  if (entries_here == 0xFFFF || entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    // ZIP64: the locator stands right before the end record and points at the larger end record.
    if (end < 20 || u32_at(&bytes[end - 20]) != kZip64Locator) return bad("ZIP64 の終端ロケータがありません。");
    const std::uint64_t record = u64_at(&bytes[end - 20 + 8]);
    if (u32_at(&bytes[end - 20 + 16]) > 1) return bad("複数ディスクの ZIP は読めません。");
    // 56 bytes is the fixed part of the record, which covers the last field read below, at bytes
    // 48 to 55.
    if (!inside(record, 56, n) || u32_at(&bytes[record]) != kZip64EndOfDirectory) {
      return bad("ZIP64 の終端レコードが壊れています。");
    }
    const std::uint8_t* r = &bytes[record];
    disk = u32_at(r + 16);
    directory_disk = u32_at(r + 20);
    entries_here = u64_at(r + 24);
    entries = u64_at(r + 32);
    directory_size = u64_at(r + 40);
    directory_offset = u64_at(r + 48);
  }
  if (disk != 0 || directory_disk != 0 || entries_here != entries) return bad("複数ディスクの ZIP は読めません。");
  // A directory record takes at least 46 bytes, so 460 bytes hold at most 10. This bounds the
  // count before memory is reserved for it.
  if (!inside(directory_offset, directory_size, n) || entries > directory_size / 46) {
    return bad("ZIP の中央ディレクトリが壊れています。");
  }

  ZipArchive archive;
  // Just a view: the caller's bytes must outlive the archive.
  archive.bytes_ = bytes;
  archive.entries_.reserve(static_cast<std::size_t>(entries));
  std::size_t at = static_cast<std::size_t>(directory_offset);
  const std::size_t directory_end = at + static_cast<std::size_t>(directory_size);
  for (std::uint64_t i = 0; i < entries; ++i) {
    // The length check below keeps the position at or before the directory's end, so this
    // subtraction cannot wrap.
    if (directory_end - at < 46 || u32_at(&bytes[at]) != kDirectoryEntry) {
      return bad("ZIP の中央ディレクトリが壊れています。");
    }
    const std::uint8_t* h = &bytes[at];
    const std::size_t name_length = u16_at(h + 28);
    const std::size_t extra_length = u16_at(h + 30);
    const std::size_t comment_length = u16_at(h + 32);
    if (directory_end - at - 46 < name_length + extra_length + comment_length) {
      return bad("ZIP の中央ディレクトリが壊れています。");
    }
    ZipEntry entry;
    entry.flags = u16_at(h + 8);
    entry.method = u16_at(h + 10);
    entry.crc32 = u32_at(h + 16);
    entry.compressed_size = u32_at(h + 20);
    entry.uncompressed_size = u32_at(h + 24);
    entry.local_header_offset = u32_at(h + 42);
    entry.name.assign(reinterpret_cast<const char*>(h + 46), name_length);
    // Taken down before the call, which overwrites the saturated values.
    const bool need_usize = entry.uncompressed_size == 0xFFFFFFFF;
    const bool need_csize = entry.compressed_size == 0xFFFFFFFF;
    const bool need_offset = entry.local_header_offset == 0xFFFFFFFF;
    if (!read_zip64_extra(bytes.subspan(at + 46 + name_length, extra_length), entry, need_usize, need_csize,
                          need_offset)) {
      return bad("ZIP64 の拡張フィールドが壊れています。");
    }
    archive.entries_.push_back(std::move(entry));
    at += 46 + name_length + extra_length + comment_length;
  }
  // Names are looked up once per listed file: an index keeps that linear. The first of equal names wins.
  archive.index_.reserve(archive.entries_.size());
  for (std::size_t i = 0; i < archive.entries_.size(); ++i) archive.index_.try_emplace(archive.entries_[i].name, i);
  return archive;
}

// Null when the name is absent. The result points into the archive's own list and must not be used
// after it is gone.
const ZipEntry* ZipArchive::find(std::string_view name) const {
  const auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

bool ZipArchive::can_open(const ZipEntry& entry) {
  if (entry.encrypted()) return false;
  switch (entry.method) {
    case kStored:
    case kDeflate:
    case kDeflate64:
    case kBzip2:
    case kLzma:
    case kZstandard:
    case kXz: return true;
    default: return false;
  }
}

// Gives one of three results: complete, too large without bytes, or incomplete with whatever could
// be decoded, possibly nothing.
ZipArchive::Data ZipArchive::read(const ZipEntry& entry, std::size_t limit) const {
  Data data;
  if (!can_open(entry)) return data;
  if (entry.uncompressed_size > limit) {
    data.too_large = true;
    return data;
  }
  const std::size_t n = bytes_.size();
  const std::uint64_t header = entry.local_header_offset;
  if (!inside(header, 30, n) || u32_at(&bytes_[header]) != kLocalHeader) return data;
  // The lengths come from the local header, whose extra field may differ from the directory's. A
  // header at 100 with a name of 13 bytes and no extra field puts the data at 143.
  const std::uint64_t start = header + 30 + u16_at(&bytes_[header + 26]) + u16_at(&bytes_[header + 28]);
  if (start > n) return data;
  // Data running past the archive is read as far as it goes: the read then fails there.
  const std::uint64_t available = std::min<std::uint64_t>(entry.compressed_size, n - start);
  const auto in = bytes_.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(available));
  bool ok = false;
  try {
    Sink sink(limit, entry.uncompressed_size);
    switch (entry.method) {
      // Stored data is copied as it stands, so all of its bytes must be present.
      case kStored: ok = sink.put(in.data(), in.size()) && available == entry.compressed_size; break;
      case kDeflate: ok = inflate_raw(in, sink); break;
      case kDeflate64:
        ok = inflate64(in, [&](std::span<const std::uint8_t> out) { return sink.put(out.data(), out.size()); });
        break;
      case kBzip2: ok = bunzip(in, sink); break;
      case kLzma: ok = unlzma(in, sink, entry.uncompressed_size); break;
      case kZstandard: ok = unzstd(in, sink); break;
      case kXz: ok = unxz(in, sink); break;
      default: break;
    }
    // A declared size below the truth never gets more than the limit in.
    if (sink.full()) {
      data.too_large = true;
      return data;
    }
    // Taken over even when the decoder failed, so that a damaged entry still yields its beginning.
    data.bytes = sink.take();
  } catch (const std::bad_alloc&) {
    // No memory for the entry: it reads as empty.
    data.bytes.clear();
    return data;
  }
  // crc32_z takes a full-width length, so no slices are needed here. For an empty entry it gives
  // 0, the CRC of no bytes.
  const auto crc = crc32_z(0L, data.bytes.data(), data.bytes.size());
  // All three must hold: a decoder can finish properly and still deliver a wrong length or altered
  // bytes.
  data.complete = ok && data.bytes.size() == entry.uncompressed_size && crc == entry.crc32;
  return data;
}

}  // namespace vxk::effekseer
