#pragma once

// Registry scripts, as the module's UpdateRegistryFromResource applies them.
//
//   script := root*             root := (HKCR|HKCU|HKLM|HKEY_...) '{' item* '}'
//   item   := [NoRemove|ForceRemove|Delete] NAME ['=' s STRING] ['{' item* '}']
//           | val NAME '=' (s STRING | d NUMBER)
//
// NAME is a word or a 'quoted' text ('' for a quote); %KEY% is replaced by
// the registrar's replacement (%% is a percent sign). Registering creates
// the keys and values (ForceRemove deletes the key first, Delete only
// deletes it); unregistering deletes every key not marked NoRemove with its
// subkeys, and the values named under NoRemove keys. With per-user
// registration, HKCR stands for HKCU\Software\Classes. A script that does
// not parse fails with DISP_E_EXCEPTION and changes nothing.

#include <map>
#include <string>

#include "win/base/error_codes.hpp"
#include "win/base/types.hpp"
#include "win/base/wide_text.hpp"

constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);

struct IRegistrarBase {
  virtual HRESULT AddReplacement(const wchar_t* key, const wchar_t* item) = 0;
  virtual HRESULT ClearReplacements() = 0;

protected:
  ~IRegistrarBase() = default;
};

/// Whether the module registers for the current user only.
HRESULT AtlSetPerUserRegistration(bool per_user);
HRESULT AtlGetPerUserRegistration(bool* per_user);

namespace trivond::win::atl {

class Registrar final : public IRegistrarBase {
public:
  HRESULT AddReplacement(const wchar_t* key, const wchar_t* item) override;
  HRESULT ClearReplacements() override;

  HRESULT apply(const std::wstring& script, bool do_register);

private:
  std::map<std::wstring, std::wstring, ICaseLess> replacements_;
};

} // namespace trivond::win::atl
