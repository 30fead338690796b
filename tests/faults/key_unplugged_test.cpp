// The key pulled out while the service waits for its touch: in the middle
// of a calculation and in the middle of a write of the PIN policy. The
// waiting request ends at once with its error, the policy record on the key
// stays whole (the old one or the new one), and the service serves on once
// the key is back.

#include <ctime>

#include "tests/faults/service_fixture.hpp"

namespace {

// The two ways of pulling the key: the admin tool, or the state file
// edited directly.
enum class Unplug { with_qvkey, in_state_file };

std::string PrintTo(Unplug how) {
  return how == Unplug::with_qvkey ? "with_qvkey" : "in_state_file";
}

class KeyUnplugged : public ServiceFixture,
                     public testing::WithParamInterface<Unplug> {
protected:
  void unplug() {
    if (GetParam() == Unplug::with_qvkey)
      ASSERT_EQ(qvkey({"unplug"}), 0);
    else
      edit_key([](qvsim::KeyState& state) { state.plugged = false; });
  }
};

TEST_P(KeyUnplugged, DuringACalculation) {
  touch_waits();
  start_service();
  const pid_t pid = service_pid();
  auto otp = in_background(get_atom::value, otp_atom::value, std::string{"a"},
                           uint64_t{59}, std::string{}, false);
  ASSERT_TRUE(reached("[get_otp] time="));
  unplug();
  ASSERT_TRUE(answered(otp));
  EXPECT_EQ(shown(otp.get()), "Failed to get OTP value.");
  // A touch needs a key; the unplugged one takes none.
  EXPECT_EQ(qvkey({"touch"}), 1);
  EXPECT_EQ(shown(call()(get_atom::value, info_atom::value)),
            "No device detected.");

  ASSERT_EQ(qvkey({"plug"}), 0);
  auto again = in_background(get_atom::value, otp_atom::value,
                             std::string{"a"}, uint64_t{59}, std::string{},
                             false);
  ASSERT_TRUE(reached("[get_otp] time=", 2));
  ASSERT_EQ(qvkey({"touch"}), 0);
  ASSERT_TRUE(answered(again));
  EXPECT_EQ(shown(again.get()), code_at_59);
  EXPECT_EQ(service_pid(), pid);
}

// Setting the first code and changing it, in both modes: the write of the
// policy record waits for the touch, and the key goes before it comes.
struct PolicyWrite {
  const char* name;
  bool hardware;
  std::string old_code; // empty: no code set yet
};

void PrintTo(const PolicyWrite& c, std::ostream* os) {
  *os << c.name;
}

const PolicyWrite policy_writes[] = {
  {"software_set", false, ""},
  {"software_change", false, "2580"},
  {"hardware_set", true, ""},
  {"hardware_change", true, "2580"},
};

constexpr const char* new_code = "7391";

class KeyUnpluggedDuringPolicyWrite
  : public ServiceFixture,
    public testing::WithParamInterface<std::tuple<Unplug, PolicyWrite>> {
protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    put_key(write().hardware, write().old_code);
    before = key.policy();
    touch_waits();
    start_service();
  }

  const PolicyWrite& write() {
    return std::get<1>(GetParam());
  }

  void unplug() {
    if (std::get<0>(GetParam()) == Unplug::with_qvkey)
      ASSERT_EQ(qvkey({"unplug"}), 0);
    else
      edit_key([](qvsim::KeyState& state) { state.plugged = false; });
  }

  void plug() {
    if (std::get<0>(GetParam()) == Unplug::with_qvkey)
      ASSERT_EQ(qvkey({"plug"}), 0);
    else
      edit_key([](qvsim::KeyState& state) { state.plugged = true; });
  }

  auto change() {
    return in_background(change_atom::value, access_atom::value,
                         std::string{new_code}, write().old_code);
  }

  // The code the key answers to: after a failed write the old one (or none),
  // after a done one the new one.
  void expect_code(const std::string& code) {
    EXPECT_EQ(shown(call()(has_atom::value, access_atom::value)),
              code.empty() ? "false" : "true");
    if (code.empty())
      return;
    EXPECT_EQ(shown(call()(verify_atom::value, access_atom::value, code)),
              "true");
    if (code != new_code) {
      EXPECT_EQ(shown(call()(verify_atom::value, access_atom::value,
                             std::string{new_code})),
                "false");
    }
  }

  PinPolicy before;
};

TEST_P(KeyUnpluggedDuringPolicyWrite, LeavesTheOldRecordAndCode) {
  const pid_t pid = service_pid();
  auto changed = change();
  ASSERT_TRUE(reached("[write_pin_policy]"));
  unplug();
  ASSERT_TRUE(answered(changed));
  EXPECT_EQ(shown(changed.get()), "Error(\"Failed to write PIN policy.\")");
  ASSERT_EQ(qvkey({"plug"}), 0);
  EXPECT_TRUE(same_record(key.policy(), before));
  expect_code(write().old_code);
  EXPECT_EQ(service_pid(), pid);
}

// Out and in again while the key waits for its touch: the write either
// fails and leaves everything as it was, or goes through whole. The key
// looks for its touch every 20 ms; back in through the admin tool it has
// seen the key gone, back in through the state file at once it mostly has
// not.
TEST_P(KeyUnpluggedDuringPolicyWrite, OutAndInAgainLeavesTheOldOrTheNewRecord) {
  const int64_t from = std::time(nullptr);
  auto changed = change();
  ASSERT_TRUE(reached("[write_pin_policy]"));
  unplug();
  plug();
  ASSERT_EQ(qvkey({"touch"}), 0);
  ASSERT_TRUE(answered(changed));
  const std::string outcome = shown(changed.get());
  // A touch that no call took must not serve a later one.
  ASSERT_EQ(qvkey({"touch-mode", "immediate"}), 0);
  const PinPolicy after = key.policy();
  if (outcome == "done") {
    EXPECT_TRUE(is_rewritten(after, before, write().hardware, new_code, from,
                             std::time(nullptr)));
    expect_code(new_code);
  } else {
    EXPECT_EQ(outcome, "Error(\"Failed to write PIN policy.\")");
    EXPECT_TRUE(same_record(after, before));
    expect_code(write().old_code);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, KeyUnplugged,
                         testing::Values(Unplug::with_qvkey,
                                         Unplug::in_state_file),
                         [](const auto& info) { return PrintTo(info.param); });

INSTANTIATE_TEST_SUITE_P(
  Ways, KeyUnpluggedDuringPolicyWrite,
  testing::Combine(testing::Values(Unplug::with_qvkey, Unplug::in_state_file),
                   testing::ValuesIn(policy_writes)),
  [](const auto& info) {
    return PrintTo(std::get<0>(info.param)) + "_"
           + std::get<1>(info.param).name;
  });

} // namespace
