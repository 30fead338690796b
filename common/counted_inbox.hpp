#pragma once

#include <memory>
#include <utility>

#include <caf/actor_config.hpp>
#include <caf/detail/scope_guard.hpp>
#include <caf/error.hpp>
#include <caf/execution_unit.hpp>
#include <caf/invoke_message_result.hpp>
#include <caf/mailbox_element.hpp>

#include "common/inbox_gauge.hpp"

/// An actor that peers address, `Base` (an event-based actor, typed or
/// not), with a gauge of the messages waiting in its mailbox
/// (`inbox_gauge`): what `enqueue` puts into the mailbox counts until
/// `consume` has handled it, or has dropped it as a stale response. The
/// gauge closes as the actor ends.
///
/// The count must come back down for every message counted: a gauge that
/// stays full keeps its connections from being read. So messages in a
/// stream category count not at all (the mailbox hands them to stream
/// handlers, not to `consume`; no peer's reach an actor of ours), and a
/// message that `consume` skips (`skip` in a handler) counts until it is
/// handled from the mailbox's cache. An actor that overrides `enqueue` to
/// drop messages calls this one only for the messages it keeps.
template <class Base>
class counted_inbox : public Base {
public:
  explicit counted_inbox(caf::actor_config& cfg)
    : Base(cfg), gauge_(inbox_gauge::open(this->home_system(), this->id())) {
    // nop
  }

  ~counted_inbox() override {
    gauge_->close();
  }

  using Base::enqueue;

  void enqueue(caf::mailbox_element_ptr what, caf::execution_unit* host) override {
    if (what != nullptr && !what->mid.is_stream_message())
      gauge_->arrived();
    Base::enqueue(std::move(what), host);
  }

  using Base::consume;

  caf::invoke_message_result consume(caf::mailbox_element& x) override {
    // A handler that throws has handled its message: the actor ends.
    auto result = caf::invoke_message_result::consumed;
    auto count = caf::detail::make_scope_guard([&] {
      if (result != caf::invoke_message_result::skipped)
        gauge_->handled();
    });
    result = Base::consume(x);
    return result;
  }

  /// Closes the gauge before the mailbox: the connections that wait on it
  /// read on, and what they deliver now is answered as for an ended actor.
  bool cleanup(caf::error&& reason, caf::execution_unit* host) override {
    gauge_->close();
    return Base::cleanup(std::move(reason), host);
  }

  const inbox_gauge& gauge() const {
    return *gauge_;
  }

private:
  std::shared_ptr<inbox_gauge> gauge_;
};
