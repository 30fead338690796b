#pragma once

// Thread message queues. There are no windows: every message is a thread
// message, and GetMessageW takes neither a window nor a filter (hwnd null,
// both filter bounds 0; anything else fails with -1).
//
// A post to a live thread of this process that has not fetched a message yet
// creates its queue, so a quit message posted before the thread enters its
// loop is not lost. A post to any other thread id fails with
// ERROR_INVALID_THREAD_ID.

#include "win/base/types.hpp"

constexpr UINT WM_QUIT = 0x0012;

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

/// Waits for the next message of the calling thread: 0 for WM_QUIT, -1 on an
/// error, else a positive value.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max);
/// No keyboard messages exist: always FALSE.
BOOL TranslateMessage(const MSG* msg);
/// Thread messages have no window procedure: always 0.
LRESULT DispatchMessageW(const MSG* msg);
BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
/// The kernel's id of the calling thread (the process id for the main thread).
DWORD GetCurrentThreadId();
