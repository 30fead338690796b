#include "common/read_pacer.hpp"

#include <caf/binary_deserializer.hpp>
#include <caf/io/basp/header.hpp>

using caf::io::basp::header;
using caf::io::basp::message_type;
using caf::io::network::scribe_impl;

namespace {

// The local actor that receives the message `block` heads, as the broker
// finds it: 0 for any other frame and for an actor named by its name.
caf::actor_id receiver_of(const std::vector<char>& block) {
  if (block.size() != caf::io::basp::header_size)
    return 0;
  header hdr;
  caf::binary_deserializer source{nullptr, block};
  if (source(hdr))
    return 0;
  if (hdr.operation != message_type::direct_message
      && hdr.operation != message_type::routed_message)
    return 0;
  if (hdr.has(header::named_receiver_flag))
    return 0;
  return hdr.dest_actor;
}

} // namespace

read_pacer::read_pacer(caf::io::network::default_multiplexer& mx) : mx_(mx) {
  // nop
}

bool read_pacer::read_on(scribe_impl& conn, const std::vector<char>& header) {
  auto receiver = receiver_of(header);
  if (receiver == 0)
    return true;
  auto gauge = inbox_gauge::find(mx_.system(), receiver);
  if (!gauge)
    return true;
  auto* key = &conn;
  // The wake-up comes on the thread that handled the message. It posts
  // twice: a function posted from another thread may run in the very turn
  // of the loop in which `conn` paused, before the multiplexer has taken
  // `conn` out of its loop, and putting it back then would do nothing. A
  // function posted from the loop's own thread runs in the next turn.
  auto wake = [this, key] {
    mx_.post([this, key] { mx_.post([this, key] { resume(key); }); });
  };
  if (!gauge->wait_while_full(key, wake))
    return true;
  paused_[key] = gauge;
  return false;
}

void read_pacer::forget(scribe_impl& conn) {
  auto i = paused_.find(&conn);
  if (i == paused_.end())
    return;
  if (auto gauge = i->second.lock())
    gauge->forget(&conn);
  paused_.erase(i);
}

void read_pacer::resume(scribe_impl* conn) {
  // A connection that closed since was forgotten; one that closed and
  // whose memory a new connection took resumes early, and pauses again at
  // its next message if the mailbox is still full.
  if (paused_.erase(conn) == 0)
    return;
  conn->add_to_loop();
}
