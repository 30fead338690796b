// A peer lost in the middle of a request: a client process killed while
// its code waits for a touch leaves the service well for the next client;
// the service killed while a client waits ends that client's requests at
// once with the error of a lost service.

#include <csignal>

#include <sys/wait.h>

#include "tests/faults/service_fixture.hpp"
#include "tests/support/child_process.hpp"

using namespace std::chrono_literals;

namespace {

class LostPeer : public ServiceFixture {
protected:
  std::vector<std::string> otp_client() {
    return {OTP_CLIENT_PATH, "a", "59", ""};
  }
};

TEST_F(LostPeer, ClientKilledWhileItsCodeWaitsForATouch) {
  touch_waits();
  start_service();
  const pid_t pid = service_pid();
  ChildProcess killed{otp_client()};
  ASSERT_TRUE(reached("[get_otp] time="));
  killed.signal(SIGKILL);
  ASSERT_TRUE(killed.wait(5s));

  ChildProcess next{otp_client()};
  ASSERT_TRUE(next.wait_for_output("connected", 10s)) << next.output();
  // One touch ends the dead client's calculation, whose answer has nobody
  // to go to; the other is for the next client's.
  ASSERT_EQ(qvkey({"touch"}), 0);
  ASSERT_EQ(qvkey({"touch"}), 0);
  const auto status = next.wait(10s);
  ASSERT_TRUE(status) << next.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << next.output();
  EXPECT_NE(next.output().find(code_at_59), std::string::npos) << next.output();
  EXPECT_EQ(shown(call()(get_atom::value, info_atom::value)), "a/30 b/60");
  EXPECT_EQ(service_pid(), pid);
}

TEST_F(LostPeer, ServiceKilledWhileRequestsWait) {
  touch_waits();
  start_service();
  const pid_t pid = service_pid();
  ASSERT_NE(pid, 0);
  auto waiting = in_background(get_atom::value, otp_atom::value,
                               std::string{"a"}, uint64_t{59}, std::string{},
                               false);
  ASSERT_TRUE(reached("[get_otp] time="));
  // A second request waits in the key actor's mailbox behind the first.
  auto behind = in_background(has_atom::value, access_atom::value);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(answered(waiting));
  EXPECT_EQ(shown(waiting.get()), R"(Error("The connection to the key service was lost."))");
  ASSERT_TRUE(answered(behind));
  EXPECT_EQ(shown(behind.get()), R"(Error("The connection to the key service was lost."))");
}

} // namespace
