// The include check: every #include of the tree's C++ files against the libraries' layer order and their
// modules.    include_layers <source tree> <the build's compile_commands.json>
//
// Each file is read as C++ text (comments, string and raw-string literals and line splices skipped as the
// compiler does), and each include is resolved to the file it names the way the build's include roots find it,
// so neither an odd comment nor another spelling of a path hides an include. The roots are the build's own, read
// from its compile database: a compiled file's are those of its compile command; a header's are those every
// part of the tree that may include it is given (so a library's public header names its own headers by their
// path from the tree, as the libraries above it find them). What is checked:
// - a library's sources include headers of their own library and of the libraries below it only;
// - its tests and their support include their own library and any library of a lower layer, sources and
//   test support, never a higher library's nor another library's tests; benchmarks and fuzz targets may include any
//   library and its test support; the generators (build tools the tests share) and the tools under tools/
//   include nothing of the libraries;
// - no include names a path with "..";
// - only vxk's sources include the platform libraries' headers, and <sqlite3.h> only the stored layer's
//   (zorvan_core/src/stored and vxk's SQLite wrapper); tests, benchmarks and build tools may drive the platform
//   directly;
// - every C++ file of the tree but the headers and the fuzz targets is one the build compiles;
// - an include that matches files under two include roots, a quoted include that names no file, or an include
//   the check cannot read (a macro) is reported;
// - within a library no two modules include each other, directly or through others. A module is a folder
//   under the library's src/ or a file there; the folders declared split below are modules file by file (a
//   file's .hpp and .cpp together), their sub-folders one module each, unless a named group joins files; the
//   files of tools/ are modules one by one, and no two of them include each other either;
// - no module of a library includes one of its top modules (declared below), which stand above the rest of it.
// Every include against that is printed as file:line with what it breaks, and each loop with the includes
// that close it; the exit status is 1 when there is any.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The libraries by layer, lowest first, each with the libraries its sources may include (those it links).
// Tests and their support may include any library of a lower layer.
struct Library {
  std::string_view name;
  int layer;
  std::vector<std::string_view> below;
};
const std::vector<Library> kLibraries = {
    {"effect_glue", 0, {}},
    {"zorvan_resources", 0, {}},
    {"vxk", 1, {"effect_glue"}},
    {"zscformat", 2, {"vxk"}},
    {"zorvan_core", 3, {"vxk", "zscformat", "zorvan_resources"}},
    {"zorvan_stages_common", 4, {"vxk", "zscformat", "zorvan_resources", "zorvan_core"}},
    {"zorvan_stages", 5, {"vxk", "zscformat", "zorvan_resources", "zorvan_core", "zorvan_stages_common"}},
    {"zorvan", 6, {"vxk", "zscformat", "zorvan_resources", "zorvan_core", "zorvan_stages_common", "zorvan_stages"}},
};

// Folders under a library's src/ whose files are modules one by one.
const std::vector<std::string_view> kSplitFolders = {"vxk/src/core", "vxk/src/graphics", "vxk/src/sync"};

// Named modules: files of a split folder (by stem) that form one.
struct Group {
  std::string_view name;    // the module's name, as the loops name it
  std::string_view folder;  // the split folder the members sit in
  std::vector<std::string_view> members;
};
const std::vector<Group> kGroups = {
    // The window: its public header, the SDL side vxk's input and graphics reach (implemented with it), the
    // message box it shows and what the X server tells of it.
    {"window", "vxk/src/core", {"window", "window_private", "window_message_box", "window_x_errors"}},
    // The GUI system and the kit's part of it, which it implements.
    {"gui_system", "vxk/src/graphics", {"gui_system", "gui_pad"}},
};

// Modules that stand above the rest of their library as a layer of their own: they may include its other
// modules, none of those includes them. The play core drives the game's model and services and is driven by
// the stages only.
struct TopModule {
  std::string_view library;
  std::string_view module;
};
const std::vector<TopModule> kTopModules = {{"zorvan_core", "fast_update"}};

