/*
 * Supplies the version-18 defaults and the path used when a caller names none.
 */
#include "stored/config/v018/config.hpp"

namespace zorvan_core::stored::config::v018 {

const vxk::MaskablePath& CONFIG_PATH() {
  static const vxk::MaskablePath path("$(AppData)/Configuration.yaml");
  return path;
}

Config Config::default_() { return defaults_with_version(18); }

}  // namespace zorvan_core::stored::config::v018
