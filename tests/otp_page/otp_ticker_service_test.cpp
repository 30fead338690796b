// The OTP ticker against the real service over a hardware-mode simulated
// key with an access code. The ticker asks once whether the key checks
// codes itself and keeps the answer for its life; one odd answer of the
// key's mode probe makes it ask for every code without passing the PIN on,
// and retry every 3 seconds. The key refuses those codes without counting
// them as wrong tries, so the retries cannot lock the owner out. The
// ticker's timer runs on the manual clock: a retry comes as soon as the
// test fires it.

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <caf/actor_cast.hpp>
#include <caf/exit_reason.hpp>
#include <caf/io/middleman.hpp>
#include <caf/scoped_actor.hpp>
#include <caf/send.hpp>
#include <caf/spawn_options.hpp>
#include <caf/system_messages.hpp>
#include <caf/typed_event_based_actor.hpp>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "desktop/ticker/otp_widget_actor_detach.hpp"
#include "platform/qv_manager/access_code.hpp"
#include "platform/qv_manager/qv_manager_status.hpp"
#include "tests/otp_page/manual_clock.hpp"
#include "tests/support/chosen_unix_time.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/stdout_capture.hpp"
#include "tests/support/test_actor_system.hpp"
#include "tests/support/velkaris_under_test.hpp"

using namespace std::chrono_literals;
using testing::Contains;
using testing::Each;

namespace {

constexpr auto wait_limit = 10s;
constexpr const char* pin = "a1b2c3";
/// The code of record "a" (RFC 6238's secret, SHA1, 6 digits) at time 59.
constexpr const char* code_at_59 = "287082";

/// The hw_access flag of every get-otp request that passed through a
/// recording stand-in of the key actor.
struct seen_requests {
  std::mutex mtx;
  std::vector<bool> hw_access;
};

/// Passes every request on to the real key actor, whose answer goes
/// straight to the requester; notes the flag of each get-otp request.
fido_otp_actor::behavior_type recording_key(fido_otp_actor::pointer self,
                                            fido_otp_actor key,
                                            std::shared_ptr<seen_requests> seen) {
  return {
    [=](get_atom a, info_atom b) { return self->delegate(key, a, b); },
    [=](get_atom a, otp_atom b, const std::string& name, uint64_t time,
        const std::string& code, bool hw_access) {
      {
        std::lock_guard<std::mutex> guard{seen->mtx};
        seen->hw_access.push_back(hw_access);
      }
      return self->delegate(key, a, b, name, time, code, hw_access);
    },
    [=](has_atom a, access_atom b) { return self->delegate(key, a, b); },
    [=](verify_atom a, access_atom b, const std::string& code) {
      return self->delegate(key, a, b, code);
    },
    [=](change_atom a, access_atom b, const std::string& new_code,
        const std::string& old_code) {
      return self->delegate(key, a, b, new_code, old_code);
    },
    [=](check_atom a, pin_atom b, expire_atom c) {
      return self->delegate(key, a, b, c);
    },
    [=](check_atom a, hwaccess_atom b) { return self->delegate(key, a, b); },
    [=](check_atom a, pin_atom b, policy_atom c) {
      return self->delegate(key, a, b, c);
    },
    [=](check_atom a, compliant_atom b, policy_atom c, const std::string& code) {
      return self->delegate(key, a, b, c, code);
    },
  };
}

class OtpTickerOverTheKey : public testing::Test {
protected:
  void SetUp() override {
    auto state = SimulatedKey::with_records({{"a", 30}});
    state.hardware_mode = true;
    state.access_code = qvsim::make_access_code(pin);
    key.put(state);
    // A policy without a digest: the key judges the PIN itself.
    key.put_policy(open_policy());
    service = std::make_unique<VelkarisUnderTest>(
      std::vector<std::string>{key.environment()});
    service->start(VelkarisUnderTest::Mode::service);
    connect();
  }

  void TearDown() override {
    if (ticker) {
      page->monitor(ticker);
      caf::anon_send_exit(ticker, caf::exit_reason::user_shutdown);
      page->receive(
        [](const caf::down_msg&) {},
        caf::after(wait_limit) >> [] { ADD_FAILURE() << "the ticker did not end"; });
    }
    if (recorder)
      caf::anon_send_exit(recorder, caf::exit_reason::user_shutdown);
    clock.clear();
    service.reset();
  }

