// Listing the key's records and computing a code through the binding, over
// a simulated key set up for each case.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "service/key/format_time.hpp"
#include "service/key/vendor_lib.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/simulated_key.hpp"

namespace {

constexpr auto error = spdlog::level::err;
constexpr auto info = spdlog::level::info;

// Renders a listing as one "[name/period]" per record in order, or the printed error on failure,
// so one string comparison checks both outcomes; records zero/30 and three/60 give
// "[zero/30][three/60]".
std::string list_text(const caf::expected<OtpTokenInfoList>& list) {
  if (!list)
    return print_error(list.error());
  std::string out;
  for (const auto& info : *list)
    out += "[" + info.name + "/" + std::to_string(info.period) + "]";
  return out;
}

// A record with the given name and period, 30 seconds unless stated, all sharing one 20-byte
// secret so any named record yields the same code at the same time.
qvsim::KeyRecord named(const std::string& name, uint32_t period = 30) {
  qvsim::KeyRecord record;
  record.name = name;
  record.period = period;
  record.secret = "12345678901234567890";
  return record;
}

// A slot with a secret but no name; the listing skips it, yet a lookup by the empty name finds it.
qvsim::KeyRecord empty_slot() {
  qvsim::KeyRecord record;
  record.secret = "x";
  return record;
}

class OtpOperations : public testing::Test {
protected:
  // Replaces the simulated key's whole state with one holding only these OTP records, so each call
  // starts from a key with no injections left over.
  void put(std::vector<qvsim::KeyRecord> records) {
    qvsim::KeyState state;
    state.otp_records = std::move(records);
    key.put(state);
  }
  SimulatedKey key;
};

TEST_F(OtpOperations, ListingTable) {
  std::string name64(64, 'n');
  // From the cases: empty slots between named ones are skipped, an empty slot 0 gives the
  // no-tokens answer even when later slots are named, a 64-byte name is listed whole, and a period
  // of 0 is listed as is.
  struct {
    const char* what;
    std::vector<qvsim::KeyRecord> records;
    std::string expected;
  } cases[] = {
    {"slots 0 and 3 named",
     {named("zero", 30), empty_slot(), empty_slot(), named("three", 60)},
     "[zero/30][three/60]"},
    {"slot 0 empty", {empty_slot(), named("one")},
     "No OTP tokens on the device."},
    {"a 64-byte name", {named(name64, 45)}, "[" + name64 + "/45]"},
    {"period 0 kept", {named("p0", 0)}, "[p0/0]"},
    {"no records", {}, "No OTP tokens on the device."},
  };
  // Each case puts its records first and then builds a fresh VendorLib, so no case sees another's
  // key.
  for (auto& c : cases) {
    put(c.records);
    VendorLib lib;
    EXPECT_EQ(list_text(lib.list_otp()), c.expected) << c.what;
  }
}

// An unplugged key and then a plugged key whose list call fails; each gives its own user text and
// logs a different error line.
TEST_F(OtpOperations, NoKeyAndFailedListing) {
  auto state = SimulatedKey::with_records({{"a", 30}});
  state.plugged = false;
  key.put(state);
  {
    VendorLib lib;
    log_capture logs;
    EXPECT_EQ(list_text(lib.list_otp()), "No device detected.");
    EXPECT_EQ(logs.last_line(), (log_line{error, "Failed to get the device."}));
  }
  state.plugged = true;
  state.injections["QV_OTP_List"] = qvsim::Injection{0x2a, false};
  key.put(state);
  VendorLib lib;
  log_capture logs;
  EXPECT_EQ(list_text(lib.list_otp()),
            "Failed to list OTP tokens from the device.");
  EXPECT_EQ(logs.last_line(),
            (log_line{error, "Failed to list OTP from the device."}));
}

// The records in these tests are guarded by no PIN.
const OtpAccessCheck no_pin_check = [](VendorLib&) { return caf::error{}; };

// The RFC 6238 secret: at 59 s the SHA1 code of 6 digits is 287082.
TEST_F(OtpOperations, CodeOfTheNamedRecord) {
  // Two "dup" records with different periods and a "Case" record sit behind "a"; asking for "a"
  // must still log index 0.
  put({named("a"), named("Case"), named("dup", 30), named("dup", 60)});
  VendorLib lib;
  log_capture logs;
  auto otp = lib.get_otp(59, "a", "", no_pin_check);
  ASSERT_TRUE(otp) << print_error(otp.error());
  EXPECT_EQ(*otp, "287082");
  auto lines = logs.lines();
  // Exactly three info lines: the index found, the requested time, and a summary in which the code
  // is masked.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (log_line{info, "index is: 0"}));
  EXPECT_EQ(lines[1], (log_line{info, "[get_otp] time=" + *format_local_time(59)}));
  // The code itself never reaches the log.
  EXPECT_EQ(lines[2], (log_line{info, "epoch=59, time=" + *format_local_time(59)
                                        + ", name=a, otp=******"}));
}

// The access check comes after the key's own errors and before anything
// is looked up or computed; its refusal is the answer.
TEST_F(OtpOperations, TheAccessCheckComesAfterTheListingAndBeforeTheCode) {
  put({named("a")});
  VendorLib lib;
  // Counts how often the check is called: once while the listing works, and not again once the
  // listing fails, so a failed listing ends the call before the check.
  int asked = 0;
  const OtpAccessCheck refuse = [&](VendorLib&) {
    ++asked;
    return caf::make_error(fido_error::pin_incorrect);
  };
  log_capture logs;
  auto refused = lib.get_otp(59, "a", "", refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(print_error(refused.error()), "PIN is incorrect.");
  EXPECT_EQ(asked, 1);
  // A refusal logs nothing, so the lookup, which logs the index, never ran.
  EXPECT_TRUE(logs.lines().empty());
  auto state = key.get();
  // The state is read back from the simulator first so the records stay and only the listing
  // failure is added.
  state.injections["QV_OTP_List"] = qvsim::Injection{0x2a, true};
  key.put(state);
  auto unlisted = lib.get_otp(59, "a", "", refuse);
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(print_error(unlisted.error()), "Failed to list OTP tokens from the device.");
  EXPECT_EQ(asked, 1);
}

TEST_F(OtpOperations, LookupByName) {
  // Slot indexes here: a 0, Case 1, dup/30 2, dup/60 3, the empty slot 4; the cases show matching
  // is case-sensitive and the first of two equal names wins.
  put({named("a"), named("Case"), named("dup", 30), named("dup", 60),
       empty_slot()});
  struct {
    std::string name;
    std::string expected; // index logged, or the error
  } cases[] = {
    {"Case", "index is: 1"},
    {"case", R"(Error("No OTP token named case"))"},
    {"dup", "index is: 2"},
    {"", "index is: 4"},
    {"missing", R"(Error("No OTP token named missing"))"},
  };
  for (const auto& c : cases) {
    VendorLib lib;
    log_capture logs;
    // The record found is the one whose index is logged; an empty slot
    // takes part with the empty name, and the key computes nothing for it.
    auto otp = lib.get_otp(59, c.name, "", no_pin_check);
    auto lines = logs.lines();
    // A first log line starting with the index text means the lookup succeeded, even if the
    // computation then failed; otherwise the error text is compared instead.
    auto got = !lines.empty() && lines[0].text.rfind("index is: ", 0) == 0
                 ? lines[0].text
                 : print_error(otp.error());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// With all 20 records named, no slot carries the empty name, so the empty name finds nothing.
TEST_F(OtpOperations, AllSlotsNamedAndAnEmptyName) {
  std::vector<qvsim::KeyRecord> records;
  for (int i = 0; i < 20; ++i)
    records.push_back(named("r" + std::to_string(i)));
  put(records);
  VendorLib lib;
  EXPECT_EQ(print_error(lib.get_otp(59, "", "", no_pin_check).error()),
            R"(Error("No OTP token named "))");
}

TEST_F(OtpOperations, CalculationStatuses) {
  struct {
    uint32_t status;
    std::string error_text;
    log_line logged;
  } cases[] = {
    {0x800A6984, "Device was not touched. Timed out..",
     {error, "Token timed out."}},
    {0x2a, "Failed to get OTP value.",
     {error, "Failed to get OTP value. error=2a"}},
    // Success with no code written is a failure of the calculation.
    {0, "Failed to get OTP value.", {error, "Failed to get OTP value. error=0"}},
  };
  for (const auto& c : cases) {
    qvsim::KeyState state;
    state.otp_records = {named("a")};
    // Each case makes the calculate call answer with its status; status 0 is a success that writes
    // no code.
    state.injections["QV_OTP_Calculate"] = qvsim::Injection{c.status, true};
    key.put(state);
    VendorLib lib;
    log_capture logs;
    auto otp = lib.get_otp(59, "a", "", no_pin_check);
    ASSERT_FALSE(otp);
    EXPECT_EQ(print_error(otp.error()), c.error_text);
    EXPECT_EQ(logs.last_line(), c.logged);
  }
}

TEST_F(OtpOperations, TimeWithoutALocalTimeTextIsRefusedBeforeTheKey) {
  put({named("a")});
  VendorLib lib;
  log_capture logs;
  // 2^62 seconds is about 1.46e11 years from 1970, beyond what format_time renders; both signs are
  // refused with a general error and no log line, so the key is never asked.
  for (int64_t time : {int64_t{1} << 62, -(int64_t{1} << 62)}) {
    auto otp = lib.get_otp(time, "a", "", no_pin_check);
    ASSERT_FALSE(otp);
    EXPECT_EQ(otp.error().category(), general_error_category);
  }
  EXPECT_TRUE(logs.lines().empty());
}

TEST(FormatTime, Utc) {
  // UTC text as "YYYY-MM-DD HH:MM:SS"; 1706543134 is 19751 days plus 56734 s, and 56734 s is
  // 15:45:34.
  EXPECT_EQ(format_time(0), "1970-01-01 00:00:00");
  EXPECT_EQ(format_time(1706543134), "2024-01-29 15:45:34");
  EXPECT_EQ(format_time(int64_t{1} << 62), "Error formatting time");
}

} // namespace
