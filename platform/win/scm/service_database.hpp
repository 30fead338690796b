#pragma once

// The service records in the registry stand-in. Each change is one
// transaction on the HKLM hive.
//
// FailureActions (REG_BINARY) holds little-endian 32-bit words: the reset
// period in seconds, the number of actions, then type and delay in
// milliseconds of each action.

#include <functional>
#include <string>
#include <vector>

#include "win/base/types.hpp"
#include "win/scm/scm.hpp"

namespace trivond::win::scm {

struct FailureActions {
  DWORD reset_period = 0;
  std::vector<SC_ACTION> actions;
};

struct ServiceConfig {
  std::wstring name;
  std::wstring display_name;
  DWORD type = SERVICE_WIN32_OWN_PROCESS;
  DWORD start = SERVICE_DEMAND_START;
  DWORD error_control = SERVICE_ERROR_NORMAL;
  std::wstring image_path;
  /// As given, a group with its leading '+'; kept in DependOnService.
  std::vector<std::wstring> dependencies;
  std::wstring start_name;
  FailureActions failure;
  bool marked_for_delete = false;
};

/// Fails with the registry's error when the HKLM hive cannot be read.
LONG check_service_database();

/// The record of the service (name ignoring case; config.name receives the
/// stored case); ERROR_SERVICE_DOES_NOT_EXIST when there is none.
LONG read_service(const std::wstring& name, ServiceConfig& config);

/// Adds the record; ERROR_SERVICE_EXISTS or ERROR_SERVICE_MARKED_FOR_DELETE
/// when the name is taken.
LONG create_service(const ServiceConfig& config);

/// Reads, changes and writes back one record in one transaction; change
/// returns ERROR_SUCCESS to have it written.
LONG update_service(const std::wstring& name, const std::function<LONG(ServiceConfig&)>& change);

/// What change_service does with the record it was given.
enum class RecordChange { keep, write, remove };

/// As update_service, but change may also keep the record as it is or remove
/// it, in the same transaction.
LONG change_service(const std::wstring& name,
                    const std::function<LONG(ServiceConfig&, RecordChange&)>& change);

std::vector<BYTE> encode_failure_actions(const FailureActions& failure);
bool decode_failure_actions(const std::vector<BYTE>& data, FailureActions& failure);

} // namespace trivond::win::scm
