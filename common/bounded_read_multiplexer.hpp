#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <caf/actor.hpp>
#include <caf/io/network/default_multiplexer.hpp>
#include <caf/node_id.hpp>

#include "common/message_screen.hpp"
#include "common/read_pacer.hpp"

#include "common/unfinished_reads.hpp"

class growing_scribe;

/// The largest block of bytes that one read of a connection may ask for.
/// CAF's BASP broker reads each message's payload in one block of the size
/// that the message's header announces, up to 4 GiB. No message of ours
/// comes near this bound; a larger announcement closes the connection.
constexpr size_t max_read_size = size_t{1} << 20;

/// What all connections together may hold of blocks that have begun to
/// arrive and are not complete yet. A block that arrives in one piece, as
/// every message of ours does, is handed on at once and holds nothing; a
/// block that would pass this bound closes the connections whose unfinished
/// blocks began first, until it fits (`unfinished_reads`).
constexpr size_t max_held_bytes = size_t{32} << 20;

/// How long a block may stay unfinished before its connection is closed.
/// A peer of ours writes each message at once, and on the loopback its
/// bytes arrive within milliseconds, even those of the largest read; a
/// peer that keeps a block unfinished holds its bytes no longer than this.
constexpr std::chrono::seconds max_unfinished_time{10};

/// CAF's own network backend, except for what a connection reads:
/// - a block grows with the bytes that arrive, whatever its header
///   announced: a peer that announces a large payload and sends nothing
///   makes the process hold a few kilobytes, not the payload
///   (`growing_scribe`);
/// - an announcement above `max_read_size` closes the connection at its
///   next byte, and the unfinished blocks of all connections hold at most
///   `max_held_bytes`, each for at most `max_unfinished_time`;
/// - what no peer may send, whatever the receiver, never reaches the
///   broker as it was sent (`message_screen`);
/// - a connection is read no faster than the actors it addresses handle
///   its messages (`read_pacer`).
class bounded_read_multiplexer : public caf::io::network::default_multiplexer,
                                 public screen_host {
public:
  explicit bounded_read_multiplexer(caf::actor_system* sys);

  caf::io::scribe_ptr new_scribe(caf::io::network::native_socket fd) override;

  /// Counts `size` bytes, all that `reader` holds of its unfinished block.
  /// When all blocks would hold more than `max_held_bytes`, the connections
  /// whose blocks began first are closed until it fits; false, counting
  /// nothing, when `reader`'s own block is the one to give way. Called in
  /// the multiplexer's thread, as every read is.
  bool hold(growing_scribe& reader, size_t size, caf::execution_unit* ctx);

  /// No longer counts `reader`'s block; nothing when it holds none.
  void release(growing_scribe& reader);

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

  /// What keeps the connections from filling the actors' mailboxes.
  read_pacer& pacer() {
    return pacer_;
  }

private:
  /// Closes the connections whose blocks waited too long, and sets the
  /// alarm for the next one.
  void close_expired();

  /// Sets the alarm for when the oldest block counted expires, unless one
  /// is set already. Called with `reads_lock_` held.
  void set_alarm();

  std::mutex reads_lock_; // a connection may end in another thread
  unfinished_reads<growing_scribe> reads_{max_held_bytes};
  caf::actor alarm_;
  bool alarm_set_ = false;
  std::mutex sink_lock_;
  caf::actor sink_;
  std::mutex claims_lock_;
  std::unordered_map<caf::node_id, const void*> claims_;
  read_pacer pacer_{*this};
};
