/*
 * Builds raw BASP frames and payloads with CAF's binary serializer, and reads back the headers,
 * server handshakes and error payloads a service sends. A frame is a serialized header followed by
 * its payload, and basp_frame takes the header's length from the payload. The variant-tag helpers
 * serialize a well-formed value, check that the byte at a known offset is the zero tag, and then
 * overwrite it; they return an empty vector if the layout differs. frames_carrying combines these
 * pieces into one frame for each place a peer's node ID or config_value is read.
 */
#include "tests/robustness/basp_frames.hpp"

#include <algorithm>
#include <random>
#include <set>

#include <caf/binary_deserializer.hpp>
#include <caf/binary_serializer.hpp>
#include <caf/io/basp/header.hpp>
#include <caf/actor_control_block.hpp>
#include <caf/config_value.hpp>
#include <caf/uri.hpp>

using caf::io::basp::header;
using caf::io::basp::message_type;

bytes basp_header(message_type operation, uint32_t payload_len,
                  uint64_t operation_data, uint64_t source_actor,
                  uint64_t dest_actor, uint8_t flags) {
  header hdr{operation, flags, payload_len, operation_data, source_actor,
             dest_actor};
  bytes out;
  caf::binary_serializer sink{nullptr, out};
  // The serializer returns an error that tests true on failure, and an empty vector is how every
  // helper here reports that failure.
  if (sink(hdr))
    return {};
  return out;
}

