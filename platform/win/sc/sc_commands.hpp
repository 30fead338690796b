#pragma once

// The commands of velkaris-sc. Each prints its outcome and returns the
// process exit code: 0 on success, 1 when the operation failed (after
// "[SC] <call> FAILED <code>:" and the system text on standard error).

#include <string>

#include "win/base/types.hpp"

namespace trivond::win::sc {

int command_start(const std::wstring& name);
/// Sends stop and waits until the service has stopped and its program ended.
int command_stop(const std::wstring& name);
/// Sends any control: a number or pause, continue, interrogate, shutdown.
int command_control(const std::wstring& name, const std::string& control);
/// Prints configuration, status and failure actions.
int command_query(const std::wstring& name);
int command_delete(const std::wstring& name);

} // namespace trivond::win::sc
