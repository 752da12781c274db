#pragma once
// The two process-wide safety nets of the entry: the stop report (log line and the "Zorvan Panicked!"
// message box) and the thread "deadlock_detector" that reports cycles of threads waiting for each other's
// locks every 10 seconds.
#include <chrono>
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/panic.hpp>

namespace zorvan {

/// "message\n[file, line L, column C]"
std::string stop_text(const vxk::PanicInfo& info);

/// Logs ERROR "panicked!\n" + the stop text, waits (briefly) until the log file has it, and shows the stop
/// dialog.
void panic_hook(const vxk::PanicInfo& info);

/// Installs `panic_hook` for the whole process.
void install_panic_hook();

/// One check of the lock layer: logs the cycles it finds ("n deadlocks detected.", "Deadlock #i", and per
/// thread "Thread Id " + id and where it waits). Returns the number of cycles.
std::size_t report_deadlocks();

/// Starts the detached thread "deadlock_detector", which calls `report_deadlocks` every `period`.
vxk::Result<void> start_deadlock_detector(std::chrono::milliseconds period = std::chrono::seconds(10));

}  // namespace zorvan
