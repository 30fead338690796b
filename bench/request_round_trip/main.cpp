// Round trips of the key requests from one client process over loopback to
// the real velkaris, beside the same key calls made in-process on the
// stand-in library and a plain TCP echo round trip on loopback.
//
//   bench_request_round_trip [ROUND_TRIPS]   (default 2000 per row)

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "bench/request_round_trip/library_calls.hpp"
#include "bench/support/bench_key.hpp"
#include "bench/support/echo_server.hpp"
#include "bench/support/key_requests.hpp"
#include "bench/support/latency_summary.hpp"
#include "bench/support/run_summary.hpp"
#include "bench/support/service_client.hpp"
#include "bench/support/service_process.hpp"
#include "common/errors.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/test_actor_system.hpp"

namespace {

struct Row {
  std::string name;
  LatencySummary figures;
};

void print_row(const Row& row, const LatencySummary& echo) {
  std::printf("%-40s %10s %10s %10s %9s %9s\n", row.name.c_str(),
              fixed(row.figures.median_us).c_str(),
              fixed(row.figures.p99_us).c_str(),
              fixed(row.figures.per_second, 0).c_str(),
              ratio(row.figures.median_us, echo.median_us).c_str(),
              ratio(row.figures.p99_us, echo.p99_us).c_str());
}

// CAF's round trip against its reference, and what the transport and the
// actors add to the key calls themselves.
void print_aim(const std::string& request, const LatencySummary& caf,
               const LatencySummary& in_process, const LatencySummary& echo) {
  const double times = caf.median_us / echo.median_us;
  std::printf("  %-8s median %s us = %s the echo: %s; the key calls in-process "
              "take %s us (%s), so transport and actors add %s us (%s the "
              "echo)\n",
              request.c_str(), fixed(caf.median_us).c_str(),
              ratio(caf.median_us, echo.median_us).c_str(),
              times <= 5 ? "MET" : "NOT MET", fixed(in_process.median_us).c_str(),
              ratio(caf.median_us, in_process.median_us).c_str(),
              fixed(caf.median_us - in_process.median_us).c_str(),
              ratio(caf.median_us - in_process.median_us, echo.median_us).c_str());
}

int run(size_t count) {
  const size_t warm_up = count / 10;
  SimulatedKey key;
  provision_bench_key(key);
  auto service = start_service(key);
  auto& sys = test_actor_system();
  auto actors = connect_service(sys, std::chrono::seconds(10));
  if (!actors) {
    std::fprintf(stderr, "no service: %s\n", print_error(actors.error()).c_str());
    return 1;
  }
  KeyRequests requests{sys, actors->front, actors->key};
  LibraryCalls library;
  EchoServer echo_server;
  EchoClient echo_client{echo_server.port(), echo_message_size};

  auto timed = [&](const std::string& name, std::function<bool()> f) {
    return Row{name, time_round_trips(name, warm_up, count, f)};
  };
  auto echo = timed("TCP echo, " + std::to_string(echo_message_size)
                      + " bytes (reference)",
                    [&] { return echo_client.round_trip(); });
  std::vector<Row> rows{
    timed("CAF get-key-actor (no key work)", [&] { return requests.get_key_actor(); }),
    timed("CAF get-info", [&] { return requests.get_info(); }),
    timed("CAF get-otp", [&] { return requests.get_otp(); }),
    timed("CAF get-otp through request_view", [&] { return requests.get_otp_viewed(); }),
    timed("in-process get-info key calls", [&] { return library.get_info(); }),
    timed("in-process get-otp key calls", [&] { return library.get_otp(); }),
    timed("in-process QV_OTP_List alone", [&] { return library.list(); }),
    timed("in-process QV_OTP_Calculate alone", [&] { return library.calculate(); }),
  };

  std::printf("Request round trip, one client process, %zu round trips per row "
              "(after %zu untimed)\n", count, warm_up);
  std::printf("%-40s %10s %10s %10s %9s %9s\n", "", "median us", "p99 us",
              "per s", "med/echo", "p99/echo");
  print_row(echo, echo.figures);
  for (const auto& row : rows)
    print_row(row, echo.figures);
  std::printf("Aim: the CAF round trip within 5x of the TCP echo\n");
  print_aim("get-info", rows[1].figures, rows[4].figures, echo.figures);
  print_aim("get-otp", rows[2].figures, rows[5].figures, echo.figures);

  auto summarize_row = [&](const std::string& name, const LatencySummary& figures) {
    add_to_summary(name, "median " + fixed(figures.median_us) + " us, p99 "
                           + fixed(figures.p99_us) + " us ("
                           + ratio(figures.median_us, echo.figures.median_us)
                           + " the echo)");
  };
  summarize_row("TCP echo round trip", echo.figures);
  summarize_row("get-info round trip", rows[1].figures);
  summarize_row("get-otp round trip", rows[2].figures);
  summarize_row("get-info key calls, in-process", rows[4].figures);
  summarize_row("get-otp key calls, in-process", rows[5].figures);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc > 1 ? std::stoul(argv[1]) : 2000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_request_round_trip: %s\n", e.what());
    return 1;
  }
}
