#pragma once
// The user's language, as the environment names it.
#include <string>

namespace vxk {

/// The user's locale name in the "ja-JP" form, from LC_ALL, LC_MESSAGES or LANG (the first one set);
/// "" when none names a language (unset, "C" or "POSIX").
std::string user_default_locale_name();

}  // namespace vxk
