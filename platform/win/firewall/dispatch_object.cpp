/*
 * Provides the shared COM plumbing of the firewall's automation objects. Reference counts are
 * atomic, and an object deletes itself when its count reaches zero. QueryInterface hands out the
 * same pointer for IUnknown and IDispatch. GetIDsOfNames matches names against the subclass's
 * members() table ignoring case, and Invoke checks the member and the argument shape, reverses the
 * arguments and passes the call to the subclass's call().
 */
#include "win/firewall/dispatch_object.hpp"

#include <string>

#include "win/base/wide_text.hpp"

namespace trivond::win::firewall {

HRESULT DispatchObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr)
    return E_POINTER;
  if (iid != IID_IUnknown && iid != IID_IDispatch) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  *object = static_cast<IDispatch*>(this);
  return S_OK;
}

ULONG DispatchObject::AddRef() {
  return __atomic_add_fetch(&references_, 1, __ATOMIC_SEQ_CST);
}

ULONG DispatchObject::Release() {
  ULONG left = __atomic_sub_fetch(&references_, 1, __ATOMIC_SEQ_CST);
  if (left == 0)
    delete this;
  return left;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (names == nullptr || ids == nullptr || count == 0)
    return E_INVALIDARG;
  // Only names[0] is looked up. Any further entries would be named arguments; they stay
  // DISPID_UNKNOWN and make the call return DISP_E_UNKNOWNNAME, even though ids[0] is filled.
  for (UINT i = 0; i < count; ++i)
    ids[i] = DISPID_UNKNOWN;
  for (const auto& member : members())
    if (names[0] != nullptr && iequals(names[0], member.name)) {
      ids[0] = member.id;
      // Named arguments are not part of any member here.
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result) {
  if (params == nullptr)
    return E_INVALIDARG;
  bool known = false;
  for (const auto& member : members())
    known = known || member.id == id;
  if (!known)
    return DISP_E_MEMBERNOTFOUND;
  // COM passes arguments last-first in rgvarg, so walking it from the end gives call() the first
  // argument at index 0. For example, with cArgs 2, args is {&rgvarg[1], &rgvarg[0]}.
  std::vector<const VARIANT*> args;
  for (UINT i = params->cArgs; i > 0; --i)
    args.push_back(&params->rgvarg[i - 1]);
  if (flags & DISPATCH_PROPERTYPUT) {
    // A property put must carry exactly one argument, named DISPID_PROPERTYPUT, as COM requires.
    if (params->cArgs != 1 || params->cNamedArgs != 1 || params->rgdispidNamedArgs == nullptr ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_BADPARAMCOUNT;
    return call(id, DISPATCH_PROPERTYPUT, args, nullptr);
  }
  if (params->cNamedArgs != 0)
    return DISP_E_BADPARAMCOUNT;
  // When the caller allows both a property get and a method call, a get that the member refuses
  // with DISP_E_MEMBERNOTFOUND is retried as a method call.
  if ((flags & DISPATCH_PROPERTYGET) && params->cArgs == 0) {
    if (result == nullptr)
      return E_POINTER;
    VariantInit(result);
    HRESULT hr = call(id, DISPATCH_PROPERTYGET, args, result);
    if (hr != DISP_E_MEMBERNOTFOUND || !(flags & DISPATCH_METHOD))
      return hr;
  }
  if (flags & DISPATCH_METHOD) {
    if (result != nullptr)
      VariantInit(result);
    return call(id, DISPATCH_METHOD, args, result);
  }
  return DISP_E_MEMBERNOTFOUND;
}

// A null object means its allocation failed, hence E_OUTOFMEMORY. Otherwise the object's creation
// reference passes to the VARIANT without another AddRef.
HRESULT return_object(DispatchObject* object, VARIANT* result) {
  if (object == nullptr)
    return E_OUTOFMEMORY;
  result->vt = VT_DISPATCH;
  result->pdispVal = object;
  return S_OK;
}

HRESULT return_string(const std::wstring& text, VARIANT* result) {
  result->bstrVal = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
  if (result->bstrVal == nullptr)
    return E_OUTOFMEMORY;
  result->vt = VT_BSTR;
  return S_OK;
}

// GetIDsOfNames takes non-const strings, so the name is first copied into a writable buffer. The
// property is then read as a get with no arguments.
HRESULT get_property(IDispatch* object, const wchar_t* name, VARIANT& value) {
  std::wstring member(name);
  LPOLESTR names[] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
  if (FAILED(hr))
    return hr;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return object->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, &value);
}

} // namespace trivond::win::firewall
