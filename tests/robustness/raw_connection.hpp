#pragma once

#include <chrono>
#include <optional>
#include <vector>

/// A plain TCP connection to the service's port, for writing bytes that no
/// CAF client would write. Closed with the object.
class RawConnection {
public:
  /// Connects to 127.0.0.1:12900; `connected()` tells whether it worked.
  RawConnection();
  ~RawConnection();

  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const {
    return fd_ >= 0;
  }

  /// Writes all of `data`; false once the service has closed the connection.
  bool send(const std::vector<char>& data);

  /// Writes what of `data`'s `size` bytes the service takes within `limit`:
  /// how many; nothing once the service has closed the connection.
  std::optional<size_t> send_within(const char* data, size_t size,
                                    std::chrono::milliseconds limit);

  /// Reads exactly `size` bytes, waiting at most `limit`.
  std::optional<std::vector<char>> receive(size_t size,
                                           std::chrono::milliseconds limit);

  /// Waits at most `limit` for the service to close the connection,
  /// dropping whatever it sends before; true when it did.
  bool closed_by_service(std::chrono::milliseconds limit);

private:
  int fd_ = -1;
};
