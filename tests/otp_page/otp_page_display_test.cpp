// What the OTP page shows: the selector, the code, the countdown; and what
// it copies.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <caf/send.hpp>

#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QProgressBar>

#include "tests/otp_page/page_fixture.hpp"

using testing::Contains;

namespace {

// The first token in the key's list ("A") is current, even though the selector shows the list
// reversed. The first code request is for "A", and the bar's maximum is A's period of 30.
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

// A code and the digit count the display must switch to for it.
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
  key.set([&](KeyAnswers& x) { x.otp = param.code; });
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
                           // Names such as "Code012345" keep the leading zero visible. That zero
                           // is what shows the copy is exact and not the display's number.
                           return "Code" + info.param.code;
                         });

// The index of a 30 s step, for example 59 → "1". The page prints steps in this form in its
// "clear" lines.
std::string step_text(int64_t time) {
  return std::to_string(time / 30);
}

TEST_F(OtpPage, DisplayTickMovesTheBarAndBlanksACodeWhoseStepHasPassed) {
  // Two seconds before the step ends.
  time.set(step_start - 2);
  answer_list({{"A", 30}});
  open();
  ticker_tick();
  ASSERT_EQ(key.otp_requests().size(), 1u);
  EXPECT_EQ(key.otp_requests()[0].time, static_cast<uint64_t>(step_start - 2));
  ui_tick();
  EXPECT_EQ(copy(), "123456");
  EXPECT_EQ(progress()->maximum(), 30);
  // The bar shows the seconds passed in the code's step: 28 when the time is two seconds before
  // step_start.
  EXPECT_EQ(progress()->value(), 28);
  // The code stays for the rest of its step, and not beyond.
  time.set(step_start - 1);
  ui_tick();
  EXPECT_EQ(copy(), "123456");
  EXPECT_EQ(progress()->value(), 29);
  time.set(step_start);
  ui_tick();
  EXPECT_EQ(copy(), "");
  EXPECT_EQ(progress()->value(), 0);
  // The page logs the current step and the step the code belongs to when it blanks the code.
  EXPECT_THAT(out.lines(), Contains("clear" + step_text(step_start) + " "
                                    + step_text(step_start - 2)));
  // The ticker's next tick, in the new step, brings the new step's code.
  key.set([](KeyAnswers& x) { x.otp = std::string{"654321"}; });
  ticker_tick();
  ASSERT_EQ(key.otp_requests().size(), 2u);
  EXPECT_EQ(key.otp_requests()[1].time, static_cast<uint64_t>(step_start));
  ui_tick();
  EXPECT_EQ(copy(), "654321");

  // A code of a time step long past.
  caf::anon_send(companion, set_atom::value, otp_atom::value,
                 std::string{"111111"}, uint64_t{5});
  settle();
  EXPECT_EQ(copy(), "111111");
  ui_tick();
  EXPECT_EQ(copy(), "");
  EXPECT_THAT(out.lines(), Contains("clear" + step_text(step_start) + " 5"));
}

// At step_start the bar is at 0. At step_start + 29 the code is still there, and at step_start +
// 30 it is gone.
TEST_F(OtpPage, ACodeFetchedInTheFirstSecondOfItsStepIsShownToItsLastSecond) {
  answer_list({{"A", 30}});
  open();
  ticker_tick();
  ASSERT_EQ(key.otp_requests().size(), 1u);
  EXPECT_EQ(key.otp_requests()[0].time, static_cast<uint64_t>(step_start));
  ui_tick();
  EXPECT_EQ(copy(), "123456");
  EXPECT_EQ(progress()->value(), 0);
  time.set(step_start + 29);
  ui_tick();
  EXPECT_EQ(copy(), "123456");
  EXPECT_EQ(progress()->value(), 29);
  time.set(step_start + 30);
  ui_tick();
  EXPECT_EQ(copy(), "");
  EXPECT_EQ(progress()->value(), 0);
}

TEST_F(OtpPage, APeriodOfZeroKeepsItsCodeAndShowsAnEmptyBar) {
  answer_list({{"Z", 0}});
  open();
  ticker_tick();
  ui_tick();
  EXPECT_EQ(copy(), "123456");
  // A range of 0 to 0 would put a QProgressBar in its busy mode. The page keeps a real range and
  // sits at its minimum.
  EXPECT_LT(progress()->minimum(), progress()->maximum()) << "a busy bar";
  EXPECT_EQ(progress()->value(), progress()->minimum());
}

} // namespace
