/*
 * Builds the player's lines about the data folder from catalog texts, in which the marks %REASON%
 * and %FOLDER% are replaced. A start joins at most two such lines.
 */
#include "data_folder_notice.hpp"

#include <zorvan_resources/src/message_catalog.hpp>

namespace zorvan_stages_common {

namespace data_folder = zorvan_core::stored::data_folder;

void fill_in(std::string& text, std::string_view name, std::string_view value) {
  // The search resumes behind the inserted value: with a mark at 5 and a value of 3 characters it
  // goes on at 8, so inserted text is not searched and the loop ends.
  for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
}

std::string data_folder_line(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                             std::string_view key, const data_folder::Unwritable& where) {
  std::string text(catalog.get_text(language, key));
  // The reason first: a folder's name may hold "%REASON%" itself.
  fill_in(text, "%REASON%", catalog.get_text(language, where.reason_words));
  fill_in(text, "%FOLDER%", where.folder);
  return text;
}

std::string data_folder_start_lines(const zorvan_resources::MessageCatalog& catalog, std::string_view language) {
  std::string text;
  if (const auto unwritable = data_folder::unwritable()) {
    text = data_folder_line(catalog, language, kNothingSavedKey, *unwritable);
  }
  if (const auto no_log = data_folder::take_no_log_file()) {
    // The newline goes only between two lines; one alone has none around it.
    if (!text.empty()) text += '\n';
    text += data_folder_line(catalog, language, kNoLogFileKey, *no_log);
  }
  return text;
}

}  // namespace zorvan_stages_common
