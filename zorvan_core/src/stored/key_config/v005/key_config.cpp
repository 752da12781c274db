/*
 * Loads a version 5 file; only a record that was read is normalised, and a read failure is
 * returned unchanged.
 */
#include "stored/key_config/v005/key_config.hpp"

namespace zorvan_core::stored::key_config::v005 {

vxk::Result<KeyConfig> KeyConfig::load(const std::filesystem::path& path) {
  auto record = read_file(path);
  if (record) record->normalize();
  return record;
}

void KeyConfig::normalize() {
  validate_limits(kLogTarget);
  // A type whose largest stored `Index` is 2 gets 3 as its next one.
  rebuild_next_device_index();
}

}  // namespace zorvan_core::stored::key_config::v005
