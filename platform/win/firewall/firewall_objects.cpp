/*
 * Builds the firewall's automation object tree on DispatchObject. The manager, the policy and the
 * profile are Navigators: each exposes one read-only property whose get creates the next object,
 * ending in a Collection whose Add and Remove write straight to the authorised-applications store.
 * Application holds one entry in memory with get and put on five properties. It is saved only when
 * passed to Add, which reads it back through IDispatch, so any IDispatch object with properties of
 * those names and types is accepted. Every object is allocated without throwing, so a failed
 * allocation shows up as a null pointer.
 */
#include "win/firewall/firewall_objects.hpp"

#include <new>
#include <string>

#include "win/firewall/authorized_applications.hpp"

namespace trivond::win::firewall {

namespace {

/// An object with one read-only property that yields a new object.
class Navigator : public DispatchObject {
public:
  // The single member always gets DISPID 1.
  Navigator(const wchar_t* property, DispatchObject* (*make)())
    : members_{{property, 1}}, make_(make) {
  }

protected:
  const std::vector<Member>& members() const override {
    return members_;
  }

  HRESULT call(DISPID, WORD flags, const std::vector<const VARIANT*>&, VARIANT* result) override {
    if (flags != DISPATCH_PROPERTYGET)
      return DISP_E_MEMBERNOTFOUND;
    // Each get creates a fresh object. When make_ returns null, return_object turns it into
    // E_OUTOFMEMORY.
    return return_object(make_(), result);
  }

private:
  std::vector<Member> members_;
  DispatchObject* (*make_)();
};

class Collection : public DispatchObject {
protected:
  enum : DISPID { add = 1, remove = 2 };

  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"Add", add}, {L"Remove", remove}};
    return table;
  }

  // Invoke admits only the add and remove ids, so any call that is not remove is Add. Both take
  // exactly one argument.
  HRESULT call(DISPID id, WORD flags, const std::vector<const VARIANT*>& args, VARIANT*) override {
    if (flags != DISPATCH_METHOD)
      return DISP_E_MEMBERNOTFOUND;
    if (args.size() != 1)
      return DISP_E_BADPARAMCOUNT;
    if (id == remove) {
      if (args[0]->vt != VT_BSTR)
        return DISP_E_TYPEMISMATCH;
      // The path is copied by its BSTR length, so embedded NULs are kept. The store's not-found
      // error passes straight to the caller.
      return remove_authorized_application(
        std::wstring(args[0]->bstrVal, SysStringLen(args[0]->bstrVal)));
    }
    if (args[0]->vt != VT_DISPATCH || args[0]->pdispVal == nullptr)
      return DISP_E_TYPEMISMATCH;
    AuthorizedApplication entry;
    if (HRESULT hr = read_application(args[0]->pdispVal, entry); FAILED(hr))
      return hr;
    // An entry without a path or a name is refused before anything is written.
    if (entry.image_path.empty() || entry.name.empty())
      return E_INVALIDARG;
    return add_authorized_application(entry);
  }

private:
  static HRESULT read_application(IDispatch* object, AuthorizedApplication& entry) {
    struct Field {
      const wchar_t* name;
      VARTYPE type;
    };
    const Field fields[] = {{L"ProcessImageFileName", VT_BSTR},
                            {L"Name", VT_BSTR},
                            {L"Scope", VT_I4},
                            {L"IpVersion", VT_I4},
                            {L"Enabled", VT_BOOL}};
    // All five VARIANTs are initialised before any of them can be cleared, so the clearing loop is
    // valid even after an early failure. Once hr fails, the remaining properties are not fetched.
    VARIANT values[5];
    HRESULT hr = S_OK;
    for (int i = 0; i < 5; ++i) {
      VariantInit(&values[i]);
      if (SUCCEEDED(hr))
        hr = get_property(object, fields[i].name, values[i]);
      // The types must match exactly. For example, a Scope returned as VT_I2 fails with
      // DISP_E_TYPEMISMATCH and is not converted.
      if (SUCCEEDED(hr) && values[i].vt != fields[i].type)
        hr = DISP_E_TYPEMISMATCH;
    }
    if (SUCCEEDED(hr)) {
      entry.image_path.assign(values[0].bstrVal, SysStringLen(values[0].bstrVal));
      entry.name.assign(values[1].bstrVal, SysStringLen(values[1].bstrVal));
      entry.scope = values[2].lVal;
      entry.ip_version = values[3].lVal;
      entry.enabled = values[4].boolVal != VARIANT_FALSE;
    }
    // Clearing frees the BSTRs returned by get_property; the entry has already copied their text.
    for (auto& v : values)
      VariantClear(&v);
    return hr;
  }
};

class Application : public DispatchObject {
protected:
  enum : DISPID { path = 1, name = 2, scope = 3, ip_version = 4, enabled = 5 };

  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"ProcessImageFileName", path},
                                              {L"Name", name},
                                              {L"Scope", scope},
                                              {L"IpVersion", ip_version},
                                              {L"Enabled", enabled}};
    return table;
  }

  HRESULT call(DISPID id, WORD flags, const std::vector<const VARIANT*>& args,
               VARIANT* result) override {
    // Invoke guarantees exactly one argument for a put, so args[0] exists.
    if (flags == DISPATCH_PROPERTYGET)
      return get(id, result);
    if (flags == DISPATCH_PROPERTYPUT)
      return put(id, *args[0]);
    return DISP_E_MEMBERNOTFOUND;
  }

private:
  HRESULT get(DISPID id, VARIANT* result) {
    switch (id) {
      case path:
        return return_string(entry_.image_path, result);
      case name:
        return return_string(entry_.name, result);
      case scope:
      case ip_version:
        result->vt = VT_I4;
        result->lVal = id == scope ? entry_.scope : entry_.ip_version;
        return S_OK;
      // Invoke admits only the five listed ids, so the default case is Enabled.
      default:
        result->vt = VT_BOOL;
        result->boolVal = entry_.enabled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
  }

  HRESULT put(DISPID id, const VARIANT& value) {
    switch (id) {
      case path:
      case name:
        if (value.vt != VT_BSTR)
          return DISP_E_TYPEMISMATCH;
        (id == path ? entry_.image_path : entry_.name)
          .assign(value.bstrVal, SysStringLen(value.bstrVal));
        return S_OK;
      case scope:
      case ip_version:
        if (value.vt != VT_I4)
          return DISP_E_TYPEMISMATCH;
        (id == scope ? entry_.scope : entry_.ip_version) = value.lVal;
        return S_OK;
      // As in get, the default case is Enabled.
      default:
        if (value.vt != VT_BOOL)
          return DISP_E_TYPEMISMATCH;
        entry_.enabled = value.boolVal != VARIANT_FALSE;
        return S_OK;
    }
  }

  // A new Application starts with the struct defaults: empty path and name, scope_all,
  // ip_version_any and enabled.
  AuthorizedApplication entry_;
};

DispatchObject* new_collection() {
  return new (std::nothrow) Collection;
}

DispatchObject* new_profile() {
  return new (std::nothrow) Navigator(L"AuthorizedApplications", new_collection);
}

DispatchObject* new_policy() {
  return new (std::nothrow) Navigator(L"CurrentProfile", new_profile);
}

} // namespace

// The chain is built from the factory function pointers, not from stored children, so no object
// holds a reference to another.
DispatchObject* new_firewall_manager() {
  return new (std::nothrow) Navigator(L"LocalPolicy", new_policy);
}

DispatchObject* new_authorized_application() {
  return new (std::nothrow) Application;
}

} // namespace trivond::win::firewall
