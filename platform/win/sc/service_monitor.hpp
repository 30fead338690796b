#pragma once

// The SCM's process of a started service. `velkaris-sc start` forks it; it
// holds the service's monitor lock, launches the program, relays status
// reports to status.json, serves the control socket, writes the state
// changes to the System event log (source "Service Control Manager") and
// applies the failure actions when the program ends without having reported
// stopped. It ends once the service has stopped and no restart is due, and
// then removes a service marked for deletion.
//
// Failure actions: the n-th failure since the last reset takes action n (the
// last action for every later failure); the count resets when no failure
// happened for the reset period. Restart is carried out after its delay;
// reboot and run-command are logged and not carried out. A program that
// never connects its dispatcher (no start, or no connect within 30 s) counts
// as a failed start, not as a failure, so it is not restarted.

#include <string>

#include "win/base/types.hpp"

namespace trivond::win::sc {

/// Starts the service: forks its SCM process and waits until the program
/// has connected its dispatcher (ERROR_SUCCESS) or the start has failed
/// (ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_REQUEST_TIMEOUT, or the
/// error of running the program). Call from a single-threaded process.
LONG start_service(const std::wstring& service_name);

} // namespace trivond::win::sc
