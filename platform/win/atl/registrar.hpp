#pragma once

// Registry scripts, as the module's UpdateRegistryFromResource applies them.
//
// The programs on these bases carry one kind of script: roots that name no
// key, such as "HKCR\n{\n}\n" (a root is HKCR or HKLM, or its long name,
// followed by an empty pair of braces). Applying such a script changes
// nothing, in either direction, and succeeds. Any other script, one that
// names a key or a value, fails with DISP_E_EXCEPTION and changes nothing:
// no program here registers keys through a script.

#include <string>

#include "win/base/error_codes.hpp"
#include "win/base/types.hpp"

constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);

struct IRegistrarBase {
  virtual HRESULT AddReplacement(const wchar_t* key, const wchar_t* item) = 0;

protected:
  ~IRegistrarBase() = default;
};

namespace trivond::win::atl {

class Registrar final : public IRegistrarBase {
public:
  /// E_INVALIDARG without a key or an item, else S_OK. A script without keys
  /// has no place for a replacement, so none is kept.
  HRESULT AddReplacement(const wchar_t* key, const wchar_t* item) override;

  /// S_OK for a script of roots with empty braces; DISP_E_EXCEPTION else.
  HRESULT apply(const std::wstring& script) const;
};

} // namespace trivond::win::atl