  void connect() {
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    for (;;) {
      auto front = sys.middleman().remote_actor(service_host, service_port);
      if (front) {
        page->request(*front, caf::infinite, get_atom::value, actor_fido_otp::value)
          .receive(
            [&](caf::actor& x) { key_actor = caf::actor_cast<fido_otp_actor>(x); },
            [&](caf::error& err) { FAIL() << print_error(err); });
        return;
      }
      if (std::chrono::steady_clock::now() > deadline)
        FAIL() << "no service on port " << service_port << service->output();
      std::this_thread::sleep_for(50ms);
    }
  }

  /// Starts the ticker over the recording stand-in of the key actor, with
  /// `page` as the page.
  void start() {
    recorder = sys.spawn(recording_key, key_actor, seen);
    ticker = sys.spawn<OtpWidgetActorDetach, caf::detached>(
      caf::actor_cast<caf::actor>(page), recorder);
  }

  /// Runs one tick to its end; the delay of the next one.
  std::chrono::seconds tick() {
    clock.fire(ticker);
    auto next = clock.wait_for(ticker, wait_limit);
    if (!next)
      throw std::runtime_error("the ticker did not schedule its next tick");
    return std::chrono::duration_cast<std::chrono::seconds>(next->delay);
  }

  /// The texts that the ticker has sent for the page's message line since
  /// the last call, in order.
  std::vector<std::string> page_messages() {
    std::vector<std::string> result;
    for (bool more = true; more;) {
      page->receive(
        [&](msg_atom, const std::string& text) { result.push_back(text); },
        [&](set_atom, otp_atom, const std::string&, uint64_t) {},
        [&](set_atom, info_atom, const OtpTokenInfoList&) {},
        [&](stop_atom) {}, caf::after(0s) >> [&] { more = false; });
    }
    return result;
  }

  std::vector<bool> seen_hw_access() {
    std::lock_guard<std::mutex> guard{seen->mtx};
    return seen->hw_access;
  }

  chosen_unix_time time{1700000040};
  caf::actor_system& sys = *common_actor_system;
  manual_clock& clock = the_manual_clock();
  stdout_capture out;
  log_capture logs;
  SimulatedKey key;
  std::unique_ptr<VelkarisUnderTest> service;
  caf::scoped_actor page{sys};
  fido_otp_actor key_actor;
  std::shared_ptr<seen_requests> seen = std::make_shared<seen_requests>();
  fido_otp_actor recorder;
  caf::actor ticker;
};

TEST_F(OtpTickerOverTheKey, AnOddModeAnswerCostsTheOwnerNoWrongTries) {
  // The next mode probe, the ticker's, answers "access codes not supported".
  auto state = key.get();
  state.injections["QV_OTP_ChangeAccess"] =
    qvsim::Injection{qv_access_not_supported, true};
  key.put(state);
  start();
  if (!clock.wait_for(ticker, wait_limit))
    FAIL() << "the ticker did not finish its first tick";
  ASSERT_TRUE(key.get().injections.empty())
    << "the ticker's probe did not take the odd answer";
  EXPECT_THAT(logs.lines(),
              Contains(log_line{spdlog::level::info,
                                "[OtpWidgetActorDetach] hw access support=false"}));

  // The page grants access and selects the record with the right PIN. Each
  // code request goes without it, is refused and retried 3 seconds later;
  // the key counts none of them, not even as many as lock it when wrong.
  caf::anon_send(ticker, name_atom::value, std::string{"a"}, std::string{pin});
  const uint32_t lock_after = key.get().max_wrong_tries;
  for (size_t request = 1; request <= lock_after; ++request) {
    EXPECT_EQ(tick(), 3s);
    EXPECT_EQ(seen_hw_access().size(), request);
    EXPECT_EQ(key.get().wrong_tries, 0u) << "after request " << request;
  }
  EXPECT_THAT(seen_hw_access(), Each(false));
  EXPECT_THAT(page_messages(), Contains("Failed to get OTP value."));

  // The owner's PIN still verifies and gives the code.
  request_view<fido_otp_actor> call{sys, key_actor};
  auto verified = call(verify_atom::value, access_atom::value, std::string{pin});
  ASSERT_TRUE(verified) << print_error(verified.error());
  EXPECT_TRUE(*verified);
  auto code = call(get_atom::value, otp_atom::value, std::string{"a"}, uint64_t{59},
                   std::string{pin}, true);
  ASSERT_TRUE(code) << print_error(code.error());
  EXPECT_EQ(*code, code_at_59);
}

} // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  register_fido_types(common_config);
  use_manual_clock(common_config);
  common_actor_system = new caf::actor_system(common_config);
  const int result = RUN_ALL_TESTS();
  end_test_actor_system();
  return result;
}
