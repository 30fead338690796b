#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <caf/node_id.hpp>

#include "tests/robustness/basp_frames.hpp"

/// A local process on the service's port that writes frames no CAF client
/// writes: connected and past the protocol's handshake as a made-up node,
/// closed with the object. It reads what the service sends only when told
/// to (`drain`), so that it can also play a peer that never reads.
class RawPeer {
public:
  RawPeer();
  ~RawPeer();

  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  /// Whether the handshake went through both ways.
  bool ready() const {
    return ready_;
  }

  /// The peer's own node, which its handshake told the service.
  const caf::node_id& node() const {
    return node_;
  }

  /// What the service's handshake told: its node and its published actor.
  const caf::node_id& service_node() const {
    return service_node_;
  }
  uint64_t front() const {
    return front_;
  }

  /// Writes all of `data`; false once the service has closed the
  /// connection, or when it has not taken it all by `until`.
  bool send(const bytes& data, std::chrono::steady_clock::time_point until);
  bool send(const bytes& data) {
    return send(data, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }

  /// Reads and drops everything the service sends, in a thread of its own,
  /// until the object goes.
  void drain();

  /// Closes the connection now.
  void close();

private:
  int fd_ = -1;
  bool ready_ = false;
  caf::node_id node_ = made_up_node();
  caf::node_id service_node_;
  uint64_t front_ = 0;
  std::atomic<bool> stop_{false};
  std::thread drainer_;
};

/// Connects, reads the server's half of the handshake and sends ours
/// introducing `node`, and closes: a peer that comes and goes. False when
/// the service did not answer.
bool come_and_go(const caf::node_id& node);
