#pragma once
// The key assignment the program uses and its defaults, by version-free names (see key_config_fwd.hpp).
#include <zorvan_core/src/stored/key_config/key_config_fwd.hpp>
#include <zorvan_core/src/stored/key_config/v007/key_config.hpp>

namespace zorvan_core::stored::key_config {
using v007::DefaultKeyboardAssign;
}
