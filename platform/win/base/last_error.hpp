#pragma once

#include "win/base/types.hpp"

/// The calling thread's last Win32 error.
DWORD GetLastError();
void SetLastError(DWORD error);
