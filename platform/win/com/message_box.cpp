/*
 * Writes a message box as one line on standard error, using "Error" for a null caption and nothing
 * for null text.
 */
#include "win/com/message_box.hpp"

#include <cstdio>
#include <string>

#include "win/base/wide_text.hpp"

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
  using trivond::win::to_utf8;
  std::string line = to_utf8(caption != nullptr ? caption : L"Error") + ": " +
                     to_utf8(text != nullptr ? text : L"") + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return IDOK;
}
