// The include check: every #include of the tree's C++ files against the libraries' layer order and their
// modules.    include_layers <source tree>
//
// Each file is read as C++ text (comments, string and raw-string literals and line splices skipped as the
// compiler does), and each include is resolved to the file it names the way the build's include roots find it,
// so neither an odd comment nor another spelling of a path hides an include. What is checked:
// - a library's sources include headers of their own library and of the libraries below it only;
// - its tests and their support include their own library and any library of a lower layer, sources and
//   test support, never a higher library's nor another library's tests; benchmarks and fuzz targets may include any
//   library and its test support; the generators (build tools the tests share) include nothing of the libraries;
// - no include names a path with "..";
// - only vxk's sources include the platform libraries' headers (tests, benchmarks and build tools may drive
//   the platform directly);
// - an include that matches files under two include roots, a quoted include that names no file, or an include
//   the check cannot read (a macro) is reported;
// - within a library no two modules include each other, directly or through others. A module is a folder
//   under the library's src/ or a file there; the folders declared split below are modules file by file (a
//   file's .hpp and .cpp together), their sub-folders one module each, unless a named group joins files;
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
// Tests and their support may include any library of a lower layer. Every file names an `exported` library's
// headers by their path from the tree (<name/src/...>); the program's sources are found from its src/.
struct Library {
  std::string_view name;
  int layer;
  std::vector<std::string_view> below;
  bool exported = true;
};
const std::vector<Library> kLibraries = {
    {"effect_glue", 0, {}},
    {"zorvan_resources", 0, {}},
    {"vxk", 1, {"effect_glue"}},
    {"zscformat", 2, {"vxk"}},
    {"zorvan_core", 3, {"vxk", "zscformat", "zorvan_resources"}},
    {"zorvan_stages_common", 4, {"vxk", "zscformat", "zorvan_resources", "zorvan_core"}},
    {"zorvan_stages", 5, {"vxk", "zscformat", "zorvan_resources", "zorvan_core", "zorvan_stages_common"}},
    {"zorvan",
     6,
     {"vxk", "zscformat", "zorvan_resources", "zorvan_core", "zorvan_stages_common", "zorvan_stages"},
     false},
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
    // The window: its public header, the SDL side vxk's input and graphics reach (implemented with it) and
    // the message box it shows.
    {"window", "vxk/src/core", {"window", "window_private", "window_message_box"}},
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
const std::vector<std::string_view> kWholeTreeUsers = {"bench", "fuzz"};
// The fuzz targets' own build adds these private roots beside the tree.
const std::vector<std::string_view> kFuzzRoots = {"vxk/src", "zorvan_core/src", "effect_glue/src", "zorvan_stages/src"};
// Folders of the tree that hold no part of the program: this check's own sources and fixtures.
const std::vector<std::string_view> kOwnFolders = {"tools"};

// The platform libraries' headers, by the start of their include path (only vxk's sources include them).
const std::vector<std::string_view> kPlatformHeaders = {
    "SDL",   "GL/",    "GLES",  "EGL/",  "epoxy/", "pulse/", "alsa/",   "X11/",  "xcb/",
    "cairo", "pango/", "pango", "libav", "libsw",  "RtMidi", "rtmidi/", "imgui", "backends/imgui"};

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

enum class Kind { Sources, Support, Tests, Generators, WholeTree };

struct Part {
  Kind kind;
  std::string library;  // the library of Sources, Support and Tests; the folder of the others
};

// The part of the tree a file (relative to the tree, with '/') belongs to.
std::optional<Part> part_of(std::string_view rel) {
  if (starts_with_dir(rel, kGenerators)) {
    return Part{Kind::Generators, std::string(kGenerators)};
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

bool is_platform_header(std::string_view name) {
  return std::any_of(kPlatformHeaders.begin(), kPlatformHeaders.end(),
                     [&](auto prefix) { return name.starts_with(prefix); });
}

class Checker {
 public:
  explicit Checker(fs::path root) : root_(std::move(root)) {}

  int run() {
    collect();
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
      if (!top.is_directory() || name.starts_with(".") || name.starts_with("build") ||
          std::find(kOwnFolders.begin(), kOwnFolders.end(), name) != kOwnFolders.end()) {
        continue;
      }
      for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file() || !is_cxx(it->path())) {
          continue;
        }
        const std::string rel = fs::relative(it->path(), root_).generic_string();
        // Test data is read by the tests, never compiled.
        if (rel.find("/tests/data/") != std::string::npos) {
          continue;
        }
        if (!part_of(rel)) {
          violations_.push_back(rel + ": a C++ file outside every library and part the check knows");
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

  // The include roots the build gives a part's files, as paths from the tree ("" is the tree itself).
  std::vector<std::string> roots_of(const std::string& rel, const Part& part) const {
    std::vector<std::string> roots;
    switch (part.kind) {
      case Kind::Sources:
        // A header of an exported library is also compiled from the libraries above it: it names its own
        // library's headers by their path from the tree too.
        roots = {""};
        if (!(is_header(rel) && library_named(part.library)->exported)) {
          roots.push_back(part.library + "/src");
        }
        break;
      case Kind::Tests: roots = {part.library + "/src", part.library + "/tests", ""}; break;
      case Kind::Support:
        // Also compiled in other libraries' tests and benchmarks: only what every one of them finds (a
        // library that is not exported publishes its src/ to what links it).
        roots = {""};
        if (!library_named(part.library)->exported) {
          roots.push_back(part.library + "/src");
        }
        break;
      case Kind::Generators: roots = {std::string(kGenerators)}; break;
      case Kind::WholeTree:
        roots = {part.library, "", "zorvan/src"};
        if (part.library == "fuzz") {
          roots.insert(roots.end(), kFuzzRoots.begin(), kFuzzRoots.end());
        }
        break;
    }
    return roots;
  }

  // Every file an include could name, from the including file's folder (quoted) and the part's roots.
  std::vector<std::string> resolve(const std::string& rel, const Part& part, const Include& inc) const {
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
        } else if (part.kind == Kind::Sources && part.library != "vxk" && is_platform_header(inc.name)) {
          violations_.push_back(where + part.library + " includes the platform header " + inc.name + " (vxk only)");
        }
        continue;
      }
      check_target(rel, where, part, inc, found[0]);
    }
  }

  static bool may_include(const Library& lib, std::string_view other, bool test_code) {
    if (test_code) {
      return lib.name == other || library_named(other)->layer < lib.layer;
    }
    return lib.name == other || std::find(lib.below.begin(), lib.below.end(), other) != lib.below.end();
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
      case Kind::WholeTree:
        if (to->kind == Kind::Tests || (to->kind == Kind::WholeTree && to->library != part.library)) {
          violations_.push_back(where + part.library + " includes " + what +
                                " (only sources, test support and generators are shared)");
        }
        return;
      case Kind::Sources:
      case Kind::Support:
      case Kind::Tests: break;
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
    std::string text = "A loop among " + library + "'s modules";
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
  std::vector<std::string> files_;
  std::vector<std::string> violations_;
  // library -> module -> included module -> the first include's file:line
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> edges_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: include_layers <source tree>\n";
    return 2;
  }
  try {
    return Checker(argv[1]).run();
  } catch (const std::exception& e) {
    std::cerr << "include_layers: " << e.what() << "\n";
    return 2;
  }
}
