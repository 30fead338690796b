#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_map>

#include <caf/actor.hpp>
#include <caf/io/network/default_multiplexer.hpp>
#include <caf/node_id.hpp>

#include "common/message_screen.hpp"

/// The largest block of bytes that one read of a connection may ask for.
/// CAF's BASP broker reads each message's payload in one block of the size
/// that the message's header announces, up to 4 GiB. No message of ours
/// comes near this bound; a larger announcement closes the connection.
constexpr size_t max_read_size = size_t{1} << 20;

/// What all connections together may hold of blocks that have begun to
/// arrive and are not complete yet. A block that arrives in one piece, as
/// every message of ours does, is handed on at once and holds nothing; a
/// connection whose unfinished block would pass this bound is closed.
constexpr size_t max_held_bytes = size_t{32} << 20;

/// CAF's own network backend, except for what a connection reads:
/// - a block grows with the bytes that arrive, whatever its header
///   announced: a peer that announces a large payload and sends nothing
///   makes the process hold a few kilobytes, not the payload
///   (`growing_scribe`);
/// - an announcement above `max_read_size` closes the connection at its
///   next byte, and the unfinished blocks of all connections hold at most
///   `max_held_bytes`;
/// - what no peer may send, whatever the receiver, never reaches the
///   broker as it was sent (`message_screen`).
class bounded_read_multiplexer : public caf::io::network::default_multiplexer,
                                 public screen_host {
public:
  explicit bounded_read_multiplexer(caf::actor_system* sys);

  caf::io::scribe_ptr new_scribe(caf::io::network::native_socket fd) override;

  /// Takes `n` more bytes for an unfinished block; false, taking nothing,
  /// when that would pass `max_held_bytes`.
  bool hold(size_t n);

  /// Gives back `n` bytes taken with `hold`.
  void release(size_t n);

  caf::actor_system& system() override {
    return default_multiplexer::system();
  }

  /// The actor that takes the messages of peers that the screen refuses
  /// (`refused_message_sink`), made at the first one.
  uint64_t refused_sink_id() override;

  bool claim_node(const caf::node_id& node, const void* owner) override;

  void release_node(const void* owner) override;

  /// Reads the broker's state: call on the multiplexer's thread only, where
  /// the broker runs.
  bool is_node_helper(uint64_t actor) override;

private:
  std::atomic<size_t> held_{0};
  std::mutex sink_lock_;
  caf::actor sink_;
  std::mutex claims_lock_;
  std::unordered_map<caf::node_id, const void*> claims_;
};
