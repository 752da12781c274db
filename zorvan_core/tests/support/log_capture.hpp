#pragma once
// The log capture of the library underneath, under this library's test names.
#include <vxk/tests/support/log_capture.hpp>

namespace zorvan_core::test {

using vxk::test::LogCapture;

}  // namespace zorvan_core::test
