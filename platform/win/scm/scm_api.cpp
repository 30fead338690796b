/*
 * Implements the service control manager calls over a table of open handles and the service
 * records kept by service_database. Each handle is a heap SC_HANDLE__ listed in a mutex-guarded
 * set. Every call first copies its handle through lookup, which checks that the handle is still
 * open, is the right kind and carries the needed access bits. Configuration calls then read or
 * change records through service_database. Status calls read the run state through
 * current_run_status, and ControlService passes a control through request_control. Variable-size
 * answers are laid out by Packer, so callers can first ask with a small buffer and learn the size
 * to allocate.
 */
#include <chrono>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <set>

#include "win/base/last_error.hpp"
#include "win/base/wide_text.hpp"
#include "win/scm/control_protocol.hpp"
#include "win/scm/scm.hpp"
#include "win/scm/service_database.hpp"
#include "win/scm/service_run_state.hpp"

using namespace trivond::win::scm;

// manager tells manager handles from service handles. access is the mask asked for at open and is
// recorded without being checked then. name is empty for a manager and holds the record's stored
// name for a service.
struct SC_HANDLE__ {
  bool manager;
  DWORD access;
  std::wstring name;
};

namespace {

// Longest service name, in wide characters, that valid_service_name accepts; a name of exactly 256
// passes.
constexpr std::size_t max_service_name = 256;
// How long ControlService waits in request_control for the service's reply.
constexpr std::chrono::seconds control_timeout{30};

// A pointer counts as a handle only while it is in open_handles, so a closed or foreign pointer is
// rejected before it is dereferenced.
std::mutex handles_mutex;
std::set<const SC_HANDLE__*> open_handles;

// Allocation happens outside the lock; only the insert needs it.
SC_HANDLE new_handle(SC_HANDLE__ named) {
  auto* handle = new SC_HANDLE__(std::move(named));
  std::lock_guard<std::mutex> guard(handles_mutex);
  open_handles.insert(handle);
  return handle;
}

/// A copy of an open handle of the wanted kind, with the wanted access.
bool lookup(SC_HANDLE handle, bool manager, DWORD needed, SC_HANDLE__& out) {
  {
    // The set check comes first, so handle->manager is read only for a listed pointer. The copy is
    // taken under the lock so that a concurrent CloseServiceHandle cannot delete the record while
    // it is read.
    std::lock_guard<std::mutex> guard(handles_mutex);
    if (open_handles.count(handle) == 0 || handle->manager != manager) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    out = *handle;
  }
  // Every needed bit must be granted. For example, a handle opened with only SERVICE_QUERY_STATUS
  // that asks for SERVICE_START fails with ERROR_ACCESS_DENIED. An unknown or wrong-kind handle is
  // reported first, as ERROR_INVALID_HANDLE.
  if ((out.access & needed) != needed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// Sets the thread's last error and hands back the failure value, so each check can fail in one
// return statement.
template <class T>
T failed(LONG error, T result) {
  SetLastError(static_cast<DWORD>(error));
  return result;
}

// Rejects null, empty, over-long, or containing '/' or '\\', and text that is_valid_wide refuses.
bool valid_service_name(LPCWSTR name) {
  if (name == nullptr)
    return false;
  std::wstring_view text(name);
  return !text.empty() && text.size() <= max_service_name &&
         text.find_first_of(L"/\\") == std::wstring_view::npos && trivond::win::is_valid_wide(text);
}

bool is_empty(LPCWSTR text) {
  return text == nullptr || *text == L'\0';
}

// Reads a list of strings each ended by L'\0', with the list closed by an empty string.
// L"A\0B\0\0" gives {A, B}. A null list, or one starting with L'\0', gives none.
std::vector<std::wstring> multi_string(LPCWSTR list) {
  std::vector<std::wstring> strings;
  if (list == nullptr)
    return strings;
  for (LPCWSTR at = list; *at != L'\0'; at += std::wcslen(at) + 1)
    strings.emplace_back(at);
  return strings;
}

/// Lays out a record followed by its strings in a caller's buffer; measures
/// only when the buffer is too small.
class Packer {
public:
  // used_ starts past the fixed record, so strings land after it. Every put advances used_ even
  // when nothing is written, so used() after all puts is the total size the caller needs.
  Packer(BYTE* buffer, std::size_t size, std::size_t record_size)
    : buffer_(buffer), size_(size), used_(record_size) {
  }

  template <class T>
  T* put_array(const T* items, std::size_t count) {
    // Rounds up to T's alignment; for wchar_t of alignment 2, offset 37 becomes 38.
    used_ = (used_ + alignof(T) - 1) / alignof(T) * alignof(T);
    // Once a piece misses, used_ passes size_, so every later piece also returns null and
    // complete() stays false.
    T* at = fits(count * sizeof(T)) ? reinterpret_cast<T*>(buffer_ + used_) : nullptr;
    if (at != nullptr && count > 0)
      std::memcpy(at, items, count * sizeof(T));
    used_ += count * sizeof(T);
    return at;
  }

  // The terminator is counted: "abc" takes four wide characters.
  LPWSTR put_string(const std::wstring& text) {
    return put_array(text.c_str(), text.size() + 1);
  }

  // Each string gets its own L'\0' and put_string adds the closing one. No strings gives a single
  // L'\0'.
  LPWSTR put_multi_string(const std::vector<std::wstring>& strings) {
    std::wstring all;
    for (const auto& s : strings)
      all += s + L'\0';
    return put_string(all);
  }

  std::size_t used() const {
    return used_;
  }

  // False when measuring with a null buffer or when any piece missed.
  bool complete() const {
    return buffer_ != nullptr && used_ <= size_;
  }

private:
  bool fits(std::size_t more) const {
    return buffer_ != nullptr && used_ + more <= size_;
  }

  BYTE* buffer_;
  std::size_t size_;
  std::size_t used_;
};

} // namespace

// Only the local machine and the active database are accepted. The hive must be readable,
// otherwise its read error is returned.
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access) {
  if (machine != nullptr && *machine != L'\0')
    return failed<SC_HANDLE>(RPC_S_SERVER_UNAVAILABLE, nullptr);
  if (database != nullptr && std::wcscmp(database, SERVICES_ACTIVE_DATABASEW) != 0)
    return failed<SC_HANDLE>(ERROR_DATABASE_DOES_NOT_EXIST, nullptr);
  if (LONG status = check_service_database(); status != ERROR_SUCCESS)
    return failed<SC_HANDLE>(status, nullptr);
  return new_handle(SC_HANDLE__{true, access, L""});
}

// The manager needs SC_MANAGER_CONNECT. The new handle stores config.name as read back from the
// record, not the caller's spelling.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access) {
  SC_HANDLE__ scm{};
  if (!lookup(manager, true, SC_MANAGER_CONNECT, scm))
    return nullptr;
  if (!valid_service_name(name))
    return failed<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
  ServiceConfig config;
  if (LONG status = read_service(name, config); status != ERROR_SUCCESS)
    return failed<SC_HANDLE>(status, nullptr);
  return new_handle(SC_HANDLE__{false, access, config.name});
}

