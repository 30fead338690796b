#include "common/message_screen.hpp"

#include <optional>
#include <string>

#include <caf/atom.hpp>
#include <caf/binary_deserializer.hpp>
#include <caf/binary_serializer.hpp>
#include <caf/io/basp/header.hpp>
#include <caf/message_id.hpp>
#include <spdlog/spdlog.h>

#include "common/bounded_read_multiplexer.hpp"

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

bool carries_message(const header& hdr) {
  return hdr.operation == message_type::direct_message
         || hdr.operation == message_type::routed_message;
}

const char* kind_of(caf::message_id mid) {
  if (mid.is_response())
    return "a response";
  if (mid.is_request())
    return "a request";
  return "no request";
}

// True when `payload` holds a link or unlink message, as CAF's proxies send
// them, that names an actor of the node `self`. Read as CAF writes it: for a
// routed message the source and destination node; the forwarding stack;
// the message's type names; its values.
bool links_local_actor(const header& hdr, const std::vector<char>& payload,
                       const caf::node_id& self) {
  caf::binary_deserializer source{nullptr, payload};
  if (hdr.operation == message_type::routed_message) {
    caf::node_id from;
    caf::node_id to;
    if (source(from, to))
      return false;
  }
  size_t stages = 0;
  if (source.begin_sequence(stages))
    return false;
  for (size_t i = 0; i < stages; ++i) {
    caf::actor_id aid = 0;
    caf::node_id nid;
    if (source(aid, nid))
      return false;
  }
  if (source.end_sequence())
    return false;
  uint16_t type_nr = 0;
  std::string type_names;
  if (source.begin_object(type_nr, type_names) || type_nr != 0
      || type_names != "@<>+@atom+@strong_actor_ptr")
    return false;
  caf::atom_value what{};
  caf::actor_id aid = 0;
  caf::node_id nid;
  if (source(what, aid, nid))
    return false;
  return (what == caf::atom("link") || what == caf::atom("unlink")) && nid == self;
}

} // namespace

bool message_screen::holds(const std::vector<char>& block) {
  if (!header_next_) {
    header_next_ = true;
    return false;
  }
  auto hdr = read_header(block);
  if (!hdr || hdr->payload_len == 0)
    return false; // the broker reads it, or drops the connection
  if (carries_message(*hdr) && hdr->payload_len <= max_read_size)
    return true;
  header_next_ = false;
  return false;
}

uint32_t message_screen::payload_size(const std::vector<char>& header) {
  auto hdr = read_header(header);
  return hdr ? hdr->payload_len : 0;
}

void message_screen::screen(std::vector<char>& block,
                            const std::vector<char>& payload,
                            const caf::node_id& self,
                            const std::function<uint64_t()>& sink) {
  auto hdr = read_header(block);
  if (!hdr)
    return;
  auto mid = caf::message_id{hdr->operation_data};
  if (mid.is_stream_message()) {
    spdlog::warn("[message_screen] refused a message of the {} stream category "
                 "from a peer ({})",
                 mid.is_upstream_message() ? "upstream" : "downstream",
                 kind_of(mid));
    auto receiver = hdr->operation == message_type::direct_message ? sink() : 0;
    if (receiver != 0) {
      hdr->operation_data
        = mid.with_category(caf::message_id::normal_message_category).integer_value();
      hdr->flags = static_cast<uint8_t>(hdr->flags & ~header::named_receiver_flag);
      hdr->dest_actor = receiver;
    } else {
      hdr->operation = static_cast<message_type>(0xFF);
    }
    write_header(block, *hdr);
    return;
  }
  if (links_local_actor(*hdr, payload, self)) {
    spdlog::warn("[message_screen] closed a connection: its peer sent a link "
                 "message naming an actor of this process");
    hdr->operation = static_cast<message_type>(0xFF);
    write_header(block, *hdr);
  }
}
