#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <caf/node_id.hpp>

/// Screens what a peer sends on one connection before CAF's BASP broker
/// reads it, for the messages that no peer may send whatever their
/// receiver, since CAF handles them before any actor of ours could refuse
/// them:
/// - a message in a stream category (upstream or downstream): neither
///   program takes streams, and CAF reads the content of such a message as
///   a stream message without looking; an empty one crashed the process;
/// - a link or unlink message naming an actor of this process: CAF links
///   that actor to the receiver without looking; an actor linked to itself
///   locks its own lock twice, and the process stops reading every
///   connection.
/// The header of a message for an actor is held until its payload has
/// come, so that the screen decides on the whole message; every other
/// block passes at once. Each refusal is noted once as a warning, by its
/// kind only.
class message_screen {
public:
  /// For each block that the broker is about to read, in order: true when
  /// it is the header of a message for an actor, which the caller holds and
  /// hands to `screen` with its payload of `payload_size(block)` bytes;
  /// false when it goes to the broker now.
  bool holds(const std::vector<char>& block);

  /// The payload that a header announces.
  static uint32_t payload_size(const std::vector<char>& header);

  /// Looks at a held header and its payload, and rewrites the header of a
  /// message that must not reach the broker as it is: a direct message in
  /// a stream category goes to the actor `sink()` names, in the normal
  /// category, its request number kept so that a request gets an answer;
  /// any other refused message gets an operation that does not exist, and
  /// the broker closes the connection. `self` is this process's node.
  void screen(std::vector<char>& header, const std::vector<char>& payload,
              const caf::node_id& self, const std::function<uint64_t()>& sink);

private:
  bool header_next_ = true;
};
