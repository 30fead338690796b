/*
 * Builds its own actor system, connects with a 10 s limit and then loops forever through a
 * request_view on the key actor; the function only ever returns 1, when the service cannot be
 * reached, a request fails or the list comes back empty.
 */
#include <chrono>
#include <ctime>
#include <iostream>
#include <thread>

#include "bench/client/client_modes.hpp"
#include "bench/support/bench_key.hpp"
#include "bench/support/service_client.hpp"
#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"

// The ticker's work on a plain thread: the list every second, a code when
// the first record's time step changes. Prints "polling" after the first
// code.
int run_poll() {
  register_fido_types(common_config);
  common_actor_system = new caf::actor_system(common_config);
  auto service = connect_service(*common_actor_system, std::chrono::seconds(10));
  if (!service) {
    std::cerr << "no service: " << print_error(service.error()) << std::endl;
    return 1;
  }
  request_view<fido_otp_actor> call{*common_actor_system, service->key};
  // Starting at 0 makes the first pass always fetch a code, since any current time gives a nonzero
  // step: now 95 and period 30 give step 3.
  uint64_t shown_step = 0;
  for (bool first = true;; first = false) {
    auto list = call(get_atom::value, info_atom::value);
    if (!list || list->empty())
      return 1;
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    const auto& record = list->front();
    // A period of 0 would divide by zero, so the raw second is used instead, which makes every
    // second a new step.
    const uint64_t step = record.period > 0 ? now / record.period : now;
    if (step != shown_step) {
      if (!call(get_atom::value, otp_atom::value, record.name, now,
                bench_pin, false))
        return 1;
      shown_step = step;
    }
    // Printed once, after the first list and code have both succeeded, so a waiting parent knows
    // polling has begun.
    if (first)
      std::cout << "polling" << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}
