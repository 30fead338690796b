/*
 * Tests a service module built on CAtlServiceModuleT against the platform layer. It checks that
 * string resources are cut to the caller's buffer and that only one module may run per process. It
 * checks that LogEvent writes to the event log and also echoes to stdout outside service mode. It
 * checks that Start picks service mode or a message loop from the LocalService value under the
 * module's AppID key, and that registry scripts apply only when they name no key. The two resource
 * tables feed LoadStringW and UpdateRegistryFromResource by id. Tests that touch the registry or
 * event log make a TempRoot before anything else.
 */
#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "test_support.hpp"
#include "win/atl/atl_service_module.hpp"
#include "win/base/wide_text.hpp"

namespace {

using trivond::win::test::event_texts;
using trivond::win::test::TempRoot;

// Id 101 is the service name the module reads when it is constructed, the 101 of its template
// argument. Id 102 has ten characters, so a five-character buffer must cut it.
const trivond::win::StringResources strings{{101, L"TrivondAtlTest"}, {102, L"0123456789"}};
// Script 104 is an empty HKCR block. Script 105 names an AppID key, with %APPID% filled in by the
// module. Script 106 names a key 'x'. Of these, the tests expect only 104 to apply.
const trivond::win::RegistryResources scripts{
  {104, L"HKCR\n{\n}\n"},
  {105, L"HKCR { NoRemove AppID { '%APPID%' = s 'Test' { val LocalService = s 'It''s' val Count = d 7 } } }"},
  {106, L"HKCR { 'x' = q 'y' }"},
};

// AppID registration is stubbed to S_OK, so only construction, Start, LogEvent and
// UpdateRegistryFromResource reach the platform code; AddCommonRGSReplacements supplies the
// %APPID% that script 105 uses.
class TestModule : public ATL::CAtlServiceModuleT<TestModule, 101> {
public:
  static const wchar_t* GetAppId() {
    return L"{0b7c7d3e-5f0e-4a53-9d0c-2a1b6c1e9f10}";
  }
  HRESULT RegisterAppId(bool) {
    return S_OK;
  }
  HRESULT UnregisterAppId() {
    return S_OK;
  }
  HRESULT AddCommonRGSReplacements(IRegistrarBase* registrar) override {
    return registrar->AddReplacement(L"APPID", GetAppId());
  }
};

// The key, relative to HKEY_CLASSES_ROOT, whose LocalService value Start reads.
std::wstring app_id_path() {
  return std::wstring(L"AppID\\") + TestModule::GetAppId();
}

bool key_exists(HKEY hive, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

TEST(AtlModuleTest, StringsAreCutToTheBuffer) {
  // The buffer holds four characters and the terminator, so LoadStringW returns 4 and "0123". An
  // unknown id returns 0 and sets ERROR_RESOURCE_NAME_NOT_FOUND.
  WCHAR buffer[5];
  EXPECT_EQ(LoadStringW(nullptr, 102, buffer, 5), 4);
  EXPECT_STREQ(buffer, L"0123");
  EXPECT_EQ(LoadStringW(nullptr, 999, buffer, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

  TestModule module;
  EXPECT_STREQ(module.m_szServiceName, L"TrivondAtlTest");
}

TEST(AtlModuleTest, OnlyOneModulePerProcess) {
  TestModule first;
  // Constructing the second module does not throw. The check is that the first module's init
  // succeeds and the second module's WinMain returns -1 while the first still exists.
  TestModule second;
  EXPECT_EQ(first.m_hrInit, S_OK);
  EXPECT_EQ(second.WinMain(SW_HIDE), -1);
}

TEST(AtlModuleTest, LogEventCutsAt255CharactersAndEchoesOutsideServiceMode) {
  TempRoot root;
  TestModule module;
  module.m_bService = false;
  const std::wstring long_text(300, L'x');
  // Outside service mode, LogEvent prints the text to stdout and also stores it in the Application
  // log under the service name. Both are cut from 300 to 255 characters.
  testing::internal::CaptureStdout();
  module.LogEvent(L"%ls", long_text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(255, 'x') + "\n");
  EXPECT_EQ(event_texts("Application", L"TrivondAtlTest"), std::vector<std::wstring>{long_text.substr(0, 255)});

  module.m_bService = true;
  // In service mode nothing is echoed to stdout.
  testing::internal::CaptureStdout();
  module.LogEvent(L"Service stopped");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

struct ModeCase {
  const char* what;
  DWORD type;
  std::vector<BYTE> data;
  bool service;
};

// Gives (size + 1 when terminated) * sizeof(WCHAR) bytes of text. For example, L"x" terminated
// gives 2 * sizeof(WCHAR) bytes.
std::vector<BYTE> wide(const std::wstring& text, bool terminated) {
  auto p = reinterpret_cast<const BYTE*>(text.c_str());
  return std::vector<BYTE>(p, p + (text.size() + (terminated ? 1 : 0)) * sizeof(WCHAR));
}

TEST(AtlModuleTest, StartChoosesTheModeFromLocalService) {
  TempRoot root;
  {
    TestModule module;
    // With no AppID key yet, Start fails with ERROR_FILE_NOT_FOUND and also records that code as
    // the service exit code.
    EXPECT_EQ(module.Start(SW_HIDE), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(module.m_status.dwWin32ExitCode, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, app_id_path().c_str(), &key), ERROR_SUCCESS);
  const DWORD number = 1;
  // Service mode is chosen only for a string-typed value that ends in a terminator; an empty value
  // counts as well. An unterminated string, an odd three-byte value, MAX_PATH characters plus a
  // terminator, or a DWORD all fall back to the message loop.
  const ModeCase cases[] = {
    {"terminated REG_SZ", REG_SZ, wide(L"TrivondAtlTest", true), true},
    {"terminated REG_EXPAND_SZ", REG_EXPAND_SZ, wide(L"x", true), true},
    {"empty", REG_SZ, {}, true},
    {"not terminated", REG_SZ, wide(L"TrivondAtlTest", false), false},
    {"partial character", REG_SZ, {0, 0, 0}, false},
    {"longer than the buffer", REG_SZ, wide(std::wstring(MAX_PATH, L'y'), true), false},
    {"other type", REG_DWORD, std::vector<BYTE>(reinterpret_cast<const BYTE*>(&number),
                                                reinterpret_cast<const BYTE*>(&number) + 4), false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RegSetValueExW(key, L"LocalService", 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    TestModule module;
    // Outside service mode the module runs its message loop on this thread
    // until the quit message that is already waiting.
    if (!c.service)
      PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
    HRESULT result = module.Start(SW_HIDE);
    EXPECT_EQ(module.m_bService, c.service) << c.what;
    // In service mode Start tries to reach the service controller, which fails in a test process.
    // Otherwise it returns S_OK once the posted quit ends the loop.
    EXPECT_EQ(result, c.service ? ERROR_FAILED_SERVICE_CONTROLLER_CONNECT : S_OK) << c.what;
    // Start may leave COM initialised on this thread. Undoing that gives every case the same
    // thread state.
    if (module.m_bComInitialized)
      CoUninitialize();
  }
  // With the key present but no value, Start still runs the message loop.
  RegDeleteValueW(key, L"LocalService");
  {
    TestModule module;
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
    EXPECT_EQ(module.Start(SW_HIDE), S_OK);
    EXPECT_FALSE(module.m_bService);
    if (module.m_bComInitialized)
      CoUninitialize();
  }
  RegCloseKey(key);
}

TEST(AtlModuleTest, OnlyScriptsWithoutKeysApplyAndTheyChangeNothing) {
  TempRoot root;
  TestModule module;
  // A script that names keys is refused and writes nothing.
  EXPECT_EQ(module.UpdateRegistryFromResource(105, TRUE), DISP_E_EXCEPTION);
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, app_id_path()));

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, app_id_path().c_str(), &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(module.UpdateRegistryFromResource(105, FALSE), DISP_E_EXCEPTION);
  // The empty script removes nothing.
  EXPECT_EQ(module.UpdateRegistryFromResource(104, FALSE), S_OK);
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, app_id_path()));

  // Script 106 names a key, and id 999 has no resource, so both are refused.
  EXPECT_EQ(module.UpdateRegistryFromResource(106, TRUE), DISP_E_EXCEPTION);
  EXPECT_EQ(module.UpdateRegistryFromResource(999, TRUE), DISP_E_EXCEPTION);

  // Hive names match without regard to case and in long form, so an empty block passes. A key
  // name, an unclosed brace or an HKCU block each fail.
  const std::pair<const wchar_t*, HRESULT> scripts[] = {
    {L"hklm{}HKEY_CLASSES_ROOT {\n}", S_OK},
    {L"HKCR { AppID }", DISP_E_EXCEPTION},
    {L"HKCR {", DISP_E_EXCEPTION},
    {L"HKCU { }", DISP_E_EXCEPTION},
  };
  for (const auto& [script, result] : scripts)
    EXPECT_EQ(trivond::win::atl::Registrar().apply(script), result) << trivond::win::to_utf8(script);
}

} // namespace
