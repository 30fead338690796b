/*
 * Allocates length-prefixed wide strings and manages what VARIANTs own. A BSTR points just past a
 * UINT holding its character count, so SysStringLen and SysFreeString step back one UINT to reach
 * the count and the block. VariantClear releases what a variant owns, and VariantCopy duplicates
 * it, so each variant frees only its own string or interface reference.
 */
#include "win/com/automation.hpp"

#include <cstdlib>
#include <cstring>

const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr)
    return nullptr;
  UINT length = 0;
  while (text[length] != L'\0')
    ++length;
  return SysAllocStringLen(text, length);
}

// Count, characters and a terminating NUL share one malloc block. With null text the length
// characters are zeroed; either way a NUL follows them, so the result also reads as a plain wide
// string.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // The length in characters sits just before the characters.
  auto* block = static_cast<UINT*>(std::malloc(sizeof(UINT) + (length + 1) * sizeof(OLECHAR)));
  if (block == nullptr)
    return nullptr;
  *block = length;
  auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
  if (text != nullptr)
    std::memcpy(chars, text, length * sizeof(OLECHAR));
  else
    std::memset(chars, 0, length * sizeof(OLECHAR));
  chars[length] = L'\0';
  return chars;
}

void SysFreeString(BSTR text) {
  if (text != nullptr)
    std::free(reinterpret_cast<UINT*>(text) - 1);
}

UINT SysStringLen(BSTR text) {
  return text == nullptr ? 0 : *(reinterpret_cast<UINT*>(text) - 1);
}

void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->punkVal = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr)
    return E_INVALIDARG;
  if (v->vt == VT_BSTR)
    SysFreeString(v->bstrVal);
  else if ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && v->punkVal != nullptr)
    v->punkVal->Release();
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (dest == nullptr || source == nullptr)
    return E_INVALIDARG;
  // The copy is finished before dest is cleared, so a failed allocation leaves dest untouched and
  // a dest equal to source still works.
  VARIANT copy = *source;
  if (copy.vt == VT_BSTR && source->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (copy.bstrVal == nullptr)
      return E_OUTOFMEMORY;
  } else if ((copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) && copy.punkVal != nullptr) {
    copy.punkVal->AddRef();
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}
