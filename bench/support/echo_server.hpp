#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

/// The reference of the round-trip benchmarks: a plain TCP echo server on
/// 127.0.0.1 (a port of the system's choice), one thread per connection,
/// sending back every byte it gets.
class EchoServer {
public:
  EchoServer();
  ~EchoServer();

  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  uint16_t port() const {
    return port_;
  }

private:
  void accept_loop();
  static void echo(int fd);

  int listen_fd_ = -1;
  int stop_fd_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

/// A connection to an echo server; each round trip sends `size` bytes and
/// reads them all back. TCP_NODELAY on, as CAF sets it on its connections.
class EchoClient {
public:
  EchoClient(uint16_t port, size_t size);
  ~EchoClient();

  EchoClient(const EchoClient&) = delete;
  EchoClient& operator=(const EchoClient&) = delete;

  bool round_trip();

private:
  int fd_ = -1;
  std::vector<char> out_;
  std::vector<char> in_;
};

/// The size of an echo round trip's message: about that of a get-otp
/// request on the wire.
constexpr size_t echo_message_size = 128;
