#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The client's side of a VNC server's greeting and authentication (the RFB
/// protocol, version 3.8), as a viewer speaks it. Every read waits at most
/// ten seconds; a connection that cannot be made throws std::runtime_error.
class RfbClient {
public:
  RfbClient(const std::string& host, int port);
  ~RfbClient();

  RfbClient(const RfbClient&) = delete;
  RfbClient& operator=(const RfbClient&) = delete;

  /// Exchanges the protocol versions; the security types that the server
  /// offers (2: VNC password, 1: none), empty when it offers none.
  std::vector<uint8_t> security_types();

  /// Chooses `type`, and for type 2 answers the server's challenge with
  /// `password`. The server's verdict: 0 let in, 1 refused; nothing when
  /// the server closed the connection instead.
  std::optional<uint32_t> authenticate(uint8_t type, const std::string& password = "");

private:
  bool read_exactly(void* data, size_t size);
  void write_all(const void* data, size_t size);

  int fd_ = -1;
};

/// The answer to a VNC password challenge: the 16 bytes encrypted with DES,
/// under a key made of the password's first eight bytes (zero-padded), each
/// with its bits in reverse order.
std::string vnc_password_response(const std::string& challenge, const std::string& password);
