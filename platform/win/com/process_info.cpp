/*
 * Reports the program path from /proc/self/exe and rebuilds the command line from
 * /proc/self/cmdline, converting both from UTF-8.
 */
#include "win/com/process_info.hpp"

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "win/base/command_line.hpp"
#include "win/base/durable_file.hpp"
#include "win/base/error_codes.hpp"
#include "win/base/last_error.hpp"
#include "win/base/wide_text.hpp"

using trivond::win::from_utf8;

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (module != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  char target[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", target, sizeof target);
  // A result that fills the whole buffer may have been cut short, so it is treated as a failure,
  // like a readlink error.
  if (n < 0 || static_cast<std::size_t>(n) == sizeof target) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  const std::wstring path = from_utf8(std::string_view(target, static_cast<std::size_t>(n)));
  // Truncation example: with size 5, a 12-character path writes 4 characters and a NUL, and the
  // call returns 5.
  if (path.size() >= size) {
    std::copy_n(path.begin(), size - 1, buffer);
    buffer[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = L'\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

LPWSTR GetCommandLineW() {
  static std::wstring line;
  static std::once_flag once;
  // Built once per process; later calls return the same buffer.
  std::call_once(once, [] {
    std::string raw;
    trivond::win::read_whole_file("/proc/self/cmdline", raw);
    std::vector<std::wstring> arguments;
    // Each argument ends with a NUL. "prog\0-x\0" gives prog and -x, because the final NUL moves
    // at to the end; an empty argument between two NULs stays an empty string.
    for (std::size_t at = 0; at < raw.size();) {
      std::size_t end = raw.find('\0', at);
      if (end == std::string::npos)
        end = raw.size();
      arguments.push_back(from_utf8(std::string_view(raw).substr(at, end - at)));
      at = end + 1;
    }
    line = trivond::win::join_command_line(arguments);
  });
  return line.data();
}
