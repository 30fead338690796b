/*
 * Spawns the bench_client processes with input pipes and waits for each one's "ready". It sends
 * them all one shared start and duration, then waits for each to exit. It parses each client's
 * "done" line and the latency lines after it into one list, and summarizes that list over the time
 * from the shared start to the latest end any client reported.
 */
#include "bench/concurrent_clients/client_fleet.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "bench/support/spawned_process.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

std::string output_of(SpawnedProcess& client) {
  std::string text;
  for (const auto& line : client.lines())
    text += line + "\n";
  // Cut to 2000 characters so that error messages stay bounded.
  return text.size() > 2000 ? text.substr(0, 2000) : text;
}

// Adds the client's latencies to `all`; the time its last round trip ended.
clock_type::time_point collect(SpawnedProcess& client,
                               std::vector<int64_t>& all) {
  auto lines = client.lines();
  auto done = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    // rfind at position 0 tests for the prefix only.
    return l.rfind("done ", 0) == 0;
  });
  if (done == lines.end())
    throw std::runtime_error("a client did not finish:\n" + output_of(client));
  std::istringstream header{done->substr(5)};
  size_t count = 0;
  long long end_ns = 0;
  header >> count >> end_ns;
  // The distance counts the done line itself; count 3 needs at least 4 lines from done onward.
  if (static_cast<size_t>(lines.end() - done) <= count)
    throw std::runtime_error("a client's figures are cut short");
  for (auto it = done + 1; it != done + 1 + static_cast<std::ptrdiff_t>(count); ++it)
    all.push_back(std::stoll(*it));
  return clock_type::time_point{std::chrono::nanoseconds{end_ns}};
}

} // namespace

LatencySummary run_fleet(const std::vector<std::string>& args, size_t clients,
                         double seconds) {
  std::vector<std::unique_ptr<SpawnedProcess>> fleet;
  for (size_t i = 0; i < clients; ++i) {
    SpawnedProcess::Options options;
    options.argv = {BENCH_CLIENT};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.input_pipe = true;
    fleet.push_back(std::make_unique<SpawnedProcess>(std::move(options)));
  }
  // Every client must be ready before the start is chosen, so a slow starter cannot shorten the
  // others' window.
  for (auto& client : fleet)
    if (!client->wait_for_line("ready", std::chrono::seconds(60)))
      throw std::runtime_error("a client did not get ready:\n" + output_of(*client));
  // All start at the same moment of the shared steady clock.
  auto start = clock_type::now() + std::chrono::milliseconds(100);
  std::ostringstream go;
  // This is the "START_NS SECONDS" line read by run_timed_round_trips.
  go << start.time_since_epoch().count() << ' ' << seconds << '\n';
  for (auto& client : fleet)
    client->send_input(go.str());
  std::vector<int64_t> all;
  auto last = start;
  for (auto& client : fleet) {
    // The limit is 60 s plus whole seconds: 3.5 gives 63 s.
    auto status = client->wait(std::chrono::seconds(60)
                               + std::chrono::seconds(static_cast<int>(seconds)));
    if (!status || *status != 0)
      throw std::runtime_error("a client failed:\n" + output_of(*client));
    // The latest end among clients, never earlier than start, bounds the elapsed time used for
    // throughput.
    last = std::max(last, collect(*client, all));
  }
  return summarize(std::move(all), last - start);
}
