#pragma once

#include <cstddef>

#include <caf/io/network/default_multiplexer.hpp>

/// The largest block of bytes that one read of a connection may ask for.
/// CAF's BASP broker reads each message's payload in one block of the size
/// that the message's header announces, up to 4 GiB, and reserves and zeroes
/// that block before the first byte arrives. No message of ours comes near
/// this bound.
constexpr size_t max_read_size = size_t{1} << 20;

/// CAF's own network backend, except that a connection refuses a read larger
/// than `max_read_size`: it reads one byte instead, which never matches the
/// announced size, so the broker drops the connection as soon as that byte
/// arrives, having reserved nothing.
class bounded_read_multiplexer : public caf::io::network::default_multiplexer {
public:
  explicit bounded_read_multiplexer(caf::actor_system* sys);

  caf::io::scribe_ptr new_scribe(caf::io::network::native_socket fd) override;
};
