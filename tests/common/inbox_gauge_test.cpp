// The gauge of messages waiting for an actor, which paces the connections
// that deliver them: when it counts full, when its waits are woken, and the
// count an actor keeps through its real mailbox.

#include <chrono>
#include <future>
#include <string>

#include <caf/all.hpp>
#include <gtest/gtest.h>

#include "common/counted_inbox.hpp"
#include "common/inbox_gauge.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

// An ID that no actor of the test system has.
caf::actor_id unused_id() {
  return test_actor_system().next_actor_id();
}

// A wake that the test waits for; it outlives a test that fails.
struct wake_signal {
  std::shared_ptr<std::promise<void>> promise = std::make_shared<std::promise<void>>();
  std::future<void> future = promise->get_future();
  std::function<void()> wake() {
    return [p = promise] { p->set_value(); };
  }
  bool came() {
    return future.wait_for(10s) == std::future_status::ready;
  }
};

struct wake_count {
  int woken = 0;
  std::function<void()> wake() {
    return [this] { ++woken; };
  }
};

TEST(InboxGauge, AWaitIsKeptWhenFullAndWokenOnceHalfIsHandled) {
  const struct {
    const char* name;
    size_t arrived;
    size_t handled;
    bool kept;
    bool woken;
  } cases[] = {
    {"one short of full", inbox_gauge::full_at - 1, 0, false, false},
    {"full", inbox_gauge::full_at, 0, true, false},
    {"one above the resume mark", inbox_gauge::full_at,
     inbox_gauge::full_at - inbox_gauge::resume_at - 1, true, false},
    {"at the resume mark", inbox_gauge::full_at,
     inbox_gauge::full_at - inbox_gauge::resume_at, true, true},
    {"all handled", inbox_gauge::full_at, inbox_gauge::full_at, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gauge = inbox_gauge::open(test_actor_system(), unused_id());
    for (size_t i = 0; i < c.arrived; ++i)
      gauge->arrived();
    wake_count w;
    EXPECT_EQ(gauge->wait_while_full(&w, w.wake()), c.kept);
    for (size_t i = 0; i < c.handled; ++i)
      gauge->handled();
    EXPECT_EQ(gauge->waiting(), c.arrived - c.handled);
    EXPECT_EQ(w.woken, c.woken ? 1 : 0);
    gauge->close();
    EXPECT_EQ(w.woken, c.kept ? 1 : 0) << "closing wakes what still waits, once";
  }
}

TEST(InboxGauge, HandlingMoreThanArrivedLeavesItEmpty) {
  auto gauge = inbox_gauge::open(test_actor_system(), unused_id());
  gauge->handled();
  EXPECT_EQ(gauge->waiting(), 0u);
  wake_count w;
  EXPECT_FALSE(gauge->wait_while_full(&w, w.wake()));
}

TEST(InboxGauge, AForgottenWaitIsNotWoken) {
  auto gauge = inbox_gauge::open(test_actor_system(), unused_id());
  for (size_t i = 0; i < inbox_gauge::full_at; ++i)
    gauge->arrived();
  wake_count kept;
  wake_count forgotten;
  ASSERT_TRUE(gauge->wait_while_full(&kept, kept.wake()));
  ASSERT_TRUE(gauge->wait_while_full(&forgotten, forgotten.wake()));
  gauge->forget(&forgotten);
  gauge->close();
  EXPECT_EQ(kept.woken, 1);
  EXPECT_EQ(forgotten.woken, 0);
}

TEST(InboxGauge, FoundByItsActorUntilClosed) {
  const auto id = unused_id();
  EXPECT_EQ(inbox_gauge::find(test_actor_system(), id), nullptr);
  auto gauge = inbox_gauge::open(test_actor_system(), id);
  EXPECT_EQ(inbox_gauge::find(test_actor_system(), id), gauge);
  EXPECT_EQ(inbox_gauge::find(test_actor_system(), unused_id()), nullptr);
  for (size_t i = 0; i < inbox_gauge::full_at; ++i)
    gauge->arrived();
  gauge->close();
  EXPECT_EQ(inbox_gauge::find(test_actor_system(), id), nullptr);
  wake_count w;
  EXPECT_FALSE(gauge->wait_while_full(&w, w.wake())) << "a closed gauge keeps no wait";
}

// An actor that counts its mailbox; the handler of its first int tells when
// it has begun, waits for the test's word, and ends the actor if asked to.
struct blocking_state {
  std::promise<void> begun;
  std::shared_future<void> open;
  bool quit = false;
};

class counted_actor : public counted_inbox<caf::event_based_actor> {
public:
  counted_actor(caf::actor_config& cfg, std::shared_ptr<blocking_state> state)
    : counted_inbox(cfg), state_(std::move(state)) {
    // nop
  }

  caf::behavior make_behavior() override {
    return {
      [this](int) {
        if (state_) {
          auto state = std::move(state_);
          state->begun.set_value();
          state->open.wait();
          if (state->quit)
            quit();
        }
      },
      [](const std::string& word) -> caf::result<void> {
        if (word == "skip")
          return caf::skip;
        return caf::unit;
      },
    };
  }

private:
  std::shared_ptr<blocking_state> state_;
};

// A handle of the actor `spawn_blocked` made, its gauge, and the gate its
// first int waits at.
struct blocked_actor {
  caf::actor actor;
  std::shared_ptr<inbox_gauge> gauge;
  std::promise<void> opener;
};

// Spawns a counted actor and sends it one int, which it begins to handle
// and holds until the gate opens.
void spawn_blocked(blocked_actor& out, bool quit = false) {
  auto state = std::make_shared<blocking_state>();
  state->quit = quit;
  state->open = out.opener.get_future().share();
  auto begun = state->begun.get_future();
  out.actor = test_actor_system().spawn<counted_actor>(state);
  out.gauge = inbox_gauge::find(test_actor_system(), out.actor.id());
  ASSERT_NE(out.gauge, nullptr);
  caf::anon_send(out.actor, 0);
  ASSERT_EQ(begun.wait_for(10s), std::future_status::ready);
}

TEST(CountedInbox, CountsWhatWaitsUntilItIsHandled) {
  blocked_actor blocked;
  spawn_blocked(blocked);
  // The int being handled counts until its handler returns.
  EXPECT_EQ(blocked.gauge->waiting(), 1u);
  for (int i = 1; i < 100; ++i)
    caf::anon_send(blocked.actor, i);
  EXPECT_EQ(blocked.gauge->waiting(), 100u);
  wake_signal woken;
  ASSERT_TRUE(blocked.gauge->wait_while_full(&woken, woken.wake()));
  blocked.opener.set_value();
  ASSERT_TRUE(woken.came());
  // Everything before a request's answer has been handled; the request
  // itself may count until its handler has returned.
  caf::scoped_actor self{test_actor_system()};
  self->request(blocked.actor, 10s, std::string{"ping"}).receive([] {}, [](caf::error& err) {
    FAIL() << caf::to_string(err);
  });
  EXPECT_LE(blocked.gauge->waiting(), 1u);
  caf::anon_send_exit(blocked.actor, caf::exit_reason::kill);
}

TEST(CountedInbox, ASkippedMessageCountsUntilItIsHandled) {
  blocked_actor blocked;
  spawn_blocked(blocked);
  for (int i = 0; i < 3; ++i)
    caf::anon_send(blocked.actor, std::string{"skip"});
  blocked.opener.set_value();
  caf::scoped_actor self{test_actor_system()};
  self->request(blocked.actor, 10s, std::string{"ping"}).receive([] {}, [](caf::error& err) {
    FAIL() << caf::to_string(err);
  });
  // The three skipped messages stay in the mailbox's cache.
  EXPECT_GE(blocked.gauge->waiting(), 3u);
  EXPECT_LE(blocked.gauge->waiting(), 4u);
  caf::anon_send_exit(blocked.actor, caf::exit_reason::kill);
}

TEST(CountedInbox, ItsEndClosesTheGaugeAndWakesItsWaits) {
  blocked_actor blocked;
  spawn_blocked(blocked, true);
  // It ends with these still in its mailbox.
  for (size_t i = 0; i < inbox_gauge::full_at; ++i)
    caf::anon_send(blocked.actor, 1);
  wake_signal woken;
  ASSERT_TRUE(blocked.gauge->wait_while_full(&woken, woken.wake()));
  caf::scoped_actor self{test_actor_system()};
  self->monitor(blocked.actor);
  blocked.opener.set_value();
  ASSERT_TRUE(woken.came());
  self->receive([](caf::down_msg&) {});
  EXPECT_EQ(inbox_gauge::find(test_actor_system(), blocked.actor.id()), nullptr);
  wake_signal late;
  EXPECT_FALSE(blocked.gauge->wait_while_full(&late, late.wake()));
}

} // namespace
