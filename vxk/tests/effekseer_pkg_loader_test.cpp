// Effect packages read from ZIP archives built here: the manifest's decoding rules, the archive's methods,
// damaged and hostile archives, and the bounds on what a package may make the program decompress.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <cstring>

#include "effekseer/effekseer_pkg_loader.hpp"
#include "effekseer/zip_archive.hpp"
#include "support/log_capture.hpp"
#include <zorvan_resources/generators/zip_writer.hpp>

namespace {

using vxk::effekseer::EffekseerPackage;
using vxk::effekseer::load_package;
using vxk::effekseer::parse_meta_file;
using vxk::effekseer::ResourceFileType;
using zip_file::Entry;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

Entry manifest(std::string_view text) { return {"metafile.json", bytes_of(text)}; }

/// A package of a manifest listing "E" (an effect using "T") and "T", with both entries.
std::vector<std::uint8_t> simple_package(std::string_view manifest_text) {
  // The manifest goes in last, so the loader has to find it by name and not by position. "E" and
  // "T" are written even when the manifest text lists neither, and such unlisted entries don't
  // stop a load.
  return zip_file::write({{"E", bytes_of("effect")}, {"T", bytes_of("texture")}, manifest(manifest_text)});
}

// "NOT-THERE" has neither a record nor an entry, so this package loads only if dependencies are
// carried as plain names and not resolved. The null dependencies of "T" must decode to an empty
// list.
constexpr std::string_view kSimpleManifest = R"({"version": "1.70b", "files": {
    "E": {"type": "Effect", "relative_path": "rank.efkefc", "dependencies": ["T", "NOT-THERE"]},
    "T": {"type": "Texture", "relative_path": "Texture/T.png", "dependencies": null}}})";

TEST(EffectPackage, ReadsTheFilesTheManifestLists) {
  const auto package = load_package(simple_package(kSimpleManifest));
  ASSERT_TRUE(package.has_value()) << package.error().to_string();
  EXPECT_EQ(package->version, "1.70b");
  ASSERT_EQ(package->files.size(), 2u);
  const auto& effect = package->files.at("E");
  EXPECT_EQ(effect.name, "E");
  EXPECT_EQ(effect.type, ResourceFileType::Effect);
  EXPECT_EQ(effect.relative_path, "rank.efkefc");
  EXPECT_EQ(effect.dependencies, (std::vector<std::string>{"T", "NOT-THERE"})) << "kept as listed";
  EXPECT_EQ(effect.data, bytes_of("effect"));
  EXPECT_EQ(package->files.at("T").data, bytes_of("texture"));
  EXPECT_TRUE(package->files.at("T").dependencies.empty());
  // Only records of type Effect are collected here; "T" is in `files` but not in this list.
  EXPECT_EQ(package->effect_files, std::vector<std::string>{"E"});
}

