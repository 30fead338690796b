#pragma once

// The smart pointer and the variant of late-bound automation:
// CComPtr<IDispatch> (one reference) with class creation by ProgID,
// property get/put and method calls by name (names resolved with
// LOCALE_SYSTEM_DEFAULT), and CComVariant (a VARIANT that frees what it
// owns). IDispatch is the only interface a program here holds.

#include <utility>

#include "win/com/automation.hpp"
#include "win/firewall/firewall_activation.hpp"

namespace ATL {

class CComVariant : public VARIANT {
public:
  CComVariant() {
    VariantInit(this);
  }
  CComVariant(const CComVariant& other) {
    VariantInit(this);
    VariantCopy(this, &other);
  }
  CComVariant(LPCOLESTR text) {
    VariantInit(this);
    bstrVal = SysAllocString(text);
    vt = bstrVal != nullptr ? VT_BSTR : VT_EMPTY;
  }
  CComVariant(bool value) {
    VariantInit(this);
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  CComVariant(int value) {
    VariantInit(this);
    vt = VT_I4;
    lVal = value;
  }
  CComVariant(IDispatch* object) {
    VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = object;
    if (object != nullptr)
      object->AddRef();
  }
  ~CComVariant() {
    VariantClear(this);
  }
  CComVariant& operator=(const CComVariant& other) {
    if (this != &other)
      VariantCopy(this, &other);
    return *this;
  }
};

template <class T>
class CComPtr;

template <>
class CComPtr<IDispatch> {
public:
  CComPtr() = default;
  /// Takes its own reference to object.
  explicit CComPtr(IDispatch* object) : p(object) {
    if (p != nullptr)
      p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p) {
  }
  CComPtr& operator=(const CComPtr& other) {
    CComPtr copy(other);
    std::swap(p, copy.p);
    return *this;
  }
  ~CComPtr() {
    Release();
  }

  operator IDispatch*() const {
    return p;
  }

  void Release() {
    if (p != nullptr)
      std::exchange(p, nullptr)->Release();
  }

  /// Creates the class of the ProgID and takes its IDispatch interface.
  HRESULT CoCreateInstance(LPCOLESTR prog_id, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(prog_id, &clsid);
    if (FAILED(hr))
      return hr;
    Release();
    return ::CoCreateInstance(clsid, outer, context, IID_IDispatch, reinterpret_cast<void**>(&p));
  }

  HRESULT GetPropertyByName(LPCOLESTR name, VARIANT* value) {
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = GetIDOfName(name, &id);
    if (FAILED(hr))
      return hr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VariantClear(value);
    return p->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, value);
  }

  HRESULT PutPropertyByName(LPCOLESTR name, VARIANT* value) {
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = GetIDOfName(name, &id);
    if (FAILED(hr))
      return hr;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{value, &put, 1, 1};
    return p->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr);
  }

  /// Calls the method with one argument; its result is not kept.
  HRESULT Invoke1(LPCOLESTR name, VARIANT* argument) {
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = GetIDOfName(name, &id);
    if (FAILED(hr))
      return hr;
    DISPPARAMS params{argument, nullptr, 1, 0};
    return p->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, nullptr);
  }

  IDispatch* p = nullptr;

private:
  HRESULT GetIDOfName(LPCOLESTR name, DISPID* id) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return p->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, id);
  }
};

} // namespace ATL
