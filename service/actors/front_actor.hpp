#pragma once

#include <caf/event_based_actor.hpp>

#include "common/fido_otp_actor.hpp"

/// The front actor, the one actor the service publishes: it hands every
/// client the same key actor, which its constructor spawns, and ends the key
/// actor when it ends itself.
class VelkarisActor : public caf::event_based_actor {
public:
  explicit VelkarisActor(caf::actor_config& cfg);
  ~VelkarisActor() override;

  void on_exit() override;

  caf::behavior make_behavior() override;

private:
  caf::actor handle_get_key_actor();

  fido_otp_actor key_actor;
};
