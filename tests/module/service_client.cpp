/*
 * Connects the test process to the running service and fetches its key actor. connect_to_service
 * has to succeed first, because key_actor_of needs the front actor that it returns.
 */
#include "tests/module/service_client.hpp"

#include <thread>

#include <caf/io/middleman.hpp>
#include <caf/scoped_actor.hpp>

#include "tests/support/test_actor_system.hpp"

caf::expected<caf::actor> connect_to_service(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Retries every 50 ms until the actor can be reached, and once the deadline has passed it
    // returns the last attempt's error.
    auto front = test_actor_system().middleman().remote_actor(service_host, service_port);
    if (front || std::chrono::steady_clock::now() > deadline)
      return front;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

fido_otp_actor key_actor_of(const caf::actor& front) {
  fido_otp_actor result;
  caf::scoped_actor self{test_actor_system()};
  self->request(front, caf::infinite, get_atom::value, actor_fido_otp::value)
    .receive([&](caf::actor& key) { result = caf::actor_cast<fido_otp_actor>(key); },
             [&](caf::error&) {});
  return result;
}
