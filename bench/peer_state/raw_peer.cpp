/*
 * Implements RawPeer, a bare socket client that connects to the service port, reads the server's
 * handshake (a fixed 32-byte header, then the payload length the header gives), answers with a
 * client handshake for its own node, and then writes whatever frames callers hand it. fd_, stop_
 * and the optional drainer thread are shared state. close() and the destructor set stop_ and join
 * the drainer before closing the descriptor, so the thread never reads a closed fd. come_and_go
 * runs the same handshake on a throwaway connection.
 */
#include "bench/peer_state/raw_peer.hpp"

#include <cerrno>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/service_port.hpp"

namespace {

// Reads exactly `size` bytes within `limit`.
std::optional<bytes> receive(int fd, size_t size, std::chrono::milliseconds limit) {
  bytes data(size);
  size_t got = 0;
  // The deadline is fixed once, so `limit` bounds the whole read across partial recvs, not each
  // one.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (got < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    // Covers all three ways to give up: time already spent, poll timing out (0) or poll failing
    // (negative).
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
      return std::nullopt;
    auto n = ::recv(fd, data.data() + got, size - got, 0);
    // Zero means the service closed the connection before `size` bytes arrived.
    if (n <= 0)
      return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return data;
}

// The server's half of the handshake.
std::optional<server_handshake> read_handshake(int fd) {
  auto head = receive(fd, 32, std::chrono::seconds(10));
  auto fields = head ? read_header(*head) : std::nullopt;
  if (!fields)
    return std::nullopt;
  auto payload = receive(fd, fields->payload_len, std::chrono::seconds(10));
  if (!payload)
    return std::nullopt;
  return read_server_handshake(*head, *payload);
}

// Writes all of `data` by `until`; the socket waits at most 100 ms at a
// time, so that a service that stops reading holds up no one past `until`.
bool send_all(int fd, const bytes& data,
              std::chrono::steady_clock::time_point until =
                std::chrono::steady_clock::now() + std::chrono::seconds(10)) {
  size_t sent = 0;
  while (sent < data.size()) {
    auto n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    // With the 100 ms SO_SNDTIMEO set by the constructor, a blocked send returns EAGAIN, and the
    // loop retries only while `until` lies ahead.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)
        && std::chrono::steady_clock::now() < until)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

} // namespace

RawPeer::RawPeer() : fd_(connect_to_service_port()) {
  if (fd_ < 0)
    return;
  timeval limit{0, 100000};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  auto hello = read_handshake(fd_);
  if (!hello)
    return;
  service_node_ = hello->node;
  front_ = hello->published_actor;
  // ready_ turns true only when both directions of the handshake succeeded; node_ already holds
  // made_up_node() from its member initializer.
  ready_ = send_all(fd_, client_handshake(node_));
}

RawPeer::~RawPeer() {
  // Setting stop_ before the join lets the drainer leave within one 100 ms poll.
  stop_ = true;
  if (drainer_.joinable())
    drainer_.join();
  close();
}

bool RawPeer::send(const bytes& data, std::chrono::steady_clock::time_point until) {
  return fd_ >= 0 && send_all(fd_, data, until);
}

void RawPeer::drain() {
  // At most one drainer thread runs per peer.
  if (fd_ < 0 || drainer_.joinable())
    return;
  drainer_ = std::thread{[this] {
    bytes sink(64 << 10);
    while (!stop_) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 100) <= 0)
        continue;
      if (::recv(fd_, sink.data(), sink.size(), 0) <= 0)
        return;
    }
  }};
}

void RawPeer::close() {
  stop_ = true;
  if (drainer_.joinable())
    drainer_.join();
  if (fd_ >= 0)
    ::close(fd_);
  // With fd_ at -1, later sends return false and a second close does nothing.
  fd_ = -1;
}

bool come_and_go(const caf::node_id& node) {
  const int fd = connect_to_service_port();
  if (fd < 0)
    return false;
  // Short-circuits, so nothing is sent when the server's handshake never came.
  bool done = read_handshake(fd) && send_all(fd, client_handshake(node));
  ::close(fd);
  return done;
}
