#include "common/message_screen.hpp"

#include <optional>
#include <string>

#include <caf/actor_registry.hpp>
#include <caf/atom.hpp>
#include <caf/binary_deserializer.hpp>
#include <caf/binary_serializer.hpp>
#include <caf/io/basp/header.hpp>
#include <caf/message_id.hpp>

#include "common/bounded_read_multiplexer.hpp"
#include "common/peer_frame.hpp"
#include "common/peer_notes.hpp"

using caf::io::basp::header;
using caf::io::basp::message_type;

namespace {

std::optional<header> read_header(const std::vector<char>& block) {
  if (block.size() != caf::io::basp::header_size)
    return std::nullopt;
  header hdr;
  caf::binary_deserializer source{nullptr, block};
  if (source(hdr))
    return std::nullopt;
  return hdr;
}

void write_header(std::vector<char>& block, header& hdr) {
  block.clear();
  caf::binary_serializer sink{nullptr, block};
  if (sink(hdr))
    block.clear(); // the broker drops the connection
}

// An operation that does not exist: the broker closes the connection.
void close_connection(std::vector<char>& block, header& hdr) {
  hdr.operation = static_cast<message_type>(0xFF);
  write_header(block, hdr);
}

bool carries_message(const header& hdr) {
  return hdr.operation == message_type::direct_message
         || hdr.operation == message_type::routed_message;
}

bool opens_connection(const header& hdr) {
  return hdr.operation == message_type::server_handshake
         || hdr.operation == message_type::client_handshake;
}

const char* kind_of(caf::message_id mid) {
  if (mid.is_response())
    return "a response";
  if (mid.is_request())
    return "a request";
  return "no request";
}

bool is_link_message(const caf::message& content) {
  if (!content.match_elements<caf::atom_value, caf::strong_actor_ptr>())
    return false;
  auto what = content.get_as<caf::atom_value>(0);
  return what == caf::atom("link") || what == caf::atom("unlink");
}

// True when `content` is a link or unlink message, as CAF's proxies send
// them, naming an actor of this process: read here, an actor of any other
// process reads as none.
bool links_local_actor(const caf::message& content) {
  return is_link_message(content)
         && content.get_as<caf::strong_actor_ptr>(1) != nullptr;
}

// Whether the nodes that a routed, monitor or down message names are the
// peer's own and this process's: it comes from the peer's node, and is for
// this process. A link message comes, as CAF's proxies send it, from the
// proxy of the actor to link, whose node is this process's.
bool names_own_nodes(const header& hdr, const peer_frame& frame,
                     const caf::node_id& peer, const caf::node_id& self) {
  switch (hdr.operation) {
    case message_type::routed_message:
      return peer && frame.dest == self
             && (frame.source == peer
                 || (frame.source == self && is_link_message(frame.content)));
    case message_type::monitor_message:
    case message_type::down_message:
      return peer && frame.dest == self && frame.source == peer;
    default:
      return true;
  }
}

// The name of the CAF actor that a message is for, when it is SpawnServ or
// ConfigServ, by name or by ID; nothing otherwise.
std::optional<caf::atom_value> framework_receiver(const header& hdr,
                                                  caf::actor_system& sys) {
  for (auto name : {caf::atom("SpawnServ"), caf::atom("ConfigServ")}) {
    if (hdr.has(header::named_receiver_flag)) {
      if (hdr.dest_actor == static_cast<uint64_t>(name))
        return name;
    } else if (auto actor = sys.registry().get(name);
               actor != nullptr && actor->id() == hdr.dest_actor) {
      return name;
    }
  }
  return std::nullopt;
}

// What a peer may ask of SpawnServ or ConfigServ: what CAF's own connection
// set-up asks of SpawnServ, (sys, get, "info"), and the look-ups of
// ConfigServ that keep nothing, by name of an actor (CAF's remote_lookup)
// or by key. Everything else either keeps something (put, subscribe,
// unsubscribe) or serves a client of ours nothing (spawn).
bool framework_takes(caf::atom_value name, const caf::message& content) {
  if (name == caf::atom("SpawnServ"))
    return content.match_elements<caf::atom_value, caf::atom_value, std::string>()
           && content.get_as<caf::atom_value>(0) == caf::atom("sys")
           && content.get_as<caf::atom_value>(1) == caf::atom("get");
  return (content.match_elements<caf::atom_value, caf::atom_value>()
          || content.match_elements<caf::atom_value, std::string>())
         && content.get_as<caf::atom_value>(0) == caf::atom("get");
}

// A SpawnServ's answer to that, which the broker's helper for the node waits
// for.
bool tells_info(const caf::message& content) {
  return content.match_elements<caf::atom_value, std::string, caf::strong_actor_ptr,
                                std::string>()
         && content.get_as<caf::atom_value>(0) == caf::atom("ok");
}

} // namespace

