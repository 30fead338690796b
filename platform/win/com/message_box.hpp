#pragma once

// Message boxes have no window here: MessageBoxW writes "caption: text" as
// one line to standard error and answers IDOK.

#include "win/base/types.hpp"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;
constexpr int IDOK = 1;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
