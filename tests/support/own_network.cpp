// own_network PROGRAM [ARGS...]: runs PROGRAM in a network namespace of its
// own whose loopback interface is up. The tests that serve or use
// 127.0.0.1:12900 run under it, so that several of them can run side by
// side, each with a port 12900 of its own. Needs the right to make a
// namespace (root); CMake checks that before it chooses this way.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "own_network: %s: %s\n", what, std::strerror(errno));
  return 125;
}

bool bring_loopback_up() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  close(fd);
  return up;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: own_network PROGRAM [ARGS...]\n");
    return 125;
  }
  if (unshare(CLONE_NEWNET) != 0)
    return fail("cannot make a network namespace");
  if (!bring_loopback_up())
    return fail("cannot bring the loopback interface up");
  execvp(argv[1], argv + 1);
  return fail(argv[1]);
}
