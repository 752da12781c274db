#pragma once
// A child entity whose own type is not part of the program yet: it is registered, enabled, activated and
// disposed like the real one, and shows nothing. Each use marks the place where the real entity goes.
#include <zorvan_stages_common/widget.hpp>

namespace zorvan_stages::common {

class PendingEntity final : public zorvan_stages_common::Widget {};

}  // namespace zorvan_stages::common
