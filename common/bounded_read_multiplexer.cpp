#include "common/bounded_read_multiplexer.hpp"

#include <caf/make_counted.hpp>

#include "common/growing_scribe.hpp"
#include "common/refused_message_sink.hpp"

bounded_read_multiplexer::bounded_read_multiplexer(caf::actor_system* sys)
  : default_multiplexer(sys) {
  // nop
}

caf::io::scribe_ptr
bounded_read_multiplexer::new_scribe(caf::io::network::native_socket fd) {
  return caf::make_counted<growing_scribe>(*this, fd);
}

bool bounded_read_multiplexer::hold(size_t n) {
  auto now = held_.load();
  do {
    if (n > max_held_bytes - now)
      return false;
  } while (!held_.compare_exchange_weak(now, now + n));
  return true;
}

void bounded_read_multiplexer::release(size_t n) {
  held_ -= n;
}

uint64_t bounded_read_multiplexer::refused_sink_id() {
  std::lock_guard<std::mutex> guard{sink_lock_};
  if (!sink_)
    sink_ = refused_message_sink::make(*this);
  return sink_.id();
}

bool bounded_read_multiplexer::claim_node(const caf::node_id& node,
                                         const void* owner) {
  std::lock_guard<std::mutex> guard{claims_lock_};
  auto [i, added] = claims_.emplace(node, owner);
  return added || i->second == owner;
}

void bounded_read_multiplexer::release_node(const void* owner) {
  std::lock_guard<std::mutex> guard{claims_lock_};
  for (auto i = claims_.begin(); i != claims_.end();) {
    if (i->second == owner)
      i = claims_.erase(i);
    else
      ++i;
  }
}
