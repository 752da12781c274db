#pragma once
// The content key of the chart file that a stored row names, as the upgrades that add the key compute it.
#include <cstdint>
#include <optional>
#include <string_view>

#include <vxk/core/error.hpp>

namespace zorvan_core::stored::db_common {

/// Nothing when no file exists at the path (taken exactly as stored); the key when it reads; a file that
/// exists but cannot be read is logged ("主キーの生成に失敗しました。" and the error) and its error returned.
vxk::Result<std::optional<std::int64_t>> key_of_stored_chart(std::string_view path, std::string_view log_target);

}  // namespace zorvan_core::stored::db_common
