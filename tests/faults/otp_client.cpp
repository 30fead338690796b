// otp_client NAME TIME PIN: a client of its own process that asks the
// service on 127.0.0.1:12900 for one code, as the desktop program does
// (software mode, no time limit). Prints "connected" once it holds the key
// actor, then the code (exit 0) or the error's text (exit 1). Exit 2: the
// service cannot be reached or the arguments are wrong.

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

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: otp_client NAME TIME PIN\n";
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
  request_view<fido_otp_actor> call{system, key_actor};
  auto code = call(get_atom::value, otp_atom::value, std::string{argv[1]},
                   std::strtoull(argv[2], nullptr, 10), std::string{argv[3]},
                   false);
  std::cout << (code ? *code : print_error(code.error())) << std::endl;
  return code ? 0 : 1;
}
