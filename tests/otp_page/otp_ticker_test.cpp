// The OTP ticker against a test double of the key actor, with the page
// played by a scoped actor and the ticks driven through the manual clock.

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <caf/actor_system.hpp>
#include <caf/exit_reason.hpp>
#include <caf/scoped_actor.hpp>
#include <caf/send.hpp>
#include <caf/spawn_options.hpp>
#include <caf/system_messages.hpp>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "desktop/ticker/otp_widget_actor_detach.hpp"
#include "tests/otp_page/manual_clock.hpp"
#include "tests/otp_page/page_key.hpp"
#include "tests/support/actor_references.hpp"
#include "tests/support/chosen_unix_time.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/stdout_capture.hpp"

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr auto wait_limit = 10s;

// The first second of a 30-second time step (and of a 60-second one), the
// time at which each test starts.
constexpr int64_t step_start = 1700000040;
constexpr uint64_t step_30 = step_start / 30;

class OtpTicker : public testing::Test {
protected:
  void TearDown() override {
    key.release();
    if (ticker) {
      page_messages();
      page->monitor(ticker);
      caf::anon_send_exit(ticker, caf::exit_reason::user_shutdown);
      page->receive(
        [](const caf::down_msg&) {},
        caf::after(wait_limit) >> [] { ADD_FAILURE() << "the ticker did not end"; });
    }
    clock.clear();
  }

  void start() {
    ticker = sys.spawn<OtpWidgetActorDetach, caf::detached>(
      caf::actor_cast<caf::actor>(page), key.handle());
  }

  /// Waits until the ticker has finished a tick; the delay of the next one.
  std::chrono::seconds tick_done() {
    auto next = clock.wait_for(ticker, wait_limit);
    if (!next)
      throw std::runtime_error("the ticker did not schedule its next tick");
    EXPECT_EQ(clock.held_for(ticker).size(), 1u) << "more than one tick pending";
    return std::chrono::duration_cast<std::chrono::seconds>(next->delay);
  }

  /// Runs one tick to its end; the delay of the next one.
  std::chrono::seconds tick() {
    clock.fire(ticker);
    return tick_done();
  }

  void select(const std::string& name, const std::string& pin = "1234") {
    caf::anon_send(ticker, name_atom::value, name, pin);
  }

  /// What the ticker has sent the page since the last call, in order.
  std::vector<std::string> page_messages() {
    std::vector<std::string> result;
    for (bool more = true; more;) {
      page->receive(
        [&](set_atom, otp_atom, const std::string& code, uint64_t step) {
          result.push_back("code=" + code + " step=" + std::to_string(step));
        },
        [&](set_atom, info_atom, const OtpTokenInfoList& list) {
          std::string text = "list";
          for (const auto& x : list)
            text += " " + x.name + ":" + std::to_string(x.period);
          result.push_back(text);
        },
        [&](msg_atom, const std::string& text) {
          result.push_back("msg=" + text);
        },
        [&](stop_atom) { result.push_back("stop"); },
        caf::after(0s) >> [&] { more = false; });
    }
    return result;
  }

  void answer_list(OtpTokenInfoList list) {
    key.set([&](KeyAnswers& x) { x.tokens = std::move(list); });
  }

  chosen_unix_time time{step_start};
  caf::actor_system& sys = *common_actor_system;
  manual_clock& clock = the_manual_clock();
  stdout_capture out;
  log_capture logs;
  KeyDouble key{sys, page_test_key()};
  caf::scoped_actor page{sys};
  caf::actor ticker;
};

std::string code_message(const std::string& code, uint64_t step) {
  return "code=" + code + " step=" + std::to_string(step);
}

TEST_F(OtpTicker, WithoutSelectionEachTickOnlyFetchesTheListOnceASecond) {
  answer_list({{"A", 30}, {"B", 60}});
  start();
  EXPECT_EQ(tick_done(), 1s);
  EXPECT_THAT(key.requests(), ElementsAre("check-hwaccess", "get-info"));
  EXPECT_THAT(page_messages(), ElementsAre("list A:30 B:60"));
  EXPECT_EQ(tick(), 1s);
  EXPECT_EQ(tick(), 1s);
  EXPECT_THAT(key.requests(),
              ElementsAre("check-hwaccess", "get-info", "get-info", "get-info"));
  EXPECT_THAT(page_messages(), IsEmpty());
  EXPECT_THAT(out.lines(),
              ElementsAre("init atom", "get tick atom", "get tick atom, working",
                          "get tick atom", "get tick atom, working",
                          "get tick atom", "get tick atom, working"));
}

