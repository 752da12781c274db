// The song-folder report's file: the first byte picks whether the rest is decoded first, as the file would
// be, or read as it is. What reads must write a text that reads back to the same report, and every entry
// must make its sentence in both languages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zorvan_core::song_trees::FolderReport;
  if (size == 0) return 0;
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = (data[0] & 1) ? vxk::decode_text(raw).text : std::string(raw);
  auto report = FolderReport::from_yaml_str(text);
  if (!report) return 0;
  if (report->problems.size() > FolderReport::kMaxProblems) std::abort();
  auto written = report->serialize();
  if (!written) std::abort();
  auto again = FolderReport::from_yaml_str(*written);
  if (!again || again->problems != report->problems || again->left_out != report->left_out) std::abort();
  static const zorvan_resources::MessageCatalog catalog;
  for (const auto& problem : report->problems) {
    for (std::string_view language : {"en-US", "ja-JP"}) {
      if (!vxk::is_valid_utf8(FolderReport::describe(problem, catalog, language))) std::abort();
    }
  }
  return 0;
}
