#pragma once

// Starting a service's program as the SCM does.

#include <string>
#include <sys/types.h>

#include "win/base/types.hpp"

namespace trivond::win::sc {

struct LaunchedService {
  pid_t pid = -1;
  /// The SCM's end of the channel; the start message is already on it.
  int channel = -1;
};

/// Runs the command line image_path (program first, Windows quoting) with
/// standard input from /dev/null, standard output and error appended to
/// output.log of the run directory, the working directory "/", the channel
/// named by TRIVOND_SCM_CHANNEL and TRIVOND_PLATFORM_ROOT set to the root in
/// use. The program dies with the calling process. Returns the Win32 error
/// when the program cannot be run.
LONG launch_service(const std::wstring& service_name, const std::wstring& image_path,
                    LaunchedService& launched);

} // namespace trivond::win::sc
