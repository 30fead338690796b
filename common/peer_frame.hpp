#pragma once

#include <optional>
#include <vector>

#include <caf/actor_system.hpp>
#include <caf/io/basp/header.hpp>
#include <caf/message.hpp>
#include <caf/node_id.hpp>

/// One frame of a peer, read whole, as CAF's broker and its workers will
/// read it (libcaf_io's basp::instance::handle and remote_message_handler),
/// with CAF's own code for every value.
struct peer_frame {
  /// A handshake's node.
  caf::node_id node;
  /// The source and destination nodes of a routed, monitor or down message.
  caf::node_id source;
  caf::node_id dest;
  /// What a direct or routed message carries.
  caf::message content;
  /// Whether its forwarding stack or content names an actor of a node that
  /// is neither this process's nor the peer's.
  bool names_other_node = false;
};

/// Reads the payload of the frame `hdr` heads, sent by the peer that
/// introduced `peer` (none before its handshake); nothing when any part of
/// it does not decode (`peer_deserializer`), however CAF's decoding fails:
/// with an error, or by throwing, as it does for a variant's tag that no
/// alternative has.
std::optional<peer_frame> read_peer_frame(const caf::io::basp::header& hdr,
                                          const std::vector<char>& payload,
                                          caf::actor_system& sys,
                                          const caf::node_id& peer);
