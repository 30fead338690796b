// The vendor binding: loading the library by name, looking its functions up
// in order, and the device check.

#include <string>

#include <gtest/gtest.h>

#include "service/key/vendor_lib.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/simulated_key.hpp"

using namespace std::chrono_literals;

namespace {

// Runs the probe with only `dir` to find the library in.
std::string probe_with_libraries_in(const std::string& dir, int* status) {
  ChildProcess probe{{VENDOR_PROBE},
                     {"LD_LIBRARY_PATH=" + dir,
                      "QV_KEY_STATE=/nonexistent/key.json"}};
  auto st = probe.wait(30s);
  *status = st ? WEXITSTATUS(*st) : -1;
  return probe.output();
}

TEST(VendorBinding, MissingLibrary) {
  int status = 0;
  auto out = probe_with_libraries_in(EMPTY_LIBRARY_DIR, &status);
  EXPECT_EQ(out, "Failed to load dll\nruntime_error: Failed to load dll.\n");
  EXPECT_EQ(status, 3);
}

TEST(VendorBinding, FirstMissingFunctionIsNamedAlone) {
  // This library lacks QV_OTP_List and, later in the order, QV_ChangeProtocol.
  int status = 0;
  auto out = probe_with_libraries_in(INCOMPLETE_LIBRARY_DIR, &status);
  EXPECT_EQ(out, "Failed to get address ofQV_OTP_Listfunction\n"
                 "runtime_error: Failed to get function address.\n");
  EXPECT_EQ(status, 3);
}

TEST(VendorBinding, CompleteLibraryWithoutAKey) {
  int status = 0;
  auto out = probe_with_libraries_in(LIBRARY_DIR, &status);
  EXPECT_NE(out.find("[get_device] failed"), std::string::npos) << out;
  EXPECT_NE(out.find("binding made, device absent\n"), std::string::npos) << out;
  EXPECT_EQ(status, 0);
}

TEST(VendorBinding, DeviceCheckFailsAtEitherCall) {
  SimulatedKey key;
  struct {
    const char* failing;
    std::vector<log_line> expected;
  } cases[] = {
    {"QV_ListDevice", {{spdlog::level::info, "[get_device] failed"}}},
    {"QV_GetDeviceInfo", {{spdlog::level::info, "[get_device info] failed"}}},
  };
  for (const auto& c : cases) {
    auto state = SimulatedKey::with_records({{"a", 30}});
    // A status injected for every call of one function; a ListDevice that
    // fails keeps GetDeviceInfo from being called at all.
    state.injections[c.failing] = qvsim::Injection{0x80515601, false};
    key.put(state);
    VendorLib lib;
    log_capture logs;
    EXPECT_FALSE(lib.get_device()) << c.failing;
    EXPECT_EQ(logs.lines(), c.expected) << c.failing;
  }
}

TEST(VendorBinding, AnOperationBindingLeavesTheLongLivedOneUsable) {
  SimulatedKey key;
  key.put(SimulatedKey::with_records({{"a", 30}}));
  VendorLib actor_binding;
  { VendorLib operation_binding; }
  EXPECT_TRUE(actor_binding.get_device());
}

} // namespace
