// bench_client: the client process of the benchmarks (not a benchmark).
//
//   bench_client round-trips get-info|get-otp|get-key-actor|get-otp-viewed [THREADS]
//   bench_client echo PORT
//   bench_client first-code
//   bench_client poll

#include <cstdio>
#include <string>
#include <vector>

#include "bench/client/client_modes.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if ((args.size() == 2 && args[0] == "echo")
      || ((args.size() == 2 || args.size() == 3) && args[0] == "round-trips"))
    return run_timed_round_trips(args);
  if (args.size() == 1 && args[0] == "first-code")
    return run_first_code();
  if (args.size() == 1 && args[0] == "poll")
    return run_poll();
  std::fprintf(stderr, "usage: bench_client round-trips REQUEST [THREADS] | "
                       "echo PORT | first-code | poll\n");
  return 2;
}
