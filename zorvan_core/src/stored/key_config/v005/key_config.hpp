#pragma once
// The key assignment of version 5: read only, on the way to version 6.
#include <filesystem>
#include <string_view>

#include <zorvan_core/src/stored/key_config/key_config_body.hpp>

namespace zorvan_core::stored::key_config::v005 {

using key_config::TypeAssign;

struct DeviceInfo : DeviceInfoRecord<DeviceInfo> {};

struct KeyConfig : KeyConfigRecord<KeyConfig, DeviceInfo> {
  static constexpr std::string_view kLogTarget = "zorvan_core::stored::key_config::v005";

  /// Reads the file at `path` and normalises the record.
  static vxk::Result<KeyConfig> load(const std::filesystem::path& path);
  /// Clamps the three limits as validation does and rebuilds `next_device_index`; converts nothing.
  void normalize();
};

}  // namespace zorvan_core::stored::key_config::v005
