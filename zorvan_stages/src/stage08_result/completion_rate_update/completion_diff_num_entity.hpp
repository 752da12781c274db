#pragma once
// The gain over the previous best on the update display: "+x.xx%" slides in, counts down to zero and fades.
#include <zorvan_stages/src/stage08_result/completion_diff_num.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

class CompletionDiffNumEntity final : public DiffNumBase {
 public:
  CompletionDiffNumEntity() : DiffNumBase(kUpdateDiffNum) {}
};

}  // namespace zorvan_stages::stage08_result::completion_rate_update