bool is_top_module(const std::string& library, const std::string& module) {
  return std::any_of(kTopModules.begin(), kTopModules.end(),
                     [&](const TopModule& t) { return t.library == library && t.module == module; });
}

// The parts of the tree outside the libraries, with what they may include.
const std::string_view kGenerators = "zorvan_resources/generators";  // build tools: nothing of the libraries
const std::string_view kTools = "tools";                             // the same
const std::vector<std::string_view> kWholeTreeUsers = {"bench", "fuzz"};
// The fuzz targets are a project of their own (fuzz/run.sh builds it with clang), which the game's build does
// not compile: their roots are those fuzz/CMakeLists.txt gives them.
const std::string_view kFuzz = "fuzz";
const std::vector<std::string_view> kFuzzRoots = {
    "", "fuzz", "vxk/src", "zorvan_core/src", "effect_glue/src", "zorvan_stages/src", "zorvan/src"};
// Folders of the tree that are data, never compiled: this check's own fixture.
const std::vector<std::string_view> kDataFolders = {"tools/include_layers/fixture"};

// The platform libraries' headers, by the start of their include path (only vxk's sources include them).
const std::vector<std::string_view> kPlatformHeaders = {
    "SDL",  "GL/",   "GLES",  "EGL/",  "epoxy/", "pulse/", "pipewire/", "spa/",  "alsa/",          "X11/",
    "xcb/", "cairo", "pango", "libav", "libsw",  "RtMidi", "rtmidi/",   "imgui", "backends/imgui", "fontconfig/"};

// SQLite's header, and the sources that may include it: the stored layer and vxk's SQLite wrapper.
const std::string_view kSqliteHeader = "sqlite3.h";
const std::vector<std::string_view> kSqliteUsers = {"zorvan_core/src/stored", "vxk/src/core/sqlite_db.cpp",
                                                    "vxk/src/core/sqlite_db.hpp"};

bool is_cxx(const fs::path& p) {
  static const std::set<std::string> kExt = {".cpp", ".hpp", ".h", ".cc", ".hh", ".inl", ".ipp", ".c"};
  return kExt.contains(p.extension().string());
}

bool is_header(std::string_view rel) {
  return rel.ends_with(".hpp") || rel.ends_with(".h") || rel.ends_with(".hh") || rel.ends_with(".inl") ||
         rel.ends_with(".ipp");
}

bool starts_with_dir(std::string_view path, std::string_view dir) {
  return path == dir || (path.starts_with(dir) && path.size() > dir.size() && path[dir.size()] == '/');
}

const Library* library_named(std::string_view name) {
  for (const auto& lib : kLibraries) {
    if (lib.name == name) {
      return &lib;
    }
  }
  return nullptr;
}

// --- Reading includes as the compiler reads them ---------------------------------------------------------

struct Include {
  int line = 0;
  std::string name;  // between the brackets or quotes; empty when it is not a header name
  bool quoted = false;
};

