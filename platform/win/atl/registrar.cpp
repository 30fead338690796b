#include "win/atl/registrar.hpp"

#include <atomic>
#include <cwctype>
#include <vector>

#include "win/registry/registry.hpp"

namespace {

std::atomic<bool> per_user_registration{false};

struct Item {
  enum class Mark { none, no_remove, force_remove, remove } mark = Mark::none;
  bool is_value = false;
  std::wstring name;
  bool has_data = false;
  DWORD type = REG_SZ;
  std::wstring text;
  DWORD number = 0;
  std::vector<Item> children;
};

struct Root {
  HKEY hive;
  std::wstring prefix;
  std::vector<Item> items;
};

class Parser {
public:
  explicit Parser(std::wstring text) : text_(std::move(text)) {
  }

  bool parse(std::vector<Root>& roots) {
    std::wstring word;
    while (next(word)) {
      Root root;
      if (!root_of(word, root) || !expect(L"{") || !parse_items(root.items))
        return false;
      roots.push_back(std::move(root));
    }
    return ok_;
  }

private:
  static bool root_of(const std::wstring& word, Root& root) {
    using trivond::win::iequals;
    if (iequals(word, L"HKCR") || iequals(word, L"HKEY_CLASSES_ROOT")) {
      bool per_user = false;
      AtlGetPerUserRegistration(&per_user);
      root.hive = per_user ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
      root.prefix = per_user ? L"Software\\Classes\\" : L"";
    } else if (iequals(word, L"HKCU") || iequals(word, L"HKEY_CURRENT_USER")) {
      root.hive = HKEY_CURRENT_USER;
    } else if (iequals(word, L"HKLM") || iequals(word, L"HKEY_LOCAL_MACHINE")) {
      root.hive = HKEY_LOCAL_MACHINE;
    } else {
      return false;
    }
    return true;
  }

  /// Items up to and including the closing brace.
  bool parse_items(std::vector<Item>& items) {
    std::wstring word;
    while (next(word)) {
      if (word == L"}")
        return true;
      Item item;
      using trivond::win::iequals;
      if (!quoted_ && iequals(word, L"val")) {
        item.is_value = true;
        if (!next(item.name) || !expect(L"=") || !parse_data(item))
          return false;
        items.push_back(std::move(item));
        continue;
      }
      if (!quoted_ && iequals(word, L"NoRemove"))
        item.mark = Item::Mark::no_remove;
      else if (!quoted_ && iequals(word, L"ForceRemove"))
        item.mark = Item::Mark::force_remove;
      else if (!quoted_ && iequals(word, L"Delete"))
        item.mark = Item::Mark::remove;
      if (item.mark == Item::Mark::none)
        item.name = word;
      else if (!next(item.name))
        return false;
      std::wstring after;
      std::size_t before = at_;
      if (next(after) && after == L"=") {
        if (!parse_data(item))
          return false;
        before = at_;
        if (!next(after))
          after.clear();
      }
      if (after == L"{") {
        if (!parse_items(item.children))
          return false;
      } else {
        at_ = before;
      }
      items.push_back(std::move(item));
    }
    return false;
  }

  bool parse_data(Item& item) {
    std::wstring kind;
    std::wstring data;
    if (!next(kind) || !next(data))
      return false;
    item.has_data = true;
    if (kind == L"s") {
      item.type = REG_SZ;
      item.text = data;
      return true;
    }
    if (kind == L"d") {
      wchar_t* end = nullptr;
      unsigned long value = std::wcstoul(data.c_str(), &end, 0);
      item.type = REG_DWORD;
      item.number = static_cast<DWORD>(value);
      return !data.empty() && *end == L'\0' && value <= 0xFFFFFFFFul;
    }
    return false;
  }

  bool expect(const wchar_t* token) {
    std::wstring word;
    return next(word) && !quoted_ && word == token;
  }

  /// The next token: a brace, '=', a 'quoted' text or a word.
  bool next(std::wstring& token) {
    token.clear();
    quoted_ = false;
    while (at_ < text_.size() && std::iswspace(text_[at_]))
      ++at_;
    if (at_ == text_.size())
      return false;
    wchar_t c = text_[at_];
    if (c == L'{' || c == L'}' || c == L'=') {
      token = c;
      ++at_;
      return true;
    }
    if (c == L'\'') {
      quoted_ = true;
      for (++at_; at_ < text_.size(); ++at_) {
        if (text_[at_] == L'\'') {
          if (at_ + 1 < text_.size() && text_[at_ + 1] == L'\'') {
            token += L'\'';
            ++at_;
            continue;
          }
          ++at_;
          return true;
        }
        token += text_[at_];
      }
      ok_ = false;
      return false;
    }
    while (at_ < text_.size() && !std::iswspace(text_[at_]) && text_[at_] != L'{' &&
           text_[at_] != L'}' && text_[at_] != L'=')
      token += text_[at_++];
    return true;
  }

