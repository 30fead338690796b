#include "service/actors/actor_host.hpp"

#include <iostream>
#include <stdexcept>

#include <caf/actor_system.hpp>
#include <caf/io/middleman.hpp>
#include <caf/send.hpp>
#include <spdlog/spdlog.h>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "common/wait_all_actors.hpp"
#include "service/actors/console_guard.hpp"
#include "service/actors/front_actor.hpp"

caf::error ActorHost::start_server() {
  spdlog::info("server start...");
  if (common_actor_system == nullptr) {
    register_fido_types(common_config);
    common_actor_system = new caf::actor_system(common_config);
    guard_console_output(*common_actor_system);
  }
  try {
    stop_ = ServiceStop{};
    front_actor_ = common_actor_system->spawn<VelkarisActor>(stop_);
  } catch (const std::runtime_error& e) {
    // No front actor is published without a key actor behind it.
    spdlog::critical("Failed to start the key actor: {}", e.what());
    return make_general_error(e.what());
  }
  // Address reuse lets a service restarted after a crash publish at once;
  // on this platform it never lets a second live listener share the port.
  auto port = common_actor_system->middleman().publish(
    front_actor_, service_port, service_host, true);
  if (!port)
    spdlog::error("Failed to publish on {}:{}: {}", service_host, service_port,
                  print_error(port.error()));
  return caf::none;
}

void ActorHost::stop_server() {
  std::cout << "unpblish..." << std::endl;
  if (common_actor_system != nullptr && front_actor_)
    common_actor_system->middleman().unpublish(front_actor_, 0);
  std::cout << "send exit..." << std::endl;
  // Before the exit message: the actors let only the stop's exits end them.
  stop_.begin();
  if (front_actor_)
    caf::anon_send_exit(front_actor_, caf::exit_reason::user_shutdown);
  wait_all_actors();
}