// Only own-process services are accepted, with start types from SERVICE_AUTO_START to
// SERVICE_DISABLED, no load order group and no tag. The unnamed last parameter is ignored. The
// display name defaults to the service name and the account to LocalSystem.
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR display_name, DWORD access,
                         DWORD service_type, DWORD start_type, DWORD error_control,
                         LPCWSTR binary_path, LPCWSTR load_order_group, LPDWORD tag_id,
                         LPCWSTR dependencies, LPCWSTR start_name, LPCWSTR) {
  SC_HANDLE__ scm{};
  if (!lookup(manager, true, SC_MANAGER_CREATE_SERVICE, scm))
    return nullptr;
  if (!valid_service_name(name))
    return failed<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
  if (service_type != SERVICE_WIN32_OWN_PROCESS || start_type < SERVICE_AUTO_START ||
      start_type > SERVICE_DISABLED || error_control > SERVICE_ERROR_CRITICAL ||
      is_empty(binary_path) || !is_empty(load_order_group) || tag_id != nullptr)
    return failed<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  ServiceConfig config;
  config.name = name;
  config.display_name = is_empty(display_name) ? name : display_name;
  config.type = service_type;
  config.start = start_type;
  config.error_control = error_control;
  config.image_path = binary_path;
  config.dependencies = multi_string(dependencies);
  config.start_name = is_empty(start_name) ? L"LocalSystem" : start_name;
  if (LONG status = create_service(config); status != ERROR_SUCCESS)
    return failed<SC_HANDLE>(status, nullptr);
  return new_handle(SC_HANDLE__{false, access, config.name});
}

