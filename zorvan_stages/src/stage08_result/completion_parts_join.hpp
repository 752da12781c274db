#pragma once
// JOIN: the parts of the completion-rate displays that the completion-rate display work provides (the plain
// icon, star, numbers and gauge; the update panel, black belt, difference number, number, star and gauge).
// Until they land, one part that keeps their place: it takes every start, never animates and draws nothing.
// The two containers name their parts through one traits type each; swap the traits' members for the real
// parts when they land.
#include <zorvan_stages/stage08_result/result_animation.hpp>

namespace zorvan_stages::stage08_result {

class PendingPart final : public AnimatedPart {
 public:
  /// The gauge's rate, written by its owner.
  double rate = 0.0;

  template <class... Values>
  vxk::Result<void> start(const AnimationSystem&, Values...) {
    check();
    return {};
  }
  /// The update number's current rate (none here: 0.0).
  double current_value() const { return 0.0; }
};

}  // namespace zorvan_stages::stage08_result
