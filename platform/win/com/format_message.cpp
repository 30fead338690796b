/*
 * Answers FormatMessageW from a fixed table of system texts, looked up by Win32 code or by an
 * HRESULT wrapping one. The text is copied into the caller's buffer or into a malloc'd block that
 * LocalFree releases with free, so those two calls must be paired. Source, language and arguments
 * are ignored.
 */
#include "win/com/format_message.hpp"

#include <cstdlib>
#include <cwchar>

#include "win/base/error_codes.hpp"
#include "win/base/last_error.hpp"

namespace {

struct SystemText {
  DWORD code;
  const wchar_t* text;
};

constexpr SystemText system_texts[] = {
  {ERROR_SUCCESS, L"The operation completed successfully."},
  {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
  {ERROR_ACCESS_DENIED, L"Access is denied."},
  {ERROR_INVALID_HANDLE, L"The handle is invalid."},
  {ERROR_NOT_ENOUGH_MEMORY, L"Not enough memory resources are available to process this command."},
  {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
  {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
  {ERROR_INVALID_NAME, L"The filename, directory name, or volume label syntax is incorrect."},
  {ERROR_INVALID_LEVEL, L"The system call level is not correct."},
  {ERROR_MORE_DATA, L"More data is available."},
  {ERROR_REGISTRY_CORRUPT, L"The registry is corrupted."},
  {ERROR_KEY_DELETED, L"Illegal operation attempted on a registry key that has been marked for deletion."},
  {ERROR_INVALID_SERVICE_CONTROL, L"The requested control is not valid for this service."},
  {ERROR_SERVICE_REQUEST_TIMEOUT, L"The service did not respond to the start or control request in a timely fashion."},
  {ERROR_SERVICE_ALREADY_RUNNING, L"An instance of the service is already running."},
  {ERROR_SERVICE_DISABLED, L"The service cannot be started because it is disabled."},
  {ERROR_SERVICE_DOES_NOT_EXIST, L"The specified service does not exist as an installed service."},
  {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, L"The service cannot accept control messages at this time."},
  {ERROR_SERVICE_NOT_ACTIVE, L"The service has not been started."},
  {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, L"The service process could not connect to the service controller."},
  {ERROR_PROCESS_ABORTED, L"The process terminated unexpectedly."},
  {ERROR_SERVICE_MARKED_FOR_DELETE, L"The specified service has been marked for deletion."},
  {ERROR_SERVICE_EXISTS, L"The specified service already exists."},
  {ERROR_SERVICE_NEVER_STARTED, L"No attempts to start the service have been made since the last boot."},
};

// Linear search of the table. An HRESULT of the form 0x8007xxxx is first reduced to its low 16
// bits, so 0x80070005 is looked up as code 5.
const wchar_t* system_text(DWORD code) {
  if ((code & 0xFFFF0000u) == 0x80070000u)
    code &= 0xFFFF;
  for (const auto& entry : system_texts)
    if (static_cast<DWORD>(entry.code) == code)
      return entry.text;
  return nullptr;
}

} // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPWSTR buffer, DWORD size,
                     void*) {
  // Any other source of text, and a missing buffer, are rejected before any lookup.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const wchar_t* text = system_text(message_id);
  if (text == nullptr) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  const auto length = static_cast<DWORD>(std::wcslen(text));
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // Here size is a minimum to allocate: a 17-character text with size 0 gets 18 characters, and
    // with size 40 it gets 40.
    DWORD chars = length + 1 > size ? length + 1 : size;
    auto* copy = static_cast<wchar_t*>(std::malloc(chars * sizeof(wchar_t)));
    if (copy == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::wmemcpy(copy, text, length + 1);
    *reinterpret_cast<LPWSTR*>(buffer) = copy;
    return length;
  }
  // A fixed buffer must hold the text and its NUL, so a 17-character text needs a size of 18 or
  // more.
  if (size < length + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::wmemcpy(buffer, text, length + 1);
  return length;
}

// Always answers null. The memory must come from the allocating FormatMessageW path, since it is
// released with free.
HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}
