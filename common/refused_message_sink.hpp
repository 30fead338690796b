#pragma once

#include <caf/actor.hpp>
#include <caf/execution_unit.hpp>
#include <caf/mailbox_element.hpp>
#include <caf/monitorable_actor.hpp>

/// Takes the messages of peers that `message_screen` refuses (stream
/// messages, messages for CAF's ConfigServ and SpawnServ), in place of the
/// actors they named: it answers a request `unexpected_message` and
/// drops everything else as it arrives, whatever the content. It has no
/// mailbox and runs nothing, so no message can end it or make it hold
/// anything.
class refused_message_sink final : public caf::monitorable_actor {
public:
  explicit refused_message_sink(caf::actor_config& cfg);

  /// A new sink in `host`'s actor system, found by its ID in the registry.
  static caf::actor make(caf::execution_unit& host);

  void enqueue(caf::mailbox_element_ptr what, caf::execution_unit* host) override;

  void on_destroy() override;

  const char* name() const override;
};
