#include "common/growing_scribe.hpp"

#include <algorithm>

#include "common/bounded_read_multiplexer.hpp"
#include "common/gone_nodes.hpp"
#include "common/unread_writes.hpp"

using caf::io::receive_policy;
using caf::io::receive_policy_flag;

growing_scribe::growing_scribe(bounded_read_multiplexer& mx,
                               caf::io::network::native_socket fd)
  : scribe_impl(mx, fd),
    mx_(mx),
    wanted_(receive_policy::at_most(1024)),
    screen_(mx) {
  // nop
}

growing_scribe::~growing_scribe() {
  mx_.release(*this);
}

void growing_scribe::configure_read(receive_policy::config config) {
  // A new connection's first read: what the broker kept of nodes whose
  // connections went before it handled their ends goes now.
  if (!launched_)
    prune_gone_nodes_later(parent(), 1);
  wanted_ = config;
  configure_piece();
}

std::vector<char>& growing_scribe::rd_buf() {
  return delivering_ != nullptr ? *delivering_ : scribe_impl::rd_buf();
}

bool growing_scribe::complete(size_t size) const {
  // An announcement above the bound closes the connection: whatever came,
  // one byte, is handed on as the block, and the broker finds it too short.
  return wanted_.first == receive_policy_flag::at_most || size >= wanted_.second
         || wanted_.second > max_read_size;
}

void growing_scribe::configure_piece() {
  auto [flag, size] = wanted_;
  if (flag == receive_policy_flag::at_most) {
    scribe_impl::configure_read(receive_policy::at_most(std::min(size, max_piece)));
  } else if (size > max_read_size) {
    scribe_impl::configure_read(receive_policy::at_most(1));
  } else if (held_.empty() && size <= first_piece) {
    scribe_impl::configure_read(wanted_);
  } else {
    // While a block goes to the broker, it may ask for the next one before
    // this one has left `held_`.
    auto missing = size > held_.size() ? size - held_.size() : size;
    auto piece = std::clamp(held_.size(), first_piece, max_piece);
    scribe_impl::configure_read(receive_policy::at_most(std::min(missing, piece)));
  }
}

bool growing_scribe::consume(caf::execution_unit* ctx, const void* buf,
                             size_t num_bytes) {
  // Closed meanwhile, the connection may still be read until the multiplexer
  // takes it off its loop: what comes then is no block, and holds nothing.
  if (detached())
    return false;
  auto& piece = scribe_impl::rd_buf();
  bool result = true;
  if (held_.empty() && complete(num_bytes)) {
    piece.resize(num_bytes);
    result = deliver(ctx, piece);
  } else {
    const auto* bytes = static_cast<const char*>(buf);
    held_.insert(held_.end(), bytes, bytes + num_bytes);
    if (complete(held_.size())) {
      result = deliver(ctx, held_);
      drop_held();
    } else if (!mx_.hold(*this, held_.size(), ctx)) {
      result = give_way(ctx);
    }
  }
  // The socket's own buffer keeps its largest size otherwise.
  if (piece.capacity() > first_piece)
    std::vector<char>{}.swap(piece);
  configure_piece();
  return result;
}

bool growing_scribe::deliver(caf::execution_unit* ctx, std::vector<char>& block) {
  // The broker reads the protocol's frames in blocks of the exact size.
  if (wanted_.first != receive_policy_flag::exactly)
    return hand_on(ctx, block);
  if (!held_header_.empty()) {
    auto header = std::move(held_header_);
    held_header_.clear();
    screen_.screen(header, block);
    // The broker asks for the payload as it reads the header, unless the
    // header made it close the connection.
    return hand_on(ctx, header) && hand_on(ctx, block)
           && mx_.pacer().read_on(*this, header);
  }
  if (screen_.holds(block)) {
    held_header_ = block;
    wanted_ = receive_policy::exactly(message_screen::payload_size(block));
    return true;
  }
  return hand_on(ctx, block);
}

bool growing_scribe::hand_on(caf::execution_unit* ctx, std::vector<char>& block) {
  delivering_ = &block;
  auto result = scribe::consume(ctx, block.data(), block.size());
  delivering_ = nullptr;
  return result;
}

bool growing_scribe::give_way(caf::execution_unit* ctx) {
  // Handed on short, the block makes the broker close the connection.
  auto result = !detached() && deliver(ctx, held_);
  drop_held();
  return result;
}

void growing_scribe::drop_held() {
  mx_.release(*this);
  if (held_.capacity() > first_piece)
    std::vector<char>{}.swap(held_);
  else
    held_.clear();
}

void growing_scribe::flush() {
  if (unread_) {
    std::vector<char>{}.swap(wr_buf());
    return;
  }
  scribe_impl::flush();
  if (!drop_unread(wr_buf()))
    return;
  unread_ = true;
  // Not inside the broker's handler that wrote: closed on the multiplexer's
  // next turn, as a failed write closes a connection.
  mx_.post([self = caf::intrusive_ptr<growing_scribe>{this}] { self->close_unread(); });
}

void growing_scribe::close_unread() {
  auto& backend = stream_.backend();
  io_failure(&backend, caf::io::network::operation::write);
  backend.del(caf::io::network::operation::write, stream_.fd(), &stream_);
}

void growing_scribe::detach_from(caf::io::abstract_broker* broker) {
  mx_.pacer().forget(*this);
  scribe_impl::detach_from(broker);
  // The broker drops the node's route as it handles the connection's end,
  // which reaches it through its queue on the next turn.
  prune_gone_nodes_later(broker, 2);
}
