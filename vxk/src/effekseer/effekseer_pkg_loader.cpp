#include "effekseer/effekseer_pkg_loader.hpp"

#include <array>
#include <memory>
#include <new>

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/platform.hpp"
#include "effekseer/zip_archive.hpp"

namespace vxk::effekseer {
namespace {

constexpr std::string_view kTarget = "vxk::effekseer::effekseer_pkg_loader";
constexpr std::string_view kManifest = "metafile.json";

// Packages are the program's own data (at most half a megabyte); these bounds only keep a damaged or hostile
// archive from taking the machine's memory: the manifest, each file, and all files of one package together.
constexpr std::size_t kManifestLimit = 4u << 20;
constexpr std::size_t kFileLimit = 32u << 20;
constexpr std::size_t kPackageLimit = 64u << 20;
/// Deeper JSON than this is refused (the manifest's records nest three levels).
constexpr std::size_t kMaxDepth = 256;

// ---- the manifest's JSON, read into a tree that keeps repeated members (the records must see them) ----

struct Member;

/// Where a value begins in the text: 1-based line, and column in characters.
struct TextPlace {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct Node {
  enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
  std::string text;
  std::vector<Node> items;
  // Not a std::pair: a pair may not hold the type it sits in while that type is still incomplete.
  std::vector<Member> members;
  TextPlace place;
};

struct Member {
  std::string first;
  Node second;
};

/// Where each value of a JSON text begins, in the order the reader reports the values (members' names are
/// not values). Only for a text the reader accepted: it does not check the syntax.
std::vector<TextPlace> value_places(std::string_view t) {
  std::vector<TextPlace> out;
  TextPlace at{1, 1};
  std::size_t i = 0;
  // Past one byte: a line feed starts a line, the first byte of a UTF-8 character takes a column.
  const auto step = [&] {
    if (t[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) {
      ++at.column;
    }
    ++i;
  };
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"') {
      const TextPlace start = at;
      step();
      while (i < t.size() && t[i] != '"') {
        if (t[i] == '\\' && i + 1 < t.size()) step();
        step();
      }
      if (i < t.size()) step();
      std::size_t k = i;
      while (k < t.size() && (t[k] == ' ' || t[k] == '\t' || t[k] == '\n' || t[k] == '\r')) ++k;
      if (k == t.size() || t[k] != ':') out.push_back(start);
    } else if (c == '{' || c == '[') {
      out.push_back(at);
      step();
    } else if (c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
      out.push_back(at);
      while (i < t.size() && std::string_view(",]} \t\r\n").find(t[i]) == std::string_view::npos) step();
    } else {
      step();
    }
  }
  return out;
}

class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TreeBuilder(std::vector<TextPlace> places) : places_(std::move(places)) {}

  Node root;
  std::string error;

