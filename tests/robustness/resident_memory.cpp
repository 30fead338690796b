/*
 * Scans the process's /proc status file word by word for the VmRSS field and converts its KiB
 * value to bytes.
 */
#include "tests/robustness/resident_memory.hpp"

#include <fstream>
#include <string>

std::optional<size_t> resident_memory(pid_t pid) {
  std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
  std::string field;
  while (status >> field) {
    if (field == "VmRSS:") {
      size_t kib = 0;
      if (status >> kib)
        return kib * 1024;
      return std::nullopt;
    }
    // Skips the rest of a line whose first word is not the field.
    status.ignore(4096, '\n');
  }
  return std::nullopt;
}
