/*
 * Tracks COM initialisation per thread in a thread-local counter. CoInitializeEx counts nested
 * calls made in the first call's model, and CoUninitialize counts down but never below zero.
 */
#include "win/com/com_init.hpp"

#include <cstdlib>

namespace {

struct ThreadCom {
  unsigned count = 0;
  bool apartment = false;
};

thread_local ThreadCom thread_com;

/// The failure a test asked for, or S_OK.
HRESULT forced_failure() {
  // The variable is read on every call, so a test can set or clear it at any time; base 0 reads
  // 0x8007000E as hex.
  const char* text = std::getenv(trivond::win::com_init_failure_variable);
  if (text == nullptr || *text == '\0')
    return S_OK;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 0);
  // Trailing text or a value over 32 bits forces nothing, and neither does a success code below.
  if (*end != '\0' || value > 0xFFFFFFFFul)
    return S_OK;
  auto hr = static_cast<HRESULT>(static_cast<DWORD>(value));
  return FAILED(hr) ? hr : S_OK;
}

} // namespace

HRESULT CoInitialize(LPVOID reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID reserved, DWORD co_init) {
  if (reserved != nullptr)
    return E_INVALIDARG;
  if (HRESULT hr = forced_failure(); FAILED(hr))
    return hr;
  const bool apartment = (co_init & COINIT_APARTMENTTHREADED) != 0;
  if (thread_com.count > 0) {
    if (thread_com.apartment != apartment)
      return RPC_E_CHANGED_MODE;
    ++thread_com.count;
    return S_FALSE;
  }
  thread_com = ThreadCom{1, apartment};
  return S_OK;
}

void CoUninitialize() {
  if (thread_com.count > 0)
    --thread_com.count;
}

namespace trivond::win {

bool com_initialized_on_this_thread() {
  return thread_com.count > 0;
}

} // namespace trivond::win
