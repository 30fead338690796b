/*
 * Drives the firewall's authorized-applications collection only through late-bound IDispatch
 * calls, reading properties by name and calling Invoke1 as a script would. It then reads the
 * stored list back with load_authorized_applications. Each fixture test enters the multithreaded
 * apartment in SetUp and leaves it in TearDown. The last test runs without COM and expects
 * activation to be refused.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "win/atl/atl_com.hpp"
#include "win/com/com_init.hpp"
#include "win/firewall/authorized_applications.hpp"

namespace {

using trivond::win::firewall::AuthorizedApplication;
using trivond::win::firewall::load_authorized_applications;
using trivond::win::test::TempRoot;

class FirewallTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
  }

  /// The collection, reached by property reads as a script would.
  ATL::CComPtr<IDispatch> applications() {
    // Walks from the manager to LocalPolicy, then CurrentProfile, then AuthorizedApplications.
    // Each property comes back as a variant whose pdispVal is wrapped for the next read.
    ATL::CComPtr<IDispatch> manager;
    EXPECT_EQ(manager.CoCreateInstance(L"HNetCfg.FwMgr"), S_OK);
    ATL::CComVariant policy;
    ATL::CComVariant profile;
    ATL::CComVariant collection;
    EXPECT_EQ(manager.GetPropertyByName(L"LocalPolicy", &policy), S_OK);
    EXPECT_EQ(ATL::CComPtr<IDispatch>(policy.pdispVal).GetPropertyByName(L"CurrentProfile", &profile), S_OK);
    EXPECT_EQ(ATL::CComPtr<IDispatch>(profile.pdispVal).GetPropertyByName(L"AuthorizedApplications", &collection),
              S_OK);
    return ATL::CComPtr<IDispatch>(collection.pdispVal);
  }

  // Sets all five properties on a new application object, then passes the object to the
  // collection's Add. Add's HRESULT is returned so a caller can check a refusal.
  HRESULT add(const wchar_t* path, const wchar_t* name) {
    ATL::CComPtr<IDispatch> app;
    EXPECT_EQ(app.CoCreateInstance(L"hnetcfg.fwauthorizedapplication"), S_OK);
    ATL::CComVariant values[] = {path, name, 0, 2, true};
    const wchar_t* names[] = {L"ProcessImageFileName", L"Name", L"Scope", L"IpVersion", L"Enabled"};
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(app.PutPropertyByName(names[i], &values[i]), S_OK) << names[i];
    ATL::CComVariant argument(static_cast<IDispatch*>(app));
    return applications().Invoke1(L"Add", &argument);
  }

  std::vector<AuthorizedApplication> stored() {
    std::vector<AuthorizedApplication> list;
    EXPECT_EQ(load_authorized_applications(list), S_OK);
    return list;
  }

  TempRoot root;
};

TEST_F(FirewallTest, AddAndRemoveByAutomationNames) {
  ASSERT_EQ(add(L"/opt/velkaris", L"Zelvantor Windows Logon Service"), S_OK);
  // Adding the same path a second time still leaves one entry.
  ASSERT_EQ(add(L"/opt/velkaris", L"Zelvantor Windows Logon Service"), S_OK);
  auto list = stored();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].image_path, L"/opt/velkaris");
  EXPECT_EQ(list[0].name, L"Zelvantor Windows Logon Service");
  EXPECT_EQ(list[0].scope, 0);
  EXPECT_EQ(list[0].ip_version, 2);
  EXPECT_TRUE(list[0].enabled);

  ATL::CComVariant path(L"/opt/velkaris");
  // Remove takes the image path. A second Remove reports the Win32 not-found error as an HRESULT.
  EXPECT_EQ(applications().Invoke1(L"Remove", &path), S_OK);
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(applications().Invoke1(L"Remove", &path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(FirewallTest, AutomationErrors) {
  ATL::CComPtr<IDispatch> app;
  // ProgIDs match without regard to case; lower case and mixed case both create the object.
  ASSERT_EQ(app.CoCreateInstance(L"HNetCfg.FwAuthorizedApplication"), S_OK);
  ATL::CComVariant text(L"x");
  ATL::CComVariant number(1);
  // An unknown property name gives DISP_E_UNKNOWNNAME. A value of the wrong variant type gives
  // DISP_E_TYPEMISMATCH. An object with no property set is refused by Add with E_INVALIDARG.
  EXPECT_EQ(app.PutPropertyByName(L"Color", &text), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(app.PutPropertyByName(L"Scope", &text), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(app.PutPropertyByName(L"Enabled", &number), DISP_E_TYPEMISMATCH);
  ATL::CComVariant argument(static_cast<IDispatch*>(app));
  EXPECT_EQ(applications().Invoke1(L"Add", &argument), E_INVALIDARG);

  ATL::CComPtr<IDispatch> other;
  // A ProgID that is not registered fails with CO_E_CLASSSTRING.
  EXPECT_EQ(other.CoCreateInstance(L"HNetCfg.Other"), CO_E_CLASSSTRING);
}

TEST(FirewallActivationTest, NeedsComOnTheThread) {
  ATL::CComPtr<IDispatch> manager;
  // Outside the fixture this thread has no COM, so activation returns CO_E_NOTINITIALIZED.
  EXPECT_EQ(manager.CoCreateInstance(L"HNetCfg.FwMgr"), CO_E_NOTINITIALIZED);
}

} // namespace
