#include "common/wait_all_actors.hpp"

#include <future>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "common/config.hpp"

namespace {

// The waiter logs through the logger that was the default when it started:
// one left behind may log after the default logger has been replaced, and
// its own reference keeps that logger alive until then.
void wait_all_actors_body(std::shared_ptr<std::promise<int>> done,
                          std::shared_ptr<spdlog::logger> log) {
  if (common_actor_system != nullptr)
    common_actor_system->await_all_actors_done();
  log->info("All actors exit done");
  done->set_value(1);
}

} // namespace

void wait_all_actors(std::chrono::milliseconds limit) {
  std::cout << "waiting all actors..." << std::endl;
  // The waiter owns its share of the signal, so a waiter left behind after a
  // time-out never touches this frame.
  auto done = std::make_shared<std::promise<int>>();
  auto signal = done->get_future();
  std::thread waiter;
  try {
    waiter = std::thread{wait_all_actors_body, done, spdlog::default_logger()};
  } catch (const std::system_error& e) {
    spdlog::error("Failed to start the waiter thread: {}", e.what());
    std::cout << "waiting all actors done." << std::endl;
    return;
  }
  if (signal.wait_for(limit) == std::future_status::ready) {
    spdlog::info("join wait th");
    waiter.join();
    spdlog::info("join wait th done.");
  } else {
    waiter.detach();
    spdlog::info("actors exiting timeout...");
  }
  std::cout << "waiting all actors done." << std::endl;
}
