#pragma once

#include <caf/error.hpp>
#include <caf/execution_unit.hpp>
#include <caf/mailbox_element.hpp>
#include <caf/scheduled_actor.hpp>
#include <caf/system_messages.hpp>

#include "service/actors/service_stop.hpp"

// The notes of the three functions here are notes about what peers sent,
// within their budget (`common/peer_notes.hpp`): any client can send as many
// such messages as it likes.

/// For the `enqueue` of the service's actors: true when `what` is an exit
/// message that arrives while `stop` has not begun, which the caller then
/// drops. CAF 0.17 ends an actor on every exit message with a reason, and
/// on `exit_reason::kill` whatever its exit handler says, so such a message
/// must never reach the mailbox. It is noted as a warning of `actor` (its
/// reason's code, not its context, which may hold anything), a request is
/// answered `unexpected_message`, and the link to its source, if any, goes.
bool drop_outside_exit(caf::scheduled_actor& self, const char* actor,
                       const ServiceStop& stop, caf::mailbox_element& what,
                       caf::execution_unit* host);

/// The error handler of the service's actors, which never send a request
/// whose answer could come this way: an error message is noted as a
/// warning of `actor` (its code, not its context) and ends nothing, where
/// CAF's default handler ends the actor. A request is answered
/// `unexpected_message`.
void ignore_error_message(caf::scheduled_actor& self, const char* actor,
                          const caf::error& err);

/// The down handler of the service's actors, which monitor no one, so that
/// every down message comes from outside: it is noted as a warning of
/// `actor` (its reason's code, not its context) and ends nothing, where
/// CAF's default handler prints it whole. A request is answered
/// `unexpected_message`.
void ignore_down_message(caf::scheduled_actor& self, const char* actor,
                         const caf::down_msg& msg);
