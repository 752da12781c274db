/*
 * Writes the log line for a release, outside the template that calls it.
 */
#include "core/cache_store.hpp"

#include "core/log.hpp"

namespace vxk::cache_store_detail {

void log_release(std::size_t before, std::size_t removed) {
  log::info("vxk::core::cache_store", "{} 個のキャッシュデータのうち、{} 個を解放しました。", before, removed);
}

}  // namespace vxk::cache_store_detail
