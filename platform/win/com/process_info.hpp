#pragma once

// The process's own program path and command line.

#include "win/base/types.hpp"

/// Full path of the program (module must be null), from /proc/self/exe. Fills
/// at most size characters with the NUL: when the path does not fit, the
/// first size - 1 characters are written, the result is size and the last
/// error ERROR_INSUFFICIENT_BUFFER. 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

/// The whole command line from /proc/self/cmdline, the program as started
/// first, arguments joined by spaces and quoted where they hold blanks.
LPWSTR GetCommandLineW();
