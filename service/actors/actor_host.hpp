#pragma once

#include <caf/actor.hpp>
#include <caf/error.hpp>

#include "service/actors/service_stop.hpp"

/// The actor side of the service: starts the actor system, spawns the front
/// actor (and with it the key actor) and publishes it on 127.0.0.1:12900;
/// stops it again in order.
class ActorHost {
public:
  /// Brings the actor side up. Fails, publishing nothing, when the key
  /// actor cannot be made (the vendor library or one of its functions is
  /// missing). A failed publish is logged and does not fail the start.
  caf::error start_server();

  /// Withdraws the published port, begins the service's stop and ends the
  /// front actor (which ends the key actor), and waits for all actors, at
  /// most 10 seconds.
  void stop_server();

  /// Releases the front actor's handle.
  void release() {
    front_actor_ = nullptr;
  }

private:
  ServiceStop stop_;
  caf::actor front_actor_;
};
