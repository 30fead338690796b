/*
 * Builds the shared actor system once, on first use, and tears it down after the tests, waiting
 * for its actors on a helper thread so that a stuck actor ends the process instead of hanging it.
 */
#include "tests/support/test_actor_system.hpp"

#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "common/config.hpp"

caf::actor_system& test_actor_system() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_fido_types(common_config);
    common_actor_system = new caf::actor_system(common_config);
  });
  return *common_actor_system;
}

void end_test_actor_system(std::chrono::seconds limit) {
  if (common_actor_system == nullptr)
    return;
  // The waiter owns its share of the signal: one left behind at the bound
  // never touches this frame.
  auto done = std::make_shared<std::promise<void>>();
  auto signal = done->get_future();
  std::thread waiter{[done, sys = common_actor_system] {
    sys->await_all_actors_done();
    done->set_value();
  }};
  if (signal.wait_for(limit) != std::future_status::ready) {
    waiter.detach();
    std::cerr << "end_test_actor_system: "
              << common_actor_system->registry().running()
              << " actor(s) still running after " << limit.count()
              << " s; a test left them behind" << std::endl;
    // _Exit skips static destructors and exit handlers, so nothing the still-running actors use is
    // destroyed under them.
    std::_Exit(EXIT_FAILURE);
  }
  waiter.join();
  delete common_actor_system;
  // Once the pointer is cleared, a second call returns at the early check.
  common_actor_system = nullptr;
}
