#include "tests/support/resident_memory.hpp"

#include <fstream>
#include <string>

namespace {

// The value in KiB of the line of /proc/<pid>/status that begins with
// `field` ("VmRSS:").
std::optional<uint64_t> status_kib(pid_t pid, const std::string& field) {
  std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0)
      return std::stoull(line.substr(field.size()));
  return std::nullopt;
}

} // namespace

std::optional<uint64_t> resident_kib(pid_t pid) {
  return status_kib(pid, "VmRSS:");
}

std::optional<uint64_t> anonymous_resident_kib(pid_t pid) {
  return status_kib(pid, "RssAnon:");
}

std::optional<uint64_t> peak_resident_kib(pid_t pid) {
  return status_kib(pid, "VmHWM:");
}
