#include "common/bounded_read_multiplexer.hpp"

#include <caf/io/network/scribe_impl.hpp>
#include <caf/make_counted.hpp>

namespace {

class bounded_scribe final : public caf::io::network::scribe_impl {
public:
  using scribe_impl::scribe_impl;

  void configure_read(caf::io::receive_policy::config config) override {
    if (config.second > max_read_size)
      config.second = 1;
    scribe_impl::configure_read(config);
  }
};

} // namespace

bounded_read_multiplexer::bounded_read_multiplexer(caf::actor_system* sys)
  : default_multiplexer(sys) {
  // nop
}

caf::io::scribe_ptr
bounded_read_multiplexer::new_scribe(caf::io::network::native_socket fd) {
  return caf::make_counted<bounded_scribe>(*this, fd);
}
