// Round trips of the key requests from one client process over loopback to
// the real velkaris, beside the same key calls made in-process on the
// stand-in library. Each is compared with a plain TCP echo round trip on
// loopback and with the get-key-actor round trip, CAF's transport alone.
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

// The two references of every row: the TCP echo, and CAF's transport alone
// (the get-key-actor round trip, in which the service does no key work).
struct References {
  LatencySummary echo;
  LatencySummary transport;
};

// Columns: median, p99, rate, then median and p99 over the echo's and median over get-key-actor's;
// a 60 us median against a 20 us echo prints 3.00x.
void print_row(const Row& row, const References& refs) {
  std::printf("%-40s %10s %10s %10s %9s %9s %9s\n", row.name.c_str(),
              fixed(row.figures.median_us).c_str(),
              fixed(row.figures.p99_us).c_str(),
              fixed(row.figures.per_second, 0).c_str(),
              ratio(row.figures.median_us, refs.echo.median_us).c_str(),
              ratio(row.figures.p99_us, refs.echo.p99_us).c_str(),
              ratio(row.figures.median_us, refs.transport.median_us).c_str());
}

// A request's round trip against both references, and what the transport
// and the actors add to the key calls that the service makes for it.
void print_request(const std::string& request, const LatencySummary& caf,
                   const LatencySummary& in_process, const References& refs) {
  // A difference of the two medians, not a median of differences; 150 us over the service minus 40
  // us in-process gives 110 us.
  const double added = caf.median_us - in_process.median_us;
  std::printf("  %-8s median %s us: %s the echo, %s get-key-actor; its key calls "
              "in-process take %s us, so transport and actors add %s us (%s the "
              "echo, %s get-key-actor)\n",
              request.c_str(), fixed(caf.median_us).c_str(),
              ratio(caf.median_us, refs.echo.median_us).c_str(),
              ratio(caf.median_us, refs.transport.median_us).c_str(),
              fixed(in_process.median_us).c_str(), fixed(added).c_str(),
              ratio(added, refs.echo.median_us).c_str(),
              ratio(added, refs.transport.median_us).c_str());
}

// The key is provisioned before the service starts, so the service finds the benchmarks' record
// and policy.
int run(size_t count) {
  // Integer division: 2000 round trips give 200 warm-up calls, and a count under 10 gives none.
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
  // Throws when the key does not list the benchmarks' record; main catches it and exits with 1.
  LibraryCalls library;
  EchoServer echo_server;
  EchoClient echo_client{echo_server.port(), echo_message_size};

  // time_round_trips throws at the first false answer, so one failing row ends the whole run
  // through main's catch.
  auto timed = [&](const std::string& name, std::function<bool()> f) {
    return Row{name, time_round_trips(name, warm_up, count, f)};
  };
  // The echo is timed first and kept out of `rows`, since it is the reference every row is divided
  // by.
  auto echo = timed("TCP echo, " + std::to_string(echo_message_size)
                      + " bytes (reference)",
                    [&] { return echo_client.round_trip(); });
  // The indices used below depend on this order: 0 get-key-actor, 1 and 2 the CAF requests, 4 and
  // 5 their in-process key calls.
  std::vector<Row> rows{
    timed("CAF get-key-actor (transport alone)", [&] { return requests.get_key_actor(); }),
    timed("CAF get-info", [&] { return requests.get_info(); }),
    timed("CAF get-otp", [&] { return requests.get_otp(); }),
    timed("CAF get-otp through request_view", [&] { return requests.get_otp_viewed(); }),
    timed("in-process get-info key calls", [&] { return library.get_info(); }),
    timed("in-process get-otp key calls", [&] { return library.get_otp(); }),
    timed("in-process QV_OTP_List alone", [&] { return library.list(); }),
    timed("in-process QV_OTP_Calculate alone", [&] { return library.calculate(); }),
  };

  const References refs{echo.figures, rows[0].figures};
  std::printf("Request round trip, one client process, %zu round trips per row "
              "(after %zu untimed)\n", count, warm_up);
  std::printf("Ratios: med/echo and p99/echo to the TCP echo; med/gka to the "
              "get-key-actor round trip, CAF's transport with no key work\n");
  std::printf("%-40s %10s %10s %10s %9s %9s %9s\n", "", "median us", "p99 us",
              "per s", "med/echo", "p99/echo", "med/gka");
  print_row(echo, refs);
  for (const auto& row : rows)
    print_row(row, refs);
  std::printf("What each request adds to the key calls it makes:\n");
  // Each CAF request is paired with the in-process calls of the same request.
  print_request("get-info", rows[1].figures, rows[4].figures, refs);
  print_request("get-otp", rows[2].figures, rows[5].figures, refs);

  // get-key-actor is compared with the echo alone, since a ratio to itself would always read
  // 1.00x.
  const std::vector<RoundTripReference> to_echo{{"the echo", echo.figures.median_us}};
  const std::vector<RoundTripReference> to_both{
    {"the echo", echo.figures.median_us},
    {"get-key-actor", rows[0].figures.median_us}};
  // An empty reference list leaves only the median and p99 text.
  add_to_summary("TCP echo round trip", round_trip_text(echo.figures, {}));
  add_to_summary("get-key-actor round trip", round_trip_text(rows[0].figures, to_echo));
  add_to_summary("get-info round trip", round_trip_text(rows[1].figures, to_both));
  add_to_summary("get-otp round trip", round_trip_text(rows[2].figures, to_both));
  add_to_summary("get-info key calls, in-process",
                 round_trip_text(rows[4].figures, to_both));
  add_to_summary("get-otp key calls, in-process",
                 round_trip_text(rows[5].figures, to_both));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    // std::stoul throws on a non-numeric argument; that too ends in the message and exit code 1.
    return run(argc > 1 ? std::stoul(argv[1]) : 2000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_request_round_trip: %s\n", e.what());
    return 1;
  }
}
