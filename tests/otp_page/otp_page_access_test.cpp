// The OTP page's access check, run for every new token list before any code
// is computed.

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include "common/errors.hpp"
#include "tests/otp_page/page_fixture.hpp"

using testing::Contains;
using testing::ElementsAreArray;

namespace {

// One row of the access table. The key's answers are has_code, policy, expired and verify; verify
// is either whether the PIN "1234" checks out or the error that the verify request fails with. The
// expected page behaviour is the access requests in order, the message text, an optional log line,
// and whether codes get fetched.
struct access_case {
  const char* title;
  bool has_code;
  bool policy;
  bool expired;
  caf::expected<bool> verify;
  std::vector<std::string> requests;
  std::string shown;
  std::optional<log_line> logged;
  bool granted;
};

// Makes gtest print a failing case by its title instead of its bytes.
void PrintTo(const access_case& x, std::ostream* os) {
  *os << x.title;
}

class OtpPageAccess : public OtpPage,
                      public testing::WithParamInterface<access_case> {};

TEST_P(OtpPageAccess, DecidesWhetherCodesAreComputed) {
  const auto& param = GetParam();
  // The token list is set for every case, so the selector can be checked even when access is
  // refused.
  key.set([&](KeyAnswers& x) {
    x.tokens = OtpTokenInfoList{{"A", 30}};
    x.has_access = param.has_code;
    x.policy = param.policy;
    x.expired = param.expired;
    // The page checks the PIN it is opened with: the key's answer for it.
    if (param.verify)
      x.pin = *param.verify ? "1234" : "4321";
    else
      x.verify_error = param.verify.error();
  });
  open("1234");
  // The exact order shows where the check stops. In Expired it stops after check-expire and
  // verify-access is never sent. In the two no-code rows it stops after check-policy.
  EXPECT_THAT(access_requests(), ElementsAreArray(param.requests));
  EXPECT_EQ(message()->text().toStdString(), param.shown);
  if (param.logged) {
    EXPECT_THAT(logs.lines(), Contains(*param.logged));
  }
  // The selector is filled in every case.
  EXPECT_EQ(selector_items(), QStringList{"A"});

  // Two ticks with the clock standing still: a granted page fetches exactly one code, and a
  // refused page fetches none.
  ticker_tick();
  ticker_tick();
  EXPECT_EQ(key.otp_requests().size(), param.granted ? 1u : 0u);
  EXPECT_EQ(copy(), param.granted ? "123456" : "");
}

// The full sequence, sent whenever the key has a code and it has not expired. RightPin shows that
// this happens even with the policy off.
const std::vector<std::string> all_four{"has-access", "check-policy",
                                        "check-expire", "verify-access"};

INSTANTIATE_TEST_SUITE_P(
  Keys, OtpPageAccess,
  testing::Values(
    access_case{"NoCodeNoPolicy", false, false, false, false,
                {"has-access", "check-policy"}, "", std::nullopt, true},
    access_case{"PolicyWithoutCode", false, true, false, true,
                {"has-access", "check-policy"},
                "Please set a PIN first as PIN policy is enabled.",
                log_line{spdlog::level::info,
                         "[OtpWidget::get_access] PIN policy enabled but PIN is empty."},
                false},
    access_case{"Expired", true, true, true, true,
                {"has-access", "check-policy", "check-expire"},
                "PIN has been expired. Please change PIN.",
                log_line{spdlog::level::info, "PIN expired"}, false},
    access_case{"WrongPin", true, true, false, false, all_four,
                "PIN is incorrect.",
                log_line{spdlog::level::err,
                         "[OtpWidget::get_access] PIN is incorrect"},
                false},
    access_case{"RightPin", true, false, false, true, all_four, "",
                std::nullopt, true},
    access_case{"VerifyFails", true, true, false,
                make_general_error("Failed to read access code."), all_four,
                "Error(\"Failed to read access code.\")",
                log_line{spdlog::level::err,
                         "[OtpWidget::get_access] Failed to verify pin. "
                         "Error=Error(\"Failed to read access code.\")"},
                false}),
  [](const testing::TestParamInfo<access_case>& info) {
    // Each instance is named by its title, for example OtpPageAccess/Keys.WrongPin.
    return std::string{info.param.title};
  });

} // namespace
