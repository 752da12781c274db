#pragma once
// The key assignment of version 6: read, converted from version 5, and written on the way to version 7.
#include <string_view>

#include <zorvan_core/src/stored/key_config/key_config_body.hpp>
#include <zorvan_core/src/stored/key_config/v005/key_config.hpp>

namespace zorvan_core::stored::key_config::v006 {

using key_config::TypeAssign;

struct DeviceInfo : DeviceInfoRecord<DeviceInfo> {
  /// Every field copied unchanged.
  static DeviceInfo from_v005(const v005::DeviceInfo& old);
};

struct KeyConfig : KeyConfigOps<KeyConfig, DeviceInfo> {
  static constexpr std::string_view kLogTarget = "zorvan_core::stored::key_config::v006";

  /// No devices, `Version` 6, the limits 0, 90 and 20.
  static KeyConfig default_();
  /// The devices and limits of the old record; `Version` and `next_device_index` of the default.
  static KeyConfig from_v005(v005::KeyConfig&& old);
};

}  // namespace zorvan_core::stored::key_config::v006
