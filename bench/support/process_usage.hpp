#pragma once

#include <optional>

#include <sys/types.h>

/// CPU time the process `pid` has used so far, all its threads, user and
/// system (utime + stime of /proc/<pid>/stat), in seconds; nothing when
/// the process is gone.
std::optional<double> cpu_seconds(pid_t pid);

/// Context switches of all threads of `pid` so far, voluntary and
/// involuntary (the sums over /proc/<pid>/task/*/status); nothing when the
/// process is gone. Threads that have ended no longer count.
std::optional<unsigned long long> context_switches(pid_t pid);