TEST_F(OtpTicker, ASelectedTokenMissingFromTheListGetsNoCode) {
  answer_list({{"A", 30}});
  start();
  tick_done();
  page_messages();
  select("Z");
  EXPECT_EQ(tick(), 1s);
  EXPECT_THAT(key.otp_requests(), IsEmpty());
  // Until a code of the selection is shown, every tick blanks the display.
  EXPECT_THAT(page_messages(), ElementsAre(code_message("", 0)));
}

TEST_F(OtpTicker, ASecondTickInTheSameStepRequestsNothing) {
  answer_list({{"A", 30}});
  key.set([](KeyAnswers& x) { x.otp = std::string{"654321"}; });
  start();
  tick_done();
  page_messages();
  select("A");
  EXPECT_EQ(tick(), 1s);
  auto otp = key.otp_requests();
  ASSERT_EQ(otp.size(), 1u);
  EXPECT_EQ(otp[0].name, "A");
  EXPECT_EQ(otp[0].pin, "1234");
  EXPECT_EQ(otp[0].time, static_cast<uint64_t>(step_start));
  EXPECT_THAT(page_messages(),
              ElementsAre(code_message("", 0), "msg=Please touch the key...",
                          "msg=", code_message("654321", step_30)));

  // The last second of the same step.
  time.set(step_start + 29);
  EXPECT_EQ(tick(), 1s);
  EXPECT_EQ(key.otp_requests().size(), 1u);
  EXPECT_THAT(page_messages(), IsEmpty());
  EXPECT_EQ(out.last_line(), "still step " + std::to_string(step_30));

  // Selecting the same token again forces a new code, without blanking.
  select("A");
  EXPECT_EQ(tick(), 1s);
  EXPECT_EQ(key.otp_requests().size(), 2u);
  EXPECT_THAT(page_messages(),
              ElementsAre("msg=Please touch the key...", "msg=",
                          code_message("654321", step_30)));
}

TEST_F(OtpTicker, AStepChangeBetweenTwoTicksBringsTheNewStepsCodeWithoutBlanking) {
  answer_list({{"A", 30}});
  start();
  tick_done();
  page_messages();
  // The last second of a step.
  time.set(step_start - 1);
  select("A");
  EXPECT_EQ(tick(), 1s);
  EXPECT_THAT(page_messages(), Contains(code_message("123456", step_30 - 1)));
  key.set([](KeyAnswers& x) { x.otp = std::string{"654321"}; });
  time.set(step_start);
  EXPECT_EQ(tick(), 1s);
  auto otp = key.otp_requests();
  ASSERT_EQ(otp.size(), 2u);
  EXPECT_EQ(otp[0].time, static_cast<uint64_t>(step_start - 1));
  EXPECT_EQ(otp[1].time, static_cast<uint64_t>(step_start));
  EXPECT_THAT(page_messages(),
              ElementsAre("msg=Please touch the key...", "msg=",
                          code_message("654321", step_30)));
}

TEST_F(OtpTicker, APeriodOfZeroGetsACodeOnEveryTickWithStepZero) {
  answer_list({{"Z", 0}});
  start();
  tick_done();
  page_messages();
  select("Z");
  EXPECT_EQ(tick(), 1s);
  EXPECT_THAT(page_messages(), Contains(code_message("123456", 0)));
  EXPECT_EQ(tick(), 1s);
  EXPECT_THAT(page_messages(),
              ElementsAre("msg=Please touch the key...", "msg=",
                          code_message("123456", 0)));
  EXPECT_EQ(key.otp_requests().size(), 2u);
}

// The ticker asks the key every second for as long as the page is open,
// which may be days: none of its requests may leave anything on the key
// actor, such as a monitor (one weak reference each).
TEST_F(OtpTicker, TicksLeaveNoMonitorOnTheKeyActor) {
  constexpr size_t ticks = 500;
  // A token without a period gets a code on every tick: two requests a tick.
  answer_list({{"Z", 0}});
  const auto before = weak_references(key.handle());
  start();
  tick_done();
  select("Z");
  for (size_t i = 0; i < ticks; ++i)
    tick();
  page_messages();
  EXPECT_EQ(key.otp_requests().size(), ticks);
  EXPECT_EQ(settled_weak_references(key.handle(), before, 5s), before);
}

TEST_F(OtpTicker, AListThatDiffersOnlyInAPeriodCountsAsUnchanged) {
  answer_list({{"A", 30}});
  start();
  tick_done();
  page_messages();
  select("A");
  tick();
  page_messages();
  answer_list({{"A", 60}});
  select("A");
  tick();
  // No list for the page, and the kept period 30 still gives the step.
  EXPECT_EQ(key.otp_requests().size(), 2u);
  EXPECT_THAT(page_messages(),
              ElementsAre("msg=Please touch the key...", "msg=",
                          code_message("123456", step_30)));
}

struct otp_error_case {
  fido_error code;
  std::string shown;
};

