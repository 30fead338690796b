#pragma once

#include <cstddef>
#include <optional>

#include <sys/types.h>

/// The resident memory of process `pid` in bytes (VmRSS in /proc), or
/// nothing when the process is gone.
std::optional<size_t> resident_memory(pid_t pid);