/// The manifest's decoding rules: what loads and what is refused.
TEST(EffectPackage, ManifestTable) {
  struct Case {
    const char* what;
    std::string text;
    bool loads;
  };
  // The three bytes of the UTF-8 byte order mark, which the reader has to skip before the opening
  // brace.
  const std::string bom = "\xEF\xBB\xBF";
  // The positional rows show the order of the fields: version then files, and within a record
  // type, relative_path, dependencies. A null path is accepted there. The length must match:
  // `["x"]` is one short and `["x", null, 1]` one too long. Unknown members are skipped, but a
  // known member given twice is refused, even with equal values as in "type twice".
  const std::vector<Case> cases = {
      {"no files", R"({"version": "x"})", true},
      {"null files", R"({"version": "x", "files": null})", true},
      {"empty version", R"({"version": ""})", true},
      {"BOM", bom + R"({"version": "x"})", true},
      {"CR LF", "{\r\n\"version\": \"x\",\r\n\"files\": {}\r\n}\r\n", true},
      {"white space after", "{\"version\": \"x\"}  \n\t ", true},
      {"unknown members anywhere",
       R"({"other": [1, {"a": null}], "version": "x", "files": {"K": {"type": "Sound", "x": {"y": 1}}}})", true},
      {"type as a map", R"({"version": "x", "files": {"K": {"type": {"Texture": null}}}})", true},
      {"positional records", R"(["x", {"K": ["Model", null, ["A"]]}])", true},
      {"Directory and Other", R"({"version": "x", "files": {"D": {"type": "Directory"}, "O": {"type": "Other"}}})",
       true},
      {"version a number", R"({"version": 123})", false},
      {"no version", R"({"files": {}})", false},
      {"type in lower case", R"({"version": "x", "files": {"K": {"type": "texture"}}})", false},
      {"unknown type", R"({"version": "x", "files": {"K": {"type": "Picture"}}})", false},
      {"no type", R"({"version": "x", "files": {"K": {"relative_path": "p"}}})", false},
      {"type map with a value", R"({"version": "x", "files": {"K": {"type": {"Texture": 1}}}})", false},
      {"type map of two", R"({"version": "x", "files": {"K": {"type": {"Texture": null, "Model": null}}}})", false},
      {"version twice", R"({"version": "x", "version": "y"})", false},
      {"type twice", R"({"version": "x", "files": {"K": {"type": "Model", "type": "Model"}}})", false},
      {"trailing x", R"({"version": "x"}x)", false},
      {"files a list", R"({"version": "x", "files": []})", false},
      {"dependencies of numbers", R"({"version": "x", "files": {"K": {"type": "Model", "dependencies": [1]}}})", false},
      {"short positional", R"(["x"])", false},
      {"long positional", R"(["x", null, 1])", false},
      {"a string", R"("x")", false},
      {"not JSON", "{version", false},
      {"too deep", std::string(300, '[') + std::string(300, ']'), false},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a message logged by an earlier refusal can't satisfy a later
    // one.
    vxk::test::LogCapture log;
    const auto package = load_package(simple_package(c.text));
    EXPECT_EQ(package.has_value(), c.loads) << c.what;
    if (!package) {
      // A manifest that doesn't decode gives E_FAIL, which keeps it apart from an absent manifest,
      // which gives E_FILE_NOT_FOUND.
      EXPECT_EQ(package.error().code(), vxk::hresult::E_FAIL) << c.what;
      EXPECT_TRUE(log.contains("metafile.json のデシリアライズに失敗しました。")) << c.what << "\n" << log.text();
    }
  }
  // The reader's description names where it stopped.
  const auto bad = parse_meta_file("{\n  \"version\": 1x\n}");
  // The stray x follows the digit on the second line, so the reader has to have counted the line
  // feed after the brace.
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("line 2"), std::string::npos) << bad.error().message();
  // So do the records' errors: the line, and the column in characters, where the value stands.
  struct Placed {
    const char* text;
    const char* what;
    const char* where;
  };
  // Columns count from 1. In the first text two spaces, the nine characters of the quoted name, a
  // colon and a space come before the number, so it stands at 14. In the second, the key 曲 is one
  // character but three bytes in UTF-8: counting bytes would give 28 and not 26. A missing field
  // has no value of its own, so the place is that of the record's opening brace.
  for (const Placed& c : {
           Placed{"{\n  \"version\": 123\n}", "invalid type: a number, expected a string", "line 2 column 14"},
           Placed{"{\"version\": \"x\",\n \"files\": {\"曲\": {\"type\": \"Picture\"}}}", "unknown variant `Picture`",
                  "line 2 column 26"},
           Placed{"{\"version\": \"x\", \"files\": {\"K\":\n  {\"relative_path\": \"p\"}}}", "missing field `type`",
                  "line 2 column 3"},
           Placed{"{\"version\": \"x\",\n\"version\": \"y\"}", "duplicate field `version`", "line 2 column 12"},
       }) {
    const auto refused = parse_meta_file(c.text);
    ASSERT_FALSE(refused) << c.what;
    const std::string message = refused.error().message();
    // Only the start and the end are fixed, so a description may say more in between, such as the
    // names it would have accepted.
    EXPECT_TRUE(message.starts_with(c.what)) << message;
    EXPECT_TRUE(message.ends_with(std::string(" at ") + c.where)) << message;
  }
}

