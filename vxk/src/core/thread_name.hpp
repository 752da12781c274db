#pragma once
// Thread names: the full one for the log, the OS one cut to Linux's 15 bytes.
#include <string>
#include <string_view>

namespace vxk {

/// Names the calling thread (for threads the program did not start, such as the main thread). `os_name`, when
/// given, is the name the system shows instead (ps, top, system monitors: the main thread's is the process's
/// name); the log keeps `name`.
void set_current_thread_name(std::string name, std::string_view os_name = {});

/// The full name of the calling thread ("" for an unnamed one).
const std::string& current_thread_name();

/// `name` cut to at most 15 bytes at a UTF-8 character boundary (the OS limit).
std::string os_thread_name(std::string_view name);

}  // namespace vxk
