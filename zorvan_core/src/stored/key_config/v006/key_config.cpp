/*
 * Builds version 6 records, either empty defaults or a version 5 record's devices and limits laid
 * over those defaults.
 */
#include "stored/key_config/v006/key_config.hpp"

namespace zorvan_core::stored::key_config::v006 {

DeviceInfo DeviceInfo::from_v005(const v005::DeviceInfo& old) { return converted(old); }

// This runs `refresh_devices` too, but without devices nothing changes and no file is saved.
KeyConfig KeyConfig::default_() { return defaults_with_version(6); }

KeyConfig KeyConfig::from_v005(v005::KeyConfig&& old) { return converted(std::move(old), default_()); }

}  // namespace zorvan_core::stored::key_config::v006
