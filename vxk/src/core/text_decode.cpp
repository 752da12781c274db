// Text decoding: byte-order marks, strict UTF-8, the encoding detector, then the legacy decoders (iconv).
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/folder_variables.hpp"
#include "core/log.hpp"
#include "core/outside_file.hpp"
#include "core/panic.hpp"
#include "core/platform.hpp"
#include "core/utf8.hpp"
#include "sync/lock_layer.hpp"

namespace vxk {
namespace {

constexpr std::string_view kTarget = "vxk::core::platform";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct Decoded {
  std::string text;
  /// No byte was malformed.
  bool clean = true;
};

/// UTF-8 with each maximal malformed subpart replaced by one U+FFFD (the Encoding Standard's decoder).
Decoded decode_utf8_bytes(std::span<const std::uint8_t> s) {
  Decoded d;
  d.text.reserve(s.size());
  walk_utf8(
      s, [&](std::size_t i, std::size_t j) { d.text.append(reinterpret_cast<const char*>(s.data() + i), j - i); },
      [&](std::size_t, std::size_t) {
        d.text += kReplacement;
        d.clean = false;
      });
  return d;
}

/// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
template <class UnitAt>
void append_utf16(std::string& out, std::size_t count, UnitAt unit_at, bool& clean) {
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t u = unit_at(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char32_t next = unit_at(i + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        append_code_point(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      out += kReplacement;
      clean = false;
    } else {
      append_code_point(out, u);
    }
  }
}

Decoded decode_utf16_bytes(std::span<const std::uint8_t> s, bool little_endian) {
  Decoded d;
  d.text.reserve(s.size());
  append_utf16(
      d.text, s.size() / 2,
      [&](std::size_t i) -> char32_t {
        const char32_t a = s[2 * i];
        const char32_t b = s[2 * i + 1];
        return little_endian ? (a | (b << 8)) : ((a << 8) | b);
      },
      d.clean);
  if (s.size() % 2 != 0) {  // a lone last byte
    d.text += kReplacement;
    d.clean = false;
  }
  return d;
}

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

/// Converts `s` from one encoding to another with iconv, appending to `out`. iconv stops at the first sequence
/// it cannot convert; `stuck(err, in, in_left)` then decides: it moves past the sequence and answers true to
/// go on, or answers false to stop there. False when iconv does not know an encoding, or `stuck` stopped it.
template <class Stuck>
bool convert_iconv(const char* to, const char* from, std::span<const std::uint8_t> s, std::string& out, Stuck stuck) {
  iconv_t raw = iconv_open(to, from);
  if (raw == reinterpret_cast<iconv_t>(-1)) return false;
  std::unique_ptr<void, IconvCloser> cd(raw);
  std::array<char, 4096> buffer{};
  char* in = const_cast<char*>(reinterpret_cast<const char*>(s.data()));
  std::size_t in_left = s.size();
  bool flushing = false;
  while (true) {
    char* o = buffer.data();
    std::size_t out_left = buffer.size();
    // A null input returns a stateful encoding (ISO-2022-JP) to its initial state.
    const std::size_t r =
        flushing ? iconv(raw, nullptr, nullptr, &o, &out_left) : iconv(raw, &in, &in_left, &o, &out_left);
    const int err = errno;
    out.append(buffer.data(), buffer.size() - out_left);
    if (r != static_cast<std::size_t>(-1)) {
      if (flushing) return true;
      flushing = true;
      continue;
    }
    if (err == E2BIG) continue;
    if (!stuck(err, in, in_left)) return false;
    flushing = flushing || in_left == 0;
  }
}

/// Decodes with iconv: each malformed sequence is replaced by U+FFFD and decoding resumes at the next byte.
/// Empty when iconv does not know the encoding.
std::optional<Decoded> decode_iconv(const char* encoding, std::span<const std::uint8_t> s) {
  Decoded d;
  d.text.reserve(s.size() * 3 / 2 + 16);
  const bool known = convert_iconv("UTF-8", encoding, s, d.text, [&](int err, char*& in, std::size_t& in_left) {
    d.clean = false;
    d.text += kReplacement;
    if (err == EILSEQ && in_left > 0) {
      ++in;
      --in_left;
    } else {
      in_left = 0;  // EINVAL: the input ends inside a sequence
    }
    return true;
  });
  if (!known) return std::nullopt;
  return d;
}

/// The length of the EUC-JP sequence at `i`, or 0 when the bytes there form none. iconv's EUC-JP passes the
/// bytes 0x80–0x8D through as control characters, which are malformed in EUC-JP.
std::size_t euc_jp_sequence_length(std::span<const std::uint8_t> s, std::size_t i) {
  const auto in = [&](std::size_t k, std::uint8_t lo, std::uint8_t hi) {
    return k < s.size() && s[k] >= lo && s[k] <= hi;
  };
  const std::uint8_t b = s[i];
  if (b < 0x80) return 1;
  if (b == 0x8E) return in(i + 1, 0xA1, 0xDF) ? 2 : 0;                           // half-width katakana
  if (b == 0x8F) return in(i + 1, 0xA1, 0xFE) && in(i + 2, 0xA1, 0xFE) ? 3 : 0;  // JIS X 0212
  if (b >= 0xA1 && b <= 0xFE) return in(i + 1, 0xA1, 0xFE) ? 2 : 0;
  return 0;
}

Decoded decode_euc_jp(std::span<const std::uint8_t> s) {
  Decoded d;
  std::size_t run = 0;
  const auto flush = [&](std::size_t end) {
    if (end == run) return;
    Decoded part = decode_iconv("EUC-JP", s.subspan(run, end - run)).value_or(Decoded{});
    d.text += part.text;
    d.clean = d.clean && part.clean;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = euc_jp_sequence_length(s, i);
    if (n != 0) {
      i += n;
      continue;
    }
    flush(i);
    d.text += kReplacement;
    d.clean = false;
    run = ++i;
  }
  flush(s.size());
  return d;
}

/// The detector's guess, upper-cased as it reports it ("SHIFT_JIS"), or "" when it has none.
std::string detector_guess(std::span<const std::uint8_t> s) {
  std::unique_ptr<uchardet, void (*)(uchardet_t)> ud(uchardet_new(), uchardet_delete);
  if (!ud) return "";
  uchardet_handle_data(ud.get(), reinterpret_cast<const char*>(s.data()), s.size());
  uchardet_data_end(ud.get());
  const char* name = uchardet_get_charset(ud.get());
  return name != nullptr ? std::string(name) : std::string();
}

struct Encoding {
  std::string_view detector_name;
  /// The Encoding Standard's name.
  std::string_view name;
  /// iconv's name; null for the decoders of this file (which may use iconv underneath).
  const char* iconv_name;
};

constexpr std::string_view kShiftJis = "Shift_JIS";
// CP932 is what the Encoding Standard's Shift_JIS decodes (with the vendor extensions); iconv's
// SHIFT_JIS lacks them.
constexpr const char* kShiftJisIconv = "CP932";

// The detector's answers that the Encoding Standard knows, by the standard's name for them.
constexpr Encoding kEncodings[] = {
    {"UTF-8", "UTF-8", nullptr},
    {"UTF-16LE", "UTF-16LE", nullptr},
    {"UTF-16BE", "UTF-16BE", nullptr},
    {"SHIFT_JIS", kShiftJis, kShiftJisIconv},
    {"EUC-JP", "EUC-JP", nullptr},
    {"ISO-2022-JP", "ISO-2022-JP", "ISO-2022-JP"},
    {"EUC-KR", "EUC-KR", "CP949"},
    {"UHC", "EUC-KR", "CP949"},
    {"BIG5", "Big5", "BIG5-HKSCS"},
    {"GB18030", "gb18030", "GB18030"},
    {"GB2312", "GBK", "GBK"},
    {"IBM866", "IBM866", "IBM866"},
    {"KOI8-R", "KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-U", "KOI8-U"},
    {"MAC-CYRILLIC", "x-mac-cyrillic", "MAC-CYRILLIC"},
    {"TIS-620", "windows-874", "CP874"},
    {"ISO-8859-1", "windows-1252", "CP1252"},
    {"ISO-8859-2", "ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5", "ISO-8859-5"},
    {"ISO-8859-6", "ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7", "ISO-8859-7"},
    {"ISO-8859-8", "ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-9", "windows-1254", "CP1254"},
    {"ISO-8859-10", "ISO-8859-10", "ISO-8859-10"},
    {"ISO-8859-11", "windows-874", "CP874"},
    {"ISO-8859-13", "ISO-8859-13", "ISO-8859-13"},
    {"ISO-8859-14", "ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15", "ISO-8859-15"},
    {"ISO-8859-16", "ISO-8859-16", "ISO-8859-16"},
    {"WINDOWS-1250", "windows-1250", "CP1250"},
    {"WINDOWS-1251", "windows-1251", "CP1251"},
    {"WINDOWS-1252", "windows-1252", "CP1252"},
    {"WINDOWS-1253", "windows-1253", "CP1253"},
    {"WINDOWS-1254", "windows-1254", "CP1254"},
    {"WINDOWS-1255", "windows-1255", "CP1255"},
    {"WINDOWS-1256", "windows-1256", "CP1256"},
    {"WINDOWS-1257", "windows-1257", "CP1257"},
    {"WINDOWS-1258", "windows-1258", "CP1258"},
};

const Encoding* find_encoding(std::string_view detector_name) {
  auto it = std::find_if(std::begin(kEncodings), std::end(kEncodings), [&](const Encoding& e) {
    return std::equal(e.detector_name.begin(), e.detector_name.end(), detector_name.begin(), detector_name.end(),
                      [](char a, char b) { return a == (b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b); });
  });
  return it != std::end(kEncodings) ? &*it : nullptr;
}

Decoded decode_as(const Encoding& e, std::span<const std::uint8_t> s) {
  if (e.iconv_name == nullptr) {
    if (e.name == "UTF-16LE") return decode_utf16_bytes(s, true);
    if (e.name == "UTF-16BE") return decode_utf16_bytes(s, false);
    if (e.name == "EUC-JP") return decode_euc_jp(s);
    return decode_utf8_bytes(s);
  }
  if (auto d = decode_iconv(e.iconv_name, s)) return std::move(*d);
  return decode_iconv(kShiftJisIconv, s).value_or(Decoded{});
}

DecodedText detect_and_decode(std::span<const std::uint8_t> s) {
  const std::string guess = detector_guess(s);
  const Encoding* guessed = find_encoding(guess);
  const auto take = [&](const Encoding& e, Decoded d) { return DecodedText{std::move(d.text), std::string(e.name)}; };

  // ISO-2022-JP is 7-bit and would otherwise pass as UTF-8.
  if (guessed != nullptr && guessed->name == "ISO-2022-JP") return take(*guessed, decode_as(*guessed, s));
  if (auto utf8 = decode_utf8_bytes(s); utf8.clean) return DecodedText{std::move(utf8.text), "UTF-8"};
  if (guessed != nullptr && (guessed->name == kShiftJis || guessed->name == "EUC-JP")) {
    return take(*guessed, decode_as(*guessed, s));
  }
  // Our text comes from Japanese sources. The detector cannot tell short Japanese text from Latin text, so a
  // text that is well-formed in a Japanese encoding is read in it. EUC-JP first: well-formed EUC-JP is also
  // well-formed Shift_JIS (as half-width katakana), while Shift_JIS kana are never well-formed EUC-JP.
  const Encoding& euc = *find_encoding("EUC-JP");
  const Encoding& sjis = *find_encoding("SHIFT_JIS");
  if (auto d = decode_as(euc, s); d.clean) return take(euc, std::move(d));
  Decoded as_sjis = decode_as(sjis, s);
  if (as_sjis.clean || guessed == nullptr) return take(sjis, std::move(as_sjis));
  return take(*guessed, decode_as(*guessed, s));
}

/// CR LF and lone CR become LF.
std::string normalise_line_ends(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

DecodedText decode_text(std::span<const std::uint8_t> bytes) {
  DecodedText result;
  if (bytes.size() > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    result = {decode_utf8_bytes(bytes.subspan(3)).text, "UTF-8"};
  } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    result = {decode_utf16_bytes(bytes.subspan(2), true).text, "UTF-16LE"};
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    result = {decode_utf16_bytes(bytes.subspan(2), false).text, "UTF-16BE"};
  } else {
    result = detect_and_decode(bytes);
  }
  result.text = normalise_line_ends(std::move(result.text));
  return result;
}

std::string decode_utf8(std::span<const std::uint8_t> bytes) { return decode_utf8_bytes(bytes).text; }

std::string decode_utf16(std::span<const std::uint8_t> bytes, bool little_endian) {
  return decode_utf16_bytes(bytes, little_endian).text;
}

DecodedText decode_text(std::string_view bytes) {
  return decode_text(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<DecodedText> read_text_file(const std::filesystem::path& path, const std::source_location& loc) {
  sync::check_blocking_call("file read", loc);
  const auto failed = [&](std::string_view call, int err) {
    Error e = Error::from_errno(call, err);
    log::error(kTarget, "テキストファイルの読み込みに失敗しました。{} [{}]", e.message(),
               FolderVariables::mask(path.string()));
    return fail(std::move(e));
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return failed("fopen", errno);
  std::string bytes;
  std::array<char, 65536> chunk{};
  while (true) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    bytes.append(chunk.data(), n);
    if (n < chunk.size()) break;
  }
  if (std::ferror(file.get())) return failed("fread", errno);
  return decode_text(std::string_view(bytes));
}

Result<DecodedText> read_text_file(const std::filesystem::path& path, OutsideFileKind kind,
                                   const std::source_location& loc) {
  auto bytes = read_outside_file(path, kind, loc);
  if (!bytes) {
    log::error(kTarget, "テキストファイルの読み込みに失敗しました。{} [{}]", bytes.error().message(),
               FolderVariables::mask(path.string()));
    return Unexpected(std::move(bytes.error()));
  }
  return decode_text(std::string_view(*bytes));
}

namespace {

// A byte outside well-formed UTF-8 stands as U+EF00 + byte (U+EF80–U+EFFF).
constexpr char32_t kEscapeBase = 0xEF00;

bool is_escape(char32_t cp) { return cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF; }

/// The code point of a well-formed UTF-8 sequence.
char32_t code_point_of(std::span<const std::uint8_t> s) {
  if (s.size() == 1) return s[0];
  char32_t cp = s[0] & (0xFF >> (s.size() + 1));
  for (std::size_t k = 1; k < s.size(); ++k) cp = (cp << 6) | (s[k] & 0x3F);
  return cp;
}

/// The encoding by its Encoding Standard name (any letter case).
const Encoding* find_encoding_by_name(std::string_view name) {
  const auto same = [](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      return lower(x) == lower(y);
    });
  };
  auto it =
      std::find_if(std::begin(kEncodings), std::end(kEncodings), [&](const Encoding& e) { return same(e.name, name); });
  return it != std::end(kEncodings) ? &*it : nullptr;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string path_to_text(std::string_view bytes) {
  const auto s = bytes_of(bytes);
  std::string out;
  out.reserve(bytes.size());
  const auto escape = [&](std::size_t i, std::size_t j) {
    for (; i < j; ++i) append_code_point(out, kEscapeBase + s[i]);
  };
  walk_utf8(
      s,
      [&](std::size_t i, std::size_t j) {
        if (is_escape(code_point_of(s.subspan(i, j - i)))) {
          escape(i, j);
        } else {
          out.append(bytes.substr(i, j - i));
        }
      },
      escape);
  return out;
}

std::string path_from_text(std::string_view text) {
  const auto s = bytes_of(text);
  std::string out;
  out.reserve(text.size());
  walk_utf8(
      s,
      [&](std::size_t i, std::size_t j) {
        const char32_t cp = code_point_of(s.subspan(i, j - i));
        if (is_escape(cp)) {
          out += static_cast<char>(cp - kEscapeBase);
        } else {
          out.append(text.substr(i, j - i));
        }
      },
      [&](std::size_t i, std::size_t j) { out.append(text.substr(i, j - i)); });
  return out;
}

std::filesystem::path fs_path_of_text(std::string_view text) { return std::filesystem::path(path_from_text(text)); }

std::string text_of_fs_path(const std::filesystem::path& path) { return path_to_text(path.native()); }

std::optional<std::string> decode_strictly(std::string_view bytes, std::string_view encoding) {
  const Encoding* e = find_encoding_by_name(encoding);
  if (e == nullptr) return std::nullopt;
  Decoded d = decode_as(*e, bytes_of(bytes));
  if (!d.clean) return std::nullopt;
  return std::move(d.text);
}

std::optional<std::string> encode_text(std::string_view text, std::string_view encoding) {
  const Encoding* e = find_encoding_by_name(encoding);
  if (e == nullptr || !is_valid_utf8(text)) return std::nullopt;
  if (e->name == "UTF-8") return std::string(text);
  const std::string to = e->iconv_name != nullptr ? std::string(e->iconv_name) : std::string(e->name);
  std::string out;
  // A character without a form in the encoding stops it.
  const auto stop = [](int, char*&, std::size_t&) { return false; };
  if (!convert_iconv(to.c_str(), "UTF-8", bytes_of(text), out, stop)) return std::nullopt;
  return out;
}

std::string shown_path_text(std::string_view text) {
  const std::string bytes = path_from_text(text);
  if (is_valid_utf8(bytes)) return bytes;
  std::string out;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('/', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view part = std::string_view(bytes).substr(start, end - start);
    if (is_valid_utf8(part)) {
      out += part;
    } else if (auto euc = decode_strictly(part, "EUC-JP")) {
      // EUC-JP first, as for text: well-formed EUC-JP also reads as Shift_JIS (half-width katakana).
      out += *euc;
    } else if (auto sjis = decode_strictly(part, kShiftJis)) {
      out += *sjis;
    } else {
      out += decode_utf8_bytes(bytes_of(part)).text;
    }
    if (end == bytes.size()) break;
    out += '/';
    start = end + 1;
  }
  return out;
}

std::string pcwstr_to_string(const char16_t* text, std::source_location loc) {
  if (text == nullptr) panic("assertion failed: !text.is_null()", loc);
  std::size_t count = 0;
  while (text[count] != u'\0') ++count;
  std::string out;
  out.reserve(count);
  bool clean = true;
  append_utf16(
      out, count, [&](std::size_t i) -> char32_t { return text[i]; }, clean);
  return out;
}

}  // namespace vxk
