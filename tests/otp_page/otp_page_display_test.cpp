// What the OTP page shows: the selector, the code, the countdown; and what
// it copies.

#include <ctime>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <caf/send.hpp>

#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QProgressBar>

#include "tests/otp_page/page_fixture.hpp"

using testing::AnyOf;
using testing::Contains;

namespace {

uint64_t unix_now() {
  return static_cast<uint64_t>(std::time(nullptr));
}

TEST_F(OtpPage, ListsTheTokensInReverseWithTheFirstCurrentAndItsPeriodOnTheBar) {
  answer_list({{"A", 30}, {"B", 60}, {"C", 45}});
  open();
  EXPECT_EQ(selector_items(), (QStringList{"C", "B", "A"}));
  EXPECT_EQ(selector()->currentText(), "A");
  ticker_tick();
  ASSERT_EQ(key.otp_requests().size(), 1u);
  EXPECT_EQ(key.otp_requests()[0].name, "A");
  ui_tick();
  EXPECT_EQ(progress()->minimum(), 0);
  EXPECT_EQ(progress()->maximum(), 30);
}

struct code_case {
  std::string code;
  int digits;
};

void PrintTo(const code_case& x, std::ostream* os) {
  *os << x.code;
}

class OtpPageCode : public OtpPage,
                    public testing::WithParamInterface<code_case> {};

TEST_P(OtpPageCode, IsShownWithItsDigitsAndCopiedExactly) {
  const auto& param = GetParam();
  answer_list({{"A", 30}});
  key.answer([&](key_answers& x) { x.code = param.code; });
  open();
  // A blank display copies an empty text.
  EXPECT_EQ(copy(), "");
  ticker_tick();
  EXPECT_EQ(display()->digitCount(), param.digits);
  EXPECT_EQ(copy().toStdString(), param.code);
}

INSTANTIATE_TEST_SUITE_P(Codes, OtpPageCode,
                         testing::Values(code_case{"012345", 6},
                                         code_case{"12345678", 8}),
                         [](const testing::TestParamInfo<code_case>& info) {
                           return "Code" + info.param.code;
                         });

TEST_F(OtpPage, DisplayTickMovesTheBarAndBlanksACodeWhoseStepHasPassed) {
  answer_list({{"A", 30}});
  open();
  ticker_tick();
  ASSERT_EQ(key.otp_requests().size(), 1u);
  const uint64_t code_step = key.otp_requests()[0].time / 30;
  auto before = unix_now();
  ui_tick();
  auto after = unix_now();
  // The code stays for the rest of its step, and not beyond.
  if (after / 30 == code_step) {
    EXPECT_EQ(copy(), "123456");
  } else if (before / 30 > code_step) {
    EXPECT_EQ(copy(), "");
  }
  EXPECT_EQ(progress()->maximum(), 30);
  EXPECT_THAT(progress()->value(),
              AnyOf(static_cast<int>(before % 30), static_cast<int>(after % 30)));

  // A code of a time step long past.
  caf::anon_send(companion, set_atom::value, otp_atom::value,
                 std::string{"111111"}, uint64_t{5});
  settle();
  EXPECT_EQ(copy(), "111111");
  before = unix_now();
  ui_tick();
  after = unix_now();
  EXPECT_EQ(copy(), "");
  EXPECT_THAT(out.lines(),
              AnyOf(Contains("clear" + std::to_string(before / 30) + " 5"),
                    Contains("clear" + std::to_string(after / 30) + " 5")));
}

TEST_F(OtpPage, APeriodOfZeroKeepsItsCodeAndShowsAnEmptyBar) {
  answer_list({{"Z", 0}});
  open();
  ticker_tick();
  ui_tick();
  EXPECT_EQ(copy(), "123456");
  EXPECT_LT(progress()->minimum(), progress()->maximum()) << "a busy bar";
  EXPECT_EQ(progress()->value(), progress()->minimum());
}

} // namespace
