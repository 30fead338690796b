// The real velkaris, with the real stand-in library, on the real port: what
// a client gets over the connection, and how the service starts and stops
// under the service control manager.

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <caf/all.hpp>
#include <caf/io/all.hpp>
#include <gtest/gtest.h>

#include "common/fido_otp_actor.hpp"
#include "common/request_view.hpp"
#include "tests/support/oathtool.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/test_actor_system.hpp"
#include "tests/support/velkaris_under_test.hpp"

using namespace std::chrono_literals;

namespace {

// RFC 4226's secret, "12345678901234567890", in base32.
constexpr const char* secret_base32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Each test runs the service as a separate process against a simulated key holding records a/30
// and b/60 under an open policy.
class Velkaris : public testing::Test {
protected:
  void SetUp() override {
    test_actor_system();
    key.put(SimulatedKey::with_records({{"a", 30}, {"b", 60}}));
    key.put_policy(open_policy());
  }

  std::unique_ptr<VelkarisUnderTest>
  start(VelkarisUnderTest::Mode mode = VelkarisUnderTest::Mode::service,
        std::vector<std::string> env = {}) {
    // The key's environment setting is appended last so the service process reaches the same
    // simulated key the test writes to.
    env.push_back(key.environment());
    auto service = std::make_unique<VelkarisUnderTest>(env);
    service->start(mode);
    return service;
  }

  // The front actor, once the service has published it.
  caf::expected<caf::actor> connect(std::chrono::milliseconds limit = 10s) {
    // Retries remote_actor every 50 ms until it succeeds or the limit passes, because the service
    // publishes some time after its process starts; the last attempt's result is returned, error
    // included.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto front = test_actor_system().middleman().remote_actor(service_host,
                                                                service_port);
      if (front || std::chrono::steady_clock::now() > deadline)
        return front;
      std::this_thread::sleep_for(50ms);
    }
  }

  // Asks the front actor for the key actor; a failed request records a test failure and leaves the
  // handle empty, which the callers' assertions then reject.
  fido_otp_actor key_actor_of(const caf::actor& front) {
    fido_otp_actor result;
    caf::scoped_actor self{test_actor_system()};
    self->request(front, caf::infinite, get_atom::value, actor_fido_otp::value)
      .receive([&](caf::actor& k) { result = caf::actor_cast<fido_otp_actor>(k); },
               [&](caf::error& err) { ADD_FAILURE() << print_error(err); });
    return result;
  }

  SimulatedKey key;
};

TEST_F(Velkaris, ServesCodesOfTheKey) {
  auto service = start();
  auto front = connect();
  ASSERT_TRUE(front) << print_error(front.error()) << service->output();
  auto key_actor = key_actor_of(*front);
  ASSERT_TRUE(key_actor);
  // Two requests return the same actor, so the front hands out one key actor rather than a new one
  // per request.
  EXPECT_EQ(key_actor, key_actor_of(*front));
  request_view<fido_otp_actor> call{test_actor_system(), key_actor};
  auto list = call(get_atom::value, info_atom::value);
  ASSERT_TRUE(list) << print_error(list.error());
  EXPECT_EQ(*list, (OtpTokenInfoList{{"a", 30}, {"b", 60}}));
  // Time 59 and the current time are both checked against oathtool with the same base32 secret, so
  // the service's codes match an independent computation.
  for (auto time : {uint64_t{59}, static_cast<uint64_t>(std::time(nullptr))}) {
    auto otp = call(get_atom::value, otp_atom::value, std::string{"a"}, time,
                    std::string{}, false);
    ASSERT_TRUE(otp) << print_error(otp.error());
    EXPECT_EQ(*otp, oathtool_code({secret_base32}, static_cast<int64_t>(time))) << time;
  }
}

TEST_F(Velkaris, StopsInOrder) {
  auto service = start();
  ASSERT_TRUE(connect());
  auto begin = std::chrono::steady_clock::now();
  auto stopped = service->stop();
  ASSERT_EQ(stopped.exit_code, 0) << stopped.output << service->output();
  // The whole ordered stop must finish within 11 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 11s);
  auto status = service->query();
  EXPECT_EQ(status.state, 1u) << status.text; // stopped
  EXPECT_EQ(status.exit_code, 0u) << status.text;
  const auto out = service->output();
  // A missing line yields npos, which is larger than every found position, so the order checks
  // below compare real offsets only after the first line is asserted present.
  auto at = [&](const char* line) { return out.find(line); };
  ASSERT_NE(at("FidoOTPActor exiting..."), std::string::npos) << out;
  EXPECT_LT(at("unpblish..."), at("send exit..."));
  EXPECT_LT(at("send exit..."), at("VelkarisActor exiting..."));
  EXPECT_LT(at("VelkarisActor exiting..."), at("FidoOTPActor exiting..."));
  EXPECT_LT(at("FidoOTPActor exiting..."), at("waiting all actors done."));
  EXPECT_NE(at("~VelkarisActor"), std::string::npos);
}

