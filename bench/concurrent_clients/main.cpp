// Round trips of the key requests with 1 and 20 client processes at once,
// against a loopback TCP echo with as many clients.
//
//   bench_concurrent_clients [SECONDS]   (default 3 per row)

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/concurrent_clients/client_fleet.hpp"
#include "bench/support/bench_key.hpp"
#include "bench/support/echo_server.hpp"
#include "bench/support/service_process.hpp"
#include "tests/support/simulated_key.hpp"

namespace {

void print_row(size_t clients, const std::string& name,
               const LatencySummary& figures, const LatencySummary& echo) {
  std::printf("%7zu  %-18s %9zu %10s %10s %10s %9s %9s %9s\n", clients,
              name.c_str(), figures.count, fixed(figures.median_us).c_str(),
              fixed(figures.p99_us).c_str(), fixed(figures.per_second, 0).c_str(),
              ratio(figures.median_us, echo.median_us).c_str(),
              ratio(figures.p99_us, echo.p99_us).c_str(),
              ratio(figures.per_second, echo.per_second).c_str());
}

int run(double seconds) {
  SimulatedKey key;
  provision_bench_key(key);
  auto service = start_service(key);
  EchoServer echo_server;
  const std::string echo_port = std::to_string(echo_server.port());
  std::printf("Request round trips from client processes at once, %.1f s per "
              "row; echo messages of %zu bytes\n", seconds, echo_message_size);
  std::printf("%7s  %-18s %9s %10s %10s %10s %9s %9s %9s\n", "clients",
              "request", "trips", "median us", "p99 us", "per s", "med/echo",
              "p99/echo", "thr/echo");
  for (size_t clients : {size_t{1}, size_t{20}}) {
    auto echo = run_fleet({"echo", echo_port}, clients, seconds);
    print_row(clients, "TCP echo (ref.)", echo, echo);
    // Clients as the desktop program is built (CAF's scheduler with a
    // thread per CPU in every client), then lean clients (one scheduler
    // thread each), which leave the CPUs to the service.
    for (const char* request : {"get-info", "get-otp"})
      print_row(clients, request,
                run_fleet({"round-trips", request}, clients, seconds), echo);
    for (const char* request : {"get-info", "get-otp"})
      print_row(clients, std::string{request} + ", lean",
                run_fleet({"round-trips", request, "1"}, clients, seconds), echo);
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc > 1 ? std::stod(argv[1]) : 3.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_concurrent_clients: %s\n", e.what());
    return 1;
  }
}
