#include "common/bounded_read_multiplexer.hpp"

#include <caf/make_counted.hpp>

#include "common/growing_scribe.hpp"
#include "common/refused_stream_sink.hpp"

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

caf::actor_id bounded_read_multiplexer::stream_sink_id() {
  std::lock_guard<std::mutex> guard{sink_lock_};
  if (!sink_)
    sink_ = refused_stream_sink::make(*this);
  return sink_.id();
}
