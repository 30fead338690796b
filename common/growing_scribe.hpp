#pragma once

#include <cstddef>
#include <vector>

#include <caf/io/network/native_socket.hpp>
#include <caf/io/network/scribe_impl.hpp>
#include <caf/io/receive_policy.hpp>

#include "common/message_screen.hpp"

class bounded_read_multiplexer;

/// One connection's reads, as `bounded_read_multiplexer` makes them. CAF's
/// own scribe reserves and zeroes the whole block that the broker asks for
/// (for BASP, the payload its header announces) before the first byte
/// arrives. This one asks the socket for a small piece at a time and keeps
/// what arrived in a block that grows with it, so that what it holds is what
/// the peer sent. A block that arrives whole in one piece, as every message
/// of ours does, goes to the broker as CAF's scribe hands it on. Every
/// block passes the connection's `message_screen` first.
class growing_scribe final : public caf::io::network::scribe_impl {
public:
  /// The blocks up to this size are read in one piece; larger ones in
  /// pieces that grow with what has arrived, up to `max_piece`.
  static constexpr size_t first_piece = 4096;
  static constexpr size_t max_piece = size_t{64} << 10;

  growing_scribe(bounded_read_multiplexer& mx,
                 caf::io::network::native_socket fd);
  ~growing_scribe() override;

  void configure_read(caf::io::receive_policy::config config) override;

  /// The block that the broker reads.
  std::vector<char>& rd_buf() override;

  /// Takes one piece from the socket.
  bool consume(caf::execution_unit* ctx, const void* buf,
               size_t num_bytes) override;

  /// Closes the connection over its unfinished block, which the
  /// multiplexer no longer counts: the block goes to the broker as it is,
  /// too short. Returns what handing it on returned.
  bool give_way(caf::execution_unit* ctx);

  /// Sends what the broker wrote; closes the connection of a peer that
  /// leaves more than `max_unsent_bytes` unread (`unread_writes.hpp`).
  void flush() override;

protected:
  /// Leaves the broker, which then prunes the nodes gone with their
  /// connections (`gone_nodes.hpp`); a paused connection that closes is not
  /// put back into the loop.
  void detach_from(caf::io::abstract_broker* broker) override;

private:
  /// Closes the connection as a failed write does: the broker gets its
  /// `connection_closed_msg` and cleans up.
  void close_unread();

  /// Whether a block of `size` bytes is what the broker asked for.
  bool complete(size_t size) const;

  /// Tells the socket what to read next.
  void configure_piece();

  /// Hands `block` to the broker after the screen, or holds it for the
  /// screen until its payload has come.
  bool deliver(caf::execution_unit* ctx, std::vector<char>& block);

  /// Hands `block` to the broker.
  bool hand_on(caf::execution_unit* ctx, std::vector<char>& block);

  /// Empties the held block and gives its bytes back.
  void drop_held();

  bounded_read_multiplexer& mx_;
  caf::io::receive_policy::config wanted_;
  std::vector<char> held_; // counted in the multiplexer's bound
  std::vector<char>* delivering_ = nullptr;
  message_screen screen_;
  std::vector<char> held_header_; // held for the screen; empty when none
  bool unread_ = false; // closing: the peer left too much unread
};
