// Every request form of the key-actor interface and every kind of reply and
// error, across a real connection to another process, printed as the
// desktop program prints them; and what a client sees when that process
// dies.

#include <chrono>
#include <csignal>
#include <future>
#include <string>

#include <caf/all.hpp>
#include <caf/io/all.hpp>
#include <gtest/gtest.h>

#include "common/config.hpp"
#include "tests/support/test_actor_system.hpp"
#include "common/fido_otp_actor.hpp"
#include "common/request_view.hpp"
#include "tests/common/fake_key_connection.hpp"
#include "tests/support/child_process.hpp"

using namespace std::chrono_literals;

namespace {

// Each test starts its own fake key server through connect_fake_key_server, keeps the child
// process in server_ and the key actor handle in key_, then wraps key_ in a request_view on the
// shared actor system and calls it synchronously. SetUpTestSuite calls test_actor_system once,
// before any SetUp reads common_actor_system. The text helper turns a value or an error into one
// string, so replies and errors are compared the same way. Killing server_ is what makes the
// waiting and later requests end with the lost-connection error.
class RemoteRequests : public testing::Test {
protected:
  static void SetUpTestSuite() {
    test_actor_system();
  }

  void SetUp() override {
    // A new server for each test; if it does not start, the assertion stops the test before key_
    // is used.
    auto key = connect_fake_key_server(server_);
    ASSERT_TRUE(key) << print_error(key.error());
    key_ = *key;
  }

  caf::actor_system& sys() {
    return *common_actor_system;
  }

  template <class T>
  static std::string text(const caf::expected<T>& x) {
    // A value prints in its deep form, such as "012345" with its quotes, and an error prints
    // through print_error, such as Error("...").
    return x ? caf::deep_to_string(*x) : print_error(x.error());
  }

  std::unique_ptr<ChildProcess> server_;
  fido_otp_actor key_;
};

TEST_F(RemoteRequests, EveryFormGetsItsReplyOrError) {
  request_view<fido_otp_actor> call{sys(), key_};
  EXPECT_EQ(text(call(get_atom::value, info_atom::value)),
            R"([OtpTokenInfo("ab", 30), OtpTokenInfo("cd", 60)])");
  EXPECT_EQ(text(call(get_atom::value, otp_atom::value, std::string{"ab"},
                      uint64_t{59}, std::string{}, false)),
            R"("012345")");
  EXPECT_EQ(text(call(get_atom::value, otp_atom::value, std::string{"x\"y"},
                      uint64_t{59}, std::string{}, false)),
            R"(Error("No OTP token named x\"y"))");
  // The fake server answers "timeout" with fido_error::touch_timeout; the error is checked both by
  // its code and by its printed text.
  auto timeout = call(get_atom::value, otp_atom::value,
                      std::string{"timeout"}, uint64_t{59}, std::string{},
                      true);
  ASSERT_FALSE(timeout);
  EXPECT_TRUE(timeout.error() == fido_error::touch_timeout);
  EXPECT_EQ(print_error(timeout.error()), "Device was not touched. Timed out..");
  EXPECT_EQ(text(call(has_atom::value, access_atom::value)), "true");
  EXPECT_EQ(text(call(verify_atom::value, access_atom::value,
                      std::string{"1234"})),
            "true");
  EXPECT_EQ(text(call(verify_atom::value, access_atom::value,
                      std::string{"0000"})),
            "false");
  // Change-access has an empty reply, so only its success is checked; the next two calls give a
  // wrong old PIN and a new PIN shorter than the four-character policy.
  EXPECT_TRUE(call(change_atom::value, access_atom::value,
                   std::string{"5678"}, std::string{"1234"}));
  EXPECT_EQ(print_error(call(change_atom::value, access_atom::value,
                             std::string{"5678"}, std::string{"0000"})
                          .error()),
            "PIN is incorrect.");
  EXPECT_EQ(print_error(call(change_atom::value, access_atom::value,
                             std::string{"1"}, std::string{"1234"})
                          .error()),
            R"(Error("The minimum PIN length allowed is 4"))");
  // The fake key has no readable expiry, so this check returns its general error.
  EXPECT_EQ(text(call(check_atom::value, pin_atom::value, expire_atom::value)),
            R"(Error("Failed to read PIN policy. Ask Admin to initialize the device."))");
  EXPECT_EQ(text(call(check_atom::value, hwaccess_atom::value)), "false");
  EXPECT_EQ(text(call(check_atom::value, pin_atom::value, policy_atom::value)),
            "true");
  EXPECT_EQ(text(call(check_atom::value, compliant_atom::value,
                      policy_atom::value, std::string{"12"})),
            R"(PinPolicyResult(false, "The minimum PIN length allowed is 4"))");
  EXPECT_EQ(text(call(check_atom::value, compliant_atom::value,
                      policy_atom::value, std::string{"1234"})),
            R"(PinPolicyResult(true, ""))");
}

TEST_F(RemoteRequests, AnEmptyHandleFailsAtOnce) {
  // A default handle refers to no actor, and the call fails with caf::sec::bad_function_call.
  request_view<fido_otp_actor> call{sys(), fido_otp_actor{}};
  EXPECT_EQ(print_error(call(has_atom::value, access_atom::value).error()),
            "caf::sec::bad_function_call");
}

TEST_F(RemoteRequests, LossOfTheServiceEndsWaitingAndLaterRequests) {
  request_view<fido_otp_actor> call{sys(), key_};
  // The fake server never answers "hang", so the call blocks on its own thread; no result after
  // 300 ms shows it is still waiting when the kill comes.
  auto waiting = std::async(std::launch::async, [&] {
    return call(get_atom::value, otp_atom::value, std::string{"hang"},
                uint64_t{59}, std::string{}, false);
  });
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  // SIGKILL ends the server with no orderly close; the waiting call must still end within 10 s
  // with the lost-connection error.
  server_->signal(SIGKILL);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(print_error(waiting.get().error()),
            R"(Error("The connection to the key service was lost."))");
  // A request made after the loss gets the same error; running it on its own thread with a 10 s
  // wait keeps a hang from stalling the test.
  auto later = std::async(std::launch::async, [&] {
    return call(has_atom::value, access_atom::value);
  });
  ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(print_error(later.get().error()),
            R"(Error("The connection to the key service was lost."))");
}

} // namespace
