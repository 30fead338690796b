/*
 * Tests the registry emulation's API behaviour. It covers buffer-size rules and case-insensitive
 * names, and access rights and deletion errors. It also covers values that outlive the process
 * that wrote them, byte for byte, and concurrent writers in separate processes. Finally it checks
 * that a corrupt hive file is reported and left alone. Each test has its own TempRoot, and the
 * corrupt-hive test writes a hive as a JSON file under that root's registry directory.
 */
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.hpp"
#include "win/registry/registry.hpp"

namespace {

using trivond::win::test::TempRoot;

// Gives a wide literal's bytes as registry data. Sizes come from wide_size, which counts
// characters times sizeof(WCHAR).
const BYTE* bytes(const wchar_t* text) {
  return reinterpret_cast<const BYTE*>(text);
}

DWORD wide_size(std::size_t chars) {
  return static_cast<DWORD>(chars * sizeof(WCHAR));
}

/// Runs body in a child process and returns its exit code.
template <class Body>
int in_child(Body body) {
  // Forking lets a value written in one process be read in another. The child leaves through _exit
  // with body's result, which skips the parent's test teardown and exit handlers. A child that
  // does not exit normally gives -1.
  pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RegistryTest : public ::testing::Test {
protected:
  TempRoot root;
};

TEST_F(RegistryTest, QueryValueFollowsTheBufferSizeRules) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Trivond", &key), ERROR_SUCCESS);
  // Four characters: "abc" and its terminator.
  ASSERT_EQ(RegSetValueExW(key, L"Name", 0, REG_SZ, bytes(L"abc"), wide_size(4)), ERROR_SUCCESS);

  DWORD type = 0;
  DWORD size = 0;
  // Value names match without regard to case. With a null buffer, the call only reports the type
  // and the size needed.
  EXPECT_EQ(RegQueryValueExW(key, L"name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, wide_size(4));

  WCHAR buffer[8] = {};
  // Three characters is one short, so the call returns ERROR_MORE_DATA and still sets size to the
  // full four.
  size = wide_size(3);
  EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, wide_size(4));

  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, wide_size(4));
  EXPECT_STREQ(buffer, L"abc");

  EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ErrorCodesOfKeysAndRights) {
  HKEY key = nullptr;
  // A failed open also sets the out handle to null.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"AppID\\{missing}", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);

  // A fresh machine has the AppID key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"AppID", 0, KEY_READ, &key), ERROR_SUCCESS);
  // The handle was opened with KEY_READ, so setting a value or creating a subkey through it gives
  // ERROR_ACCESS_DENIED.
  EXPECT_EQ(RegSetValueExW(key, L"x", 0, REG_SZ, bytes(L"x"), wide_size(2)), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(key, L"{new}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  RegCloseKey(key);

  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, L"AppID\\{new}\\Child", &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  // A key that still has a subkey cannot be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"AppID\\{new}"), ERROR_ACCESS_DENIED);

  // Paths match without regard to case. Deleting a key while a handle is open leaves the handle
  // closable once, but writes through it give ERROR_KEY_DELETED. A second close gives
  // ERROR_INVALID_HANDLE, and a second delete gives ERROR_FILE_NOT_FOUND.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"APPID\\{NEW}\\child", 0, KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"AppID\\{new}\\Child"), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(sub, L"x", 0, REG_SZ, bytes(L"x"), wide_size(2)), ERROR_KEY_DELETED);
  RegCloseKey(sub);
  EXPECT_EQ(RegCloseKey(sub), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"AppID\\{new}\\Child"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ValuesPersistAcrossProcessesByteForByte) {
  const DWORD seven = 7;
  // Each string ends in a terminator, and the literal adds one more, which ends the list. sizeof
  // covers all of them.
  const WCHAR multi[] = L"RPCSS\0SamSs\0Tcpip\0";
  int written = in_child([&] {
    HKEY key = nullptr;
    if (RegCreateKeyW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Test", &key) != ERROR_SUCCESS)
      return 1;
    // Data is stored as given: "Unterminated" is read back without a terminator, so nothing is
    // added or stripped.
    bool ok = RegSetValueExW(key, L"Unterminated", 0, REG_SZ, bytes(L"abc"), wide_size(3)) == ERROR_SUCCESS &&
              RegSetValueExW(key, L"Expand", 0, REG_EXPAND_SZ, bytes(L"%X%"), wide_size(4)) == ERROR_SUCCESS &&
              RegSetValueExW(key, L"Types", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4) == ERROR_SUCCESS &&
              RegSetValueExW(key, L"List", 0, REG_MULTI_SZ, bytes(multi), sizeof multi) == ERROR_SUCCESS;
    return ok ? 0 : 2;
  });
  ASSERT_EQ(written, 0);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Test", 0, KEY_READ, &key), ERROR_SUCCESS);
  struct Expected {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  auto as_bytes = [](const void* p, std::size_t n) {
    auto b = static_cast<const BYTE*>(p);
    return std::vector<BYTE>(b, b + n);
  };
  const Expected expected[] = {
    {L"Unterminated", REG_SZ, as_bytes(L"abc", wide_size(3))},
    {L"Expand", REG_EXPAND_SZ, as_bytes(L"%X%", wide_size(4))},
    {L"Types", REG_DWORD, as_bytes(&seven, 4)},
    {L"List", REG_MULTI_SZ, as_bytes(multi, sizeof multi)},
  };
  // Each value must come back with its type and the exact bytes the child wrote.
  for (const auto& e : expected) {
    BYTE buffer[256];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(key, e.name, nullptr, &type, buffer, &size), ERROR_SUCCESS) << e.name;
    EXPECT_EQ(type, e.type) << e.name;
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), e.data) << e.name;
  }
  RegCloseKey(key);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNoValue) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Race", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // Two forked writers each set 30 DWORD values under one key. All 60 must be present afterwards,
  // so neither writer's updates may be lost to the other's.
  constexpr int per_writer = 30;
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      HKEY own = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Race", 0, KEY_WRITE, &own) != ERROR_SUCCESS)
        ::_exit(1);
      for (int i = 0; i < per_writer; ++i) {
        // Each value holds its own index, so a lost or mixed-up write shows as a missing value or
        // a wrong number.
        DWORD n = static_cast<DWORD>(i);
        std::wstring name = L"w" + std::to_wstring(w) + L"_" + std::to_wstring(i);
        if (RegSetValueExW(own, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4) != ERROR_SUCCESS)
          ::_exit(2);
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Race", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < per_writer; ++i) {
      std::wstring name = L"w" + std::to_wstring(w) + L"_" + std::to_wstring(i);
      DWORD n = 0;
      DWORD size = sizeof n;
      EXPECT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<LPBYTE>(&n), &size),
                ERROR_SUCCESS);
      EXPECT_EQ(n, static_cast<DWORD>(i));
    }
  RegCloseKey(key);
}

TEST_F(RegistryTest, CorruptHiveIsReportedAndLeftAsItIs) {
  std::filesystem::create_directories(root.path() / "registry");
  const auto hive = root.path() / "registry" / "HKEY_LOCAL_MACHINE.json";
  // Unparsable JSON makes RegCreateKeyW fail with ERROR_REGISTRY_CORRUPT, and the file keeps its
  // bytes rather than being rewritten.
  std::ofstream(hive) << "{ not json";
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X", &key), ERROR_REGISTRY_CORRUPT);
  std::ifstream in(hive);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "{ not json");
}

} // namespace
