#include "tests/support/mapped_files.hpp"

#include <fstream>

std::optional<bool> maps_file(pid_t pid, const std::string& fragment) {
  std::ifstream maps{"/proc/" + std::to_string(pid) + "/maps"};
  if (!maps)
    return std::nullopt;
  // Address, permissions, offset, device and inode come first; the path,
  // when there is one, is the rest of the line.
  for (std::string line; std::getline(maps, line);) {
    auto path = line.find('/');
    if (path != std::string::npos && line.find(fragment, path) != std::string::npos)
      return true;
  }
  return false;
}

std::optional<bool> has_xcb_gl_integration(pid_t pid) {
  return maps_file(pid, "/xcbglintegrations/");
}
