#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "bench/client/client_modes.hpp"
#include "bench/support/bench_key.hpp"
#include "bench/support/service_client.hpp"
#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"

// The desktop program's requests up to its first code, in its order, with
// the key's PIN given at once: the window's has-access, the login page's
// verify, the ticker's check-hwaccess and list, the page's has-access,
// check-policy, check-expire and verify, the code. No window and no wait for
// the ticker's next second.
int run_first_code() {
  register_fido_types(common_config);
  common_actor_system = new caf::actor_system(common_config);
  auto service = connect_service(*common_actor_system, std::chrono::seconds(0));
  if (!service) {
    std::cerr << "no service: " << print_error(service.error()) << std::endl;
    return 1;
  }
  request_view<fido_otp_actor> call{*common_actor_system, service->key};
  auto accepted = [&] {
    auto right = call(verify_atom::value, access_atom::value, bench_pin);
    return right && *right;
  };
  bool ok = call(has_atom::value, access_atom::value) && accepted()
            && call(check_atom::value, hwaccess_atom::value);
  auto list = call(get_atom::value, info_atom::value);
  ok = ok && list && !list->empty()
       && call(has_atom::value, access_atom::value)
       && call(check_atom::value, pin_atom::value, policy_atom::value)
       && call(check_atom::value, pin_atom::value, expire_atom::value)
       && accepted();
  if (!ok)
    return 1;
  auto code = call(get_atom::value, otp_atom::value, list->front().name,
                   static_cast<uint64_t>(std::time(nullptr)), bench_pin,
                   false);
  if (!code)
    return 1;
  std::cout << "code " << *code << std::endl;
  return 0;
}