bytes basp_frame(message_type operation, const bytes& payload,
                 uint64_t operation_data, uint64_t source_actor,
                 uint64_t dest_actor, uint8_t flags) {
  // The length comes from the payload itself, so the header and payload always agree here, unlike
  // basp_header called directly.
  auto out = basp_header(operation, static_cast<uint32_t>(payload.size()),
                         operation_data, source_actor, dest_actor, flags);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

caf::node_id made_up_node() {
  std::random_device seed;
  std::mt19937 random{seed()};
  caf::node_id::default_data::host_id_type host;
  for (auto& byte : host)
    byte = static_cast<uint8_t>(random());
  // OR-ing in the low bit keeps the process ID from ever being zero; the host bytes are random.
  return caf::make_node_id(static_cast<uint32_t>(random() | 1), host);
}

bytes client_handshake(const caf::node_id& node) {
  bytes payload;
  caf::binary_serializer sink{nullptr, payload};
  if (sink(const_cast<caf::node_id&>(node)))
    return {};
  return basp_frame(message_type::client_handshake, payload);
}

bytes message_payload(caf::actor_system& sys, const caf::message& msg) {
  bytes payload;
  caf::binary_serializer sink{sys, payload};
  std::vector<caf::strong_actor_ptr> forwarding_stack;
  // With an empty forwarding stack, the payload starts with a zero length prefix and then holds
  // the message.
  if (sink(forwarding_stack, const_cast<caf::message&>(msg)))
    return {};
  return payload;
}

std::optional<caf::error> payload_error(caf::actor_system& sys,
                                        const bytes& payload) {
  caf::binary_deserializer source{sys, payload};
  std::vector<caf::strong_actor_ptr> forwarding_stack;
  caf::message msg;
  // Gives nothing if deserialization fails or the message is not a single error.
  if (source(forwarding_stack, msg) || !msg.match_elements<caf::error>())
    return std::nullopt;
  return msg.get_as<caf::error>(0);
}

bool payload_holds_actor(const bytes& payload) {
  // A plain byte search for this type-names string anywhere in the payload, with no decoding.
  const std::string names = "@<>+@actor";
  return std::search(payload.begin(), payload.end(), names.begin(), names.end())
         != payload.end();
}

bytes payload_claiming(const std::string& type_names, const bytes& values) {
  bytes payload;
  caf::binary_serializer sink{nullptr, payload};
  std::vector<caf::strong_actor_ptr> forwarding_stack;
  // Writes a zero type number and then the names string. The values are appended as given, so the
  // payload can claim types its bytes do not match.
  uint16_t no_type_number = 0;
  std::string names = type_names;
  if (sink(forwarding_stack, no_type_number, names))
    return {};
  payload.insert(payload.end(), values.begin(), values.end());
  return payload;
}

bytes length_prefix(uint64_t length) {
  bytes out;
  caf::binary_serializer sink{nullptr, out};
  // begin_sequence writes only the prefix, with no elements after it.
  auto size = static_cast<size_t>(length);
  if (sink.begin_sequence(size))
    return {};
  return out;
}

std::optional<server_handshake> read_server_handshake(const bytes& head,
                                                      const bytes& payload) {
  auto fields = read_header(head);
  if (!fields || fields->operation != message_type::server_handshake)
    return std::nullopt;
  caf::binary_deserializer source{nullptr, payload};
  std::vector<std::string> app_identifiers;
  server_handshake result;
  // The application IDs and interface are read only to move past them; the order must follow the
  // server handshake's layout.
  std::set<std::string> interface;
  if (source(result.node, app_identifiers, result.published_actor, interface))
    return std::nullopt;
  return result;
}

std::optional<header_fields> read_header(const bytes& head) {
  caf::binary_deserializer source{nullptr, head};
  header hdr;
  if (source(hdr))
    return std::nullopt;
  // The source actor and flags are not kept.
  return header_fields{hdr.operation, hdr.payload_len, hdr.operation_data,
                       hdr.dest_actor};
}

namespace {

// The concatenation of byte strings.
template <class... Parts>
bytes joined(const bytes& first, const Parts&... rest) {
  bytes out = first;
  (out.insert(out.end(), rest.begin(), rest.end()), ...);
  return out;
}

template <class... Ts>
bytes written(Ts... values) {
  bytes out;
  caf::binary_serializer sink{nullptr, out};
  if (sink(values...))
    return {};
  return out;
}

} // namespace

bytes uri_node(uint8_t host_tag) {
  auto address = caf::make_uri("tcp://peer:1");
  if (!address)
    return {};
  auto out = written(caf::make_node_id(*address));
  // The host's tag follows the node's kind, the scheme and the user info.
  const auto tag_at = written(caf::atom("uri"), std::string{"tcp"}, std::string{}).size();
  // The zero check confirms that offset really holds the host-name tag before it is replaced.
  if (out.size() <= tag_at || out[tag_at] != 0)
    return {};
  out[tag_at] = static_cast<char>(host_tag);
  return out;
}

bytes config_value_with_tag(uint8_t tag) {
  auto out = written(caf::config_value{caf::config_value::integer{1}});
  if (out.empty() || out[0] != 0)
    return {};
  out[0] = static_cast<char>(tag);
  return out;
}

bytes config_value_list_cut_short(uint8_t tag) {
  const caf::config_value one{caf::config_value::integer{1}};
  auto out = written(caf::config_value{caf::config_value::list{one, one}});
  // The list's type tag, its length (one byte), the first value's tag.
  const size_t tag_at = 2;
  if (out.size() <= tag_at || out[tag_at] != 0)
    return {};
  // Truncating just past the first tag drops the first value's integer and the whole second value.
  out.resize(tag_at + 1);
  out[tag_at] = static_cast<char>(tag);
  return out;
}

bytes client_handshake_of(const bytes& node) {
  return basp_frame(message_type::client_handshake, node);
}

std::vector<named_frame> frames_carrying(caf::actor_system& sys,
                                        const bytes& node, const bytes& value,
                                        const caf::node_id& receiver,
                                        uint64_t actor) {
  // Direct messages below carry this ID as their operation data, so the service treats them as a
  // request.
  const uint64_t request = caf::make_message_id(1).integer_value();
  const uint64_t sender = 1;
  const auto content = caf::make_message(std::string{"hello"});
  // A forwarding stack of one actor: its ID, then its node.
  const auto one_stage = joined(length_prefix(1), written(uint64_t{1}), node);
  bytes message;
  {
    caf::binary_serializer sink{sys, message};
    if (sink(const_cast<caf::message&>(content)))
      return {};
  }
  auto direct = [&](const bytes& payload) {
    return basp_frame(message_type::direct_message, payload, request, sender, actor);
  };
  // A routed payload is the source node, the receiver and then a full direct-message payload. Only
  // handshake_node is flagged, so it is sent in place of a handshake and not after one.
  return {
    {"stage_node", direct(joined(one_stage, message))},
    {"routed_source",
     basp_frame(message_type::routed_message,
                joined(node, written(receiver), message_payload(sys, content)),
                request, sender, actor)},
    {"message_node", direct(payload_claiming("@<>+@node", node))},
    {"message_config_value", direct(payload_claiming("@<>+@config_value", value))},
    {"handshake_node", client_handshake_of(node), true},
    {"monitor_source",
     basp_frame(message_type::monitor_message, joined(node, written(receiver)), 0, 0, actor)},
  };
}
