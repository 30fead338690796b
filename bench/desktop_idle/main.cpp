// What the programs cost while they wait: CPU share and context switches of
// velkaris with no client, and of velkaris and TrivondM7 with the OTP page
// open, beside velkaris with a bare client that asks what the desktop's
// ticker asks; resident memory of each at the window's end. TrivondM7 runs
// as users run it, in a window of an X display (an Xvfb of its own), twice:
// as built, and with Qt's GLX integration asked for, as it was loaded before
// the program left it out.
//
// Then how TrivondM7's memory grows with the OTP page open, over a longer
// window: as built, and with every monitor kept (CAF's demonitor made a
// no-op by a preloaded library), as its requests left their monitors on the
// key actor before they dropped them. Both run at once on one display
// against one service.
//
//   bench_desktop_idle [SECONDS [MEMORY_SECONDS]]
//     (default 60 per cost window, 300 for the memory window)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/bench_key.hpp"
#include "bench/support/desktop_process.hpp"
#include "bench/support/desktop_sign_in.hpp"
#include "bench/support/latency_summary.hpp"
#include "bench/support/memory_growth.hpp"
#include "bench/support/process_usage.hpp"
#include "bench/support/run_summary.hpp"
#include "bench/support/service_process.hpp"
#include "bench/support/spawned_process.hpp"
#include "tests/desktop/x_display.hpp"
#include "tests/support/mapped_files.hpp"
#include "tests/support/resident_memory.hpp"
#include "tests/support/simulated_key.hpp"

