/*
 * Checks registry scripts without touching any registry. words_of splits a script into words, and
 * apply accepts only consecutive triples of a root name, "{" and "}". AddReplacement checks only
 * that both pointers are present.
 */
#include "win/atl/registrar.hpp"

#include <cwctype>
#include <vector>

#include "win/base/wide_text.hpp"

namespace trivond::win::atl {

namespace {

/// The words of the script, each brace a word of its own.
std::vector<std::wstring> words_of(const std::wstring& script) {
  std::vector<std::wstring> words;
  std::wstring word;
  for (wchar_t c : script) {
    const bool brace = c == L'{' || c == L'}';
    if (!brace && !std::iswspace(static_cast<std::wint_t>(c))) {
      word += c;
      continue;
    }
    if (!word.empty())
      words.push_back(std::move(word));
    word.clear();
    // A brace also ends the current word, so "HKCR{}" yields the three words "HKCR", "{" and "}".
    if (brace)
      words.emplace_back(1, c);
  }
  if (!word.empty())
    words.push_back(std::move(word));
  return words;
}

// iequals folds ASCII case only, so "hklm" is a root while other spellings are not.
bool is_root(const std::wstring& word) {
  for (const wchar_t* root : {L"HKCR", L"HKLM", L"HKEY_CLASSES_ROOT", L"HKEY_LOCAL_MACHINE"})
    if (iequals(word, root))
      return true;
  return false;
}

} // namespace

HRESULT Registrar::AddReplacement(const wchar_t* key, const wchar_t* item) {
  return key == nullptr || item == nullptr ? E_INVALIDARG : S_OK;
}

HRESULT Registrar::apply(const std::wstring& script) const {
  const std::vector<std::wstring> words = words_of(script);
  // A word count that is not a multiple of three cannot be read as whole triples.
  if (words.size() % 3 != 0)
    return DISP_E_EXCEPTION;
  for (std::size_t i = 0; i < words.size(); i += 3)
    if (!is_root(words[i]) || words[i + 1] != L"{" || words[i + 2] != L"}")
      return DISP_E_EXCEPTION;
  return S_OK;
}

} // namespace trivond::win::atl
