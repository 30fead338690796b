// A stand-in for the key service in tests of the message interface: it
// publishes a front actor and the key double on a port of its own (printed
// on the first line). The key has the records "ab" and "cd", a PIN and a
// policy of four characters at least, and no readable expiry; a get-otp
// request for "timeout" misses its touch, one for "hang" is never answered.
//
//   fake_key_server [--port PORT] [--front-ended] [--caf-reads]
//
// --port publishes on PORT instead; --front-ended ends the front actor once
// it is published, before the port is printed, and keeps the port open: a
// service whose front actor has gone. --caf-reads serves with CAF's own
// network backend instead of ours, whose connections reserve the whole
// payload that a header announces before it arrives (the reference of
// bench_announced_payloads).

#include <iostream>
#include <string>

#include <caf/all.hpp>
#include <caf/io/all.hpp>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "tests/support/key_double.hpp"

namespace {

KeyAnswers fake_key() {
  KeyAnswers key;
  key.tokens = OtpTokenInfoList{{"ab", 30}, {"cd", 60}};
  key.otp_of = [](const std::string& name) -> caf::expected<std::string> {
    if (name == "timeout")
      return caf::make_error(fido_error::touch_timeout);
    if (name != "ab")
      return make_general_error("No OTP token named " + name);
    return std::string{"012345"};
  };
  key.has_access = true;
  key.pin = "1234";
  key.expired
    = make_general_error("Failed to read PIN policy. Ask Admin to initialize the device.");
  key.hw_access = false;
  key.policy = true;
  key.compliance_of = [](const std::string& code) -> caf::expected<PinPolicyResult> {
    if (code.size() < 4)
      return PinPolicyResult{false, "The minimum PIN length allowed is 4"};
    return PinPolicyResult{true, ""};
  };
  return key;
}

caf::behavior front(caf::event_based_actor*, fido_otp_actor key) {
  return {
    [key](get_atom, actor_fido_otp) {
      return caf::actor_cast<caf::actor>(key);
    },
  };
}

} // namespace

int main(int argc, char** argv) {
  uint16_t port_wanted = 0;
  bool front_ended = false;
  bool caf_reads = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc)
      port_wanted = static_cast<uint16_t>(std::stoi(argv[++i]));
    else if (arg == "--front-ended")
      front_ended = true;
    else if (arg == "--caf-reads")
      caf_reads = true;
    else {
      std::cerr << "usage: fake_key_server [--port PORT] [--front-ended] [--caf-reads]\n";
      return 2;
    }
  }
  // CAF's defaults and its network module; the scheduler as both programs
  // have it.
  caf::actor_system_config caf_reads_config;
  caf_reads_config.load<caf::io::middleman>();
  caf_reads_config.set("scheduler.policy", caf::atom("sharing"));
  auto& config = caf_reads ? caf_reads_config : static_cast<caf::actor_system_config&>(common_config);
  register_fido_types(config);
  common_actor_system = new caf::actor_system(config);
  auto& sys = *common_actor_system;
  int exit_code = 0;
  {
    KeyDouble key{sys, fake_key()};
    key.hold(KeyRequest::otp, "hang");
    auto front_actor = sys.spawn(front, key.handle());
    auto port = sys.middleman().publish(front_actor, port_wanted, service_host, true);
    if (port && front_ended) {
      caf::scoped_actor self{sys};
      self->monitor(front_actor);
      caf::anon_send_exit(front_actor, caf::exit_reason::kill);
      self->receive([](const caf::down_msg&) {});
    }
    if (port) {
      std::cout << *port << std::endl;
      // Serve until standard input closes or a signal ends the process.
      std::string line;
      while (std::getline(std::cin, line)) {
      }
    } else {
      std::cerr << "publish failed: " << print_error(port.error()) << std::endl;
      exit_code = 1;
    }
    caf::anon_send_exit(front_actor, caf::exit_reason::user_shutdown);
  }
  // The actor system ends in order before the process exits: no thread of
  // CAF runs during static destruction.
  sys.await_all_actors_done();
  delete common_actor_system;
  common_actor_system = nullptr;
  return exit_code;
}