TEST(EffectPackage, Utf16ManifestsAndRepeatedKeys) {
  const std::string text = R"({"version": "v", "files": {"E": {"type": "Model"}, "E": {"type": "Effect"}}})";
  // Both byte orders, each announced by its own mark: FF FE for little endian, FE FF for big
  // endian.
  for (const bool little : {true, false}) {
    std::vector<std::uint8_t> utf16 =
        little ? std::vector<std::uint8_t>{0xFF, 0xFE} : std::vector<std::uint8_t>{0xFE, 0xFF};
    // The text is plain ASCII, so each character becomes one 16-bit unit with a zero high byte:
    // '{' is 7B 00 in little endian and 00 7B in big endian.
    for (const char c : text) {
      utf16.push_back(little ? static_cast<std::uint8_t>(c) : 0);
      utf16.push_back(little ? 0 : static_cast<std::uint8_t>(c));
    }
    const auto package = load_package(zip_file::write({{"E", bytes_of("e")}, {"metafile.json", utf16}}));
    ASSERT_TRUE(package.has_value()) << little;
    EXPECT_EQ(package->files.at("E").type, ResourceFileType::Effect) << "the later record wins";
    // The list has to follow the record that won. Had the first record been kept, "E" would be a
    // Model and the list empty; had both been counted, a repeated Effect key could appear twice.
    EXPECT_EQ(package->effect_files.size(), 1u);
  }
  // Two Effect files: both keys, in no fixed order.
  const auto two =
      load_package(simple_package(R"({"version": "v", "files": {"E": {"type": "Effect"}, "T": {"type": "Effect"}}})"));
  ASSERT_TRUE(two.has_value());
  // Only the count is checked, because the order of the two keys isn't promised.
  EXPECT_EQ(two->effect_files.size(), 2u);
}

TEST(EffectPackage, ArchivesWithoutAManifestOrNoArchiveAtAll) {
  {
    vxk::test::LogCapture log;
    const auto none = load_package(zip_file::write({{"E", bytes_of("e")}}));
    ASSERT_FALSE(none);
    // The archive itself is sound here, so the code differs from the E_FAIL of bytes that are no
    // archive.
    EXPECT_EQ(none.error().code(), vxk::hresult::E_FILE_NOT_FOUND);
    EXPECT_TRUE(log.contains("metafile.json エントリが存在しません。"));
  }
  {
    // A manifest in a folder, in other letter case, or encrypted does not count.
    Entry locked = manifest(R"({"version": "x"})");
    // Bit 0 of an entry's ZIP flags marks it as encrypted. The name matches exactly, so the flag
    // alone makes the loader pass this entry over.
    locked.flags = 1;
    for (const auto& entries : {std::vector<Entry>{{"dir/metafile.json", bytes_of("{}")}},
                                std::vector<Entry>{{"Metafile.json", bytes_of("{}")}}, std::vector<Entry>{locked}}) {
      const auto refused = load_package(zip_file::write(entries));
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().code(), vxk::hresult::E_FILE_NOT_FOUND);
    }
  }
  vxk::test::LogCapture log;
  // The bytes begin with the signature of a ZIP local header, so a check of the first four bytes
  // would accept them. What refuses them is the lack of an end record.
  const std::vector<std::uint8_t> junk = bytes_of("PK\x03\x04 this is not really an archive at all");
  const auto not_zip = load_package(junk);
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().code(), vxk::hresult::E_FAIL);
  EXPECT_TRUE(log.contains("ZIP アーカイブの作成に失敗しました。ZIP の終端レコードがありません。")) << log.text();
}

// ---- the methods ----

