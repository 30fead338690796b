#pragma once

#include <functional>

#include <caf/actor.hpp>
#include <caf/actor_clock.hpp>
#include <caf/io/network/multiplexer.hpp>
#include <caf/mailbox_element.hpp>
#include <caf/monitorable_actor.hpp>

/// Runs a function in a multiplexer's thread at the times it is set for.
/// CAF's multiplexer has no timers of its own; the actor clock has, and
/// delivers to an actor: this one has no mailbox and, for each message the
/// clock delivers, hands its function to the multiplexer. It is registered
/// nowhere, so no peer can reach it.
class multiplexer_alarm final : public caf::monitorable_actor {
public:
  multiplexer_alarm(caf::actor_config& cfg, caf::io::network::multiplexer& mx,
                    std::function<void()> ring);

  /// A new alarm that runs `ring` in `mx`'s thread.
  static caf::actor make(caf::io::network::multiplexer& mx, std::function<void()> ring);

  /// Makes `alarm` ring at `t`.
  static void set(const caf::actor& alarm, caf::actor_clock::time_point t);

  void enqueue(caf::mailbox_element_ptr what, caf::execution_unit* host) override;

  void on_destroy() override;

  const char* name() const override;

private:
  caf::io::network::multiplexer& mx_;
  std::function<void()> ring_;
};
