#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

/// Whether process `pid` has a file mapped whose path contains `fragment`
/// (the paths of /proc/<pid>/maps); nothing when the process is gone.
std::optional<bool> maps_file(pid_t pid, const std::string& fragment);

/// Whether process `pid` has loaded a GL integration of Qt's xcb platform: a
/// plugin of its xcbglintegrations folder, which brings the GL libraries
/// with it. Nothing when the process is gone.
std::optional<bool> has_xcb_gl_integration(pid_t pid);
