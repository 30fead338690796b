/*
 * An actor with no mailbox that takes refused messages in place of their receivers. `make`
 * registers it under its own ID so the broker can find it. `enqueue` answers each request with an
 * unexpected-message error and drops anything else.
 */
#include "common/refused_message_sink.hpp"

#include <caf/actor_cast.hpp>
#include <caf/actor_config.hpp>
#include <caf/actor_control_block.hpp>
#include <caf/actor_registry.hpp>
#include <caf/actor_system.hpp>
#include <caf/exit_reason.hpp>
#include <caf/make_actor.hpp>
#include <caf/make_message.hpp>
#include <caf/sec.hpp>

refused_message_sink::refused_message_sink(caf::actor_config& cfg)
  : caf::monitorable_actor(cfg) {
  // nop
}

caf::actor refused_message_sink::make(caf::execution_unit& host) {
  auto& sys = host.system();
  caf::actor_config cfg{&host};
  auto sink = caf::make_actor<refused_message_sink, caf::actor>(
    sys.next_actor_id(), sys.node(), &sys, cfg);
  // The broker finds a message's receiver by its ID in the registry.
  sys.registry().put(sink.id(), caf::actor_cast<caf::strong_actor_ptr>(sink));
  return sink;
}

void refused_message_sink::enqueue(caf::mailbox_element_ptr what,
                                  caf::execution_unit* host) {
  // An asynchronous message, or one with no sender to answer, is dropped without a reply.
  if (what == nullptr || !what->mid.is_request() || what->sender == nullptr)
    return;
  // The answer goes back under the request's response ID, so the requester's pending request gets
  // an error instead of waiting.
  what->sender->enqueue(caf::strong_actor_ptr{ctrl()}, what->mid.response_id(),
                        caf::make_message(caf::make_error(caf::sec::unexpected_message)),
                        host);
}

void refused_message_sink::on_destroy() {
  // As in the alarm actor, cleanup runs only once; an actor that is already cleaned up skips both
  // steps.
  if (!getf(is_cleaned_up_flag)) {
    cleanup(caf::exit_reason::unreachable, nullptr);
    monitorable_actor::on_destroy();
  }
}

const char* refused_message_sink::name() const {
  return "refused_message_sink";
}
