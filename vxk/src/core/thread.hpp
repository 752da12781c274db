#pragma once
// Named threads: the OS name is cut to Linux's 15 bytes, the full name is kept for logs.
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <vxk/core/error.hpp>

namespace vxk {

/// Starts a thread that carries `name` ("wasapi", "prefetch.0123ABCD-…"), logging its start and end.
/// A thread the system cannot create is an error ("thread::spawn: …"), never an exception.
Result<std::thread> spawn_thread(std::string name, std::function<void()> body);

/// Names the calling thread (for threads the program did not start, such as the main thread).
void set_current_thread_name(std::string name);

/// The full name of the calling thread ("" for an unnamed one).
const std::string& current_thread_name();

/// `name` cut to at most 15 bytes at a UTF-8 character boundary (the OS limit).
std::string os_thread_name(std::string_view name);

}  // namespace vxk
