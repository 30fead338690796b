// A stand-in for the key service in tests of the message interface: it
// publishes a front actor and a key actor of the shared typed interface on a
// port of its own (printed on the first line) and answers with fixed values
// and errors. A get-otp request for the name "hang" is never answered.

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <caf/all.hpp>
#include <caf/io/all.hpp>

#include "common/config.hpp"
#include "common/fido_otp_actor.hpp"

namespace {

struct fake_key_state {
  std::vector<caf::response_promise> held;
};

fido_otp_actor::behavior_type
fake_key(fido_otp_actor::stateful_pointer<fake_key_state> self) {
  return {
    [](get_atom, info_atom) -> caf::result<OtpTokenInfoList> {
      return OtpTokenInfoList{{"ab", 30}, {"cd", 60}};
    },
    [self](get_atom, otp_atom, const std::string& name, uint64_t,
           const std::string&, bool) -> caf::result<std::string> {
      if (name == "hang") {
        auto rp = self->make_response_promise();
        self->state.held.push_back(rp);
        return rp;
      }
      if (name == "timeout")
        return caf::make_error(fido_error::touch_timeout);
      if (name != "ab")
        return make_general_error("No OTP token named " + name);
      return std::string{"012345"};
    },
    [](has_atom, access_atom) -> caf::result<bool> { return true; },
    [](verify_atom, access_atom, const std::string& code) -> caf::result<bool> {
      return code == "1234";
    },
    [](change_atom, access_atom, const std::string& new_code,
       const std::string& old_code) -> caf::result<void> {
      if (new_code.size() < 4)
        return make_general_error("The minimum PIN length allowed is 4");
      if (old_code != "1234")
        return caf::make_error(fido_error::pin_incorrect);
      return caf::unit;
    },
    [](check_atom, pin_atom, expire_atom) -> caf::result<bool> {
      return make_general_error(
        "Failed to read PIN policy. Ask Admin to initialize the device.");
    },
    [](check_atom, hwaccess_atom) -> caf::result<bool> { return false; },
    [](check_atom, pin_atom, policy_atom) -> caf::result<bool> { return true; },
    [](check_atom, compliant_atom, policy_atom,
       const std::string& code) -> caf::result<PinPolicyResult> {
      if (code.size() < 4)
        return PinPolicyResult{false, "The minimum PIN length allowed is 4"};
      return PinPolicyResult{true, ""};
    },
  };
}

caf::behavior front(caf::event_based_actor*, fido_otp_actor key) {
  return {
    [key](get_atom, actor_fido_otp) {
      return caf::actor_cast<caf::actor>(key);
    },
  };
}

} // namespace

int main() {
  register_fido_types(common_config);
  common_actor_system = new caf::actor_system(common_config);
  auto& sys = *common_actor_system;
  int exit_code = 0;
  {
    auto key = sys.spawn(fake_key);
    auto front_actor = sys.spawn(front, key);
    auto port = sys.middleman().publish(front_actor, 0, service_host, true);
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
    caf::anon_send_exit(key, caf::exit_reason::user_shutdown);
    caf::anon_send_exit(front_actor, caf::exit_reason::user_shutdown);
  }
  // The actor system ends in order before the process exits: no thread of
  // CAF runs during static destruction.
  sys.await_all_actors_done();
  delete common_actor_system;
  common_actor_system = nullptr;
  return exit_code;
}
