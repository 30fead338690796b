#include "common/message_screen.hpp"

#include <optional>
#include <string>

#include <caf/actor_registry.hpp>
#include <caf/atom.hpp>
#include <caf/binary_deserializer.hpp>
#include <caf/binary_serializer.hpp>
#include <caf/io/basp/header.hpp>
#include <caf/message_id.hpp>
#include <spdlog/spdlog.h>

#include "common/bounded_read_multiplexer.hpp"
#include "common/peer_frame.hpp"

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

// True when `content` is a link or unlink message, as CAF's proxies send
// them, naming an actor of this process: read here, an actor of any other
// process reads as none.
bool links_local_actor(const caf::message& content) {
  if (!content.match_elements<caf::atom_value, caf::strong_actor_ptr>())
    return false;
  auto what = content.get_as<caf::atom_value>(0);
  return (what == caf::atom("link") || what == caf::atom("unlink"))
         && content.get_as<caf::strong_actor_ptr>(1) != nullptr;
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

// What CAF's own connection set-up asks of a peer's SpawnServ.
bool asks_for_info(const caf::message& content) {
  return content.match_elements<caf::atom_value, caf::atom_value, std::string>()
         && content.get_as<caf::atom_value>(0) == caf::atom("sys")
         && content.get_as<caf::atom_value>(1) == caf::atom("get");
}

} // namespace

message_screen::message_screen(screen_host& host) : host_(host) {
  // nop
}

message_screen::~message_screen() {
  host_.release_node(this);
}

bool message_screen::holds(const std::vector<char>& block) {
  if (!header_next_) {
    header_next_ = true;
    return false;
  }
  auto hdr = read_header(block);
  if (!hdr || hdr->payload_len == 0)
    return false; // the broker reads it, or drops the connection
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
    spdlog::warn("[message_screen] closed a connection: a frame of its peer "
                 "did not decode ({})",
                 op);
    close_connection(block, *hdr);
    return;
  }
  if (opens_connection(*hdr)) {
    auto& node = frame->node;
    if (!node || node == sys.node() || (peer_ && node != peer_)
        || !host_.claim_node(node, this)) {
      spdlog::warn("[message_screen] closed a connection: its peer's handshake "
                   "gave a node that is not its own");
      close_connection(block, *hdr);
      return;
    }
    peer_ = node;
    return;
  }
  bool routes = hdr->operation == message_type::routed_message
                || hdr->operation == message_type::monitor_message
                || hdr->operation == message_type::down_message;
  if (frame->names_other_node
      || (routes && (!peer_ || frame->source != peer_ || frame->dest != sys.node()))) {
    spdlog::warn("[message_screen] closed a connection: its peer named a node "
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
    spdlog::warn("[message_screen] refused a message of the {} stream category "
                 "from a peer ({})",
                 mid.is_upstream_message() ? "upstream" : "downstream",
                 kind_of(mid));
    refuse();
    return;
  }
  if (links_local_actor(frame->content)) {
    spdlog::warn("[message_screen] closed a connection: its peer sent a link "
                 "message naming an actor of this process");
    close_connection(block, *hdr);
    return;
  }
  if (auto name = framework_receiver(*hdr, sys);
      name && !(*name == caf::atom("SpawnServ") && asks_for_info(frame->content))) {
    spdlog::warn("[message_screen] refused a message for {} from a peer ({})",
                 to_string(*name), kind_of(mid));
    refuse();
  }
}
