/*
 * Replaces the actor system's clock with one whose time never moves, so delayed messages wait in a
 * list until a test delivers them. A module factory installed by use_manual_clock builds a
 * work-sharing coordinator that owns the clock, and remembers where that clock lives so
 * the_manual_clock can return it. Actors schedule messages through schedule_message, which stores
 * each one with its delay and wakes any waiting test. Tests then find messages with wait_for or
 * held_for, deliver them with fire, or drop them with clear. All timeouts and group messages are
 * ignored.
 */
#include "tests/otp_page/manual_clock.hpp"

#include <utility>

#include <caf/actor_cast.hpp>
#include <caf/actor_system.hpp>
#include <caf/policy/work_sharing.hpp>
#include <caf/scheduler/coordinator.hpp>

namespace {

// Points into the coordinator built by the factory in use_manual_clock, so it stays null until an
// actor system has been built over that config, and it is valid only while that system lives.
manual_clock* installed_clock = nullptr;

/// CAF's work-sharing scheduler with the manual clock as system clock.
class manual_clock_coordinator
  : public caf::scheduler::coordinator<caf::policy::work_sharing> {
public:
  using coordinator::coordinator;

  // Every clock lookup of the scheduler gets this coordinator's own manual clock, so one actor
  // system has exactly one.
  manual_clock& clock() noexcept override {
    return manual_;
  }

private:
  manual_clock manual_;
};

} // namespace

// Time never moves: every "now" is the moment the clock was built.
manual_clock::time_point manual_clock::now() const noexcept {
  return start_;
}

void manual_clock::schedule_message(time_point t,
                                    caf::strong_actor_ptr receiver,
                                    caf::mailbox_element_ptr content) {
  std::lock_guard<std::mutex> guard{mtx_};
  // The delay is kept relative to the fixed start: an actor that schedules a message 3 s after now
  // passes start_ + 3s, and 3 s is stored.
  held_.push_back(entry{std::move(receiver), t - start_, std::move(content)});
  // Wakes any wait_for so it can check the new entry against its match.
  cv_.notify_all();
}

void manual_clock::schedule_message(time_point, caf::group,
                                    caf::strong_actor_ptr, caf::message) {
  // nop
}

void manual_clock::set_ordinary_timeout(time_point, caf::abstract_actor*,
                                        caf::atom_value, uint64_t) {
  // nop
}

void manual_clock::set_request_timeout(time_point, caf::abstract_actor*,
                                       caf::message_id) {
  // nop
}

void manual_clock::set_multi_timeout(time_point, caf::abstract_actor*,
                                     caf::atom_value, uint64_t) {
  // nop
}

void manual_clock::cancel_ordinary_timeout(caf::abstract_actor*,
                                           caf::atom_value) {
  // nop
}

void manual_clock::cancel_request_timeout(caf::abstract_actor*,
                                          caf::message_id) {
  // nop
}

void manual_clock::cancel_timeouts(caf::abstract_actor*) {
  // nop
}

// Cancelling everything means dropping every held message, as clear does.
void manual_clock::cancel_all() {
  clear();
}

std::optional<manual_clock::held_message>
manual_clock::wait_for(const std::function<bool(const caf::actor&)>& match,
                       std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard{mtx_};
  std::optional<held_message> found;
  // The predicate runs under the lock on each wake-up. It returns the first match in the order the
  // messages were scheduled and leaves that message held, so fire can still deliver it. If nothing
  // matches before `limit`, found stays empty.
  cv_.wait_for(guard, limit, [&] {
    for (auto& x : held_) {
      auto receiver = caf::actor_cast<caf::actor>(x.receiver);
      if (match(receiver)) {
        found = held_message{std::move(receiver), x.delay};
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<manual_clock::held_message>
manual_clock::wait_for(const caf::actor& receiver,
                       std::chrono::milliseconds limit) {
  return wait_for([&](const caf::actor& x) { return x == receiver; }, limit);
}

std::vector<manual_clock::held_message>
manual_clock::held_for(const caf::actor& receiver) {
  std::lock_guard<std::mutex> guard{mtx_};
  std::vector<held_message> result;
  // Messages are compared by receiver pointer; the result copies only the receiver and delay, not
  // the content.
  for (auto& x : held_)
    if (x.receiver == caf::actor_cast<caf::strong_actor_ptr>(receiver))
      result.push_back({receiver, x.delay});
  return result;
}

void manual_clock::fire(const caf::actor& receiver) {
  std::vector<entry> due;
  {
    std::lock_guard<std::mutex> guard{mtx_};
    auto target = caf::actor_cast<caf::strong_actor_ptr>(receiver);
    // Matching messages are moved out under the lock and delivered only after it is released.
    // Delivery can wake the receiver, and the receiver may call schedule_message, which takes the
    // same mutex.
    for (auto i = held_.begin(); i != held_.end();) {
      if (i->receiver == target) {
        due.push_back(std::move(*i));
        i = held_.erase(i);
      } else {
        ++i;
      }
    }
  }
  for (auto& x : due)
    x.receiver->enqueue(std::move(x.content), nullptr);
}

void manual_clock::clear() {
  std::vector<entry> dropped;
  std::lock_guard<std::mutex> guard{mtx_};
  // The held messages move into `dropped`. Because `dropped` is declared before `guard`, it is
  // destroyed after the lock is released, so the messages are freed outside the mutex.
  dropped.swap(held_);
}

void use_manual_clock(caf::actor_system_config& cfg) {
  cfg.module_factories.push_back(
    [](caf::actor_system& sys) -> caf::actor_system::module* {
      auto result = new manual_clock_coordinator(sys);
      // Must run before the_manual_clock is called; the actor system runs this factory while it is
      // being built.
      installed_clock = &result->clock();
      return result;
    });
}

manual_clock& the_manual_clock() {
  return *installed_clock;
}
