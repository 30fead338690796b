#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <caf/actor.hpp>
#include <caf/actor_system_config.hpp>
#include <caf/detail/thread_safe_actor_clock.hpp>

/// The actor clock of the test process: delayed messages are held, with the
/// delay they were scheduled with, until the test delivers them. Time stands
/// still, so every delay is exact and a test decides when a timer fires.
/// Only delayed messages to actors are supported: time-outs of event-based
/// actors and requests, and delayed messages to groups, never fire (the code
/// under test uses none; blocking receives with a time-out do not use the
/// clock).
class manual_clock : public caf::detail::thread_safe_actor_clock {
public:
  struct held_message {
    caf::actor receiver;
    duration_type delay;
  };

  time_point now() const noexcept override;

  void schedule_message(time_point t, caf::strong_actor_ptr receiver,
                        caf::mailbox_element_ptr content) override;

  void schedule_message(time_point t, caf::group target,
                        caf::strong_actor_ptr sender,
                        caf::message content) override;

  void set_ordinary_timeout(time_point t, caf::abstract_actor* self,
                            caf::atom_value type, uint64_t id) override;

  void set_request_timeout(time_point t, caf::abstract_actor* self,
                           caf::message_id id) override;

  void set_multi_timeout(time_point t, caf::abstract_actor* self,
                         caf::atom_value type, uint64_t id) override;

  void cancel_ordinary_timeout(caf::abstract_actor* self,
                               caf::atom_value type) override;

  void cancel_request_timeout(caf::abstract_actor* self,
                              caf::message_id id) override;

  void cancel_timeouts(caf::abstract_actor* self) override;

  void cancel_all() override;

  /// Waits, at most `limit`, until a message is held for a receiver that
  /// `match` accepts; returns the first such message.
  std::optional<held_message>
  wait_for(const std::function<bool(const caf::actor&)>& match,
           std::chrono::milliseconds limit);

  /// Waits, at most `limit`, until a message is held for `receiver`.
  std::optional<held_message> wait_for(const caf::actor& receiver,
                                       std::chrono::milliseconds limit);

  /// The messages held for `receiver` right now.
  std::vector<held_message> held_for(const caf::actor& receiver);

  /// Delivers every message held for `receiver`.
  void fire(const caf::actor& receiver);

  /// Drops every held message.
  void clear();

private:
  struct entry {
    caf::strong_actor_ptr receiver;
    duration_type delay;
    caf::mailbox_element_ptr content;
  };

  const time_point start_ = clock_type::now();
  std::mutex mtx_;
  std::condition_variable cv_;
  std::vector<entry> held_;
};

/// Makes actor systems built over `cfg` use one `manual_clock`.
void use_manual_clock(caf::actor_system_config& cfg);

/// The clock installed by `use_manual_clock`.
manual_clock& the_manual_clock();