std::vector<Include> read_includes(const std::string& raw) {
  // Line splices go first (a backslash at a line's end joins the next line), keeping each character's line.
  std::string text;
  std::vector<int> line_of;
  text.reserve(raw.size());
  line_of.reserve(raw.size());
  int line = 1;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && (i + 1 < raw.size() && (raw[i + 1] == '\n' || raw[i + 1] == '\r'))) {
      std::size_t j = i + 1;
      if (raw[j] == '\r' && j + 1 < raw.size() && raw[j + 1] == '\n') {
        ++j;
      }
      i = j;
      ++line;
      continue;
    }
    text.push_back(raw[i]);
    line_of.push_back(line);
    if (raw[i] == '\n') {
      ++line;
    }
  }

  std::vector<Include> out;
  const std::size_t n = text.size();
  auto at = [&](std::size_t i) { return i < n ? text[i] : '\0'; };
  auto is_ident = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // Skips a block comment starting at i ("/*"); returns the index after it.
  auto skip_block = [&](std::size_t i) {
    const auto end = text.find("*/", i + 2);
    return end == std::string::npos ? n : end + 2;
  };
  // Skips a quoted literal starting at i (the quote); returns the index after it (a line end stops it).
  auto skip_quoted = [&](std::size_t i) {
    const char q = text[i];
    for (++i; i < n; ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == q) {
        return i + 1;
      } else if (text[i] == '\n') {
        return i;
      }
    }
    return n;
  };
  // Skips a raw string literal whose quote is at i: R"delim( ... )delim".
  auto skip_raw = [&](std::size_t i) {
    const auto open = text.find('(', i);
    if (open == std::string::npos) {
      return n;
    }
    const std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
    const auto end = text.find(close, open);
    return end == std::string::npos ? n : end + close.size();
  };
  // Skips blanks and comments within a line.
  auto skip_blanks = [&](std::size_t i) {
    while (i < n) {
      if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\f' || text[i] == '\v') {
        ++i;
      } else if (text[i] == '/' && at(i + 1) == '*') {
        i = skip_block(i);
      } else {
        break;
      }
    }
    return i;
  };

  bool line_start = true;
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      line_start = true;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '/' && at(i + 1) == '/') {
      while (i < n && text[i] != '\n') {
        ++i;
      }
    } else if (c == '/' && at(i + 1) == '*') {
      i = skip_block(i);
    } else if (c == '#' && line_start) {
      line_start = false;
      const int directive_line = line_of[i];
      i = skip_blanks(i + 1);
      std::size_t word_end = i;
      while (word_end < n && is_ident(text[word_end])) {
        ++word_end;
      }
      const std::string word = text.substr(i, word_end - i);
      i = word_end;
      if (word != "include" && word != "include_next" && word != "import") {
        continue;
      }
      i = skip_blanks(i);
      Include inc{directive_line, "", false};
      const char open = at(i);
      if (open == '<' || open == '"') {
        const char close = open == '<' ? '>' : '"';
        const auto end = text.find_first_of(std::string{close, '\n'}, i + 1);
        if (end != std::string::npos && text[end] == close) {
          inc.name = text.substr(i + 1, end - i - 1);
          inc.quoted = open == '"';
          i = end + 1;
        }
      }
      out.push_back(inc);
    } else if (c == '"' || c == '\'') {
      line_start = false;
      i = skip_quoted(i);
    } else if (is_ident(c)) {
      line_start = false;
      const std::size_t start = i;
      if (c >= '0' && c <= '9') {
        // A number, with its digit separators and exponent signs.
        while (i < n && (is_ident(text[i]) || text[i] == '.' || text[i] == '\'' ||
                         ((text[i] == '+' || text[i] == '-') &&
                          std::string_view("eEpP").find(text[i - 1]) != std::string_view::npos))) {
          ++i;
        }
        continue;
      }
      while (i < n && is_ident(text[i])) {
        ++i;
      }
      const std::string_view ident(text.data() + start, i - start);
      if (at(i) == '"' && (ident == "R" || ident == "u8R" || ident == "uR" || ident == "UR" || ident == "LR")) {
        i = skip_raw(i);
      }
    } else {
      line_start = false;
      ++i;
    }
  }
  return out;
}

// --- Where files belong -----------------------------------------------------------------------------------

enum class Kind { Sources, Support, Tests, Generators, Tools, WholeTree };

struct Part {
  Kind kind;
  std::string library;  // the library of Sources, Support and Tests; the folder of the others
  auto operator<=>(const Part&) const = default;
};

// The part of the tree a file (relative to the tree, with '/') belongs to.
std::optional<Part> part_of(std::string_view rel) {
  if (starts_with_dir(rel, kGenerators)) {
    return Part{Kind::Generators, std::string(kGenerators)};
  }
  if (starts_with_dir(rel, kTools)) {
    return Part{Kind::Tools, std::string(kTools)};
  }
  for (auto top : kWholeTreeUsers) {
    if (starts_with_dir(rel, top)) {
      return Part{Kind::WholeTree, std::string(top)};
    }
  }
  for (const auto& lib : kLibraries) {
    const std::string base(lib.name);
    if (starts_with_dir(rel, base + "/src")) {
      return Part{Kind::Sources, base};
    }
    if (starts_with_dir(rel, base + "/tests/support")) {
      return Part{Kind::Support, base};
    }
    if (starts_with_dir(rel, base + "/tests") || starts_with_dir(rel, base + "/tools")) {
      return Part{Kind::Tests, base};
    }
  }
  return std::nullopt;
}

