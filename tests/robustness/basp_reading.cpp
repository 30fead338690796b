#include "tests/robustness/basp_reading.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <caf/binary_deserializer.hpp>
#include <caf/message.hpp>
#include <caf/node_id.hpp>

using caf::io::basp::message_type;

basp_reading::basp_reading(caf::actor_system& sys)
  : sys_(sys),
    proxies_(std::make_unique<caf::proxy_registry>(sys, backend_)),
    unit_(sys) {
  unit_.proxy_registry_ptr(proxies_.get());
}

basp_reading::~basp_reading() {
  // nop
}

caf::strong_actor_ptr basp_reading::no_proxies::make_proxy(caf::node_id,
                                                           caf::actor_id) {
  return nullptr;
}

void basp_reading::no_proxies::set_last_hop(caf::node_id*) {
  // nop
}

void basp_reading::unit::exec_later(caf::resumable*) {
  // nop
}

namespace {

// CAF's instance reads the payload of a handshake through the pointer that
// is null when the header announced none.
const std::vector<char>& payload_of(const caf::io::basp::header& hdr,
                                    const std::vector<char>* payload) {
  if (payload == nullptr) {
    std::fprintf(stderr, "CAF reads the payload of a header that announces "
                         "none (operation %d): a null pointer\n",
                 static_cast<int>(hdr.operation));
    std::abort();
  }
  return *payload;
}

} // namespace

basp_reading::result basp_reading::operator()(const caf::io::basp::header& hdr,
                                              const std::vector<char>* payload) {
  auto read = [&](auto&... values) -> result {
    caf::binary_deserializer source{&unit_, payload_of(hdr, payload)};
    auto err = source(values...);
    return {std::move(err), source.remaining()};
  };
  caf::node_id source_node;
  caf::node_id dest_node;
  switch (hdr.operation) {
    case message_type::server_handshake: {
      std::vector<std::string> app_ids;
      caf::actor_id aid = 0;
      std::set<std::string> sigs;
      return read(source_node, app_ids, aid, sigs);
    }
    case message_type::client_handshake:
      return read(source_node);
    case message_type::routed_message: {
      // The broker reads the nodes and passes on a message for another
      // node unread; a worker reads one for this node from the start.
      auto nodes = read(source_node, dest_node);
      if (nodes.error || dest_node != sys_.node())
        return nodes;
      std::vector<caf::strong_actor_ptr> stages;
      caf::message msg;
      return read(source_node, dest_node, stages, msg);
    }
    case message_type::direct_message: {
      std::vector<caf::strong_actor_ptr> stages;
      caf::message msg;
      return read(stages, msg);
    }
    case message_type::monitor_message:
      return read(source_node, dest_node);
    case message_type::down_message: {
      caf::error fail_state;
      return read(source_node, dest_node, fail_state);
    }
    default:
      // A heartbeat has nothing to read.
      return {caf::error{}, payload != nullptr ? payload->size() : 0};
  }
}
