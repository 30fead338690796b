/*
 * Checks the layer that opens libraries by their Windows names. It covers the mapping of a Windows
 * name to a lib*.so file name and symbol lookup in the QV_Manager library. It also checks that
 * unknown libraries and names with a path are refused. Finally, it checks that one handle stays
 * usable after a second handle to the same library is released.
 */
#include "platform/dynlib/dynamic_library.hpp"

#include <gtest/gtest.h>

#include "platform/qv_interface/qv_interface.hpp"
#include "platform/qv_manager/qv_manager_status.hpp"

namespace {

// A trailing ".dll" is dropped in any letter case, "lib" is put in front and ".so" after; a name
// without ".dll" only gains the prefix and suffix, and only the last ".dll" of "a.dll.dll" is
// dropped.
TEST(DynamicLibrary, MapsWindowsNamesToPlatformFileNames) {
  const std::pair<const char*, const char*> names[] = {
    {"QV_Manager.dll", "libQV_Manager.so"},
    {"QV_Manager.DLL", "libQV_Manager.so"},
    {"fido2", "libfido2.so"},
    {"a.dll.dll", "liba.dll.so"},
  };
  for (const auto& [windows, platform] : names)
    EXPECT_EQ(platform_library_name(windows), platform);
}

TEST(DynamicLibrary, LoadsTheStandInByItsWindowsName) {
  auto library = DynamicLibrary::open("QV_Manager.dll");
  ASSERT_TRUE(library);
  const char* const exports[] = {
    "QV_ListDevice",      "QV_GetDeviceInfo",    "QV_FIDO_SetPIN",
    "QV_FIDO_Reset",      "QV_FIDO_ChangePIN",   "QV_OTP_HasAccess",
    "QV_OTP_SetAccess",   "QV_OTP_Calculate",    "QV_OTP_List",
    "QV_OTP_Personalize", "QV_OTP_Delete",       "QV_ChangeProtocol",
    "QV_OTP_DeleteAccess", "QV_OTP_ChangeAccess",
  };
  // Each exported function must resolve; the name is streamed so a failure says which one is
  // missing.
  for (const char* name : exports)
    EXPECT_NE(library->symbol(name), nullptr) << name;
  EXPECT_EQ(library->symbol("QV_OTP_Unknown"), nullptr);
}

TEST(DynamicLibrary, RefusesMissingLibrariesAndPaths) {
  std::string why;
  // The error text names the mapped file name, so the message shows which file was searched for.
  EXPECT_FALSE(DynamicLibrary::open("NoSuchVendor.dll", &why));
  EXPECT_NE(why.find("libNoSuchVendor.so"), std::string::npos) << why;
  // A name with a directory part is refused even though its file name would map to an existing
  // library; the error mentions a bare name.
  EXPECT_FALSE(DynamicLibrary::open("../lib/QV_Manager.dll", &why));
  EXPECT_NE(why.find("bare"), std::string::npos) << why;
}

TEST(DynamicLibrary, ReleasingOneLoadLeavesTheOtherUsable) {
  // The state path points into a directory that does not exist, so the library finds no key and
  // QV_ListDevice must report qv_no_key.
  setenv("QV_KEY_STATE", "/nonexistent-qv-dir/key.json", 1);
  auto kept = DynamicLibrary::open("QV_Manager.dll");
  ASSERT_TRUE(kept);
  // Opening and at once releasing a second handle must not unload the code that kept still uses.
  DynamicLibrary::open("QV_Manager.dll").reset();
  auto list_device = reinterpret_cast<QV_ListDevice_fn>(kept->symbol("QV_ListDevice"));
  ASSERT_NE(list_device, nullptr);
  uint32_t count = 0;
  EXPECT_EQ(list_device(&count), qv_no_key);
  unsetenv("QV_KEY_STATE");
}

} // namespace
