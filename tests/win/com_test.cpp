/*
 * Checks the COM and system-call emulation. It covers per-thread initialisation counts and
 * apartment modes, a failure injected through an environment variable, and thread message queues.
 * It also covers the module file name, the command line, system message texts, and a MessageBoxW
 * that writes to stderr. Work that needs an empty COM state runs on a new thread, because that
 * state is kept per thread.
 */
#include <climits>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "win/base/last_error.hpp"
#include "win/base/wide_text.hpp"
#include "win/com/com_init.hpp"
#include "win/com/format_message.hpp"
#include "win/com/message_box.hpp"
#include "win/com/message_queue.hpp"
#include "win/com/process_info.hpp"

namespace {

using trivond::win::com_initialized_on_this_thread;

/// Runs body on a thread of its own, whose COM state starts empty.
template <class Body>
void on_new_thread(Body body) {
  // Joining before returning keeps the body's expectations within the calling test.
  std::thread(body).join();
}

TEST(ComTest, InitialisationResultsPerThread) {
  on_new_thread([] {
    // The first call gives S_OK, a call in the other mode gives RPC_E_CHANGED_MODE and a repeat in
    // the same mode gives S_FALSE. Only the S_OK and S_FALSE calls count, so two CoUninitialize
    // calls are needed before the thread reads as uninitialised.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    EXPECT_TRUE(com_initialized_on_this_thread());
    CoUninitialize();
    EXPECT_FALSE(com_initialized_on_this_thread());
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // A nested thread starts uninitialised even while its parent is in the multithreaded mode.
    on_new_thread([] { EXPECT_EQ(CoInitialize(nullptr), S_OK); });
    CoUninitialize();
  });
}

TEST(ComTest, TestsCanMakeInitialisationFail) {
  ::setenv(trivond::win::com_init_failure_variable, "0x8007000E", 1);
  on_new_thread([] {
    EXPECT_EQ(CoInitialize(nullptr), E_OUTOFMEMORY);
    EXPECT_FALSE(com_initialized_on_this_thread());
  });
  ::unsetenv(trivond::win::com_init_failure_variable);
}

TEST(ComTest, QuitPostedBeforeTheLoopEndsIt) {
  std::promise<DWORD> id;
  std::promise<void> posted;
  std::vector<UINT> received;
  // GetMessageW never returns -2, so the final check proves the loop set last.
  BOOL last = -2;
  std::thread loop([&] {
    id.set_value(GetCurrentThreadId());
    // The loop waits until both messages are queued, so the quit is already waiting when
    // GetMessageW first runs. The earlier message is still delivered, and then GetMessageW returns
    // 0.
    posted.get_future().wait();
    MSG msg;
    while ((last = GetMessageW(&msg, nullptr, 0, 0)) > 0)
      received.push_back(msg.message);
  });
  const DWORD thread = id.get_future().get();
  EXPECT_TRUE(PostThreadMessageW(thread, 0x400, 1, 2));
  EXPECT_TRUE(PostThreadMessageW(thread, WM_QUIT, 0, 0));
  posted.set_value();
  loop.join();
  EXPECT_EQ(received, std::vector<UINT>{0x400});
  EXPECT_EQ(last, 0);

  // Once the thread has ended, its id is no longer accepted for posting. A window handle that
  // names no window makes GetMessageW return -1.
  EXPECT_FALSE(PostThreadMessageW(thread, WM_QUIT, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  MSG msg;
  EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(1), 0, 0), -1);
}

TEST(ComTest, ModuleFileNameIsCutAtTheBuffer) {
  char target[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", target, sizeof target);
  ASSERT_GT(n, 4);
  const std::wstring path = trivond::win::from_utf8(std::string(target, static_cast<std::size_t>(n)));

  WCHAR full[MAX_PATH];
  // The full path's length comes back without its terminator. With a five-character buffer the
  // call returns 5, keeps four characters plus a terminator, and sets ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetModuleFileNameW(nullptr, full, MAX_PATH), path.size());
  EXPECT_EQ(std::wstring(full), path);

  WCHAR cut[5];
  EXPECT_EQ(GetModuleFileNameW(nullptr, cut, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::wstring(cut), path.substr(0, 4));

  EXPECT_NE(std::wstring(GetCommandLineW()).find(L"win_platform_tests"), std::wstring::npos);
}

TEST(ComTest, SystemTextsAndMessageBoxes) {
  LPWSTR text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  ASSERT_GT(FormatMessageW(flags, nullptr, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0, nullptr),
            0u);
  EXPECT_STREQ(text, L"The service process could not connect to the service controller.");
  LocalFree(text);

  // Without ALLOCATE_BUFFER the text must fit the buffer. The text for the HRESULT form of error 5
  // is 17 characters, which is too long for 8, so the call returns 0. A code with no text gives
  // ERROR_MR_MID_NOT_FOUND.
  WCHAR small[8];
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(HRESULT_FROM_WIN32(5)), 0,
                           small, 8, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  WCHAR enough[64];
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(HRESULT_FROM_WIN32(5)), 0,
                           enough, 64, nullptr),
            17u);
  EXPECT_STREQ(enough, L"Access is denied.");
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 12345, 0, enough, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));

  testing::internal::CaptureStderr();
  // MessageBoxW does not wait for input: it writes "caption: text" to stderr and returns IDOK.
  EXPECT_EQ(MessageBoxW(nullptr, L"Could not open Service Manager", L"KorvaneVelkaris", MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "KorvaneVelkaris: Could not open Service Manager\n");
}

} // namespace
