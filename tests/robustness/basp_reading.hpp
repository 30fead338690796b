#pragma once

// What CAF 0.17 reads of a frame that a peer sent, step by step as its BASP
// instance (libcaf_io/src/io/basp/instance.cpp, handle()) and its BASP
// workers (remote_message_handler.hpp) read it, without acting on it. Tests
// and the fuzz target use it to see whether CAF can read a frame: whatever
// CAF throws while reading passes through.

#include <cstddef>
#include <memory>
#include <vector>

#include <caf/actor_system.hpp>
#include <caf/error.hpp>
#include <caf/execution_unit.hpp>
#include <caf/io/basp/header.hpp>
#include <caf/proxy_registry.hpp>

class basp_reading {
public:
  /// Reads with the message types and the node of `sys`.
  explicit basp_reading(caf::actor_system& sys);
  ~basp_reading();

  basp_reading(const basp_reading&) = delete;
  basp_reading& operator=(const basp_reading&) = delete;

  struct result {
    caf::error error;  // CAF's error; none once all it reads has been read
    size_t left = 0;   // bytes of the payload that CAF does not read
  };

  /// Reads the payload of the frame with the valid header `hdr` as CAF
  /// does: a handshake's node (and the server's application IDs, actor and
  /// interface); a routed message's source and destination node, and, for
  /// this node, its forwarding stack and message; a direct message's
  /// forwarding stack and message; a monitor message's nodes; a down
  /// message's nodes and error. `payload` is null when the header announces
  /// none.
  ///
  /// CAF reads a message whatever its receiver, as a worker reads it for an
  /// actor that exists. Its actor handles name proxies that are never made.
  result operator()(const caf::io::basp::header& hdr,
                    const std::vector<char>* payload);

private:
  struct no_proxies : caf::proxy_registry::backend {
    caf::strong_actor_ptr make_proxy(caf::node_id, caf::actor_id) override;
    void set_last_hop(caf::node_id*) override;
  };

  struct unit : caf::execution_unit {
    explicit unit(caf::actor_system& sys) : execution_unit(&sys) {
    }
    void exec_later(caf::resumable*) override;
  };

  caf::actor_system& sys_;
  no_proxies backend_;
  std::unique_ptr<caf::proxy_registry> proxies_;
  unit unit_;
};
