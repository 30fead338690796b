#pragma once

#include <cstdint>
#include <optional>

#include <sys/types.h>

/// The resident memory of process `pid` in KiB (VmRSS of
/// /proc/<pid>/status); nothing when the process is gone.
std::optional<uint64_t> resident_kib(pid_t pid);
