#pragma once

#include <caf/event_based_actor.hpp>
#include <caf/execution_unit.hpp>
#include <caf/mailbox_element.hpp>

#include "common/counted_inbox.hpp"
#include "common/fido_otp_actor.hpp"
#include "service/actors/service_stop.hpp"

/// The front actor, the one actor the service publishes: it hands every
/// client the same key actor, which its constructor spawns, and ends the key
/// actor when it ends itself. Only the service's stop (`stop`, which it
/// hands the key actor too) ends it: exit messages from anywhere else, and
/// error and down messages, are noted and dropped. Its mailbox has a gauge
/// that paces the connections that fill it (`counted_inbox`).
class VelkarisActor : public counted_inbox<caf::event_based_actor> {
public:
  VelkarisActor(caf::actor_config& cfg, ServiceStop service_stop);
  ~VelkarisActor() override;

  /// Begins the stop, whatever ended this actor, and ends the key actor.
  void on_exit() override;

  /// Drops an exit message from outside the service's stop.
  void enqueue(caf::mailbox_element_ptr what, caf::execution_unit* host) override;
  using counted_inbox::enqueue;

  caf::behavior make_behavior() override;

private:
  caf::actor handle_get_key_actor();

  ServiceStop stop;
  fido_otp_actor key_actor;
};
