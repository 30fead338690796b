#pragma once

// Raw frames of CAF 0.17's wire protocol (BASP), written with CAF's own
// serializer, for tests that play a client byte by byte. A frame is a 32-byte
// header (operation, two padding bytes, flags, payload length, operation
// data, source and destination actor) followed by its payload.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <caf/actor_system.hpp>
#include <caf/io/basp/message_type.hpp>
#include <caf/message.hpp>
#include <caf/node_id.hpp>

using bytes = std::vector<char>;

/// A header as CAF writes it; the payload length is taken as given, whatever
/// follows.
bytes basp_header(caf::io::basp::message_type operation, uint32_t payload_len,
                  uint64_t operation_data = 0, uint64_t source_actor = 0,
                  uint64_t dest_actor = 0, uint8_t flags = 0);

/// A whole frame: the header with the payload's length, then the payload.
bytes basp_frame(caf::io::basp::message_type operation, const bytes& payload,
                 uint64_t operation_data = 0, uint64_t source_actor = 0,
                 uint64_t dest_actor = 0, uint8_t flags = 0);

/// A node of our own making: a random host and process.
caf::node_id made_up_node();

/// The client's half of the handshake, introducing `node`.
bytes client_handshake(const caf::node_id& node);

/// The payload of a direct message: an empty forwarding stack, then `msg` as
/// CAF writes it (its type names, then its values).
bytes message_payload(caf::actor_system& sys, const caf::message& msg);

/// The error that the payload of a direct message holds (after its empty
/// forwarding stack), read with the types of `sys`; nothing when it holds
/// anything else.
std::optional<caf::error> payload_error(caf::actor_system& sys,
                                        const bytes& payload);

/// True when the payload of a direct message holds an actor handle.
bool payload_holds_actor(const bytes& payload);

/// The payload of a direct message whose message claims the given type
/// names and carries `values` as they are.
bytes payload_claiming(const std::string& type_names, const bytes& values);

/// A length prefix as CAF writes one (a variable-length integer).
bytes length_prefix(uint64_t length);

/// What the server's half of the handshake tells: its node and the
/// published actor.
struct server_handshake {
  caf::node_id node;
  uint64_t published_actor = 0;
};

/// Reads the server's half of the handshake from its header and payload.
std::optional<server_handshake> read_server_handshake(const bytes& header,
                                                      const bytes& payload);

/// The fields of a header that a test looks at.
struct header_fields {
  caf::io::basp::message_type operation{};
  uint32_t payload_len = 0;
  uint64_t operation_data = 0;
  uint64_t dest_actor = 0;
};

std::optional<header_fields> read_header(const bytes& header);

// -- values that CAF 0.17 cannot read -----------------------------------------
//
// A variant travels as a one-byte type tag and the value of that type. CAF
// 0.17 reads the tag from the wire and, for one that names none of its
// types, throws std::runtime_error("invalid type found") in place of
// returning an error; nothing catches it on the threads that read a peer's
// bytes. Two kinds of value that a peer may send carry a variant: a node ID
// of the URI kind (its host: a name or an address) and a config_value.

/// A type tag that no variant of CAF's has.
inline constexpr uint8_t bad_variant_tag = 200;

/// The node ID of the URI kind "tcp://peer:1", as CAF writes it, with the
/// type tag of its host (0, a host name) replaced by `host_tag`.
bytes uri_node(uint8_t host_tag);

/// The config_value 1 (an integer, type tag 0), as CAF writes it, with its
/// type tag replaced by `tag`.
bytes config_value_with_tag(uint8_t tag);

/// A config_value list as CAF writes one of two integers, cut short after
/// the first one's type tag, which is replaced by `tag`.
bytes config_value_list_cut_short(uint8_t tag);

/// The client's half of the handshake with the node ID as written.
bytes client_handshake_of(const bytes& node);

/// A frame of one connection that carries a node ID or a config_value where
/// CAF reads one; `handshake` when it is the client's half of the handshake.
struct named_frame {
  std::string name;  // one word, below
  bytes frame;
  bool handshake = false;
};

/// The frames that carry `node` (a node ID as written) or `value` (a
/// config_value as written), one at each place where CAF reads such a value
/// from a client; for the others, `receiver` is the receiving node and
/// `actor` the actor of it that a message is for, sent as a request of the
/// actor 1 of the client.
/// - stage_node: a direct message whose forwarding stack names the actor 1
///   of `node`;
/// - routed_source: a routed message from `node` to `receiver`;
/// - message_node: a direct message holding `node`;
/// - message_config_value: a direct message holding `value`;
/// - handshake_node: the client's half of the handshake, introducing `node`;
/// - monitor_source: a monitor message from `node` to `receiver` for
///   `actor`.
std::vector<named_frame> frames_carrying(caf::actor_system& sys,
                                        const bytes& node, const bytes& value,
                                        const caf::node_id& receiver,
                                        uint64_t actor);
