#pragma once

// Smart pointers and variants for late-bound automation:
// CComPtr<T> (one reference), CComPtr<IDispatch> with property get/put and
// method calls by name (names resolved with LOCALE_SYSTEM_DEFAULT), and
// CComVariant (a VARIANT that frees what it owns).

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
  HRESULT Clear() {
    return VariantClear(this);
  }
};

template <class T>
class CComPtrBase {
public:
  CComPtrBase() = default;
  CComPtrBase(const CComPtrBase& other) : p(other.p) {
    if (p != nullptr)
      p->AddRef();
  }
  CComPtrBase& operator=(const CComPtrBase& other) {
    CComPtrBase copy(other);
    std::swap(p, copy.p);
    return *this;
  }
  ~CComPtrBase() {
    Release();
  }

  operator T*() const {
    return p;
  }
  T* operator->() const {
    return p;
  }
  /// The address to receive a new reference; the pointer must be empty.
  T** operator&() {
    return &p;
  }
  void Release() {
    if (p != nullptr) {
      T* old = p;
      p = nullptr;
      old->Release();
    }
  }

  /// Creates the class of the ProgID and takes its T interface.
  HRESULT CoCreateInstance(LPCOLESTR prog_id, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(prog_id, &clsid);
    if (FAILED(hr))
      return hr;
    Release();
    return ::CoCreateInstance(clsid, outer, context, interface_id(), reinterpret_cast<void**>(&p));
  }

  T* p = nullptr;

private:
  static const IID& interface_id();
};

template <>
inline const IID& CComPtrBase<IUnknown>::interface_id() {
  return IID_IUnknown;
}

template <>
inline const IID& CComPtrBase<IDispatch>::interface_id() {
  return IID_IDispatch;
}

template <class T>
class CComPtr : public CComPtrBase<T> {};

template <>
class CComPtr<IDispatch> : public CComPtrBase<IDispatch> {
public:
  CComPtr() = default;
  /// Takes its own reference to object.
  explicit CComPtr(IDispatch* object) {
    p = object;
    if (p != nullptr)
      p->AddRef();
  }

  HRESULT GetIDOfName(LPCOLESTR name, DISPID* id) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return p->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, id);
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

  /// Calls the method with one argument.
  HRESULT Invoke1(LPCOLESTR name, VARIANT* argument, VARIANT* result = nullptr) {
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = GetIDOfName(name, &id);
    if (FAILED(hr))
      return hr;
    DISPPARAMS params{argument, nullptr, 1, 0};
    if (result != nullptr)
      VariantClear(result);
    return p->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, result);
  }
};

using CComDispatchDriver = CComPtr<IDispatch>;

} // namespace ATL
