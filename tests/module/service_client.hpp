#pragma once

// A client of the service on 127.0.0.1:12900, in the test process.

#include <chrono>

#include <caf/actor.hpp>
#include <caf/expected.hpp>

#include "common/fido_otp_actor.hpp"

/// The published front actor, once it can be reached; tries for `limit`.
caf::expected<caf::actor> connect_to_service(std::chrono::milliseconds limit);

/// The key actor that the front actor answers with; empty on an error.
fido_otp_actor key_actor_of(const caf::actor& front);