std::vector<std::uint8_t> bzip2(const std::vector<std::uint8_t>& data) {
  // The worst case libbz2 asks for is the input plus one percent plus 600 bytes: 20800 for the
  // 20000 bytes of `payload`.
  std::vector<std::uint8_t> out(data.size() + data.size() / 100 + 600);
  // Passed in as the room available and set by the call to the bytes written, which is why the
  // buffer is cut to it afterwards.
  auto length = static_cast<unsigned>(out.size());
  // The library takes its source as a non-const pointer, hence the const_cast. The last three
  // arguments are the largest block size, no messages and the default work factor.
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                     const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                     static_cast<unsigned>(data.size()), 9, 0, 0),
            BZ_OK);
  out.resize(length);
  return out;
}

std::vector<std::uint8_t> xz(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(lzma_stream_buffer_bound(data.size()));
  std::size_t length = 0;
  // `length` is a position in the output: it has to start at 0, and it ends as the number of bytes
  // written.
  EXPECT_EQ(
      lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), out.data(), &length, out.size()),
      LZMA_OK);
  out.resize(length);
  return out;
}

/// The ZIP form of LZMA: SDK version, properties size, properties, raw LZMA1 data with an end marker.
std::vector<std::uint8_t> zip_lzma(const std::vector<std::uint8_t>& data) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  // liblzma finds the end of a filter chain by the LZMA_VLI_UNKNOWN entry. The chain points at
  // `options`, which therefore has to live until the encoding below is done.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint32_t props_size = 0;
  EXPECT_EQ(lzma_properties_size(&props_size, &filters[0]), LZMA_OK);
  // Two version bytes, then the size of the properties as a little-endian 16-bit number, whose
  // high byte is 0 because LZMA1 properties take only five bytes.
  std::vector<std::uint8_t> out = {9, 20, static_cast<std::uint8_t>(props_size), 0};
  out.resize(4 + props_size);
  // The properties go straight after the four header bytes. The decoder needs them first, since
  // the raw data that follows doesn't describe itself.
  EXPECT_EQ(lzma_properties_encode(&filters[0], out.data() + 4), LZMA_OK);
  std::vector<std::uint8_t> body(data.size() * 2 + 1024);
  std::size_t length = 0;
  // The raw encoder writes no container around the data, which is why the header above is built by
  // hand. Its end marker is what flag 2 announces in the entry that uses this function.
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), body.data(), &length, body.size()),
            LZMA_OK);
  out.insert(out.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length));
  return out;
}

std::vector<std::uint8_t> zstd(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(ZSTD_compressBound(data.size()));
  const std::size_t length = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  // Zstandard reports an error through the same number as the size, so it has to be tested before
  // it is used as a length.
  EXPECT_FALSE(ZSTD_isError(length));
  out.resize(length);
  return out;
}

