#include "service/actors/outside_exit.hpp"

#include <caf/make_message.hpp>
#include <caf/sec.hpp>
#include <caf/system_messages.hpp>

#include "common/errors.hpp"
#include "common/peer_notes.hpp"

namespace {

// The code of an error as it prints, without the context. An exit message
// may carry no error at all, whose code CAF 0.17 must not be asked for.
std::string code_of(const caf::error& err) {
  if (!err)
    return print_error(err);
  return print_error(caf::error{err.code(), err.category()});
}

void answer_request(caf::scheduled_actor& self, const caf::mailbox_element& x,
                    caf::execution_unit* host) {
  if (x.mid.is_request() && x.sender != nullptr)
    x.sender->enqueue(caf::strong_actor_ptr{self.ctrl()}, x.mid.response_id(),
                      caf::make_message(caf::make_error(caf::sec::unexpected_message)),
                      host);
}

// Notes the message being handled, of the kind `what`, by its reason's
// code, and answers it when it is a request.
void ignore_current(caf::scheduled_actor& self, const char* actor,
                    const char* what, const caf::error& reason) {
  peer_warning("[{}] ignored {} ({})", actor, what, code_of(reason));
  if (const auto* x = self.current_mailbox_element())
    answer_request(self, *x, self.context());
}

} // namespace

bool drop_outside_exit(caf::scheduled_actor& self, const char* actor,
                       const ServiceStop& stop, caf::mailbox_element& what,
                       caf::execution_unit* host) {
  if (!what.content().match_elements<caf::exit_msg>() || stop.begun())
    return false;
  const auto& exit = what.content().get_as<caf::exit_msg>(0);
  peer_warning("[{}] ignored an exit message from outside the service's stop ({})",
               actor, code_of(exit.reason));
  // CAF unlinks on an exit message as it handles it; this one never gets
  // there, and a dead link would stay for the actor's life.
  self.unlink_from(exit.source);
  answer_request(self, what, host);
  return true;
}

void ignore_error_message(caf::scheduled_actor& self, const char* actor,
                          const caf::error& err) {
  ignore_current(self, actor, "an error message", err);
}

void ignore_down_message(caf::scheduled_actor& self, const char* actor,
                         const caf::down_msg& msg) {
  ignore_current(self, actor, "a down message", msg.reason);
}
