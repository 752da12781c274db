/*
 * Walks the chunked container from front to back and gives up on the whole file at the first field
 * or chunk that runs past the end. The chunk loop hands the resource paths to `read_info`, which
 * gets a reader of its own over just that chunk, so a bad list cannot run on into the next chunk.
 * The emitter text is only copied here, not parsed.
 */
#include "particles/effect_file.hpp"

#include <cstring>

namespace effect_glue::particles {
namespace {

/// A bounds-checked little-endian reader over a byte span.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // `at_` moves only after a successful bounds check, so it never passes the size and this
  // subtraction cannot wrap.
  std::size_t remaining() const noexcept { return bytes_.size() - at_; }

  bool int32(std::int32_t& out) {
    if (remaining() < 4) return false;
    const std::uint8_t* p = bytes_.data() + at_;
    out = static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                    std::uint32_t{p[3]} << 24);
    at_ += 4;
    return true;
  }

  // `out` is a view into the input, not a copy. Comparing `n` with what remains, instead of adding
  // it to `at_`, keeps a huge `n` from overflowing.
  bool bytes(std::size_t n, std::span<const std::uint8_t>& out) {
    if (remaining() < n) return false;
    out = bytes_.subspan(at_, n);
    at_ += n;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

/// One list of paths; the text stops at its first NUL.
bool read_paths(Reader& r, std::vector<std::u16string>& out) {
  std::int32_t count = 0;
  // Each entry takes at least its length field: a count beyond that cannot be real.
  if (!r.int32(count) || count < 0 || static_cast<std::size_t>(count) > r.remaining() / 4) return false;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t units = 0;
    std::span<const std::uint8_t> text;
    if (!r.int32(units) || units < 0 || static_cast<std::size_t>(units) > r.remaining() / 2 ||
        !r.bytes(static_cast<std::size_t>(units) * 2, text)) {
      return false;
    }
    std::u16string path;
    for (std::size_t k = 0; k + 1 < text.size(); k += 2) {
      const auto unit = static_cast<char16_t>(text[k] | text[k + 1] << 8);
      // The reader has already moved past the entry's full length, so stopping early here does not
      // misplace the next entry.
      if (unit == u'\0') break;
      path.push_back(unit);
    }
    out.push_back(std::move(path));
  }
  return true;
}

// On failure `file` may hold some of the lists already; the caller drops it as a whole.
bool read_info(std::span<const std::uint8_t> chunk, EffectFile& file) {
  Reader r(chunk);
  std::int32_t first = 0;
  if (!r.int32(first)) return false;
  const bool versioned = first >= kInfoVersionWithMaterials;
  if (!versioned) {
    // The older form: the first integer was the colour images' count; read that list again from the start.
    r = Reader(chunk);
  }
  for (auto& list : file.images) {
    if (!read_paths(r, list)) return false;
  }
  if (!read_paths(r, file.models) || !read_paths(r, file.sounds)) return false;
  return !versioned || read_paths(r, file.materials);
}

}  // namespace

std::optional<EffectFile> read_effect_file(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  std::span<const std::uint8_t> magic;
  if (!r.bytes(4, magic) || std::memcmp(magic.data(), "EFKE", 4) != 0) return std::nullopt;
  EffectFile file;
  if (!r.int32(file.version)) return std::nullopt;
  bool have_info = false;
  while (r.remaining() > 0) {
    std::span<const std::uint8_t> code;
    std::span<const std::uint8_t> chunk;
    std::int32_t size = 0;
    if (!r.bytes(4, code) || !r.int32(size) || size < 0 || !r.bytes(static_cast<std::size_t>(size), chunk)) {
      return std::nullopt;
    }
    if (std::memcmp(code.data(), "INFO", 4) == 0 && !have_info) {
      if (!read_info(chunk, file)) return std::nullopt;
      have_info = true;
    } else if (std::memcmp(code.data(), "PRTL", 4) == 0 && !file.emitters) {
      // Copies the text, so the result does not depend on the input bytes staying alive. An empty
      // chunk still sets `emitters`, and a later one is then skipped.
      file.emitters.emplace(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    }
  }
  return file;
}

}  // namespace effect_glue::particles
