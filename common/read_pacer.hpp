#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include <caf/io/network/default_multiplexer.hpp>
#include <caf/io/network/scribe_impl.hpp>

#include "common/inbox_gauge.hpp"

/// Reads each connection no faster than this process's actors handle what it
/// delivers: after a connection has handed the broker a message for an
/// actor whose mailbox is full (`inbox_gauge`), it is taken out of the
/// multiplexer's loop until that mailbox has room again. A connection whose
/// receiver has no gauge (CAF's own actors, the refused messages' sink) is
/// never paused. Used on the multiplexer's thread only, except for the
/// gauges' wake-ups, which post back to it.
class read_pacer {
public:
  explicit read_pacer(caf::io::network::default_multiplexer& mx);

  /// After `conn` has handed the broker the frame that `header` heads: true
  /// when `conn` reads on; false when it pauses, as its `consume` returns
  /// false, which takes it out of the loop. It comes back into the loop
  /// once the receiver's mailbox has room or the receiver has ended, unless
  /// it is closed first.
  bool read_on(caf::io::network::scribe_impl& conn, const std::vector<char>& header);

  /// `conn` closes: it is not put back into the loop, and nothing keeps it.
  void forget(caf::io::network::scribe_impl& conn);

  /// How many connections are paused.
  size_t paused() const {
    return paused_.size();
  }

private:
  void resume(caf::io::network::scribe_impl* conn);

  caf::io::network::default_multiplexer& mx_;
  // The paused connections, each with the gauge it waits on. Only a
  // connection's own `forget` takes it out before it resumes, so every
  // pointer here names a connection that is still open; the wake-ups carry
  // the pointer only, and keep neither connection nor socket alive.
  std::unordered_map<caf::io::network::scribe_impl*, std::weak_ptr<inbox_gauge>> paused_;
};
