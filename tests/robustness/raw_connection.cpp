/*
 * Holds one socket to the service port, opened in the constructor and closed in the destructor,
 * with a negative descriptor meaning no connection. The timed methods share one pattern: they fix
 * a deadline once, then recompute the milliseconds left before each poll, so the whole call never
 * waits past `limit`. MSG_NOSIGNAL makes a write to a closed peer fail with an error return
 * instead of raising SIGPIPE.
 */
#include "tests/robustness/raw_connection.hpp"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/service_port.hpp"

RawConnection::RawConnection() : fd_(connect_to_service_port()) {
  // nop
}

RawConnection::~RawConnection() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool RawConnection::send(const std::vector<char>& data) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < data.size()) {
    auto n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    // A zero or negative result is taken as the service having closed the connection.
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

std::optional<size_t> RawConnection::send_within(const char* data, size_t size,
                                                std::chrono::milliseconds limit) {
  size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (fd_ >= 0 && sent < size) {
    // With a 100 ms limit and 30 ms already spent, poll waits at most 70 ms.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd_, POLLOUT, 0};
    // A timeout or poll failure ends the loop, and the bytes sent so far are still returned as a
    // count.
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
      break;
    auto n = ::send(fd_, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    // POLLOUT can report readiness that a non-blocking send then refuses, so it polls again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      continue;
    if (n <= 0)
      return std::nullopt;
    sent += static_cast<size_t>(n);
  }
  if (fd_ < 0)
    return std::nullopt;
  return sent;
}

std::optional<std::vector<char>>
RawConnection::receive(size_t size, std::chrono::milliseconds limit) {
  std::vector<char> data(size);
  size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (got < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd_, POLLIN, 0};
    // Running out of time drops whatever part of the answer has already arrived.
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
      return std::nullopt;
    auto n = ::recv(fd_, data.data() + got, size - got, 0);
    if (n <= 0)
      return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return data;
}

bool RawConnection::closed_by_service(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char sink[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
      return false;
    auto n = ::recv(fd_, sink, sizeof(sink), 0);
    // A return of 0 (orderly close) or an error such as a reset both count as closed; received
    // bytes are discarded and the wait goes on.
    if (n <= 0)
      return true;
  }
}
