// The gauges of the front and key actors' mailboxes, which pace the
// connections that fill them: whatever a client sends them, the count comes
// back down once it has been handled or dropped. A count that stayed up
// would keep a connection from being read again once it reached the bound.

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <caf/all.hpp>
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "common/inbox_gauge.hpp"
#include "service/actors/front_actor.hpp"
#include "service/actors/service_stop.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

// Whether `target` answers `request` with a `T`.
template <class T>
bool answers(caf::scoped_actor& self, const caf::actor& target, const caf::message& request) {
  bool answered = false;
  self->request(target, 10s, request)
    .receive([&](T&) { answered = true; },
             [&](caf::error& err) { ADD_FAILURE() << print_error(err); });
  return answered;
}

TEST(ActorInbox, WhatAClientSendsCountsUntilHandledOrDropped) {
  SimulatedKey key;
  key.put(SimulatedKey::with_records({{"a", 30}}));
  log_capture logs;
  auto& sys = test_actor_system();
  caf::scoped_actor self{sys};
  ServiceStop stop;
  auto front = sys.spawn<VelkarisActor>(stop);
  caf::actor key_actor;
  self->request(front, 10s, get_atom::value, actor_fido_otp::value)
    .receive([&](caf::actor& k) { key_actor = std::move(k); },
             [&](caf::error& err) { FAIL() << print_error(err); });
  ASSERT_TRUE(key_actor);
  const struct {
    const char* name;
    caf::actor actor;
    caf::message request;
    bool (*answers)(caf::scoped_actor&, const caf::actor&, const caf::message&);
  } targets[] = {
    {"front actor", front, caf::make_message(get_atom::value, actor_fido_otp::value),
     answers<caf::actor>},
    {"key actor", key_actor, caf::make_message(get_atom::value, info_atom::value),
     answers<OtpTokenInfoList>},
  };
  const struct {
    const char* kind;
    caf::message content;
  } messages[] = {
    {"exit, kill (dropped as it arrives)",
     caf::make_message(caf::exit_msg{{}, caf::exit_reason::kill})},
    {"exit, user_shutdown (dropped as it arrives)",
     caf::make_message(caf::exit_msg{{}, caf::exit_reason::user_shutdown})},
    {"error", caf::make_message(caf::make_error(caf::sec::runtime_error))},
    {"down", caf::make_message(caf::down_msg{{}, caf::exit_reason::kill})},
    {"no listed form", caf::make_message(std::string{"x"})},
    {"a request", caf::message{}},
  };
  for (const auto& target : targets) {
    auto gauge = inbox_gauge::find(sys, target.actor.id());
    ASSERT_NE(gauge, nullptr) << target.name;
    for (const auto& message : messages) {
      SCOPED_TRACE(std::string{message.kind} + " to the " + target.name);
      const auto& content = message.content.empty() ? target.request : message.content;
      for (size_t i = 0; i < 2 * inbox_gauge::full_at; ++i)
        target.actor->enqueue(nullptr, caf::make_message_id(), content, nullptr);
      // All of them have been handled before the answer to a later request;
      // the request itself counts until its handler has returned.
      ASSERT_TRUE(target.answers(self, target.actor, target.request));
      EXPECT_LE(gauge->waiting(), 1u);
    }
  }
  stop.begin();
  self->monitor(key_actor);
  caf::anon_send_exit(front, caf::exit_reason::user_shutdown);
  self->receive([](caf::down_msg&) {});
  EXPECT_EQ(inbox_gauge::find(sys, key_actor.id()), nullptr) << "the gauge closes with its actor";
}

} // namespace
