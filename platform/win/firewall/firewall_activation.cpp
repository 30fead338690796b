/*
 * Maps the firewall's two ProgIDs to their class IDs and creates their objects on request. Both
 * functions scan the same classes table, so a class is known to one exactly when it is known to
 * the other.
 */
#include "win/firewall/firewall_activation.hpp"

#include "win/base/wide_text.hpp"
#include "win/com/com_init.hpp"
#include "win/firewall/firewall_objects.hpp"

namespace {

using trivond::win::firewall::DispatchObject;

struct FirewallClass {
  const wchar_t* prog_id;
  CLSID clsid;
  DispatchObject* (*make)();
};

const FirewallClass classes[] = {
  {L"HNetCfg.FwMgr",
   {0x58e8ccea, 0x138c, 0x42f4, {0xa9, 0x2c, 0x89, 0x86, 0xae, 0x8d, 0xed, 0x39}},
   trivond::win::firewall::new_firewall_manager},
  {L"HNetCfg.FwAuthorizedApplication",
   {0x64a794ea, 0x22e2, 0x4360, {0xb7, 0x8a, 0x25, 0x2e, 0x54, 0xdb, 0x6e, 0x98}},
   trivond::win::firewall::new_authorized_application},
};

} // namespace

HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid) {
  if (prog_id == nullptr || clsid == nullptr)
    return E_INVALIDARG;
  // ProgIDs are compared ignoring case, and the first matching entry wins.
  for (const auto& c : classes)
    if (trivond::win::iequals(prog_id, c.prog_id)) {
      *clsid = c.clsid;
      return S_OK;
    }
  return CO_E_CLASSSTRING;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (object == nullptr)
    return E_POINTER;
  *object = nullptr;
  if (!trivond::win::com_initialized_on_this_thread())
    return CO_E_NOTINITIALIZED;
  if (outer != nullptr)
    return CLASS_E_NOAGGREGATION;
  for (const auto& c : classes) {
    if (c.clsid != clsid)
      continue;
    // Both classes are served in-process and as local servers, so a context that asks for neither
    // cannot be met.
    if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)) == 0)
      return REGDB_E_CLASSNOTREG;
    DispatchObject* made = c.make();
    if (made == nullptr)
      return E_OUTOFMEMORY;
    // The object starts with one reference. A successful QueryInterface adds one and Release drops
    // the creation reference, so the caller holds the only reference. When the interface is
    // refused, the object is freed.
    HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
  }
  return REGDB_E_CLASSNOTREG;
}
