/*
 * Prepares one round-trip function, either a raw echo or a named key request, runs untimed trips,
 * then waits for a start time and duration on standard input. It repeats that function until the
 * window ends and reports the count, the end time and each latency.
 */
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "bench/client/client_modes.hpp"
#include "bench/support/echo_server.hpp"
#include "bench/support/key_requests.hpp"
#include "bench/support/service_client.hpp"
#include "common/config.hpp"
#include "common/errors.hpp"
#include "tests/support/test_actor_system.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

// Untimed trips before "ready", so that connecting and first-request costs stay out of the timed
// window.
constexpr int warm_up = 50;

} // namespace

int run_timed_round_trips(const std::vector<std::string>& args) {
  std::unique_ptr<EchoClient> echo;
  std::unique_ptr<KeyRequests> requests;
  // Captures the owned objects by reference, so echo and requests must outlive every call.
  std::function<bool()> round_trip;
  if (args[0] == "echo") {
    echo = std::make_unique<EchoClient>(static_cast<uint16_t>(std::stoi(args[1])),
                                        echo_message_size);
    round_trip = [&] { return echo->round_trip(); };
  } else {
    // A client of its own make may run its actor system on fewer
    // scheduler threads than CAF's default of one per CPU.
    if (args.size() > 2)
      common_config.set("scheduler.max-threads", std::stoi(args[2]));
    auto& sys = test_actor_system();
    auto service = connect_service(sys, std::chrono::seconds(10));
    if (!service) {
      std::fprintf(stderr, "no service: %s\n", print_error(service.error()).c_str());
      return 1;
    }
    requests = std::make_unique<KeyRequests>(sys, service->front, service->key);
    // An unknown name gives an empty function, which leads to exit status 2, as for malformed
    // input.
    round_trip = requests->by_name(args[1]);
    if (!round_trip) {
      std::fprintf(stderr, "unknown request %s\n", args[1].c_str());
      return 2;
    }
  }
  for (int i = 0; i < warm_up; ++i)
    if (!round_trip())
      return 1;
  std::cout << "ready" << std::endl;
  long long start_ns = 0;
  double seconds = 0;
  if (!(std::cin >> start_ns >> seconds))
    return 2;
  // START_NS counts from steady_clock's epoch; SECONDS is a double, so 2.5 becomes 2,500,000,000
  // ns.
  auto start = clock_type::time_point{std::chrono::nanoseconds{start_ns}};
  auto end = start + std::chrono::duration_cast<clock_type::duration>(
                       std::chrono::duration<double>(seconds));
  // If the start has already passed, this returns at once and the window is shortened.
  std::this_thread::sleep_until(start);
  std::vector<int64_t> latencies;
  auto last = clock_type::now();
  // A trip that begins before the end is timed in full, so the loop may run one trip past the end.
  while (last < end) {
    auto begin = clock_type::now();
    if (!round_trip())
      return 1;
    last = clock_type::now();
    latencies.push_back((last - begin).count());
  }
  // END_NS is when the last trip ended, which run_fleet uses for the elapsed time.
  std::cout << "done " << latencies.size() << ' '
            << last.time_since_epoch().count() << '\n';
  for (auto l : latencies)
    std::cout << l << '\n';
  std::cout.flush();
  return 0;
}
