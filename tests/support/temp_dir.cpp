/*
 * Makes a uniquely named directory with mkdtemp, which fills in the XXXXXX in place, and removes
 * it recursively on destruction, ignoring errors so the destructor cannot throw.
 */
#include "tests/support/temp_dir.hpp"

#include <cerrno>
#include <system_error>

#include <stdlib.h>

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
