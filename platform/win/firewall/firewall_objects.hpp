#pragma once

// The firewall's automation objects:
//   manager       LocalPolicy (get) -> policy
//   policy        CurrentProfile (get) -> profile
//   profile       AuthorizedApplications (get) -> collection
//   collection    Add(application object), Remove(path string)
//   application   ProcessImageFileName, Name (strings), Scope, IpVersion
//                 (4-byte integers), Enabled (boolean); get and put
// Add reads the application's properties through its IDispatch and stores
// the entry at once; Remove of a path without entry fails with
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).

#include "win/firewall/dispatch_object.hpp"

namespace trivond::win::firewall {

/// New objects with one reference, owned by the caller.
DispatchObject* new_firewall_manager();
DispatchObject* new_authorized_application();

} // namespace trivond::win::firewall