std::string stem_of(std::string_view file) {
  const auto dot = file.rfind('.');
  return std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
}

// The module of a file of a library's sources (rel: path from the tree).
std::string module_of(const std::string& library, std::string_view rel) {
  const std::string src = library + "/src";
  std::string_view in_src = rel.substr(src.size() + 1);
  for (auto split : kSplitFolders) {
    if (!starts_with_dir(rel, split)) {
      continue;
    }
    const std::string_view folder = split.substr(src.size() + 1);  // e.g. "core"
    const std::string_view rest = rel.substr(split.size() + 1);
    const auto slash = rest.find('/');
    const std::string member = slash == std::string_view::npos ? stem_of(rest) : std::string(rest.substr(0, slash));
    for (const auto& g : kGroups) {
      if (g.folder == split && std::find(g.members.begin(), g.members.end(), member) != g.members.end()) {
        return std::string(folder) + "/" + std::string(g.name);
      }
    }
    return std::string(folder) + "/" + member;
  }
  const auto slash = in_src.find('/');
  return slash == std::string_view::npos ? stem_of(in_src) : std::string(in_src.substr(0, slash));
}

// The module of a file of tools/: the file itself (its .hpp and .cpp together), by its path under tools/.
std::string tool_module_of(std::string_view rel) { return stem_of(rel.substr(kTools.size() + 1)); }

bool is_platform_header(std::string_view name) {
  return std::any_of(kPlatformHeaders.begin(), kPlatformHeaders.end(),
                     [&](auto prefix) { return name.starts_with(prefix); });
}

bool may_use_sqlite(std::string_view rel) {
  return std::any_of(kSqliteUsers.begin(), kSqliteUsers.end(), [&](auto user) { return starts_with_dir(rel, user); });
}

bool may_include(const Library& lib, std::string_view other, bool test_code) {
  if (test_code) {
    return lib.name == other || library_named(other)->layer < lib.layer;
  }
  return lib.name == other || std::find(lib.below.begin(), lib.below.end(), other) != lib.below.end();
}

// Whether the rules above let files of one part include files of another (what the check reports otherwise).
bool may_reach(const Part& from, const Part& to) {
  switch (from.kind) {
    case Kind::Generators:
    case Kind::Tools: return to == from;
    case Kind::WholeTree:
      return to.kind == Kind::Sources || to.kind == Kind::Support || to.kind == Kind::Generators || to == from;
    case Kind::Sources: return to.kind == Kind::Sources && may_include(*library_named(from.library), to.library, false);
    case Kind::Support:
    case Kind::Tests:
      if (to.kind == Kind::Generators) {
        return true;
      }
      if (to.kind == Kind::Tools || to.kind == Kind::WholeTree ||
          !may_include(*library_named(from.library), to.library, true)) {
        return false;
      }
      return to.kind != Kind::Tests || to.library == from.library;
  }
  return false;
}

// --- The build's compile database --------------------------------------------------------------------------

// Just enough JSON for a compile database: objects, arrays, strings (numbers and words are skipped).
class JsonReader {
 public:
  struct Value {
    std::string text;                                   // a string
    std::vector<Value> items;                           // an array
    std::vector<std::pair<std::string, Value>> fields;  // an object
    const Value* field(std::string_view name) const {
      for (const auto& [key, value] : fields) {
        if (key == name) {
          return &value;
        }
      }
      return nullptr;
    }
  };

  explicit JsonReader(std::string text) : text_(std::move(text)) {}

