// Time from starting TrivondM7 (touch immediate) to its first code on
// screen, against a bare client process that sends the same requests.
// TrivondM7 runs in a window of an X display (an Xvfb of its own) and is
// signed in with the key's PIN as soon as its login page shows, as a user
// would; the time it waits for the PIN is told apart.
//
//   bench_first_code [STARTS]   (default 5 of each)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_key.hpp"
#include "bench/support/desktop_process.hpp"
#include "bench/support/desktop_sign_in.hpp"
#include "bench/support/latency_summary.hpp"
#include "bench/support/service_process.hpp"
#include "bench/support/spawned_process.hpp"
#include "tests/desktop/x_display.hpp"
#include "tests/support/simulated_key.hpp"

namespace {

using ms = std::chrono::duration<double, std::milli>;

constexpr auto limit = std::chrono::seconds(30);

/// Milliseconds from the start of `process` to `at`.
double ms_to(const SpawnedProcess& process,
             std::optional<SpawnedProcess::clock::time_point> at,
             const std::string& what) {
  if (!at)
    throw std::runtime_error("no " + what + " within 30 s");
  return ms(*at - process.started()).count();
}

/// Milliseconds from the start of `process` to its first line holding
/// `text`.
double ms_to(SpawnedProcess& process, const std::string& text) {
  return ms_to(process, process.wait_for_line(text, limit), "\"" + text + "\"");
}

/// The desktop program's milestones: connected to the service, PIN
/// accepted, OTP page open (its ticker started), first code shown; and how
/// long of that it waited for the PIN, from its window showing to the PIN
/// accepted.
struct DesktopStart {
  double connected = 0;
  double accepted = 0;
  double page_open = 0;
  double code = 0;
  double sign_in = 0;
};

DesktopStart start_desktop_once(const XDisplay& display) {
  auto desktop = start_desktop_on_display();
  DesktopStart result;
  result.connected = ms_to(*desktop, "get fido otp actor");
  auto signed_in = sign_in(display, *desktop, bench_pin, limit);
  if (!signed_in)
    throw std::runtime_error("TrivondM7 was not signed in; it wrote:\n" + desktop->output());
  result.accepted = ms_to(*desktop, signed_in->accepted, "PIN accepted");
  result.sign_in = ms(signed_in->accepted - signed_in->window_shown).count();
  result.page_open = ms_to(*desktop, "init atom");
  result.code = ms_to(*desktop, wait_for_first_code(*desktop, limit), "code");
  return result;
}

double start_bare_client_once() {
  SpawnedProcess::Options options;
  options.argv = {BENCH_CLIENT, "first-code"};
  SpawnedProcess client{std::move(options)};
  return ms_to(client, "code ");
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  auto n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string spread(const std::vector<double>& values) {
  auto [low, high] = std::minmax_element(values.begin(), values.end());
  return "median " + fixed(median(values)) + " ms (" + fixed(*low) + " to "
         + fixed(*high) + ")";
}

int run(size_t starts) {
  SimulatedKey key;
  provision_bench_key(key);
  auto service = start_service(key);
  XDisplay display;
  std::vector<double> connected, accepted, page_open, code, sign_in, own, bare;
  for (size_t i = 0; i < starts; ++i) {
    auto d = start_desktop_once(display);
    connected.push_back(d.connected);
    accepted.push_back(d.accepted);
    page_open.push_back(d.page_open);
    code.push_back(d.code);
    sign_in.push_back(d.sign_in);
    own.push_back(d.code - d.sign_in);
    bare.push_back(start_bare_client_once());
  }
  std::printf("Time to the first code, %zu starts each, from the fork of the "
              "program; TrivondM7 on Xvfb, its PIN typed as soon as its window "
              "shows\n", starts);
  std::printf("TrivondM7 connected to the service   %s\n", spread(connected).c_str());
  std::printf("TrivondM7 PIN accepted               %s\n", spread(accepted).c_str());
  std::printf("TrivondM7 OTP page open              %s\n", spread(page_open).c_str());
  std::printf("TrivondM7 first code on screen       %s\n", spread(code).c_str());
  std::printf("  of which waiting for the PIN       %s\n", spread(sign_in).c_str());
  std::printf("  without that wait                  %s\n", spread(own).c_str());
  std::printf("bare client, same requests (ref.)    %s\n", spread(bare).c_str());
  std::printf("TrivondM7 without the wait for the PIN against the bare client: %s\n",
              ratio(median(own), median(bare)).c_str());
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc > 1 ? std::stoul(argv[1]) : 5);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_first_code: %s\n", e.what());
    return 1;
  }
}
