#pragma once
// The player's words for a data folder this session cannot write, or a log folder that takes no file: the
// title says them, and the save notice again beside a refused save.
#include <string>
#include <string_view>

#include <zorvan_core/src/stored/data_folder/data_folder_access.hpp>

namespace zorvan_resources {
class MessageCatalog;
}

namespace zorvan_stages_common {

/// The catalog key of the line that says nothing is saved this session.
inline constexpr std::string_view kNothingSavedKey = "DATAFOLDER_書き込めないため保存しません";
/// The catalog key of the line that says the log has no file.
inline constexpr std::string_view kNoLogFileKey = "DATAFOLDER_ログを書き込めません";

/// Puts `value` in every place `text` names `name` ("%REASON%", …); a value that holds the name is left as it is.
void fill_in(std::string& text, std::string_view name, std::string_view value);

/// The text of `key` in `language` with its folder and reason put in.
std::string data_folder_line(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                             std::string_view key, const zorvan_core::stored::data_folder::Unwritable& where);

/// The lines a start tells of the data folder: that nothing is saved (at every title while it stands), and
/// once that the log has no file. Empty when both are fine.
std::string data_folder_start_lines(const zorvan_resources::MessageCatalog& catalog, std::string_view language);

}  // namespace zorvan_stages_common
