#include "common/peer_frame.hpp"

#include <set>
#include <string>

#include <caf/actor_control_block.hpp>
#include <caf/execution_unit.hpp>
#include <caf/proxy_registry.hpp>

#include "common/peer_deserializer.hpp"

using caf::io::basp::message_type;

namespace {

// Where a frame is read: CAF reads the actors a payload names through the
// proxy registry of its execution unit, and its broker makes a proxy for
// each, and a route and a helper actor for each new node. Here no proxy is
// made: an actor of another process reads as none, and its node is noted.
class reading_unit final : public caf::execution_unit,
                           public caf::proxy_registry::backend {
public:
  reading_unit(caf::actor_system& sys, const caf::node_id& peer)
    : caf::execution_unit(&sys), peer_(peer), proxies_(sys, *this) {
    proxy_registry_ptr(&proxies_);
  }

  void exec_later(caf::resumable*) override {
    // Reading a frame schedules nothing.
  }

  caf::strong_actor_ptr make_proxy(caf::node_id nid, caf::actor_id aid) override {
    if (nid && aid != caf::invalid_actor_id && nid != peer_)
      names_other_node = true;
    return nullptr;
  }

  void set_last_hop(caf::node_id*) override {
    // nop
  }

  bool names_other_node = false;

private:
  const caf::node_id& peer_;
  caf::proxy_registry proxies_;
};

caf::error read_payload(peer_deserializer& source,
                        const caf::io::basp::header& hdr, peer_frame& frame) {
  switch (hdr.operation) {
    case message_type::server_handshake: {
      std::vector<std::string> app_ids;
      caf::actor_id aid = caf::invalid_actor_id;
      std::set<std::string> sigs;
      return source(frame.node, app_ids, aid, sigs);
    }
    case message_type::client_handshake:
      return source(frame.node);
    case message_type::routed_message:
      if (auto err = source(frame.source, frame.dest))
        return err;
      [[fallthrough]];
    case message_type::direct_message: {
      std::vector<caf::strong_actor_ptr> stages;
      return source(stages, frame.content);
    }
    case message_type::monitor_message:
      return source(frame.source, frame.dest);
    case message_type::down_message: {
      caf::error reason;
      return source(frame.source, frame.dest, reason);
    }
    default:
      return caf::none;
  }
}

} // namespace

std::optional<peer_frame> read_peer_frame(const caf::io::basp::header& hdr,
                                          const std::vector<char>& payload,
                                          caf::actor_system& sys,
                                          const caf::node_id& peer) {
  try {
    reading_unit unit{sys, peer};
    peer_deserializer source{&unit, payload};
    peer_frame frame;
    if (read_payload(source, hdr, frame) || source.failed())
      return std::nullopt;
    frame.names_other_node = unit.names_other_node;
    return frame;
  } catch (...) {
    // CAF throws where a value cannot be read at all (a variant's tag that
    // no alternative has); so might an allocation. Either way the frame
    // does not decode.
    return std::nullopt;
  }
}
