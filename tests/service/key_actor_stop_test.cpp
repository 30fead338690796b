// The orderly stop of the real front and key actors while the key waits for
// a touch: the request that runs finishes, and no request queued behind it
// starts any more. Before the stop, exit and error messages end neither
// actor.

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include <caf/all.hpp>
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "service/actors/front_actor.hpp"
#include "service/actors/service_stop.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

// What a client receives: the reply as text, or the error as it prints.
template <class T, class Handle>
std::string outcome(Handle& pending) {
  std::string result = "no answer";
  pending.receive([&](T& reply) { result = caf::deep_to_string(reply); },
                  [&](caf::error& err) { result = print_error(err); });
  return result;
}

size_t lines_holding(const log_capture& logs, const std::string& part) {
  size_t count = 0;
  for (const auto& line : logs.lines())
    if (line.text.find(part) != std::string::npos)
      ++count;
  return count;
}

bool wait_for_lines(const log_capture& logs, const std::string& part, size_t count) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (lines_holding(logs, part) < count) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The front actor as the actor host spawns it, and the key actor it hands
// out; `self` watches both.
std::pair<caf::actor, fido_otp_actor> spawn_watched(caf::scoped_actor& self,
                                                    const ServiceStop& stop) {
  auto front = self->system().spawn<VelkarisActor>(stop);
  fido_otp_actor key_actor;
  self->request(front, caf::infinite, get_atom::value, actor_fido_otp::value)
    .receive([&](caf::actor& k) { key_actor = caf::actor_cast<fido_otp_actor>(k); },
             [&](caf::error& err) { ADD_FAILURE() << print_error(err); });
  self->monitor(front);
  self->monitor(key_actor);
  return {front, key_actor};
}

bool wait_for_log(const log_capture& logs, const std::string& start) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& line : logs.lines())
      if (line.text.rfind(start, 0) == 0)
        return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(KeyActorStop, RequestsQueuedBehindTheRunningOneEndUnhandled) {
  SimulatedKey key;
  auto state = SimulatedKey::with_records({{"a", 30}});
  state.touch.mode = qvsim::TouchMode::wait;
  state.touch.timeout_ms = 60000;
  key.put(state);
  key.put_policy(open_policy());
  log_capture logs;
  auto& sys = test_actor_system();
  caf::scoped_actor self{sys};
  ServiceStop stop;
  caf::actor front;
  fido_otp_actor key_actor;
  std::tie(front, key_actor) = spawn_watched(self, stop);

  auto running = self->request(key_actor, caf::infinite, get_atom::value,
                               otp_atom::value, std::string{"a"}, uint64_t{59},
                               std::string{}, false);
  ASSERT_TRUE(wait_for_log(logs, "[get_otp] time=")) << "the first request did not start";
  // Queued while the key waits for the touch.
  auto has_access = self->request(key_actor, caf::infinite, has_atom::value,
                                  access_atom::value);
  auto second_code = self->request(key_actor, caf::infinite, get_atom::value,
                                   otp_atom::value, std::string{"a"}, uint64_t{59},
                                   std::string{}, false);
  auto list = self->request(key_actor, caf::infinite, get_atom::value,
                            info_atom::value);

  // The stop as the actor host begins it: the front actor ends, and its end
  // sends the key actor its exit.
  stop.begin();
  caf::anon_send_exit(front, caf::exit_reason::user_shutdown);
  self->receive([&](caf::down_msg& down) { EXPECT_EQ(down.source, front.address()); });
  // Two touches: the running request takes one; a request that started after
  // it would take the other.
  state = key.get();
  state.touch.pending = 2;
  key.put(state);

  EXPECT_EQ(outcome<std::string>(running), R"("287082")");
  EXPECT_EQ(outcome<bool>(has_access), "caf::sec::request_receiver_down");
  EXPECT_EQ(outcome<std::string>(second_code), "caf::sec::request_receiver_down");
  EXPECT_EQ(outcome<OtpTokenInfoList>(list), "caf::sec::request_receiver_down");
  self->receive([&](caf::down_msg& down) {
    EXPECT_EQ(down.source, key_actor.address());
    EXPECT_EQ(print_error(down.reason), "caf::exit_reason::user_shutdown");
  });
  EXPECT_EQ(key.get().touch.pending, 1u);
}

TEST(KeyActorStop, ExitsAndErrorsBeforeTheStopEndNeitherActor) {
  SimulatedKey key;
  key.put(SimulatedKey::with_records({{"a", 30}}));
  log_capture logs;
  auto& sys = test_actor_system();
  caf::scoped_actor self{sys};
  ServiceStop stop;
  caf::actor front;
  fido_otp_actor key_actor;
  std::tie(front, key_actor) = spawn_watched(self, stop);

  const caf::actor targets[] = {front, caf::actor_cast<caf::actor>(key_actor)};
  for (const auto& target : targets) {
    caf::anon_send_exit(target, caf::exit_reason::kill);
    caf::anon_send_exit(target, caf::exit_reason::user_shutdown);
    caf::anon_send(target, caf::make_error(caf::sec::runtime_error));
    // An actor linked to it that ends with kill sends it an exit with kill.
    sys.spawn([target](caf::event_based_actor* linked) {
      linked->link_to(target);
      linked->quit(caf::exit_reason::kill);
    });
  }
  ASSERT_TRUE(wait_for_lines(logs, "ignored an exit message", 2 * 3));
  ASSERT_TRUE(wait_for_lines(logs, "ignored an error message", 2));

  auto list = self->request(key_actor, caf::infinite, get_atom::value, info_atom::value);
  EXPECT_EQ(outcome<OtpTokenInfoList>(list), R"([OtpTokenInfo("a", 30)])");
  std::string handed = "no answer";
  self->request(front, caf::infinite, get_atom::value, actor_fido_otp::value)
    .receive([&](caf::actor& k) { handed = k == key_actor ? "the key actor" : "another"; },
             [&](caf::error& err) { handed = print_error(err); });
  EXPECT_EQ(handed, "the key actor");

  stop.begin();
  caf::anon_send_exit(front, caf::exit_reason::user_shutdown);
  // The front actor sends the key actor its exit before its own end is
  // reported, so the two reports may come in either order.
  std::set<caf::actor_addr> ended;
  for (int i = 0; i < 2; ++i)
    self->receive([&](caf::down_msg& down) {
      ended.insert(down.source);
      EXPECT_EQ(print_error(down.reason), "caf::exit_reason::user_shutdown");
    });
  EXPECT_EQ(ended, (std::set<caf::actor_addr>{front.address(), key_actor.address()}));
}

} // namespace
