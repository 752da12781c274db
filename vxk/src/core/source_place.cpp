#include "core/source_place.hpp"

#include <fmt/format.h>

namespace vxk {

std::string relative_source_file(std::string_view recorded) {
  std::string_view f = recorded;
  // A compiler cache may hand the compiler paths relative to the build folder ("../../vxk/src/…").
  while (true) {
    if (f.starts_with("../")) {
      f.remove_prefix(3);
    } else if (f.starts_with("./")) {
      f.remove_prefix(2);
    } else {
      break;
    }
  }
  // An absolute path that escaped the prefix map: keep what follows the last top folder of the tree.
  if (f.starts_with('/')) {
    static constexpr std::string_view kTops[] = {"/vxk/",
                                                 "/zscformat/",
                                                 "/zorvan_core/",
                                                 "/zorvan_resources/",
                                                 "/zorvan_stages_common/",
                                                 "/zorvan_stages/",
                                                 "/effect_glue/",
                                                 "/zorvan/",
                                                 "/bench/",
                                                 "/fuzz/"};
    std::size_t best = std::string_view::npos;
    for (auto top : kTops) {
      auto pos = f.rfind(top);
      if (pos != std::string_view::npos && (best == std::string_view::npos || pos > best)) best = pos;
    }
    if (best != std::string_view::npos) f.remove_prefix(best + 1);
  }
  return std::string(f);
}

std::string location_text(const std::source_location& loc) {
  return fmt::format("[{}, line {}]", relative_source_file(loc.file_name()), loc.line());
}

}  // namespace vxk