  bool null() override { return add(Node{}); }
  bool boolean(bool) override { return add(Node{Node::Kind::Boolean, {}, {}, {}, {}}); }
  bool number_integer(number_integer_t) override { return add(Node{Node::Kind::Number, {}, {}, {}, {}}); }
  bool number_unsigned(number_unsigned_t) override { return add(Node{Node::Kind::Number, {}, {}, {}, {}}); }
  bool number_float(number_float_t, const string_t&) override { return add(Node{Node::Kind::Number, {}, {}, {}, {}}); }
  bool string(string_t& value) override { return add(Node{Node::Kind::String, std::move(value), {}, {}, {}}); }
  bool binary(binary_t&) override { return add(Node{}); }
  bool start_object(std::size_t) override { return open(Node::Kind::Object); }
  bool key(string_t& name) override {
    stack_.back()->members.push_back(Member{std::move(name), Node{}});
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  /// Places a value in the innermost array or object (after its key), or as the root; where it went.
  Node* place(Node value) {
    if (next_place_ < places_.size()) value.place = places_[next_place_++];
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Node& parent = *stack_.back();
    if (parent.kind == Node::Kind::Array) {
      parent.items.push_back(std::move(value));
      return &parent.items.back();
    }
    parent.members.back().second = std::move(value);
    return &parent.members.back().second;
  }
  bool add(Node value) {
    place(std::move(value));
    return true;
  }
  bool open(Node::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      error = "recursion limit exceeded";
      return false;
    }
    Node value;
    value.kind = kind;
    stack_.push_back(place(std::move(value)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Node*> stack_;
  std::vector<TextPlace> places_;
  std::size_t next_place_ = 0;
};

// ---- the records ----

/// What is wrong with the value `n`, and where it stands in the manifest.
Unexpected decode_error(const Node& n, std::string_view why) {
  return fail(hresult::E_FAIL, fmt::format("{} at line {} column {}", why, n.place.line, n.place.column));
}

std::string_view kind_name(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Boolean: return "a boolean";
    case Node::Kind::Number: return "a number";
    case Node::Kind::String: return "a string";
    case Node::Kind::Array: return "a sequence";
    case Node::Kind::Object: return "a map";
  }
  return "a value";
}

Unexpected wrong_type(const Node& n, std::string_view expected) {
  return decode_error(n, fmt::format("invalid type: {}, expected {}", kind_name(n), expected));
}

Result<std::string> text_of(const Node& n) {
  if (n.kind != Node::Kind::String) return wrong_type(n, "a string");
  return n.text;
}

Result<std::optional<std::string>> optional_text(const Node& n) {
  if (n.kind == Node::Kind::Null) return std::optional<std::string>();
  auto t = text_of(n);
  if (!t) return fail(t.error());
  return std::optional<std::string>(std::move(*t));
}

Result<std::optional<std::vector<std::string>>> optional_texts(const Node& n) {
  if (n.kind == Node::Kind::Null) return std::optional<std::vector<std::string>>();
  if (n.kind != Node::Kind::Array) return wrong_type(n, "a sequence");
  std::vector<std::string> out;
  for (const Node& item : n.items) {
    auto t = text_of(item);
    if (!t) return fail(t.error());
    out.push_back(std::move(*t));
  }
  return std::optional<std::vector<std::string>>(std::move(out));
}

constexpr std::array<std::pair<std::string_view, ResourceFileType>, 8> kTypeNames = {{
    {"Effect", ResourceFileType::Effect},
    {"Texture", ResourceFileType::Texture},
    {"Sound", ResourceFileType::Sound},
    {"Model", ResourceFileType::Model},
    {"Material", ResourceFileType::Material},
    {"Curve", ResourceFileType::Curve},
    {"Directory", ResourceFileType::Directory},
    {"Other", ResourceFileType::Other},
}};

/// The kind of that name; `n` is the value that names it.
Result<ResourceFileType> type_named(const Node& n, std::string_view name) {
  for (const auto& [text, type] : kTypeNames) {
    if (text == name) return type;
  }
  return decode_error(n, fmt::format("unknown variant `{}`, expected one of `Effect`, `Texture`, `Sound`, `Model`, "
                                     "`Material`, `Curve`, `Directory`, `Other`",
                                     name));
}

/// A kind: its name, or a map of exactly that name to null.
Result<ResourceFileType> type_of(const Node& n) {
  if (n.kind == Node::Kind::String) return type_named(n, n.text);
  if (n.kind != Node::Kind::Object) return wrong_type(n, "enum ResourceFileType");
  if (n.members.size() != 1) return decode_error(n, "invalid value: a map, expected a map with a single key");
  auto type = type_named(n, n.members[0].first);
  if (!type) return type;
  if (n.members[0].second.kind != Node::Kind::Null) return wrong_type(n.members[0].second, "unit variant");
  return type;
}

/// Calls `field(index, node)` for each member of a record written as a map (index of its name in `names`,
/// unknown names skipped, a name given twice refused) or as a sequence of exactly `names.size()` values.
template <std::size_t N, class F>
Result<void> each_field(const Node& n, const std::array<std::string_view, N>& names, std::string_view record, F field) {
  if (n.kind == Node::Kind::Array) {
    if (n.items.size() != N) {
      return decode_error(
          n, fmt::format("invalid length {}, expected struct {} with {} elements", n.items.size(), record, N));
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (auto r = field(i, n.items[i]); !r) return r;
    }
    return {};
  }
  if (n.kind != Node::Kind::Object) return wrong_type(n, fmt::format("struct {}", record));
  std::array<bool, N> seen{};
  for (const auto& [name, value] : n.members) {
    for (std::size_t i = 0; i < N; ++i) {
      if (name != names[i]) continue;
      if (seen[i]) return decode_error(value, fmt::format("duplicate field `{}`", name));
      seen[i] = true;
      if (auto r = field(i, value); !r) return r;
    }
  }
  return {};
}

Result<ResourceFile> resource_file_of(const Node& n) {
  ResourceFile out;
  bool has_type = false;
  auto r = each_field<3>(n, {"type", "relative_path", "dependencies"}, "ResourceFile",
                         [&](std::size_t i, const Node& value) -> Result<void> {
                           if (i == 0) {
                             auto type = type_of(value);
                             if (!type) return fail(type.error());
                             out.type = *type;
                             has_type = true;
                           } else if (i == 1) {
                             auto path = optional_text(value);
                             if (!path) return fail(path.error());
                             out.relative_path = std::move(*path);
                           } else {
                             auto dependencies = optional_texts(value);
                             if (!dependencies) return fail(dependencies.error());
                             out.dependencies = std::move(*dependencies);
                           }
                           return {};
                         });
  if (!r) return fail(r.error());
  if (!has_type) return decode_error(n, "missing field `type`");
  return out;
}

Result<MetaFile> meta_file_of(const Node& n) {
  MetaFile out;
  bool has_version = false;
  auto r = each_field<2>(n, {"version", "files"}, "MetaFile", [&](std::size_t i, const Node& value) -> Result<void> {
    if (i == 0) {
      auto version = text_of(value);
      if (!version) return fail(version.error());
      out.version = std::move(*version);
      has_version = true;
      return {};
    }
    if (value.kind == Node::Kind::Null) return {};
    if (value.kind != Node::Kind::Object) return wrong_type(value, "a map");
    for (const auto& [key, record] : value.members) {
      auto file = resource_file_of(record);
      if (!file) return fail(file.error());
      out.files.insert_or_assign(key, std::move(*file));
    }
    return {};
  });
  if (!r) return fail(r.error());
  if (!has_version) return decode_error(n, "missing field `version`");
  return out;
}

}  // namespace

Result<MetaFile> parse_meta_file(std::string_view text) {
  bool parsed = false;
  std::string error;
  Node root;
  try {
    TreeBuilder builder(value_places(text));
    parsed = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
    error = std::move(builder.error);
    root = std::move(builder.root);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  // The JSON reader's own description names the line and column.
  if (!parsed) return fail(hresult::E_FAIL, error.empty() ? "parse error" : error);
  return meta_file_of(root);
}

Result<EffekseerPackage> load_package(std::span<const std::uint8_t> bytes) {
  auto archive = ZipArchive::open(bytes);
  if (!archive) {
    const Error error = archive.error().context(hresult::E_FAIL, "ZIP アーカイブの作成に失敗しました。");
    log::error(kTarget, "ZIP アーカイブの作成に失敗しました。{}", archive.error().message());
    return fail(error);
  }
  const ZipEntry* manifest_entry = archive->find(kManifest);
  if (!manifest_entry || !ZipArchive::can_open(*manifest_entry)) {
    log::error(kTarget, "metafile.json エントリが存在しません。");
    return fail(hresult::E_FILE_NOT_FOUND, "metafile.json エントリが存在しません。");
  }
  // A manifest that fails part-way is read as far as it goes; one above its bound is not read at all.
  const auto manifest_data = archive->read(*manifest_entry, kManifestLimit);
  if (manifest_data.too_large) {
    const auto why = fmt::format("metafile.json が上限の {} バイトを超えています。", kManifestLimit);
    log::error(kTarget, "{}", why);
    return fail(hresult::E_FAIL, why);
  }
  auto manifest = parse_meta_file(decode_text(manifest_data.bytes).text);
  if (!manifest) {
    log::error(kTarget, "metafile.json のデシリアライズに失敗しました。{}", manifest.error().message());
    return fail(manifest.error().context(hresult::E_FAIL, "metafile.json のデシリアライズに失敗しました。"));
  }

  EffekseerPackage package;
  for (const auto& [key, record] : manifest->files) {
    package.files.insert_or_assign(key, PackageFile{key, record.relative_path.value_or(""), {}, {}, record.type});
  }
  for (const auto& [key, record] : manifest->files) {
    if (!record.dependencies) continue;
    auto& dependencies = package.files.at(key).dependencies;
    dependencies.insert(dependencies.end(), record.dependencies->begin(), record.dependencies->end());
  }
  std::size_t budget = kPackageLimit;
  for (auto& [key, file] : package.files) {
    const ZipEntry* entry = archive->find(key);
    if (!entry || !ZipArchive::can_open(*entry) || entry->is_folder()) continue;
    // A file that fails part-way keeps the bytes read before the failure; one above the bound for a file, or
    // for what is left of the package's, is refused whole and named.
    const std::size_t limit = std::min(kFileLimit, budget);
    auto data = archive->read(*entry, limit);
    if (data.too_large) {
      log::warn(kTarget, "エントリ「{}」は上限の {} バイトを超えるため読みません。", key, limit);
      continue;
    }
    file.data = std::move(data.bytes);
    budget -= file.data.size();
  }
  package.version = std::move(manifest->version);
  for (const auto& [key, file] : package.files) {
    if (file.type == ResourceFileType::Effect) package.effect_files.push_back(key);
  }
  return package;
}

}  // namespace vxk::effekseer
