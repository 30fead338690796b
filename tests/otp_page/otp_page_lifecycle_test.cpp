// The OTP page over time: waiting for a touch, losing and regaining the key,
// closing.

#include <algorithm>
#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <caf/exit_reason.hpp>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

#include "common/errors.hpp"
#include "tests/otp_page/page_fixture.hpp"

using testing::Contains;
using testing::ElementsAre;

namespace {

// The ticker's timer is fired directly, not through ticker_tick. The held get-otp request keeps
// the tick from finishing until release.
TEST_F(OtpPage, PromptsForATouchWhileTheKeyWaitsThenShowsTheCode) {
  answer_list({{"GitHub", 30}, {"Mail", 60}});
  key.set([](KeyAnswers& x) { x.otp = std::string{"042817"}; });
  key.hold(KeyRequest::otp);
  open();
  clock.fire(ticker);
  // Settling only after the request is held makes sure the touch prompt has been sent before the
  // label is read.
  ASSERT_TRUE(key.wait_held(1, std::chrono::seconds(10)));
  settle();
  EXPECT_EQ(message()->text(), "Please touch the key...");
  EXPECT_EQ(copy(), "");
  save_screenshot("otp_page_touch_prompt.png");

  key.release();
  // The ticker's next tick is scheduled only when this tick ends, so its appearance means the
  // released code has reached the page.
  ASSERT_TRUE(clock.wait_for(ticker, std::chrono::seconds(10)));
  settle();
  EXPECT_EQ(message()->text(), "");
  EXPECT_EQ(copy(), "042817");
  ui_tick(); // the countdown, for the picture
  save_screenshot("otp_page_code.png");
}

TEST_F(OtpPage, AFailedListEmptiesThePageAndItComesBackWholeWithTheKey) {
  answer_list({{"A", 30}, {"B", 60}});
  open("1234");
  ticker_tick();
  ASSERT_EQ(copy(), "123456");

  key.set([](KeyAnswers& x) {
    x.tokens = caf::make_error(fido_error::no_device);
  });
  ticker_tick();
  EXPECT_EQ(message()->text(), "No device detected.");
  EXPECT_EQ(selector()->count(), 0);
  EXPECT_EQ(copy(), "");
  EXPECT_EQ(progress()->value(), 0);
  // The ticker reports that it stopped fetching with this line.
  EXPECT_THAT(out.lines(), Contains("stop atom"));

  answer_list({{"A", 30}, {"B", 60}});
  ticker_tick();
  EXPECT_EQ(selector_items(), (QStringList{"B", "A"}));
  // The restored list triggers the access check again. The code comes only on the following tick.
  EXPECT_THAT(access_requests(),
              ElementsAre("has-access", "check-policy", "has-access",
                          "check-policy"));
  ticker_tick();
  EXPECT_EQ(key.otp_requests().size(), 2u);
  EXPECT_EQ(copy(), "123456");
  EXPECT_EQ(message()->text(), "");
}

TEST_F(OtpPage, ClosingThePageEndsItsTicker) {
  answer_list({{"A", 30}});
  open();
  EXPECT_EQ(close_page(), caf::exit_reason::user_shutdown);
  auto lines = out.lines();
  auto destroyed = std::find(lines.begin(), lines.end(), "destroy OtpWidget...");
  auto ended = std::find(lines.begin(), lines.end(), "OtpWidgetActorDetach exit...");
  ASSERT_NE(destroyed, lines.end());
  ASSERT_NE(ended, lines.end());
  // The page is destroyed before its ticker reports its exit.
  EXPECT_LT(destroyed - lines.begin(), ended - lines.begin());
}

} // namespace
