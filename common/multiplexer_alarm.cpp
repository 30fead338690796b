/*
 * Makes a function run on a multiplexer's thread at set times, by way of the actor clock. `make`
 * builds an actor whose execution unit is the multiplexer. `set` has the system's clock deliver an
 * empty message to it at a given time. `enqueue` drops that message and dispatches the stored
 * function to the multiplexer instead, so nothing delivered to the actor is kept.
 */
#include "common/multiplexer_alarm.hpp"

#include <caf/actor_cast.hpp>
#include <caf/actor_config.hpp>
#include <caf/actor_control_block.hpp>
#include <caf/actor_system.hpp>
#include <caf/exit_reason.hpp>
#include <caf/make_actor.hpp>
#include <caf/make_message.hpp>
#include <caf/message_id.hpp>

multiplexer_alarm::multiplexer_alarm(caf::actor_config& cfg,
                                     caf::io::network::multiplexer& mx,
                                     std::function<void()> ring)
  : caf::monitorable_actor(cfg), mx_(mx), ring_(std::move(ring)) {
  // nop
}

caf::actor multiplexer_alarm::make(caf::io::network::multiplexer& mx,
                                   std::function<void()> ring) {
  auto& sys = mx.system();
  // The multiplexer serves as the actor's host execution unit; the alarm gets the system's next ID
  // and this node, and is not put into the registry.
  caf::actor_config cfg{&mx};
  return caf::make_actor<multiplexer_alarm, caf::actor>(sys.next_actor_id(), sys.node(),
                                                        &sys, cfg, mx, std::move(ring));
}

void multiplexer_alarm::set(const caf::actor& alarm, caf::actor_clock::time_point t) {
  // The message has no sender and no content because `enqueue` never reads it: the alarm rings
  // once for each delivery, whatever the message holds.
  alarm->home_system().clock().schedule_message(
    t, caf::actor_cast<caf::strong_actor_ptr>(alarm),
    caf::make_mailbox_element(nullptr, caf::make_message_id(), {}, caf::make_message()));
}

void multiplexer_alarm::enqueue(caf::mailbox_element_ptr, caf::execution_unit*) {
  // The clock's thread delivers. The clock stops before the multiplexer is
  // destroyed, and a multiplexer that has stopped drops what it is handed
  // without running it.
  mx_.dispatch(ring_);
}

void multiplexer_alarm::on_destroy() {
  // Cleanup runs only if it has not run yet; an actor that is already cleaned up skips both steps.
  if (!getf(is_cleaned_up_flag)) {
    cleanup(caf::exit_reason::unreachable, nullptr);
    monitorable_actor::on_destroy();
  }
}

const char* multiplexer_alarm::name() const {
  return "multiplexer_alarm";
}
