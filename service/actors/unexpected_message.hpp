#pragma once

#include <caf/message.hpp>
#include <caf/message_view.hpp>
#include <caf/result.hpp>
#include <caf/scheduled_actor.hpp>

/// The default handler of the service's actors, in place of CAF's
/// print_and_drop: a message of no form the actor knows is answered with
/// `unexpected_message` and noted as a warning, within the budget of notes
/// about what peers sent (`common/peer_notes.hpp`), as CAF notes it but by
/// its shape only: atoms by their text, every other element by its type
/// name. Any process can send such a message to the port, as many as it
/// likes, and its values may be a PIN or a code.
caf::result<caf::message> drop_unexpected(caf::scheduled_actor* self,
                                          caf::message_view& x);
