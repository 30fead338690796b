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