/// Deflate64 in stored blocks (the decoder's own tests read the compressed forms).
std::vector<std::uint8_t> deflate64_stored(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  // A stored block gives its length in 16 bits, so longer data is split: 70000 bytes would make
  // blocks of 65535 and 4465. Empty data makes no block.
  for (std::size_t at = 0; at < data.size(); at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
    // Bit 0 marks the last block and the next two bits, both zero, mean stored. The rest of the
    // byte is padding, because the lengths start on a byte boundary.
    out.push_back(at + n == data.size() ? 1 : 0);
    zip_file::put16(out, static_cast<std::uint16_t>(n));
    // The complement of the length, which a decoder compares with it: 20000 is 4E20, so B1DF
    // follows.
    zip_file::put16(out, static_cast<std::uint16_t>(~n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return out;
}

std::vector<std::uint8_t> payload() {
  std::vector<std::uint8_t> data;
  // The remainder is taken before the exclusive or. At i = 300 it is 2100 % 251 = 92, and 92 ^ 1 =
  // 93. Both operands stay below 256, so the cast loses nothing. The second one changes every 300
  // bytes, so the data isn't one short pattern repeated.
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<std::uint8_t>((i * 7) % 251 ^ (i / 300)));
  return data;
}

/// The data of key "K" in a package whose manifest lists it and whose entry "K" is `entry`.
std::vector<std::uint8_t> data_of(Entry entry) {
  // Callers leave the name empty; it is set here so that it matches the key in the manifest.
  entry.name = "K";
  const auto package = load_package(
      zip_file::write({std::move(entry), manifest(R"({"version": "v", "files": {"K": {"type": "Texture"}}})")}));
  // An entry that can't be read must not fail the package, so this holds for the unreadable cases
  // too. They show only as missing or shortened data.
  EXPECT_TRUE(package.has_value());
  return package ? package->files.at("K").data : std::vector<std::uint8_t>{};
}

TEST(EffectPackage, ReadsEveryMethodItKnowsAndNoOther) {
  const auto data = payload();
  struct Case {
    const char* what;
    std::uint16_t method;
    std::optional<std::vector<std::uint8_t>> compressed;
    std::uint16_t flags;
    bool readable;
  };
  // Where no compressed bytes are given, the writer encodes the data itself. The unreadable
  // methods carry the plain bytes, so a reader that ignored the method number would return the
  // payload and fail the test. The encrypted row differs from the readable deflate row only in its
  // flag.
  for (const Case& c : std::vector<Case>{
           {"stored", 0, std::nullopt, 0, true},
           {"deflate", 8, std::nullopt, 0, true},
           {"bzip2", 12, bzip2(data), 0, true},
           {"LZMA", 14, zip_lzma(data), 2, true},
           {"Zstandard", 93, zstd(data), 0, true},
           {"XZ", 95, xz(data), 0, true},
           {"Deflate64", 9, deflate64_stored(data), 0, true},
           {"implode", 6, data, 0, false},
           {"PPMd", 98, data, 0, false},
           {"encrypted", 8, std::nullopt, 1, false},
       }) {
    const auto got = data_of({"", data, c.method, c.flags, c.compressed});
    EXPECT_EQ(got == data, c.readable) << c.what;
    if (!c.readable) {
      // Inequality alone would also let partial data pass; an entry refused for its method or flag
      // has to give nothing at all.
      EXPECT_TRUE(got.empty()) << c.what;
    }
  }
}

TEST(EffectPackage, EntriesThatCannotBeReadLeaveTheirFilesEmptyOrPartial) {
  const auto data = payload();
  // A damaged deflate stream keeps what was read before the damage; a checksum mismatch keeps it all.
  auto damaged = zip_file::deflate_raw(data);
  // Overwriting the middle leaves the first half of the stream intact, so there is something to
  // decode before the damage.
  std::memset(damaged.data() + damaged.size() / 2, 0xFF, 64);
  // `data` still supplies the sizes and checksum in the headers; only the stream is damaged.
  const auto partial = data_of({"", data, 8, 0, damaged});
  EXPECT_FALSE(partial.empty());
  EXPECT_LT(partial.size(), data.size());
  EXPECT_TRUE(std::equal(partial.begin(), partial.begin() + 100, data.begin()));
  // The contents are passed twice: the last field is what is stored in the archive, while `data`
  // is what the checksum is taken from. Changing one bit of `data` therefore leaves the stored
  // bytes whole and makes only the checksum disagree.
  Entry wrong_crc{"", data, 0, 0, data};
  wrong_crc.data[0] ^= 1;  // the checksum is of other bytes
  EXPECT_EQ(data_of(wrong_crc).size(), data.size());

  // Missing, case-different and folder keys; unlisted entries are not in the package.
  const auto package = load_package(zip_file::write(
      {{"Texture/", {}},
       {"t", bytes_of("lower")},
       {"UNLISTED", bytes_of("x")},
       manifest(R"({"version": "v", "files": {"Texture/": {"type": "Directory"}, "T": {"type": "Texture"},
                    "GONE": {"type": "Texture"}}})")}));
  ASSERT_TRUE(package.has_value());
  // Each record of the manifest makes a file, whether or not an entry matches it, so a caller
  // can't take a key's presence as proof that its data was read.
  EXPECT_EQ(package->files.size(), 3u);
  for (const char* key : {"Texture/", "T", "GONE"}) EXPECT_TRUE(package->files.at(key).data.empty()) << key;
  EXPECT_FALSE(package->files.contains("UNLISTED"));
}

TEST(EffectPackage, EntriesAboveTheBoundsAreRefusedByName) {
  // 40 MiB of zeros: a few kilobytes deflated, above the 32 MiB a file may hold. The headers' sizes are of no
  // bytes (the reader then goes by the stream), or the true size (refused before decoding).
  const std::vector<std::uint8_t> zeros(40u << 20, 0);
  const auto compressed = zip_file::deflate_raw(zeros, Z_BEST_SPEED);
  // Confirms that the archive really is small, so that the refusal comes from what the entry
  // expands to and not from its size in the archive.
  ASSERT_LT(compressed.size(), 400000u);
  for (const bool declared : {false, true}) {
    vxk::test::LogCapture log;
    // With empty `data` the headers declare a size of zero. A reader that trusted them would not
    // see the excess, so the bound has to be applied while decoding.
    Entry bomb{"", {}, 8, 0, compressed};
    if (declared) bomb.data = zeros;
    EXPECT_TRUE(data_of(bomb).empty()) << declared;
    // The figure is 32 << 20. Both ways of refusing give the same message.
    EXPECT_TRUE(log.contains("エントリ「K」は上限の 33554432 バイトを超えるため読みません。")) << log.text();
  }

  // Three listed keys of 30 MiB each: the package as a whole stops at 64 MiB, and the one that does not fit
  // is refused whole.
  const auto thirty = zip_file::deflate_raw(std::vector<std::uint8_t>(30u << 20, 0), Z_BEST_SPEED);
  std::vector<Entry> entries;
  // Each entry is below the 32 MiB limit for one file, so only the limit for the whole package can
  // refuse one.
  for (const char* key : {"A", "B", "C"}) entries.push_back({key, {}, 8, 0, thirty});
  entries.push_back(manifest(R"({"version": "v", "files": {"A": {"type": "Other"}, "B": {"type": "Other"},
                                 "C": {"type": "Other"}}})"));
  vxk::test::LogCapture log;
  const auto package = load_package(zip_file::write(entries));
  ASSERT_TRUE(package.has_value());
  std::size_t total = 0, empty = 0;
  for (const auto& [key, file] : package->files) {
    total += file.data.size();
    empty += file.data.empty() ? 1 : 0;
  }
  // Two files of 30 MiB are kept. A refused file adds nothing, not even the part that would still
  // have fitted.
  EXPECT_EQ(total, 60u << 20);
  EXPECT_EQ(empty, 1u);
  // The limit named is what remains of the package's allowance: 64 MiB less 60 MiB is 4194304
  // bytes. The figure is exact, so the manifest's own bytes don't count towards it.
  EXPECT_TRUE(log.contains("は上限の 4194304 バイトを超えるため読みません。")) << log.text();

  // A manifest above its 4 MiB bound is an error naming it, not a manifest cut short.
  std::string long_manifest = R"({"version": "v", "padding": ")" + std::string(5u << 20, 'x') + R"("})";
  // An unknown member such as "padding" is otherwise accepted and the JSON is well formed, so size
  // is the sole reason to refuse this text.
  const auto refused = load_package(simple_package(long_manifest));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "metafile.json が上限の 4194304 バイトを超えています。");
}

TEST(EffectPackage, DamagedArchivesAreRefusedWithoutHarm) {
  const auto good = simple_package(kSimpleManifest);
  // Every cut: refused or read, never past the bytes.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    // A copy of exactly `cut` bytes, starting with none at all. A read beyond the cut leaves the
    // vector's contents, where a memory checker can notice it, instead of landing in the rest of
    // `good`.
    const std::vector<std::uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto package = load_package(bytes);
    if (!package) {
      EXPECT_NE(package.error().code(), vxk::hresult::S_OK);
    }
  }
  // Bytes flipped one at a time across the central directory and the end record.
  for (std::size_t at = good.size() - 150; at < good.size(); ++at) {
    auto bytes = good;
    bytes[at] ^= 0xA5;
    // Either result is allowed, since some flips touch fields that don't matter. The test is that
    // the call returns.
    static_cast<void>(load_package(bytes));
  }
  // A directory claiming more entries than fit, and one on another disk.
  auto bytes = good;
  // The end record is 22 bytes long when the archive has no comment, so it starts that far from
  // the end.
  const std::size_t end = bytes.size() - 22;
  // Offsets 8 and 10 hold the entries on this disk and in total. Both become 0x7FFF, or 32767, so
  // they agree with each other and stay below 0xFFFF, the value that refers a reader to ZIP64
  // records.
  bytes[end + 10] = bytes[end + 8] = 0xFF;
  bytes[end + 11] = bytes[end + 9] = 0x7F;
  EXPECT_FALSE(load_package(bytes));
  bytes = good;
  // Offset 4 is the number of this disk; anything but 0 means an archive in several parts.
  bytes[end + 4] = 1;
  const auto other_disk = load_package(bytes);
  ASSERT_FALSE(other_disk);
  EXPECT_EQ(other_disk.error().message(), "ZIP アーカイブの作成に失敗しました。");
}

