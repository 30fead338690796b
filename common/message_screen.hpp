#pragma once

#include <cstdint>
#include <vector>

#include <caf/actor_system.hpp>
#include <caf/node_id.hpp>

/// What a connection's screen needs of its process.
class screen_host {
public:
  virtual ~screen_host() = default;

  virtual caf::actor_system& system() = 0;

  /// The actor that takes refused messages in place of their receivers
  /// (`refused_message_sink`).
  virtual uint64_t refused_sink_id() = 0;

  /// Makes `node` the node that the connection `owner` speaks for; false
  /// when another live connection speaks for it already.
  virtual bool claim_node(const caf::node_id& node, const void* owner) = 0;

  /// Gives back what `owner` claimed.
  virtual void release_node(const void* owner) = 0;

  /// Whether `actor` is one of the helpers that CAF's broker spawns for
  /// each node it meets, to learn the node's ConfigServ.
  virtual bool is_node_helper(uint64_t actor) = 0;
};

/// Screens what a peer sends on one connection before CAF's BASP broker
/// reads any of it. CAF 0.17 trusts what a peer's bytes say: it throws where
/// a value does not decode, which ends the process or its broker, and it
/// acts on nodes and actors that a frame names before any actor of ours
/// could refuse anything. Here every frame with a payload is held until the
/// payload has come and read whole (`read_peer_frame`), and
/// - a frame that does not decode closes its connection;
/// - a peer speaks only for its own node, the one its handshake gave, which
///   no other connection speaks for (this process's node aside, which a
///   connection to itself gives): a handshake that gives another node, or
///   a frame that names a node other than that one and this process's
///   (routed source or destination, monitor, down, an actor in the
///   forwarding stack or in the content), closes its connection;
/// - a message in a stream category (upstream or downstream) reaches no
///   actor: neither program takes streams, and CAF reads its content as a
///   stream message without looking;
/// - a link or unlink message naming an actor of this process closes its
///   connection: CAF links that actor to the receiver without looking, and
///   an actor linked to itself locks its own lock twice;
/// - of the messages for CAF's SpawnServ and ConfigServ, only CAF's own
///   (sys, get, "info") and ConfigServ's look-ups (get, name or key) reach
///   them: ConfigServ keeps whatever a client puts or subscribes to, and a
///   client of ours has no use for them; nor does a message for
///   the helper that CAF's broker spawns for each node, other than the
///   answer it waits for: until that comes, it keeps every other message.
/// A refused direct message goes to the host's sink in the normal
/// category, its request number kept, so that a request gets an answer;
/// any other refused frame closes the connection. Each refusal is noted
/// once as a warning, by its kind only.
class message_screen {
public:
  explicit message_screen(screen_host& host);
  ~message_screen();

  message_screen(const message_screen&) = delete;
  message_screen& operator=(const message_screen&) = delete;

  /// For each block that the broker is about to read, in order: true when
  /// it is a header with a payload, which the caller holds and hands to
  /// `screen` with its payload of `payload_size(block)` bytes; false when it
  /// goes to the broker now, rewritten if it must not reach it as it is (a
  /// handshake without a payload, which CAF reads through a null pointer).
  bool holds(std::vector<char>& block);

  /// The payload that a header announces.
  static uint32_t payload_size(const std::vector<char>& header);

  /// Looks at a held header and its payload, and rewrites the header of a
  /// frame that must not reach the broker as it is.
  void screen(std::vector<char>& header, const std::vector<char>& payload);

private:
  screen_host& host_;
  caf::node_id peer_; // given by its handshake
  bool header_next_ = true;
};
