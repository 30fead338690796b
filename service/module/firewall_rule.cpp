// The firewall's authorised-application entry of the service program,
// through late-bound automation of the firewall's objects.

#include "service/module/velkaris_module.hpp"
#include "win/atl/atl_com.hpp"

namespace {

const wchar_t* const rule_name = L"Zelvantor Windows Logon Service";
constexpr int scope_all = 0;      // every address
constexpr int ip_version_any = 2; // IPv4 and IPv6

/// The object that the property `name` of `from` holds.
bool get_object(ATL::CComPtr<IDispatch>& from, const wchar_t* name, ATL::CComPtr<IDispatch>& object) {
  ATL::CComVariant value;
  // The property counts only when it holds a non-null dispatch pointer; any other variant type is
  // a failure.
  if (FAILED(from.GetPropertyByName(name, &value)) || value.vt != VT_DISPATCH ||
      value.pdispVal == nullptr)
    return false;
  // `object` takes its own reference, so the pointer stays valid after `value` is cleared on
  // return.
  object = ATL::CComPtr<IDispatch>(value.pdispVal);
  return true;
}

bool put(ATL::CComPtr<IDispatch>& object, const wchar_t* name, ATL::CComVariant value) {
  return SUCCEEDED(object.PutPropertyByName(name, &value));
}

/// Each step runs only when the one before it succeeded.
void change_rule(bool add) {
  WCHAR path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut off, and a partial path would name another image,
  // so nothing is changed then.
  if (length == 0 || length == MAX_PATH)
    return;
  ATL::CComPtr<IDispatch> manager;
  ATL::CComPtr<IDispatch> policy;
  ATL::CComPtr<IDispatch> profile;
  ATL::CComPtr<IDispatch> applications;
  // Walks from the manager through LocalPolicy and CurrentProfile to AuthorizedApplications, so
  // only the profile current at that moment is changed.
  if (FAILED(manager.CoCreateInstance(L"HNetCfg.FwMgr", nullptr, CLSCTX_ALL)) ||
      !get_object(manager, L"LocalPolicy", policy) ||
      !get_object(policy, L"CurrentProfile", profile) ||
      !get_object(profile, L"AuthorizedApplications", applications))
    return;
  if (!add) {
    ATL::CComVariant image(path);
    // Removal goes by image path, the same path that adding stores as ProcessImageFileName.
    applications.Invoke1(L"Remove", &image);
    return;
  }
  ATL::CComPtr<IDispatch> application;
  if (FAILED(application.CoCreateInstance(L"HNetCfg.FwAuthorizedApplication", nullptr, CLSCTX_ALL)) ||
      !put(application, L"ProcessImageFileName", ATL::CComVariant(path)) ||
      !put(application, L"Name", ATL::CComVariant(rule_name)) ||
      !put(application, L"Scope", ATL::CComVariant(scope_all)) ||
      !put(application, L"IpVersion", ATL::CComVariant(ip_version_any)) ||
      !put(application, L"Enabled", ATL::CComVariant(true)))
    return;
  // The entry is handed to Add as a dispatch variant, and only once every property put before it
  // has succeeded.
  ATL::CComVariant entry(static_cast<IDispatch*>(application));
  applications.Invoke1(L"Add", &entry);
}

} // namespace

void VelkarisModule::update_firewall_rule(bool add) {
  // COM is set up for this thread only around the change; when that fails nothing is tried and
  // CoUninitialize is not called, so the two calls stay paired.
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
    return;
  change_rule(add);
  CoUninitialize();
}