TEST(EffectPackage, Zip64EndRecordsAreRead) {
  auto bytes = simple_package(kSimpleManifest);
  // The end record's counts and offsets saturated, the true values in a ZIP64 end record and its locator.
  const std::size_t end = bytes.size() - 22;
  // Kept before the record is cut off, because the true counts, size and offset are read from it
  // below.
  std::vector<std::uint8_t> old_end(bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end());
  bytes.resize(end);
  const auto u16 = [&](std::size_t at) { return static_cast<std::uint64_t>(old_end[at] | old_end[at + 1] << 8); };
  // The shift binds tighter than the or, so the upper half is moved into place before the two are
  // joined.
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const auto put64 = [&](std::uint64_t v) {
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  // Taken before anything is appended: the locator has to give the position where the ZIP64 record
  // starts.
  const std::uint64_t record = bytes.size();
  zip_file::put32(bytes, 0x06064b50);
  // The size of the rest of the record, without the signature and this field: 2 + 2 + 4 + 4 and
  // four numbers of 8 bytes make 44.
  put64(44);
  zip_file::put16(bytes, 45);
  zip_file::put16(bytes, 45);
  zip_file::put32(bytes, 0);
  zip_file::put32(bytes, 0);
  // These are the entries on this disk, the entries in total, and the directory's size and offset.
  // The offset still holds, because the new records are added after the directory and move nothing
  // before them.
  put64(u16(8));
  put64(u16(10));
  put64(u32(12));
  put64(u32(16));
  // The locator has to stand directly before the ordinary end record, because readers look for it
  // at a fixed distance from there.
  zip_file::put32(bytes, 0x07064b50);
  zip_file::put32(bytes, 0);
  put64(record);
  zip_file::put32(bytes, 1);
  zip_file::put32(bytes, 0x06054b50);
  // The two disk numbers stay 0 and the two counts become 0xFFFF. With the saturated size and
  // offset that follow, nothing here leads to the directory without the ZIP64 record.
  for (int k = 0; k < 4; ++k) zip_file::put16(bytes, k < 2 ? 0 : 0xFFFF);
  zip_file::put32(bytes, 0xFFFFFFFF);
  zip_file::put32(bytes, 0xFFFFFFFF);
  zip_file::put16(bytes, 0);
  const auto package = load_package(bytes);
  ASSERT_TRUE(package.has_value()) << package.error().to_string();
  EXPECT_EQ(package->files.at("T").data, bytes_of("texture"));
}

}  // namespace
