// A client of its own process that connects to the service on
// 127.0.0.1:12900 as the desktop program does (no time limit) and prints
// "connected" once it holds the key actor. Exit 2: the service cannot be
// reached or the arguments are wrong.
//
//   otp_client NAME TIME PIN  asks for one code (software mode) and prints
//                             it (exit 0) or the error's text (exit 1).
//   otp_client --list         asks for the records and prints them as
//                             "a/30 b/60" (exit 0), or the error (exit 1).
//   otp_client --link         links an actor of its own to the front and
//                             the key actor, then does as --list; it then
//                             waits until its standard input closes or it
//                             is killed. The records' answer means that the
//                             service holds both links.

#include <cstdlib>
#include <iostream>
#include <string>

#include <caf/actor_system.hpp>
#include <caf/io/middleman.hpp>
#include <caf/scoped_actor.hpp>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "common/request_view.hpp"

namespace {

// Asks for the records; the exit code.
int print_records(caf::actor_system& system, const fido_otp_actor& key_actor) {
  request_view<fido_otp_actor> call{system, key_actor};
  auto list = call(get_atom::value, info_atom::value);
  if (!list) {
    std::cout << print_error(list.error()) << std::endl;
    return 1;
  }
  std::string text;
  for (const auto& info : *list)
    text += (text.empty() ? "" : " ") + info.name + "/"
            + std::to_string(info.period);
  std::cout << text << std::endl;
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  if (argc != 4 && mode != "--list" && mode != "--link") {
    std::cerr << "usage: otp_client NAME TIME PIN | --list | --link\n";
    return 2;
  }
  register_fido_types(common_config);
  caf::actor_system system{common_config};
  auto front = system.middleman().remote_actor(service_host, service_port);
  if (!front) {
    std::cout << print_error(front.error()) << std::endl;
    return 2;
  }
  fido_otp_actor key_actor;
  caf::scoped_actor self{system};
  self->request(*front, caf::infinite, get_atom::value, actor_fido_otp::value)
    .receive(
      [&](caf::actor& k) { key_actor = caf::actor_cast<fido_otp_actor>(k); },
      [&](caf::error& err) { std::cout << print_error(err) << std::endl; });
  if (!key_actor)
    return 2;
  std::cout << "connected" << std::endl;
  if (mode == "--list")
    return print_records(system, key_actor);
  if (mode == "--link") {
    // The link messages travel ahead of the records' request on the same
    // connection, so the service has made both links before it answers.
    self->link_to(*front);
    self->link_to(key_actor);
    const int result = print_records(system, key_actor);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return result;
  }
  request_view<fido_otp_actor> call{system, key_actor};
  auto code = call(get_atom::value, otp_atom::value, std::string{argv[1]},
                   std::strtoull(argv[2], nullptr, 10), std::string{argv[3]},
                   false);
  std::cout << (code ? *code : print_error(code.error())) << std::endl;
  return code ? 0 : 1;
}
