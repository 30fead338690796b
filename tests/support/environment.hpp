#pragma once

#include <string>
#include <vector>

/// This process's environment with `extra` entries ("NAME=value") added;
/// an extra entry replaces an inherited one of the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& extra);

/// The null-terminated array of pointers into `texts` that exec takes.
/// Valid while `texts` is unchanged.
std::vector<char*> exec_pointers(std::vector<std::string>& texts);
