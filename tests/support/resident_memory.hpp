#pragma once

#include <cstdint>
#include <optional>

#include <sys/types.h>

/// The resident memory of process `pid` in KiB (VmRSS of
/// /proc/<pid>/status); nothing when the process is gone.
std::optional<uint64_t> resident_kib(pid_t pid);

/// The anonymous resident memory of process `pid` in KiB (RssAnon of
/// /proc/<pid>/status: its heap and stacks, not the files it maps); nothing
/// when the process is gone.
std::optional<uint64_t> anonymous_resident_kib(pid_t pid);

/// The most resident memory that process `pid` has had so far, in KiB
/// (VmHWM of /proc/<pid>/status); nothing when the process is gone.
std::optional<uint64_t> peak_resident_kib(pid_t pid);
