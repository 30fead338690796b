/*
 * Helpers for the display tests: a fixed list of X clients to run, argv wrappers that run a
 * command as the other user or without XAUTHORITY, a probe of whether this process can switch
 * users, a TCP reachability check, and a parser that takes the cookie out of xauth's listing. The
 * wrappers only put words in front of the argv they are given, so they compose, e.g.
 * as_other_user(without_authority(argv)).
 */
#include "tests/virtual_display/display_clients.hpp"

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/child_process.hpp"

using namespace std::chrono_literals;

const std::vector<Client>& clients() {
  // Built once, on the first call; callers keep references to it.
  static const std::vector<Client> all{
    {"reads the screen", {XWD_PATH, "-root", "-silent", "-out", "/dev/null"}},
    {"drives the pointer and keyboard", {XDOTOOL_PATH, "mousemove", "10", "10"}},
  };
  return all;
}

std::vector<std::string> as_other_user(std::vector<std::string> argv) {
  const std::string id = std::to_string(other_user);
  // setpriv goes in front, so {"true"} becomes {"setpriv", "--reuid=65534", "--regid=65534",
  // "--clear-groups", "--", "true"}; the "--" keeps the command's own options from being read as
  // setpriv's.
  argv.insert(argv.begin(),
              {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  return argv;
}

std::vector<std::string> without_authority(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"env", "-u", "XAUTHORITY"});
  return argv;
}

std::string cannot_run_as_other_user() {
  // Without root setpriv cannot change the uid, so the probe is not even run.
  if (::geteuid() != 0)
    return "running a client as another user needs root";
  ProgramRun probe = run_to_end({as_other_user({"true"})}, {}, 10s);
  if (probe.exit_code != 0)
    return "this machine does not let the test switch to uid " + std::to_string(other_user)
           + ": " + probe.output;
  return {};
}

bool accepts_tcp(int family, const char* address, int port) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  int result = -1;
  if (family == AF_INET) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &to.sin_addr);
    result = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } else {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET6, address, &to.sin6_addr);
    result = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ::close(fd);
  // Any failed connect, refused or otherwise, counts as not taken.
  return result == 0;
}

std::string cookie_of(const std::string& file) {
  ProgramRun list = run_to_end({{XAUTH_PATH, "-f", file, "list"}}, {}, 10s);
  const std::string protocol = "MIT-MAGIC-COOKIE-1";
  auto at = list.output.find(protocol);
  if (list.exit_code != 0 || at == std::string::npos)
    return {};
  // The cookie follows the first protocol name: from "host/unix:5  MIT-MAGIC-COOKIE-1  ab12\n" the
  // spaces are skipped and "ab12" is taken up to the next space or newline, or to the end when
  // neither follows.
  std::string rest = list.output.substr(at + protocol.size());
  auto begin = rest.find_first_not_of(' ');
  auto end = rest.find_first_of(" \n", begin);
  return begin == std::string::npos ? std::string{} : rest.substr(begin, end - begin);
}