  std::wstring text_;
  std::size_t at_ = 0;
  bool quoted_ = false;
  bool ok_ = true;
};

LONG delete_tree(HKEY parent, const std::wstring& name) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
  if (status == ERROR_FILE_NOT_FOUND)
    return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS)
    return status;
  for (;;) {
    wchar_t child[256];
    DWORD length = 256;
    status = RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS)
      break;
    if (status == ERROR_SUCCESS)
      status = delete_tree(key, child);
    if (status != ERROR_SUCCESS) {
      RegCloseKey(key);
      return status;
    }
  }
  RegCloseKey(key);
  return RegDeleteKeyW(parent, name.c_str());
}

LONG set_value(HKEY key, const wchar_t* name, const Item& item) {
  if (item.type == REG_DWORD)
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&item.number),
                          sizeof item.number);
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(item.text.c_str()),
                        static_cast<DWORD>((item.text.size() + 1) * sizeof(WCHAR)));
}

LONG register_items(HKEY parent, const std::vector<Item>& items) {
  for (const auto& item : items) {
    LONG status = ERROR_SUCCESS;
    if (item.is_value) {
      status = set_value(parent, item.name.c_str(), item);
    } else if (item.mark == Item::Mark::remove) {
      status = delete_tree(parent, item.name);
    } else {
      if (item.mark == Item::Mark::force_remove)
        status = delete_tree(parent, item.name);
      HKEY key = nullptr;
      if (status == ERROR_SUCCESS)
        status = RegCreateKeyW(parent, item.name.c_str(), &key);
      if (status == ERROR_SUCCESS && item.has_data)
        status = set_value(key, nullptr, item);
      if (status == ERROR_SUCCESS)
        status = register_items(key, item.children);
      if (key != nullptr)
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS)
      return status;
  }
  return ERROR_SUCCESS;
}

LONG unregister_items(HKEY parent, const std::vector<Item>& items) {
  for (const auto& item : items) {
    LONG status = ERROR_SUCCESS;
    if (item.is_value) {
      status = RegDeleteValueW(parent, item.name.c_str());
    } else if (item.mark != Item::Mark::no_remove) {
      status = delete_tree(parent, item.name);
    } else {
      HKEY key = nullptr;
      status = RegOpenKeyExW(parent, item.name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
      if (status == ERROR_SUCCESS) {
        status = unregister_items(key, item.children);
        RegCloseKey(key);
      }
    }
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      return status;
  }
  return ERROR_SUCCESS;
}

} // namespace

HRESULT AtlSetPerUserRegistration(bool per_user) {
  per_user_registration = per_user;
  return S_OK;
}

HRESULT AtlGetPerUserRegistration(bool* per_user) {
  if (per_user == nullptr)
    return E_POINTER;
  *per_user = per_user_registration;
  return S_OK;
}

namespace trivond::win::atl {

HRESULT Registrar::AddReplacement(const wchar_t* key, const wchar_t* item) {
  if (key == nullptr || item == nullptr)
    return E_INVALIDARG;
  replacements_[key] = item;
  return S_OK;
}

HRESULT Registrar::ClearReplacements() {
  replacements_.clear();
  return S_OK;
}

HRESULT Registrar::apply(const std::wstring& script, bool do_register) {
  std::wstring text;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != L'%') {
      text += script[i];
      continue;
    }
    std::size_t end = script.find(L'%', i + 1);
    if (end == std::wstring::npos)
      return DISP_E_EXCEPTION;
    std::wstring key = script.substr(i + 1, end - i - 1);
    if (key.empty()) {
      text += L'%';
    } else {
      auto it = replacements_.find(key);
      if (it == replacements_.end())
        return DISP_E_EXCEPTION;
      text += it->second;
    }
    i = end;
  }
  std::vector<Root> roots;
  if (!Parser(text).parse(roots))
    return DISP_E_EXCEPTION;
  for (const auto& root : roots) {
    HKEY base = root.hive;
    HKEY opened = nullptr;
    if (!root.prefix.empty()) {
      if (LONG status = RegCreateKeyW(root.hive, root.prefix.c_str(), &opened); status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
      base = opened;
    }
    LONG status = do_register ? register_items(base, root.items) : unregister_items(base, root.items);
    if (opened != nullptr)
      RegCloseKey(opened);
    if (status != ERROR_SUCCESS)
      return HRESULT_FROM_WIN32(status);
  }
  return S_OK;
}

} // namespace trivond::win::atl