// Only the failure-actions level is handled. All checks before update_service use the caller's
// data, so a rejected call changes nothing. A restart action also needs SERVICE_START on this
// handle.
BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD info_level, LPVOID info) {
  SC_HANDLE__ named{};
  if (!lookup(service, false, SERVICE_CHANGE_CONFIG, named))
    return FALSE;
  if (info_level != SERVICE_CONFIG_FAILURE_ACTIONS)
    return failed<BOOL>(ERROR_INVALID_LEVEL, FALSE);
  if (info == nullptr)
    return failed<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  const auto& given = *static_cast<const SERVICE_FAILURE_ACTIONSW*>(info);
  if (!is_empty(given.lpRebootMsg) || !is_empty(given.lpCommand))
    return failed<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (given.lpsaActions != nullptr) {
    for (DWORD i = 0; i < given.cActions; ++i) {
      const auto type = given.lpsaActions[i].Type;
      if (type < SC_ACTION_NONE || type > SC_ACTION_RUN_COMMAND)
        return failed<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
      if (type == SC_ACTION_RESTART && (named.access & SERVICE_START) == 0)
        return failed<BOOL>(ERROR_ACCESS_DENIED, FALSE);
    }
  }
  LONG status = update_service(named.name, [&](ServiceConfig& config) {
    if (config.marked_for_delete)
      return ERROR_SERVICE_MARKED_FOR_DELETE;
    if (given.lpsaActions != nullptr) {
      // A null action list leaves the stored actions and period alone. An empty non-null list
      // clears the actions and forces the period to 0.
      config.failure.reset_period = given.cActions == 0 ? 0 : given.dwResetPeriod;
      config.failure.actions.assign(given.lpsaActions, given.lpsaActions + given.cActions);
    }
    return ERROR_SUCCESS;
  });
  return status == ERROR_SUCCESS ? TRUE : failed<BOOL>(status, FALSE);
}

BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD buffer_size,
                         LPDWORD bytes_needed) {
  SC_HANDLE__ named{};
  if (!lookup(service, false, SERVICE_QUERY_CONFIG, named))
    return FALSE;
  if (bytes_needed == nullptr)
    return failed<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  ServiceConfig stored;
  if (LONG status = read_service(named.name, stored); status != ERROR_SUCCESS)
    return failed<BOOL>(status, FALSE);
  // The order of the puts fixes the layout. bytes_needed is set before the fit check, so a null or
  // short buffer still reports the full size.
  Packer packer(reinterpret_cast<BYTE*>(config), buffer_size, sizeof(QUERY_SERVICE_CONFIGW));
  LPWSTR path = packer.put_string(stored.image_path);
  LPWSTR no_group = packer.put_string(L"");
  LPWSTR dependencies = packer.put_multi_string(stored.dependencies);
  LPWSTR start_name = packer.put_string(stored.start_name);
  LPWSTR display_name = packer.put_string(stored.display_name);
  *bytes_needed = static_cast<DWORD>(packer.used());
  if (!packer.complete())
    return failed<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
  *config = QUERY_SERVICE_CONFIGW{stored.type,  stored.start, stored.error_control,
                                  path,         no_group,     0,
                                  dependencies, start_name,   display_name};
  return TRUE;
}

// The stored actions are copied after the record. The reboot message and command are always
// returned null.
BOOL QueryServiceConfig2W(SC_HANDLE service, DWORD info_level, LPBYTE buffer, DWORD buffer_size,
                          LPDWORD bytes_needed) {
  SC_HANDLE__ named{};
  if (!lookup(service, false, SERVICE_QUERY_CONFIG, named))
    return FALSE;
  if (info_level != SERVICE_CONFIG_FAILURE_ACTIONS)
    return failed<BOOL>(ERROR_INVALID_LEVEL, FALSE);
  if (bytes_needed == nullptr)
    return failed<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  ServiceConfig stored;
  if (LONG status = read_service(named.name, stored); status != ERROR_SUCCESS)
    return failed<BOOL>(status, FALSE);
  Packer packer(buffer, buffer_size, sizeof(SERVICE_FAILURE_ACTIONSW));
  const auto& actions = stored.failure.actions;
  // Skipping the put when there are no actions keeps the needed size at exactly the record size
  // and leaves lpsaActions null.
  SC_ACTION* packed_actions = actions.empty() ? nullptr : packer.put_array(actions.data(), actions.size());
  *bytes_needed = static_cast<DWORD>(packer.used());
  if (!packer.complete())
    return failed<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
  *reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(buffer) = SERVICE_FAILURE_ACTIONSW{
    stored.failure.reset_period, nullptr, nullptr, static_cast<DWORD>(actions.size()), packed_actions};
  return TRUE;
}

