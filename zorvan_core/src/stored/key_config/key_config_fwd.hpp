#pragma once
// The key assignment the program uses, by its version-free names, without their definitions: code outside
// `stored/` names `key_config::KeyConfig`, so a new schema version changes these aliases and the upgrade, not
// every user.
namespace zorvan_core::stored::key_config {
namespace v007 {
struct DeviceInfo;
struct KeyConfig;
}  // namespace v007
using DeviceInfo = v007::DeviceInfo;
using KeyConfig = v007::KeyConfig;
}  // namespace zorvan_core::stored::key_config
