/*
 * Reaches the service's front actor through CAF's middleman, retrying every 50 ms until `limit`
 * passes. It then asks the front actor, synchronously, for the key actor and returns both handles.
 */
#include "bench/support/service_client.hpp"

#include <thread>

#include <caf/actor_cast.hpp>
#include <caf/io/middleman.hpp>
#include <caf/scoped_actor.hpp>

caf::expected<ServiceActors> connect_service(caf::actor_system& sys,
                                             std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto front = sys.middleman().remote_actor(service_host, service_port);
  while (!front && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    front = sys.middleman().remote_actor(service_host, service_port);
  }
  if (!front)
    return front.error();
  // This error stays only if neither handler runs. The request has no timeout, so a front actor
  // that never answers blocks the caller here.
  caf::expected<ServiceActors> result = caf::sec::bad_function_call;
  caf::scoped_actor self{sys};
  self->request(*front, caf::infinite, get_atom::value, actor_fido_otp::value)
    .receive(
      [&](caf::actor& key) {
        result = ServiceActors{*front, caf::actor_cast<fido_otp_actor>(key)};
      },
      [&](caf::error& err) { result = std::move(err); });
  return result;
}