message_screen::message_screen(screen_host& host) : host_(host) {
  // nop
}

message_screen::~message_screen() {
  host_.release_node(this);
}

bool message_screen::holds(std::vector<char>& block) {
  if (!header_next_) {
    header_next_ = true;
    return false;
  }
  auto hdr = read_header(block);
  if (!hdr)
    return false; // the broker drops the connection
  if (hdr->payload_len == 0) {
    // CAF reads a handshake's payload without looking whether there is one.
    if (opens_connection(*hdr)) {
      peer_warning("[message_screen] closed a connection: its peer's handshake "
                   "had no payload");
      close_connection(block, *hdr);
    }
    return false;
  }
  if (hdr->payload_len <= max_read_size)
    return true;
  // The connection closes at the payload's next byte.
  header_next_ = false;
  return false;
}

uint32_t message_screen::payload_size(const std::vector<char>& header) {
  auto hdr = read_header(header);
  return hdr ? hdr->payload_len : 0;
}

void message_screen::screen(std::vector<char>& block,
                            const std::vector<char>& payload) {
  auto hdr = read_header(block);
  if (!hdr)
    return;
  auto& sys = host_.system();
  auto op = to_string(hdr->operation);
  auto frame = read_peer_frame(*hdr, payload, sys, peer_);
  if (!frame) {
    peer_warning("[message_screen] closed a connection: a frame of its peer "
                 "did not decode ({})",
                 op);
    close_connection(block, *hdr);
    return;
  }
  if (opens_connection(*hdr)) {
    // A connection to this process itself gives this process's node, which
    // CAF handles on its own (it closes such a connection once it has
    // handed over the actor); no connection claims it.
    auto& node = frame->node;
    if (!node || (peer_ && node != peer_)
        || (node != sys.node() && !host_.claim_node(node, this))) {
      peer_warning("[message_screen] closed a connection: its peer's handshake "
                   "gave a node that is not its own");
      close_connection(block, *hdr);
      return;
    }
    peer_ = node;
    return;
  }
  if (frame->names_other_node || !names_own_nodes(*hdr, *frame, peer_, sys.node())) {
    peer_warning("[message_screen] closed a connection: its peer named a node "
                 "other than its own ({})",
                 op);
    close_connection(block, *hdr);
    return;
  }
  if (!carries_message(*hdr))
    return;
  auto mid = caf::message_id{hdr->operation_data};
  auto refuse = [&] {
    if (hdr->operation == message_type::direct_message) {
      hdr->operation_data
        = mid.with_category(caf::message_id::normal_message_category).integer_value();
      hdr->flags = static_cast<uint8_t>(hdr->flags & ~header::named_receiver_flag);
      hdr->dest_actor = host_.refused_sink_id();
      write_header(block, *hdr);
    } else {
      close_connection(block, *hdr);
    }
  };
  if (mid.is_stream_message()) {
    peer_warning("[message_screen] refused a message of the {} stream category "
                 "from a peer ({})",
                 mid.is_upstream_message() ? "upstream" : "downstream",
                 kind_of(mid));
    refuse();
    return;
  }
  if (links_local_actor(frame->content)) {
    peer_warning("[message_screen] closed a connection: its peer sent a link "
                 "message naming an actor of this process");
    close_connection(block, *hdr);
    return;
  }
  if (auto name = framework_receiver(*hdr, sys);
      name && !framework_takes(*name, frame->content)) {
    peer_warning("[message_screen] refused a message for {} from a peer ({})",
                 to_string(*name), kind_of(mid));
    refuse();
    return;
  }
  if (!mid.is_response() && !hdr->has(header::named_receiver_flag)
      && host_.is_node_helper(hdr->dest_actor) && !tells_info(frame->content)) {
    peer_warning("[message_screen] refused a message for the broker's helper "
                 "of a node from a peer ({})",
                 kind_of(mid));
    refuse();
  }
}