  Value read() {
    Value v = value();
    blanks();
    if (at_ != text_.size()) {
      fail("text after the value");
    }
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("compile database: " + what + " at byte " + std::to_string(at_));
  }
  void blanks() {
    while (at_ < text_.size() && std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
  }
  char peek() {
    blanks();
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  void expect(char c) {
    if (peek() != c) {
      fail(std::string("'") + c + "' expected");
    }
    ++at_;
  }
  Value value() {
    Value v;
    const char c = peek();
    if (c == '{') {
      ++at_;
      while (peek() != '}') {
        std::string key = string();
        expect(':');
        v.fields.emplace_back(std::move(key), value());
        if (peek() != ',') {
          break;
        }
        ++at_;
      }
      expect('}');
    } else if (c == '[') {
      ++at_;
      while (peek() != ']') {
        v.items.push_back(value());
        if (peek() != ',') {
          break;
        }
        ++at_;
      }
      expect(']');
    } else if (c == '"') {
      v.text = string();
    } else {
      while (at_ < text_.size() && std::string_view(",]} \t\r\n").find(text_[at_]) == std::string_view::npos) {
        ++at_;
      }
    }
    return v;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c == '\\' && at_ < text_.size()) {
        c = text_[at_++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u': {
            // Paths and flags of this tree are ASCII: a \u escape keeps its code unit when it is one.
            const unsigned code = std::stoul(text_.substr(at_, 4), nullptr, 16);
            at_ += 4;
            c = code < 0x80 ? static_cast<char>(code) : '?';
            break;
          }
          default: break;
        }
      }
      out.push_back(c);
    }
    expect('"');
    return out;
  }

  std::string text_;
  std::size_t at_ = 0;
};

// Splits a compile command as the shell the build writes it for would (quotes and backslashes).
std::vector<std::string> split_command(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < command.size()) {
        word.push_back(command[++i]);
      } else {
        word.push_back(c);
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\' && i + 1 < command.size()) {
      word.push_back(command[++i]);
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) {
        words.push_back(std::move(word));
        word.clear();
        in_word = false;
      }
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) {
    words.push_back(std::move(word));
  }
  return words;
}

// The include roots of each file the build compiles, as paths from the tree ("" is the tree itself): the
// roots inside the tree only (the system's and the build folder's generated headers are not the tree's).
std::map<std::string, std::vector<std::string>> read_compile_database(const fs::path& database, const fs::path& tree) {
  std::ifstream in(database, std::ios::binary);
  if (!in) {
    throw std::runtime_error("no compile database at " + database.string() +
                             " (the build writes it with CMAKE_EXPORT_COMPILE_COMMANDS)");
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const auto entries = JsonReader(buffer.str()).read();
  const fs::path base = fs::weakly_canonical(tree);
  // A path of the database as a path from the tree, or nothing when it lies outside (or in a build folder).
  auto from_tree = [&](const fs::path& dir, const std::string& path) -> std::optional<std::string> {
    const fs::path full = fs::weakly_canonical(fs::path(path).is_absolute() ? fs::path(path) : dir / path);
    const std::string rel = full.lexically_relative(base).generic_string();
    if (rel.empty() || rel == ".." || rel.starts_with("../") || rel.starts_with("build")) {
      return std::nullopt;
    }
    return rel == "." ? std::string() : rel;
  };
  std::map<std::string, std::vector<std::string>> roots;
  for (const auto& entry : entries.items) {
    const auto* file = entry.field("file");
    const auto* directory = entry.field("directory");
    if (file == nullptr || directory == nullptr) {
      continue;
    }
    // A relative directory is taken from the database's own folder.
    const fs::path dir =
        fs::path(directory->text).is_absolute() ? fs::path(directory->text) : database.parent_path() / directory->text;
    const auto rel = from_tree(dir, file->text);
    if (!rel) {
      continue;
    }
    std::vector<std::string> words;
    if (const auto* arguments = entry.field("arguments")) {
      for (const auto& a : arguments->items) {
        words.push_back(a.text);
      }
    } else if (const auto* command = entry.field("command")) {
      words = split_command(command->text);
    }
    auto& found = roots[*rel];
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::string path;
      for (std::string_view flag : {"-I", "-isystem", "-iquote", "-idirafter"}) {
        if (words[i] == flag && i + 1 < words.size()) {
          path = words[++i];
        } else if (flag == "-I" && words[i].starts_with(flag) && words[i].size() > flag.size()) {
          path = words[i].substr(flag.size());
        }
      }
      if (path.empty()) {
        continue;
      }
      if (const auto root = from_tree(dir, path); root && std::find(found.begin(), found.end(), *root) == found.end()) {
        found.push_back(*root);
      }
    }
  }
  return roots;
}

