/*
 * Implements the echo reference. The server binds a system-chosen loopback port, and an acceptor
 * thread polls the listening socket together with an eventfd. Each accepted connection gets its
 * own thread that writes back what it reads. The destructor signals the eventfd and joins the
 * acceptor, then shuts every connection down so the blocked reads return 0 and the echo threads
 * end before any descriptor is closed. The client makes one write per round trip and reads until
 * as many bytes came back.
 */
#include "bench/support/echo_server.hpp"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void set_nodelay(int fd) {
  int on = 1;
  // Turns Nagle's algorithm off, so each small message leaves at once instead of waiting on the
  // previous one's acknowledgement.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

} // namespace

EchoServer::EchoServer() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  // Port 0 lets the system choose; getsockname then reads back the port actually bound.
  auto addr = loopback(0);
  socklen_t len = sizeof(addr);
  if (listen_fd_ < 0 || stop_fd_ < 0
      || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0
      || listen(listen_fd_, 64) != 0
      || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("the echo server cannot listen");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

EchoServer::~EchoServer() {
  uint64_t one = 1;
  (void) !write(stop_fd_, &one, sizeof(one));
  acceptor_.join();
  {
    std::lock_guard<std::mutex> lock{mutex_};
    // Shutdown, not close, unblocks the echo threads; the descriptors are closed only after the
    // joins, so no thread reads a number the system has handed out again.
    for (int fd : connections_)
      shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : threads_)
    t.join();
  for (int fd : connections_)
    close(fd);
  close(listen_fd_);
  close(stop_fd_);
}

void EchoServer::accept_loop() {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR)
      return;
    // The stop event is checked first, so the loop ends even while connections are pending.
    if (fds[1].revents != 0)
      return;
    if (fds[0].revents == 0)
      continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    set_nodelay(fd);
    std::lock_guard<std::mutex> lock{mutex_};
    connections_.push_back(fd);
    threads_.emplace_back([fd] { echo(fd); });
  }
}

void EchoServer::echo(int fd) {
  char buf[4096];
  for (;;) {
    auto n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    ssize_t done = 0;
    while (done < n) {
      auto w = write(fd, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      if (w < 0)
        return;
      done += w;
    }
  }
}

EchoClient::EchoClient(uint16_t port, size_t size)
  : out_(size, 'e'), in_(size) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto addr = loopback(port);
  if (fd_ < 0
      || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    throw std::runtime_error("cannot connect to the echo server");
  set_nodelay(fd_);
}

EchoClient::~EchoClient() {
  close(fd_);
}

bool EchoClient::round_trip() {
  // A short write counts as a failure rather than being resumed.
  if (write(fd_, out_.data(), out_.size()) != static_cast<ssize_t>(out_.size()))
    return false;
  size_t got = 0;
  while (got < in_.size()) {
    auto n = read(fd_, in_.data() + got, in_.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += static_cast<size_t>(n);
  }
  return true;
}