// In wait mode with a 60-second timeout, the calculation stays pending until the test sets
// touch.pending.
TEST_F(Velkaris, StopWhileTheKeyWaitsForATouch) {
  auto state = key.get();
  state.touch.mode = qvsim::TouchMode::wait;
  state.touch.timeout_ms = 60000;
  key.put(state);
  auto service = start();
  auto front = connect();
  ASSERT_TRUE(front);
  request_view<fido_otp_actor> call{test_actor_system(), key_actor_of(*front)};
  auto waiting = std::async(std::launch::async, [&] {
    return call(get_atom::value, otp_atom::value, std::string{"a"},
                uint64_t{59}, std::string{}, false);
  });
  // A second client's request waits behind the one that waits for a touch.
  auto behind = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(200ms);
    return call(has_atom::value, access_atom::value);
  });
  // After a second the later request is still unanswered, showing it is queued behind the one
  // waiting for a touch.
  EXPECT_EQ(behind.wait_for(1s), std::future_status::timeout);
  auto stopping = std::async(std::launch::async, [&] { return service->stop(); });
  // The touch is given only after the stop has sent its exit, so it lands during the shutdown.
  ASSERT_TRUE(service->wait_for_output("send exit...", 5s));
  // The touch comes during the stop: the waiting request finishes first.
  state = key.get();
  state.touch.pending = 1;
  key.put(state);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  auto otp = waiting.get();
  ASSERT_TRUE(otp) << print_error(otp.error());
  EXPECT_EQ(*otp, "287082");
  // The stop had begun: the request behind it ends unhandled.
  ASSERT_EQ(behind.wait_for(10s), std::future_status::ready);
  auto unhandled = behind.get();
  ASSERT_FALSE(unhandled) << "answered " << *unhandled;
  EXPECT_EQ(print_error(unhandled.error()),
            R"(Error("The connection to the key service was lost."))");
  ASSERT_EQ(stopping.wait_for(15s), std::future_status::ready);
  EXPECT_EQ(stopping.get().exit_code, 0) << service->output();
  // No timeout line: the stop waited for the finished request instead of giving up.
  EXPECT_EQ(service->output().find("actors exiting timeout..."),
            std::string::npos);
}

TEST_F(Velkaris, StopGivesUpWaitingAfterItsBound) {
  auto state = key.get();
  // In never mode the pending calculation cannot complete, so the stop has to reach its own bound;
  // the test expects 9 to 15 seconds and the timeout line.
  state.touch.mode = qvsim::TouchMode::never;
  state.touch.timeout_ms = 60000;
  key.put(state);
  auto service = start();
  auto front = connect();
  ASSERT_TRUE(front);
  request_view<fido_otp_actor> call{test_actor_system(), key_actor_of(*front)};
  auto waiting = std::async(std::launch::async, [&] {
    return call(get_atom::value, otp_atom::value, std::string{"a"},
                uint64_t{59}, std::string{}, false);
  });
  std::this_thread::sleep_for(300ms);
  auto begin = std::chrono::steady_clock::now();
  auto stopped = service->stop();
  ASSERT_EQ(stopped.exit_code, 0) << stopped.output << service->output();
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, 9s);
  EXPECT_LT(took, 15s);
  EXPECT_NE(service->output().find("actors exiting timeout..."),
            std::string::npos);
  // The client learns of the loss.
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
}

TEST_F(Velkaris, MissingFunctionEndsStartUpWithoutPublishing) {
  // Background mode with the library path set to a directory whose library lacks a function; the
  // process must exit nonzero, and a short connect confirms nothing was published.
  auto service = start(VelkarisUnderTest::Mode::background,
                       {"LD_LIBRARY_PATH=" INCOMPLETE_LIBRARY_DIR});
  auto status = service->wait_exit(15s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
  EXPECT_NE(service->output().find("Failed to get function address."),
            std::string::npos)
    << service->output();
  EXPECT_FALSE(connect(500ms));
}

TEST_F(Velkaris, TakenPortIsLogged) {
  // Occupies the service's address with a listening socket before the service starts, so its
  // publish fails and the failure is logged with that address.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(service_port);
  inet_pton(AF_INET, service_host, &addr.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  auto service = start();
  EXPECT_TRUE(service->wait_for_output("Failed to publish on 127.0.0.1:12900",
                                       10s))
    << service->output();
  // Closed after the check so the port is free for the tests that follow.
  close(fd);
}

TEST_F(Velkaris, RestartAfterACrashPublishesAtOnceAndASecondInstanceIsRefused) {
  auto first = start();
  auto front = connect();
  ASSERT_TRUE(front);
  request_view<fido_otp_actor> call{test_actor_system(), key_actor_of(*front)};
  ASSERT_TRUE(call(get_atom::value, info_atom::value));
  // The service control manager restarts the service whose process died.
  auto first_pid = first->query().pid;
  // SIGKILL ends the process without any orderly stop; the connection found next must come from a
  // restarted process, shown by its new pid.
  first->kill(SIGKILL);
  // Without address reuse the new process could not publish at all while
  // the old connection lingers; the limit only allows for a loaded machine.
  auto again = connect(20s);
  ASSERT_TRUE(again) << first->output();
  EXPECT_NE(first->query().pid, first_pid);
  // Started while the restarted instance holds the port, a second instance must fail to publish.
  auto second = start(VelkarisUnderTest::Mode::background);
  EXPECT_TRUE(second->wait_for_output("Failed to publish", 10s))
    << second->output();
}

} // namespace
