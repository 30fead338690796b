#include "tests/support/resident_memory.hpp"

#include <fstream>
#include <string>

std::optional<uint64_t> resident_kib(pid_t pid) {
  std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stoull(line.substr(6));
  return std::nullopt;
}
