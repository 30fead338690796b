#pragma once

// CAtlServiceModuleAutoT: the service program's own layer over ATL's service
// module. It loads the display name, names the string of the event-log
// source that the registration registers, and fixes with its last three
// arguments how the service is installed and controlled:
//
//   auto_start             1: the service starts automatically, else on demand
//   restart_on_failure     1: the installation sets failure actions that
//                             restart the service when its process fails
//   accept_pause_continue  1: the service accepts pause and continue
//
// The program's class T derives from it and keeps the duties that the
// service module's base asks of T (GetAppId, RegisterAppId, UnregisterAppId).

#include "win/atl/atl_service_module.hpp"

namespace ATL {

template <class T, UINT service_name_id, UINT display_name_id, UINT event_source_id, int auto_start,
          int restart_on_failure, int accept_pause_continue>
class CAtlServiceModuleAutoT : public CAtlServiceModuleT<T, service_name_id> {
public:
  /// The string resource of the event-log source that the registration adds.
  static constexpr UINT event_source_name_id = event_source_id;
  static constexpr DWORD start_type = auto_start != 0 ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
  static constexpr bool restarts_on_failure = restart_on_failure != 0;

  CAtlServiceModuleAutoT() noexcept {
    m_szDisplayName[0] = L'\0';
    LoadStringW(nullptr, display_name_id, m_szDisplayName, 256);
    if (accept_pause_continue != 0)
      this->m_status.dwControlsAccepted |= SERVICE_ACCEPT_PAUSE_CONTINUE;
  }

  WCHAR m_szDisplayName[256];
};

} // namespace ATL
