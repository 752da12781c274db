#pragma once
// The configuration record the program uses and its file, by version-free names (see config_fwd.hpp).
#include <zorvan_core/src/stored/config/config_fwd.hpp>
#include <zorvan_core/src/stored/config/v018/config.hpp>

namespace zorvan_core::stored::config {
using v018::CONFIG_PATH;
}
