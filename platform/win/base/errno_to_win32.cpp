/*
 * Maps errno values from failed file operations to Win32 codes. Related errors share a code (EROFS
 * and EISDIR give ERROR_ACCESS_DENIED), and any unlisted value gives ERROR_GEN_FAILURE.
 */
#include "win/base/error_codes.hpp"

#include <cerrno>

namespace trivond::win {

LONG win32_error_from_errno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_INVALID_NAME;
    default:
      return ERROR_GEN_FAILURE;
  }
}

} // namespace trivond::win
