// bench_caf_reads_server: the reference of bench_announced_payloads, not a
// benchmark. A bare CAF 0.17 server on 127.0.0.1:12900 with CAF's own
// network backend, whose connections reserve (and zero) the whole payload
// that a header announces before its first byte arrives, as velkaris's did
// up to its bound of 1 MiB. Its front actor hands out a key double with the
// records "a" and "b", as velkaris hands out its key actor. It prints the
// port once it serves, and serves until standard input closes.

#include <iostream>
#include <string>

#include <caf/all.hpp>
#include <caf/io/all.hpp>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "tests/support/key_double.hpp"

namespace {

caf::behavior front(caf::event_based_actor*, fido_otp_actor key) {
  return {
    [key](get_atom, actor_fido_otp) { return caf::actor_cast<caf::actor>(key); },
  };
}

} // namespace

int main() {
  // CAF's defaults and its network module; the scheduler as both programs
  // have it.
  caf::actor_system_config cfg;
  cfg.load<caf::io::middleman>();
  cfg.set("scheduler.policy", caf::atom("sharing"));
  register_fido_types(cfg);
  auto* sys = new caf::actor_system(cfg);
  int exit_code = 0;
  {
    KeyAnswers answers;
    answers.tokens = OtpTokenInfoList{{"a", 30}, {"b", 60}};
    KeyDouble key{*sys, answers};
    auto front_actor = sys->spawn(front, key.handle());
    auto port = sys->middleman().publish(front_actor, service_port, service_host, true);
    if (port) {
      std::cout << *port << std::endl;
      std::string line;
      while (std::getline(std::cin, line)) {
      }
    } else {
      std::cerr << "publish failed: " << print_error(port.error()) << std::endl;
      exit_code = 1;
    }
    caf::anon_send_exit(front_actor, caf::exit_reason::user_shutdown);
  }
  sys->await_all_actors_done();
  delete sys;
  return exit_code;
}