class Checker {
 public:
  Checker(fs::path root, const fs::path& database)
      : root_(std::move(root)), compiled_(read_compile_database(database, root_)) {}

  int run() {
    collect();
    gather_part_roots();
    for (const auto& rel : files_) {
      check_file(rel);
    }
    find_loops();
    for (const auto& v : violations_) {
      std::cout << v << "\n";
    }
    if (!violations_.empty()) {
      std::cout << violations_.size() << " against the layer order (includes and loops).\n";
      return 1;
    }
    std::cout << "Every include of " << files_.size() << " files keeps the layer order.\n";
    return 0;
  }

 private:
  void collect() {
    for (const auto& top : fs::directory_iterator(root_)) {
      const std::string name = top.path().filename().string();
      if (!top.is_directory() || name.starts_with(".") || name.starts_with("build")) {
        continue;
      }
      for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root_).generic_string();
        if (it->is_directory() && std::find(kDataFolders.begin(), kDataFolders.end(), rel) != kDataFolders.end()) {
          it.disable_recursion_pending();
          continue;
        }
        if (!it->is_regular_file() || !is_cxx(it->path())) {
          continue;
        }
        // Test data is read by the tests, never compiled.
        if (rel.find("/tests/data/") != std::string::npos) {
          continue;
        }
        const auto part = part_of(rel);
        if (!part) {
          violations_.push_back(rel + ": a C++ file outside every library and part the check knows");
          continue;
        }
        if (!is_header(rel) && !compiled_.contains(rel) && part->library != kFuzz) {
          violations_.push_back(rel + ": a C++ file the build does not compile (configure the build again)");
          continue;
        }
        files_.push_back(rel);
      }
    }
    std::sort(files_.begin(), files_.end());
  }

  bool is_file(const std::string& rel) const {
    std::error_code ec;
    return fs::is_regular_file(root_ / rel, ec);
  }

  // Every include root the build gives some compiled file of a part (the fuzz targets': their project's).
  void gather_part_roots() {
    for (const auto& [rel, roots] : compiled_) {
      if (const auto part = part_of(rel)) {
        auto& all = part_roots_[*part];
        all.insert(roots.begin(), roots.end());
      }
    }
    part_roots_[Part{Kind::WholeTree, std::string(kFuzz)}].insert(kFuzzRoots.begin(), kFuzzRoots.end());
  }

  // The include roots a file is compiled with, as paths from the tree ("" is the tree itself): a compiled
  // file's own; a header's, those every part that may include it gives all its files (only what each of them
  // finds holds wherever the header is compiled).
  std::vector<std::string> roots_of(const std::string& rel, const Part& part) {
    if (const auto it = compiled_.find(rel); it != compiled_.end()) {
      return it->second;
    }
    if (const auto it = header_roots_.find(part); it != header_roots_.end()) {
      return it->second;
    }
    std::optional<std::set<std::string>> common;
    for (const auto& [includer, roots] : part_roots_) {
      if (!may_reach(includer, part)) {
        continue;
      }
      if (!common) {
        common = roots;
        continue;
      }
      std::erase_if(*common, [&](const std::string& r) { return !roots.contains(r); });
    }
    std::vector<std::string> roots;
    if (common) {
      roots.assign(common->begin(), common->end());
    }
    return header_roots_[part] = roots;
  }

  // Every file an include could name, from the including file's folder (quoted) and the part's roots.
  std::vector<std::string> resolve(const std::string& rel, const Part& part, const Include& inc) {
    std::vector<std::string> found;
    auto add = [&](const std::string& candidate) {
      const std::string normal = fs::path(candidate).lexically_normal().generic_string();
      if (is_file(normal) && std::find(found.begin(), found.end(), normal) == found.end()) {
        found.push_back(normal);
      }
    };
    if (inc.quoted) {
      const std::string dir = fs::path(rel).parent_path().generic_string();
      add(dir + "/" + inc.name);
      if (!found.empty()) {
        return found;  // the includer's folder comes first
      }
    }
    for (const auto& r : roots_of(rel, part)) {
      add(r.empty() ? inc.name : r + "/" + inc.name);
    }
    return found;
  }

  void check_file(const std::string& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const Part part = *part_of(rel);
    for (const auto& inc : read_includes(buffer.str())) {
      const std::string where = rel + ":" + std::to_string(inc.line) + ": ";
      if (inc.name.empty()) {
        violations_.push_back(where + "an include the check cannot read (name the header itself)");
        continue;
      }
      if (inc.name == ".." || inc.name.starts_with("../") || inc.name.find("/../") != std::string::npos) {
        violations_.push_back(where + "reaches out of its folder with " + inc.name);
        continue;
      }
      const auto found = resolve(rel, part, inc);
      if (found.size() > 1) {
        violations_.push_back(where + inc.name + " names " + found[0] + " and " + found[1] +
                              " (name the one meant by its library's path)");
        continue;
      }
      if (found.empty()) {
        const auto slash = inc.name.find('/');
        const bool ours = slash != std::string::npos && library_named(inc.name.substr(0, slash)) != nullptr;
        if (part.kind == Kind::Sources && is_file(part.library + "/src/" + inc.name)) {
          violations_.push_back(where + "a header of " + part.library + " names its own library's " + inc.name +
                                " without <" + part.library + "/src/...> (other libraries compile it too)");
        } else if (inc.quoted || ours) {
          violations_.push_back(where + inc.name + " names no file of the tree the build finds");
        } else if (part.kind == Kind::Sources && inc.name == kSqliteHeader && !may_use_sqlite(rel)) {
          violations_.push_back(where + part.library + " includes " + inc.name +
                                " outside the stored layer (zorvan_core/src/stored and vxk's SQLite wrapper)");
        } else if (part.kind == Kind::Sources && part.library != "vxk" && is_platform_header(inc.name)) {
          violations_.push_back(where + part.library + " includes the platform header " + inc.name + " (vxk only)");
        }
        continue;
      }
      check_target(rel, where, part, inc, found[0]);
    }
  }

  void check_target(const std::string& rel, const std::string& where, const Part& part, const Include& inc,
                    const std::string& target) {
    const auto to = part_of(target);
    if (!to) {
      violations_.push_back(where + "includes " + target + ", outside every library");
      return;
    }
    const std::string what = inc.name == target ? target : inc.name + " (" + target + ")";
    switch (part.kind) {
      case Kind::Generators:
        if (to->kind != Kind::Generators) {
          violations_.push_back(where + "a generator includes " + what + " (build tools use no library)");
        }
        return;
      case Kind::Tools:
        if (to->kind != Kind::Tools) {
          violations_.push_back(where + "a tool includes " + what + " (build tools use no library)");
          return;
        }
        if (const auto from = tool_module_of(rel), into = tool_module_of(target); from != into) {
          auto& edges = edges_[std::string(kTools)][from];
          if (!edges.contains(into)) {
            edges[into] = where.substr(0, where.size() - 2);
          }
        }
        return;
      case Kind::WholeTree:
        if (to->kind == Kind::Tests || to->kind == Kind::Tools ||
            (to->kind == Kind::WholeTree && to->library != part.library)) {
          violations_.push_back(where + part.library + " includes " + what +
                                " (only sources, test support and generators are shared)");
        }
        return;
      case Kind::Sources:
      case Kind::Support:
      case Kind::Tests: break;
    }
    if (to->kind == Kind::Tools) {
      violations_.push_back(where + part.library + " includes the tool " + what);
      return;
    }
    const Library& lib = *library_named(part.library);
    const bool test_code = part.kind != Kind::Sources;
    if (to->kind == Kind::Generators) {
      if (!test_code) {
        violations_.push_back(where + part.library + "'s sources include the build tool " + what);
      }
      return;
    }
    if (to->kind == Kind::WholeTree) {
      violations_.push_back(where + part.library + " includes " + what);
      return;
    }
    if (!may_include(lib, to->library, test_code)) {
      violations_.push_back(where + part.library + (test_code ? "'s tests include " : " includes ") + what + " (" +
                            to->library + " is not below " + part.library + ")");
      return;
    }
    if (!test_code && to->kind != Kind::Sources) {
      violations_.push_back(where + part.library + "'s sources include the test file " + what);
      return;
    }
    if (test_code && to->kind == Kind::Tests && to->library != part.library) {
      violations_.push_back(where + part.library + "'s tests include " + what +
                            " (another library's tests share only their support)");
      return;
    }
    if (part.kind == Kind::Sources && to->kind == Kind::Sources && to->library == part.library) {
      const std::string from = module_of(part.library, rel);
      const std::string into = module_of(part.library, target);
      if (from != into && is_top_module(part.library, into)) {
        violations_.push_back(where + from + " includes " + into + ", which stands above the rest of " + part.library);
        return;
      }
      if (from != into) {
        auto& edges = edges_[part.library][from];
        if (!edges.contains(into)) {
          edges[into] = where.substr(0, where.size() - 2);
        }
      }
    }
  }

  // Loops: the strongly connected parts of each library's module graph (Tarjan), each printed with the
  // includes between its modules.
  void find_loops() {
    for (const auto& [library, graph] : edges_) {
      std::map<std::string, int> index;
      std::map<std::string, int> low;
      std::set<std::string> on_stack;
      std::vector<std::string> stack;
      int next = 0;
      std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        on_stack.insert(v);
        if (const auto it = graph.find(v); it != graph.end()) {
          for (const auto& [w, place] : it->second) {
            if (!index.contains(w)) {
              visit(w);
              low[v] = std::min(low[v], low[w]);
            } else if (on_stack.contains(w)) {
              low[v] = std::min(low[v], index[w]);
            }
          }
        }
        if (low[v] == index[v]) {
          std::set<std::string> component;
          std::string w;
          do {
            w = stack.back();
            stack.pop_back();
            on_stack.erase(w);
            component.insert(w);
          } while (w != v);
          if (component.size() > 1) {
            report_loop(library, graph, component);
          }
        }
      };
      for (const auto& [v, _] : graph) {
        if (!index.contains(v)) {
          visit(v);
        }
      }
    }
  }

  void report_loop(const std::string& library, const std::map<std::string, std::map<std::string, std::string>>& graph,
                   const std::set<std::string>& component) {
    std::string text = "A loop among " + library + (library.ends_with('s') ? "'" : "'s") + " modules";
    for (const auto& m : component) {
      text += " " + m;
    }
    text += ":";
    for (const auto& m : component) {
      for (const auto& [to, place] : graph.at(m)) {
        if (component.contains(to)) {
          text += "\n  " + place + ": " + m + " includes " + to;
        }
      }
    }
    violations_.push_back(text);
  }

  fs::path root_;
  std::map<std::string, std::vector<std::string>> compiled_;  // the build's files, each with its roots
  std::map<Part, std::set<std::string>> part_roots_;          // every root of a part's compiled files
  std::map<Part, std::vector<std::string>> header_roots_;     // the roots a part's headers are read with
  std::vector<std::string> files_;
  std::vector<std::string> violations_;
  // library -> module -> included module -> the first include's file:line
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> edges_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: include_layers <source tree> <compile_commands.json>\n";
    return 2;
  }
  try {
    return Checker(argv[1], argv[2]).run();
  } catch (const std::exception& e) {
    std::cerr << "include_layers: " << e.what() << "\n";
    return 2;
  }
}
