#pragma once

#include <chrono>

#include <caf/actor.hpp>
#include <caf/actor_system.hpp>
#include <caf/expected.hpp>

#include "common/fido_otp_actor.hpp"

/// The service's front actor and the key actor it hands out.
struct ServiceActors {
  caf::actor front;
  fido_otp_actor key;
};

/// Connects to the service (trying for at most `limit`) and asks its front
/// actor for the key actor, as the desktop program does.
caf::expected<ServiceActors> connect_service(caf::actor_system& sys,
                                             std::chrono::milliseconds limit);
