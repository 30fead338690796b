#pragma once

// The one directory under which every stand-in keeps its persistent state:
// $TRIVOND_PLATFORM_ROOT, or else $XDG_STATE_HOME/trivond/platform with
// XDG_STATE_HOME defaulting to $HOME/.local/state.
//
//   <root>/registry/<HIVE>.json     registry hives
//   <root>/eventlog/<Log>.log       event logs
//   <root>/scm/<service>/           run state of started services
//   <root>/firewall/...             authorised applications

#include <filesystem>

namespace trivond::win {

constexpr const char* platform_root_variable = "TRIVOND_PLATFORM_ROOT";

/// The root as configured; read anew on every call, so tests may switch it.
std::filesystem::path platform_root();

/// root/relative, created (with parents, mode 0700) when missing. Returns the
/// errno of a failed creation in err (0 on success).
std::filesystem::path platform_directory(const std::filesystem::path& relative, int& err);

} // namespace trivond::win
