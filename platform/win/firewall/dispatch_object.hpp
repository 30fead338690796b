#pragma once

// Base of the firewall's automation objects: reference counting, IUnknown
// and IDispatch, with members found by name (ignoring case) and each
// invocation handed to call() with its arguments in their natural order.

#include <string>
#include <vector>

#include "win/com/automation.hpp"

namespace trivond::win::firewall {

class DispatchObject : public IDispatch {
public:
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                 VARIANT* result) override;

protected:
  struct Member {
    const wchar_t* name;
    DISPID id;
  };

  virtual ~DispatchObject() = default;
  virtual const std::vector<Member>& members() const = 0;
  /// One invocation: flags is one of DISPATCH_PROPERTYGET (no argument,
  /// result not null), DISPATCH_PROPERTYPUT (one argument) or
  /// DISPATCH_METHOD.
  virtual HRESULT call(DISPID id, WORD flags, const std::vector<const VARIANT*>& args,
                       VARIANT* result) = 0;

private:
  ULONG references_ = 1;
};

/// An object handed out as a VT_DISPATCH result, which then owns it.
HRESULT return_object(DispatchObject* object, VARIANT* result);
HRESULT return_string(const std::wstring& text, VARIANT* result);

/// Reads a property of any automation object by name.
HRESULT get_property(IDispatch* object, const wchar_t* name, VARIANT& value);

} // namespace trivond::win::firewall
