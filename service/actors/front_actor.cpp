/*
 * Builds the published front actor: its constructor spawns the key actor with a copy of the
 * service stop, enqueue filters exit messages before they reach the counted mailbox, and the
 * behavior answers one request with the key actor's handle.
 */
#include "service/actors/front_actor.hpp"

#include <iostream>

#include <caf/actor_cast.hpp>
#include <caf/send.hpp>

#include "service/actors/key_actor.hpp"
#include "service/actors/outside_exit.hpp"
#include "service/actors/unexpected_message.hpp"

namespace {

constexpr const char* actor_name = "VelkarisActor";

} // namespace

VelkarisActor::VelkarisActor(caf::actor_config& cfg, ServiceStop service_stop)
  : counted_inbox(cfg), stop(std::move(service_stop)) {
  key_actor = spawn<FidoOTPActor>(stop);
}

VelkarisActor::~VelkarisActor() {
  std::cout << "~VelkarisActor" << std::endl;
}

void VelkarisActor::on_exit() {
  std::cout << "VelkarisActor exiting..." << std::endl;
  // The stop begins before the exit is sent, so the key actor's enqueue, which shares this flag,
  // lets the exit through instead of dropping it as an outside exit.
  stop.begin();
  caf::anon_send_exit(key_actor, caf::exit_reason::user_shutdown);
}

void VelkarisActor::enqueue(caf::mailbox_element_ptr what,
                            caf::execution_unit* host) {
  if (what != nullptr && drop_outside_exit(*this, actor_name, stop, *what, host))
    return;
  counted_inbox::enqueue(std::move(what), host);
}

caf::behavior VelkarisActor::make_behavior() {
  set_default_handler(drop_unexpected);
  set_error_handler([](caf::scheduled_actor* self, caf::error& err) {
    ignore_error_message(*self, actor_name, err);
  });
  set_down_handler([](caf::scheduled_actor* self, caf::down_msg& msg) {
    ignore_down_message(*self, actor_name, msg);
  });
  return {
    [this](get_atom, actor_fido_otp) { return handle_get_key_actor(); },
  };
}

caf::actor VelkarisActor::handle_get_key_actor() {
  // The typed handle is cast to an untyped one for the reply.
  return caf::actor_cast<caf::actor>(key_actor);
}
