#pragma once
// What every chart fuzz target shares: quiet logging that still formats every message, and the checks a
// loaded score must pass whatever the input was.
#include <zscformat/src/score/score.hpp>

namespace fuzz {

/// Sends the log to a sink that drops it (messages are still formatted, so their code runs).
void quiet_logging();

/// Aborts when the score breaks an invariant of the model.
void check_score(const zscformat::score::ZscfScore& score);

}  // namespace fuzz
