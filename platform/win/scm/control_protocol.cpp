/*
 * Carries fixed-size structs whole over the channel and the control socket, retrying on EINTR. The
 * control socket is addressed through /proc/self/fd of an O_PATH descriptor of the run directory,
 * so the address fits sun_path whatever the root's length. listen_control_socket binds it for the
 * monitor; connect_control_socket and request_control reach it from clients, one request per
 * connection.
 */
#include "win/scm/control_protocol.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "win/scm/service_run_state.hpp"

namespace trivond::win::scm {

namespace {

/// The socket's address through a descriptor of its directory, so the path
/// stays short whatever the root's length. dir_fd must stay open meanwhile.
bool control_address(const std::wstring& service_name, int& dir_fd, sockaddr_un& address) {
  dir_fd = ::open(run_directory(service_name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0)
    return false;
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/control", dir_fd);
  return true;
}

} // namespace

// On the SOCK_SEQPACKET channel a message goes whole or not at all; MSG_NOSIGNAL makes a gone peer
// an error instead of SIGPIPE.
bool send_channel(int fd, const ChannelMessage& message) {
  for (;;) {
    ssize_t n = ::send(fd, &message, sizeof message, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof message))
      return true;
    if (n < 0 && errno == EINTR)
      continue;
    return false;
  }
}

// Any other size, including 0 at end of stream, is rejected; the name is ended at its last slot so
// a peer's unterminated name cannot be read past.
bool receive_channel(int fd, ChannelMessage& message) {
  for (;;) {
    ssize_t n = ::recv(fd, &message, sizeof message, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n != static_cast<ssize_t>(sizeof message))
      return false;
    message.name[256] = L'\0';
    return true;
  }
}

// Loops over partial sends on the stream socket; a send of 0 or an error other than EINTR ends it
// with false.
bool write_exact(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The deadline covers the whole read, and each poll waits only what is left; with 0 left, poll
// still checks once without waiting.
int read_exact(int fd, void* data, std::size_t size, std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  char* at = static_cast<char*>(data);
  while (size > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() < 0)
      return ETIMEDOUT;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0)
      return ETIMEDOUT;
    if (ready < 0)
      return ECONNRESET;
    ssize_t n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR)
      continue;
    // 0 bytes means the peer closed before sending size bytes.
    if (n <= 0)
      return ECONNRESET;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int connect_control_socket(const std::wstring& service_name) {
  int dir_fd = -1;
  sockaddr_un address{};
  if (!control_address(service_name, dir_fd, address))
    return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    fd = -1;
  }
  ::close(dir_fd);
  return fd;
}

int listen_control_socket(const std::wstring& service_name) {
  int dir_fd = -1;
  sockaddr_un address{};
  if (!control_address(service_name, dir_fd, address))
    return -1;
  ::unlinkat(dir_fd, "control", 0);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                  ::listen(fd, 16) != 0)) {
    int err = errno;
    ::close(fd);
    errno = err;
    fd = -1;
  }
  // Kept across close so the caller sees the error of socket, bind or listen.
  int err = errno;
  ::close(dir_fd);
  errno = err;
  return fd;
}

LONG request_control(const std::wstring& service_name, const ControlRequest& request,
                     std::chrono::milliseconds timeout, ControlReply& reply) {
  int fd = connect_control_socket(service_name);
  if (fd < 0)
    return ERROR_SERVICE_NOT_ACTIVE;
  LONG status = ERROR_SUCCESS;
  // Only a timeout becomes ERROR_SERVICE_REQUEST_TIMEOUT; a failed write or an early close means
  // the monitor is gone.
  if (!write_exact(fd, &request, sizeof request))
    status = ERROR_SERVICE_NOT_ACTIVE;
  else if (int err = read_exact(fd, &reply, sizeof reply, timeout); err == ETIMEDOUT)
    status = ERROR_SERVICE_REQUEST_TIMEOUT;
  else if (err != 0)
    status = ERROR_SERVICE_NOT_ACTIVE;
  ::close(fd);
  return status;
}

} // namespace trivond::win::scm