void PrintTo(const otp_error_case& x, std::ostream* os) {
  *os << print_error(caf::make_error(x.code));
}

class OtpTickerOtpError : public OtpTicker,
                          public testing::WithParamInterface<otp_error_case> {};

TEST_P(OtpTickerOtpError, IsRetriedAfterThreeSecondsWithANewPrompt) {
  const auto& param = GetParam();
  answer_list({{"A", 30}});
  key.set([&](KeyAnswers& x) { x.otp = caf::make_error(param.code); });
  start();
  tick_done();
  page_messages();
  select("A");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(tick(), 3s);
    EXPECT_EQ(key.otp_requests().size(), static_cast<size_t>(attempt));
    EXPECT_THAT(page_messages(),
                ElementsAre(code_message("", 0), "msg=Please touch the key...",
                            "msg=" + param.shown));
  }
  EXPECT_THAT(logs.lines(),
              Contains(log_line{spdlog::level::err,
                                "Failed to get otp, error="
                                  + print_error(caf::make_error(param.code))}));
}

INSTANTIATE_TEST_SUITE_P(
  Errors, OtpTickerOtpError,
  testing::Values(
    // A missed touch clears the label: the next prompt follows anyway.
    otp_error_case{fido_error::touch_timeout, ""},
    otp_error_case{fido_error::no_device, "No device detected."}),
  [](const testing::TestParamInfo<otp_error_case>& info) {
    return info.param.code == fido_error::touch_timeout ? "TouchTimeout"
                                                        : "NoDevice";
  });

TEST_F(OtpTicker, AFailedListStopsThePageAndTheNextListRestoresIt) {
  answer_list({{"A", 30}});
  start();
  tick_done();
  page_messages();
  select("A");
  tick();
  page_messages();

  key.set([](KeyAnswers& x) {
    x.tokens = caf::make_error(fido_error::no_device);
  });
  EXPECT_EQ(tick(), 3s);
  EXPECT_THAT(page_messages(), ElementsAre("msg=No device detected.", "stop"));
  EXPECT_THAT(logs.lines(),
              Contains(log_line{spdlog::level::err,
                                "Failed to get otp info, error=No device detected."}));

  // The key answers again with the very list it had: the page gets it, so
  // that it refills its selector and checks access again; no code is
  // fetched until the page selects a token anew.
  answer_list({{"A", 30}});
  EXPECT_EQ(tick(), 1s);
  EXPECT_THAT(page_messages(), ElementsAre("list A:30"));
  EXPECT_EQ(key.otp_requests().size(), 1u);
  select("A");
  tick();
  EXPECT_EQ(key.otp_requests().size(), 2u);
  EXPECT_THAT(page_messages(), Contains(code_message("123456", step_30)));
}

struct hw_access_case {
  const char* title;
  caf::expected<bool> answer;
  bool sent;
  std::vector<std::string> first_messages;
  std::vector<std::string> logged;
};

void PrintTo(const hw_access_case& x, std::ostream* os) {
  *os << x.title;
}

class OtpTickerHwAccess : public OtpTicker,
                          public testing::WithParamInterface<hw_access_case> {};

TEST_P(OtpTickerHwAccess, IsAskedOnceAndSentWithEveryCode) {
  const auto& param = GetParam();
  answer_list({{"A", 30}});
  key.set([&](KeyAnswers& x) { x.hw_access = param.answer; });
  start();
  tick_done();
  EXPECT_THAT(page_messages(), testing::ElementsAreArray(param.first_messages));
  select("A");
  tick();
  auto otp = key.otp_requests();
  ASSERT_EQ(otp.size(), 1u);
  EXPECT_EQ(otp[0].hw_access, param.sent);
  EXPECT_EQ(otp[0].pin, "1234");
  auto requests = key.requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "check-hwaccess"), 1);
  std::vector<std::string> hw_logs;
  for (const auto& line : logs.lines())
    if (line.text.rfind("[OtpWidgetActorDetach] hw access", 0) == 0)
      hw_logs.push_back(line.text);
  EXPECT_THAT(hw_logs, testing::ElementsAreArray(param.logged));
}

INSTANTIATE_TEST_SUITE_P(
  Answers, OtpTickerHwAccess,
  testing::Values(
    hw_access_case{"Hardware", true, true, {"list A:30"},
                   {"[OtpWidgetActorDetach] hw access support=true"}},
    hw_access_case{"Software", false, false, {"list A:30"},
                   {"[OtpWidgetActorDetach] hw access support=false"}},
    hw_access_case{"Failed", caf::make_error(caf::sec::request_receiver_down),
                   false,
                   {"msg=Failed to check if the device has hardware access support.",
                    "list A:30"},
                   {}}),
  [](const testing::TestParamInfo<hw_access_case>& info) {
    return std::string{info.param.title};
  });

} // namespace
