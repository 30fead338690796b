/*
 * Publishes a front actor on the service port. It answers the request for the key actor with the
 * key double's handle, or with the stored error when one is set. The destructor unpublishes the
 * port before ending the actor.
 */
#include "tests/desktop/service_double.hpp"

#include <stdexcept>

#include <caf/event_based_actor.hpp>
#include <caf/io/middleman.hpp>
#include <caf/send.hpp>

#include "common/errors.hpp"
#include "tests/support/test_actor_system.hpp"

namespace {

caf::behavior front(caf::event_based_actor*, caf::actor key, caf::error failure) {
  return {
    [=](get_atom, actor_fido_otp) -> caf::result<caf::actor> {
      if (failure)
        return failure;
      return key;
    },
  };
}

} // namespace

ServiceDouble::ServiceDouble(const KeyDouble& key, caf::error front_error) {
  auto& sys = test_actor_system();
  front_ = sys.spawn(front, caf::actor_cast<caf::actor>(key.handle()), std::move(front_error));
  // The last argument asks to reuse the address, so that doubles made one after another can bind
  // the same port.
  auto port = sys.middleman().publish(front_, service_port, service_host, true);
  // A constructor that throws runs no destructor, so the spawned actor is ended here.
  if (!port) {
    caf::anon_send_exit(front_, caf::exit_reason::user_shutdown);
    throw std::runtime_error("cannot publish the service double: " + print_error(port.error()));
  }
}

ServiceDouble::~ServiceDouble() {
  test_actor_system().middleman().unpublish(front_, service_port);
  caf::anon_send_exit(front_, caf::exit_reason::user_shutdown);
}
