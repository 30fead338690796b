#pragma once

// The clients of a private virtual display, as the tests of who it admits
// run them: the tools that read its screen (xwd) and drive its pointer and
// keyboard (xdotool), as this user or as another, and over TCP.

#include <string>
#include <vector>

#include <sys/types.h>

/// The user that is not us: nobody.
constexpr uid_t other_user = 65534;

/// The X server's own words when it turns a client away: no cookie, or a
/// wrong one.
constexpr char refused[] =
  "(Authorization required, but no authorization protocol specified|Invalid "
  "MIT-MAGIC-COOKIE-1 key)";

/// A client of the display: what it runs after the display and the
/// authority file are set in its environment.
struct Client {
  const char* what;
  std::vector<std::string> argv;
};

const std::vector<Client>& clients();

/// The command run as the other user, with no groups of ours.
std::vector<std::string> as_other_user(std::vector<std::string> argv);

/// The command run without XAUTHORITY in its environment.
std::vector<std::string> without_authority(std::vector<std::string> argv);

/// Why this test process cannot run a command as the other user; empty
/// when it can.
std::string cannot_run_as_other_user();

/// Whether a TCP connection to the address and port is taken.
bool accepts_tcp(int family, const char* address, int port);

/// The cookie of an authority file, as xauth lists it; empty when it holds
/// none.
std::string cookie_of(const std::string& file);