// Needs DELETE access. A second DeleteService on the same record fails with
// ERROR_SERVICE_MARKED_FOR_DELETE.
BOOL DeleteService(SC_HANDLE service) {
  SC_HANDLE__ named{};
  if (!lookup(service, false, DELETE, named))
    return FALSE;
  // A running service goes when its run ends; one not running goes now. The
  // run ends inside a transaction on the same records (see the monitor), so
  // whichever comes second removes the record.
  bool removed = false;
  LONG status = change_service(named.name, [&](ServiceConfig& config, RecordChange& what) {
    if (config.marked_for_delete)
      return ERROR_SERVICE_MARKED_FOR_DELETE;
    config.marked_for_delete = true;
    // monitor_process returns 0 when no process holds the monitor lock, that is, when the service
    // is not running.
    removed = monitor_process(named.name) == 0;
    what = removed ? RecordChange::remove : RecordChange::write;
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS)
    return failed<BOOL>(status, FALSE);
  // The run directory goes only after the record's removal has been committed.
  if (removed)
    remove_run_directory(named.name);
  return TRUE;
}

// Only the call that erases the pointer deletes it, so a second close fails with
// ERROR_INVALID_HANDLE. Since lookup copies under the same lock, no lookup can still be reading
// the record.
BOOL CloseServiceHandle(SC_HANDLE handle) {
  {
    std::lock_guard<std::mutex> guard(handles_mutex);
    if (open_handles.erase(handle) == 0)
      return failed<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  }
  delete handle;
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  SC_HANDLE__ named{};
  if (!lookup(service, false, SERVICE_QUERY_STATUS, named))
    return FALSE;
  if (status == nullptr)
    return failed<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  *status = current_run_status(named.name).status;
  return TRUE;
}

// bytes_needed is always the fixed record size and is set before the buffer check. dwServiceFlags
// is always 0.
BOOL QueryServiceStatusEx(SC_HANDLE service, DWORD info_level, LPBYTE buffer, DWORD buffer_size,
                          LPDWORD bytes_needed) {
  SC_HANDLE__ named{};
  if (!lookup(service, false, SERVICE_QUERY_STATUS, named))
    return FALSE;
  if (info_level != SC_STATUS_PROCESS_INFO)
    return failed<BOOL>(ERROR_INVALID_LEVEL, FALSE);
  if (bytes_needed == nullptr)
    return failed<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  *bytes_needed = sizeof(SERVICE_STATUS_PROCESS);
  if (buffer == nullptr || buffer_size < sizeof(SERVICE_STATUS_PROCESS))
    return failed<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
  const RunStatus run = current_run_status(named.name);
  const SERVICE_STATUS& s = run.status;
  *reinterpret_cast<SERVICE_STATUS_PROCESS*>(buffer) = SERVICE_STATUS_PROCESS{
    s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode,
    s.dwServiceSpecificExitCode, s.dwCheckPoint, s.dwWaitHint, run.process_id, 0};
  return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
  // The access needed depends on the control: stop needs SERVICE_STOP, pause or continue needs
  // SERVICE_PAUSE_CONTINUE, interrogate needs SERVICE_INTERROGATE, and any other code needs
  // SERVICE_USER_DEFINED_CONTROL. The handle is checked before the control code.
  DWORD needed = SERVICE_USER_DEFINED_CONTROL;
  if (control == SERVICE_CONTROL_STOP)
    needed = SERVICE_STOP;
  else if (control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE)
    needed = SERVICE_PAUSE_CONTINUE;
  else if (control == SERVICE_CONTROL_INTERROGATE)
    needed = SERVICE_INTERROGATE;
  SC_HANDLE__ named{};
  if (!lookup(service, false, needed, named))
    return FALSE;
  if (status == nullptr || control == 0 || control > 255)
    return failed<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  ControlReply reply{};
  LONG result = request_control(named.name, ControlRequest{RequestKind::control, control},
                                control_timeout, reply);
  // When the request was delivered, the service's reply supplies both the error and the status.
  // Otherwise the status comes from the run state, so the caller gets a status even on failure.
  if (result == ERROR_SUCCESS) {
    result = reply.error;
    *status = reply.status;
  } else {
    *status = current_run_status(named.name).status;
  }
  return result == ERROR_SUCCESS ? TRUE : failed<BOOL>(result, FALSE);
}