namespace {

using std::chrono::duration;

/// What one process used over a window.
struct Usage {
  /// CPU time over wall time, in percent of one core.
  double cpu_percent = 0;
  double switches_per_second = 0;
  double rss_mib = 0;
};

/// Of the service and, when there is one, its client.
struct Window {
  Usage service;
  std::optional<Usage> client;
};

/// CPU seconds and context switches of a process so far.
struct Counters {
  double cpu = 0;
  unsigned long long switches = 0;
};

Counters counters_of(pid_t pid) {
  auto cpu = cpu_seconds(pid);
  auto switches = context_switches(pid);
  if (!cpu || !switches)
    throw std::runtime_error("process " + std::to_string(pid) + " is gone");
  return {*cpu, *switches};
}

// Watches the service and `client` (0: none) for `seconds`.
Window watch(pid_t service, pid_t client, double seconds) {
  auto begin = std::chrono::steady_clock::now();
  Counters service_before = counters_of(service);
  Counters client_before = client != 0 ? counters_of(client) : Counters{};
  std::this_thread::sleep_for(duration<double>(seconds));
  double wall = duration<double>(std::chrono::steady_clock::now() - begin).count();
  auto usage = [&](pid_t pid, const Counters& before) {
    Counters after = counters_of(pid);
    return Usage{(after.cpu - before.cpu) / wall * 100,
                 static_cast<double>(after.switches - before.switches) / wall,
                 static_cast<double>(resident_kib(pid).value_or(0)) / 1024};
  };
  Window result{usage(service, service_before), std::nullopt};
  if (client != 0)
    result.client = usage(client, client_before);
  return result;
}

std::string cpu_text(const Usage& u) {
  return fixed(u.cpu_percent, 3) + "%";
}

void print_window(const std::string& name, const Window& w) {
  auto columns = [](const std::optional<Usage>& u) {
    char text[64];
    if (u)
      std::snprintf(text, sizeof(text), "%9s %10s %7s", cpu_text(*u).c_str(),
                    fixed(u->switches_per_second).c_str(), fixed(u->rss_mib).c_str());
    else
      std::snprintf(text, sizeof(text), "%9s %10s %7s", "-", "-", "-");
    return std::string{text};
  };
  std::printf("%-38s %s   %s\n", name.c_str(), columns(w.service).c_str(),
              columns(w.client).c_str());
}

std::string summary_text(const Usage& u, bool with_memory) {
  std::string text = cpu_text(u) + " of a core, " + fixed(u.switches_per_second)
                     + " switches/s";
  if (with_memory)
    text += ", VmRSS " + fixed(u.rss_mib) + " MiB";
  return text;
}

const char* met(bool ok) {
  return ok ? "MET" : "NOT MET";
}

/// A window of TrivondM7 with the OTP page open on an X display.
struct Shown {
  Window window;
  /// Codes that the page showed during the window.
  size_t codes = 0;
  /// Whether it had loaded a GL integration of Qt's xcb platform.
  bool gl = false;
};

// Signs TrivondM7 in with the key's PIN, or gives up with its output.
void sign_in_or_stop(const XDisplay& display, SpawnedProcess& desktop) {
  if (!sign_in(display, desktop, bench_pin, std::chrono::seconds(30)))
    throw std::runtime_error("TrivondM7 was not signed in; it wrote:\n"
                             + desktop.output());
}

// Watches velkaris and TrivondM7, started with `env` besides the benchmark's
// environment, once it is signed in and the page shows its first code on an
// Xvfb of its own.
Shown watch_desktop(const SimulatedKey& key, double seconds,
                    std::vector<std::string> env) {
  auto service = start_service(key);
  XDisplay display;
  auto desktop = start_desktop_on_display(std::move(env));
  sign_in_or_stop(display, *desktop);
  if (!wait_for_first_code(*desktop, std::chrono::seconds(30)))
    throw std::runtime_error("TrivondM7 shows no code; it wrote:\n"
                             + desktop->output());
  Shown result;
  auto before = desktop->lines().size();
  result.window = watch(service->pid(), desktop->pid(), seconds);
  result.gl = has_xcb_gl_integration(desktop->pid()).value_or(false);
  auto lines = desktop->lines();
  for (auto i = before; i < lines.size(); ++i)
    result.codes += lines[i].find(code_set_line) != std::string::npos;
  return result;
}

const char* yes_no(bool yes) {
  return yes ? "yes" : "no";
}

constexpr std::chrono::seconds memory_settle{30};
constexpr std::chrono::seconds memory_interval{2};

/// What the preloaded library of the reference prints on its first call.
constexpr const char* kept_monitor_line = "keep_monitors: a monitor stays";

/// TrivondM7 as built, and with its requests' monitors kept.
struct Growth {
  MemoryGrowth built;
  MemoryGrowth kept;
};

// Starts both programs at once on one Xvfb against one service, signs each
// in as soon as its window shows and, once both show codes and have
// settled, samples their memory for `seconds`.
Growth watch_side_by_side(const SimulatedKey& key, double seconds) {
  auto service = start_service(key);
  XDisplay display;
  auto built = start_desktop_on_display();
  auto kept = start_desktop_on_display({std::string{"LD_PRELOAD="} + KEEP_MONITORS});
  for (auto* desktop : {built.get(), kept.get()})
    sign_in_or_stop(display, *desktop);
  for (auto* desktop : {built.get(), kept.get()})
    if (!wait_for_first_code(*desktop, std::chrono::seconds(30)))
      throw std::runtime_error("TrivondM7 shows no code; it wrote:\n"
                               + desktop->output());
  if (!kept->wait_for_output(kept_monitor_line, std::chrono::seconds(10)))
    throw std::runtime_error("the reference TrivondM7 did not take " KEEP_MONITORS
                             "; it wrote:\n" + kept->output());
  std::this_thread::sleep_for(memory_settle);
  auto growth = watch_memory_growth({built->pid(), kept->pid()},
                                    duration<double>(seconds), memory_interval);
  return {growth[0], growth[1]};
}

std::string signed_fixed(double value) {
  return (value >= 0 ? "+" : "") + fixed(value, 0);
}

void print_growth(const std::string& name, const MemoryGrowth& g) {
  std::printf("%-42s %10.0f %10.0f %14s\n", name.c_str(), g.first_kib, g.last_kib,
              (signed_fixed(g.kib_per_hour) + " kB/h").c_str());
}

void report_memory_growth(const SimulatedKey& key, double seconds) {
  std::printf("\nMemory growth with the OTP page open: TrivondM7 as built (after) "
              "and with every request's monitor kept on the key actor, as "
              "requests left them before they took them off (before), both at "
              "once on one X display against one service; RssAnon in kB every "
              "%lld s for %.0f s, from %lld s after both show codes; growth: "
              "the least-squares slope of all samples, per hour\n",
              static_cast<long long>(memory_interval.count()), seconds,
              static_cast<long long>(memory_settle.count()));
  const Growth g = watch_side_by_side(key, seconds);
  std::printf("%-42s %10s %10s %14s\n", "", "RssAnon at", "at end", "growth");
  print_growth("TrivondM7, OTP page, as built (after)", g.built);
  print_growth("TrivondM7, OTP page, monitors kept (before)", g.kept);
  std::printf("TrivondM7 as built against monitors kept: growth %s against %s "
              "kB/hour (%zu samples each)\n", signed_fixed(g.built.kib_per_hour).c_str(),
              signed_fixed(g.kept.kib_per_hour).c_str(), g.built.samples);
  auto text = [&](const MemoryGrowth& m) {
    return signed_fixed(m.kib_per_hour) + " kB/hour RssAnon over " + fixed(seconds, 0)
           + " s (" + fixed(m.first_kib, 0) + " to " + fixed(m.last_kib, 0) + " kB)";
  };
  add_to_summary("TrivondM7 memory growth (after)", text(g.built));
  add_to_summary("TrivondM7 memory growth, monitors kept (before)", text(g.kept));
}

int run(double seconds, double memory_seconds) {
  SimulatedKey key;
  provision_bench_key(key);
  // TrivondM7 as built decides for itself: a setting of the benchmark's own
  // environment must not decide for it.
  unsetenv("QT_XCB_GL_INTEGRATION");
  std::printf("Cost of waiting: windows of %.0f s, each with a service of its "
              "own; CPU time as a share of one core, context switches of all "
              "threads per second, resident memory in MiB at the window's "
              "end. TrivondM7 runs on an X display (Xvfb), as built (after), "
              "and with QT_XCB_GL_INTEGRATION=xcb_glx (before)\n", seconds);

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
  const Shown after = watch_desktop(key, seconds, {});
  const Shown before = watch_desktop(key, seconds, {"QT_XCB_GL_INTEGRATION=xcb_glx"});
  const Usage& desktop = *after.window.client;
  const Usage& reference = *before.window.client;

  std::printf("%-38s %9s %10s %7s   %9s %10s %7s\n", "", "velkaris", "switches",
              "RSS", "client", "switches", "RSS");
  print_window("velkaris, no client", alone);
  print_window("bare poll client (reference)", polled);
  print_window("TrivondM7, OTP page, as built (after)", after.window);
  print_window("TrivondM7, OTP page, xcb_glx (before)", before.window);
  std::printf("TrivondM7 as built against QT_XCB_GL_INTEGRATION=xcb_glx: VmRSS "
              "%s against %s MiB (%s), CPU %s against %s (%s); a GL integration "
              "loaded: %s against %s\n",
              fixed(desktop.rss_mib).c_str(), fixed(reference.rss_mib).c_str(),
              ratio(desktop.rss_mib, reference.rss_mib).c_str(),
              cpu_text(desktop).c_str(), cpu_text(reference).c_str(),
              ratio(desktop.cpu_percent, reference.cpu_percent).c_str(),
              yes_no(after.gl), yes_no(before.gl));
  std::printf("TrivondM7 as built against the bare poll client: CPU %s, RSS %s\n",
              ratio(desktop.cpu_percent, polled.client->cpu_percent).c_str(),
              ratio(desktop.rss_mib, polled.client->rss_mib).c_str());
  std::printf("velkaris serving TrivondM7 against velkaris with no client: RSS %s\n",
              ratio(after.window.service.rss_mib, alone.service.rss_mib).c_str());
  std::printf("codes shown during each window: %zu as built, %zu with xcb_glx "
              "(a 30 s record: about %.0f)\n",
              after.codes, before.codes, seconds / 30);
  std::printf("Aim: velkaris with no client below 0.1%% of a core: %s: %s\n",
              cpu_text(alone.service).c_str(), met(alone.service.cpu_percent < 0.1));
  std::printf("Aim: with the OTP page open, velkaris and TrivondM7 each below "
              "0.5%%: %s and %s: %s\n", cpu_text(after.window.service).c_str(),
              cpu_text(desktop).c_str(),
              met(after.window.service.cpu_percent < 0.5 && desktop.cpu_percent < 0.5));
  std::printf("Aim: TrivondM7 with the OTP page open on Xvfb below 45 MiB: %s "
              "MiB: %s\n", fixed(desktop.rss_mib).c_str(), met(desktop.rss_mib < 45));

  add_to_summary("velkaris, no client", summary_text(alone.service, false));
  add_to_summary("velkaris, OTP page open", summary_text(after.window.service, true));
  add_to_summary("TrivondM7, OTP page open (after)", summary_text(desktop, true));
  add_to_summary("TrivondM7, xcb_glx asked (before)", summary_text(reference, true));

  report_memory_growth(key, memory_seconds);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc > 1 ? std::stod(argv[1]) : 60.0, argc > 2 ? std::stod(argv[2]) : 300.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_desktop_idle: %s\n", e.what());
    return 1;
  }
}
