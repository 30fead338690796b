// What showing codes costs: CPU time and resident memory of velkaris and of
// TrivondM7 over a window with the OTP page open, beside velkaris alone and
// velkaris with a bare client that asks what the desktop's ticker asks.
//
//   bench_desktop_idle [SECONDS]   (default 60 per window)

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/support/bench_key.hpp"
#include "bench/support/desktop_process.hpp"
#include "bench/support/latency_summary.hpp"
#include "bench/support/process_usage.hpp"
#include "bench/support/service_process.hpp"
#include "bench/support/spawned_process.hpp"
#include "tests/support/simulated_key.hpp"

namespace {

using std::chrono::duration;

/// CPU seconds per 60 s and resident memory of one process over a window.
struct Usage {
  double cpu_per_minute = 0;
  double rss_mib = 0;
};

/// Of the service and, when there is one, its client.
struct Window {
  Usage service;
  std::optional<Usage> client;
};

double cpu_of(pid_t pid) {
  auto cpu = cpu_seconds(pid);
  if (!cpu)
    throw std::runtime_error("process " + std::to_string(pid) + " is gone");
  return *cpu;
}

// Watches the service and `client` (0: none) for `seconds`.
Window watch(pid_t service, pid_t client, double seconds) {
  auto begin = std::chrono::steady_clock::now();
  double service_cpu = cpu_of(service);
  double client_cpu = client != 0 ? cpu_of(client) : 0;
  std::this_thread::sleep_for(duration<double>(seconds));
  double wall = duration<double>(std::chrono::steady_clock::now() - begin).count();
  auto usage = [&](pid_t pid, double before) {
    return Usage{(cpu_of(pid) - before) * 60 / wall,
                 static_cast<double>(resident_kib(pid).value_or(0)) / 1024};
  };
  Window result{usage(service, service_cpu), std::nullopt};
  if (client != 0)
    result.client = usage(client, client_cpu);
  return result;
}

std::string cpu_text(const Usage& u) {
  return fixed(u.cpu_per_minute, 2) + " s (" + fixed(u.cpu_per_minute / 60 * 100, 2) + "%)";
}

void print_window(const std::string& name, const Window& w) {
  std::printf("%-34s %18s %10s %18s %10s\n", name.c_str(),
              cpu_text(w.service).c_str(), fixed(w.service.rss_mib).c_str(),
              w.client ? cpu_text(*w.client).c_str() : "-",
              w.client ? fixed(w.client->rss_mib).c_str() : "-");
}

int run(double seconds) {
  SimulatedKey key;
  provision_bench_key(key);
  std::printf("Cost of showing codes: windows of %.0f s, each with a service "
              "of its own; CPU seconds per 60 s (share of one core), resident "
              "memory in MiB at the window's end\n", seconds);

  Window alone;
  {
    auto service = start_service(key);
    alone = watch(service->pid(), 0, seconds);
  }
  Window polled;
  {
    auto service = start_service(key);
    SpawnedProcess::Options options;
    options.argv = {BENCH_CLIENT, "poll"};
    SpawnedProcess client{std::move(options)};
    if (!client.wait_for_line("polling", std::chrono::seconds(30)))
      throw std::runtime_error("the poll client does not poll");
    polled = watch(service->pid(), client.pid(), seconds);
  }
  Window shown;
  size_t codes = 0;
  {
    auto service = start_service(key);
    auto desktop = start_desktop();
    if (!wait_for_first_code(*desktop, std::chrono::seconds(30)))
      throw std::runtime_error("TrivondM7 shows no code");
    auto before = desktop->lines().size();
    shown = watch(service->pid(), desktop->pid(), seconds);
    auto lines = desktop->lines();
    for (auto i = before; i < lines.size(); ++i)
      codes += lines[i].find(code_set_line) != std::string::npos;
  }

  std::printf("%-34s %18s %10s %18s %10s\n", "", "velkaris CPU", "RSS",
              "client CPU", "RSS");
  print_window("velkaris alone (reference)", alone);
  print_window("bare poll client (reference)", polled);
  print_window("TrivondM7, OTP page open", shown);
  std::printf("TrivondM7 against the bare poll client: CPU %s, RSS %s\n",
              ratio(shown.client->cpu_per_minute, polled.client->cpu_per_minute).c_str(),
              ratio(shown.client->rss_mib, polled.client->rss_mib).c_str());
  std::printf("velkaris serving TrivondM7 against velkaris alone: CPU %s, RSS %s\n",
              ratio(shown.service.cpu_per_minute, alone.service.cpu_per_minute).c_str(),
              ratio(shown.service.rss_mib, alone.service.rss_mib).c_str());
  std::printf("codes shown during the window: %zu (a 30 s record: about %.0f)\n",
              codes, seconds / 30);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc > 1 ? std::stod(argv[1]) : 60.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_desktop_idle: %s\n", e.what());
    return 1;
  }
}
