/*
 * Resolves the state root from the environment on every call and creates directories below it with
 * mode 0700.
 */
#include "win/base/platform_root.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trivond::win {

namespace {

std::filesystem::path home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  // With no usable HOME and no password entry, the state path is built under "/".
  return "/";
}

int make_directories(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // Each prefix is created in turn: /a/b tries "/", "/a" and "/a/b", and directories that
    // already exist are skipped.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return errno;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    return errno;
  // EEXIST also covers an existing non-directory, so the final stat rejects that with ENOTDIR.
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

} // namespace

std::filesystem::path platform_root() {
  if (const char* root = std::getenv(platform_root_variable); root != nullptr && *root != '\0')
    return std::filesystem::absolute(root);
  std::filesystem::path state;
  // Only an absolute XDG_STATE_HOME is used; a relative or empty value falls back to the home
  // directory.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/')
    state = xdg;
  else
    state = home_directory() / ".local" / "state";
  return state / "trivond" / "platform";
}

std::filesystem::path platform_directory(const std::filesystem::path& relative, int& err) {
  auto dir = platform_root() / relative;
  err = make_directories(dir);
  return dir;
}

} // namespace trivond::win
