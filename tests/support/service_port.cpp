/*
 * Opens plain TCP connections to service_host:service_port from the shared actor header, to check
 * from outside whether the service listens.
 */
#include "tests/support/service_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/fido_otp_actor.hpp"

int connect_to_service_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(service_port);
  ::inet_pton(AF_INET, service_host, &addr.sin_addr);
  // Closes the socket when connect fails, so the caller gets -1 and has nothing to clean up.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool service_port_open() {
  const int fd = connect_to_service_port();
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}
