#include "service/actors/front_actor.hpp"

#include <iostream>

#include <caf/actor_cast.hpp>
#include <caf/send.hpp>

#include "service/actors/key_actor.hpp"
#include "service/actors/unexpected_message.hpp"

VelkarisActor::VelkarisActor(caf::actor_config& cfg)
  : caf::event_based_actor(cfg) {
  key_actor = spawn<FidoOTPActor>();
}

VelkarisActor::~VelkarisActor() {
  std::cout << "~VelkarisActor" << std::endl;
}

void VelkarisActor::on_exit() {
  std::cout << "VelkarisActor exiting..." << std::endl;
  caf::anon_send_exit(key_actor, caf::exit_reason::user_shutdown);
}

caf::behavior VelkarisActor::make_behavior() {
  set_default_handler(drop_unexpected);
  return {
    [this](get_atom, actor_fido_otp) { return handle_get_key_actor(); },
  };
}

caf::actor VelkarisActor::handle_get_key_actor() {
  return caf::actor_cast<caf::actor>(key_actor);
}
