#include "stored/db_common/chart_key.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "song_and_score/score.hpp"
#include "stored/db_common/table_rebuild.hpp"

namespace zorvan_core::stored::db_common {

vxk::Result<std::optional<std::int64_t>> key_of_stored_chart(std::string_view path, std::string_view log_target) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(std::string(path)), ec)) return std::optional<std::int64_t>{};
  auto key = song_and_score::compute_score_key(path);
  if (!key) {
    log_failure(log_target, "主キーの生成に失敗しました。", key.error());
    return std::unexpected(key.error());
  }
  // The key's 64 bits are kept unchanged in a signed column.
  return std::optional<std::int64_t>(static_cast<std::int64_t>(*key));
}

}  // namespace zorvan_core::stored::db_common
