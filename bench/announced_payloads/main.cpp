// bench_announced_payloads [CONNECTIONS [SECONDS]]
//
// What a server holds for peers that announce large payloads and send
// none of them: CONNECTIONS connections (default 4000) each send one
// protocol header announcing a payload of 16 kB, 64 kB, 256 kB or 1 MiB (in
// turn) and then wait, for SECONDS (default 10). Meanwhile a client
// connects and asks for the records. The figures: the server's resident
// memory before, its peak (VmHWM), the time the client took for its list,
// and its resident memory 5 s after the connections have closed.
//
// velkaris as built (after) against a bare CAF 0.17 server with CAF's own
// reads (before: velkaris read as CAF does, up to its bound of 1 MiB), the
// tests' stand-in service `fake_key_server --caf-reads`. The
// targets: a peak below 256 MiB, the list within 15 s, below 64 MiB after.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <caf/binary_serializer.hpp>
#include <caf/io/basp/header.hpp>
#include <caf/scoped_actor.hpp>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/support/bench_key.hpp"
#include "bench/support/run_summary.hpp"
#include "bench/support/service_client.hpp"
#include "bench/support/service_process.hpp"
#include "bench/support/spawned_process.hpp"
#include "tests/support/resident_memory.hpp"
#include "tests/support/service_port.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

constexpr uint64_t peak_target_kib = 256 << 10;
constexpr uint64_t after_target_kib = 64 << 10;
constexpr auto list_target = 15s;

// A client's first header, announcing `payload` bytes of handshake.
std::vector<char> announcing(uint32_t payload) {
  caf::io::basp::header hdr{caf::io::basp::message_type::client_handshake,
                            0, payload, 0, 0, 0};
  std::vector<char> out;
  caf::binary_serializer sink{nullptr, out};
  if (sink(hdr))
    std::abort();
  return out;
}

struct Figures {
  uint64_t rest_kib = 0;
  uint64_t peak_kib = 0;
  uint64_t after_kib = 0;
  size_t connected = 0;
  double list_seconds = -1; // no list within the limit
  std::string list_failure;
};

// Connects and asks for the records, as TrivondM7 does at start.
std::pair<double, std::string> time_list() {
  auto began = std::chrono::steady_clock::now();
  auto actors = connect_service(test_actor_system(), list_target);
  if (!actors)
    return {-1, to_string(actors.error())};
  std::string failure = "no answer";
  bool listed = false;
  caf::scoped_actor self{test_actor_system()};
  self->request(actors->key, list_target, get_atom::value, info_atom::value)
    .receive([&](const OtpTokenInfoList&) { listed = true; },
             [&](caf::error& err) { failure = to_string(err); });
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (!listed)
    return {-1, failure};
  return {took, ""};
}

Figures flood(pid_t server, size_t connections, std::chrono::seconds hold) {
  static const uint32_t sizes[] = {16 << 10, 64 << 10, 256 << 10, 1 << 20};
  Figures figures;
  figures.rest_kib = resident_kib(server).value_or(0);
  std::vector<int> sockets;
  sockets.reserve(connections);
  for (size_t i = 0; i < connections; ++i) {
    int fd = connect_to_service_port();
    if (fd < 0)
      continue;
    auto header = announcing(sizes[i % 4]);
    if (::send(fd, header.data(), header.size(), MSG_NOSIGNAL)
        != static_cast<ssize_t>(header.size())) {
      ::close(fd);
      continue;
    }
    sockets.push_back(fd);
  }
  figures.connected = sockets.size();
  auto list = std::async(std::launch::async, time_list);
  std::this_thread::sleep_for(hold);
  auto [seconds, failure] = list.get();
  figures.list_seconds = seconds;
  figures.list_failure = failure;
  figures.peak_kib = peak_resident_kib(server).value_or(0);
  for (int fd : sockets)
    ::close(fd);
  std::this_thread::sleep_for(5s);
  figures.after_kib = resident_kib(server).value_or(0);
  return figures;
}

std::string mib(uint64_t kib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(kib) / 1024);
  return text;
}

std::string list_text(const Figures& f) {
  if (f.list_seconds < 0)
    return "none (" + f.list_failure + ")";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", f.list_seconds);
  return text;
}

void print_row(const char* name, const Figures& f) {
  std::printf("%-44s %8zu %12s %12s %16s %12s\n", name, f.connected,
              mib(f.rest_kib).c_str(), mib(f.peak_kib).c_str(),
              list_text(f).c_str(), mib(f.after_kib).c_str());
}

const char* verdict(bool ok) {
  return ok ? "yes" : "NO";
}

// More descriptors than connections, for the benchmark and the servers it
// starts (they inherit the limit).
void raise_descriptor_limit(size_t connections) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < connections + 256)
    std::printf("note: only %llu file descriptors; fewer connections open\n",
                static_cast<unsigned long long>(limit.rlim_cur));
}

} // namespace

int main(int argc, char** argv) {
  const size_t connections = argc > 1 ? std::stoul(argv[1]) : 4000;
  const auto hold = std::chrono::seconds(argc > 2 ? std::stoul(argv[2]) : 10);
  raise_descriptor_limit(connections);
  std::printf("%zu connections, each announcing 16 kB, 64 kB, 256 kB or 1 MiB "
              "and sending nothing, held %lld s; a client asks for the list "
              "meanwhile\n\n",
              connections, static_cast<long long>(hold.count()));
  std::printf("%-44s %8s %12s %12s %16s %12s\n", "server", "conns", "at rest",
              "peak", "list", "5 s after");

  Figures after;
  {
    SimulatedKey key;
    provision_bench_key(key);
    auto service = start_service(key);
    after = flood(service->pid(), connections, hold);
  }
  print_row("velkaris as built (after)", after);

  Figures before;
  {
    SpawnedProcess reference{{FAKE_KEY_SERVER, "--port", std::to_string(service_port), "--caf-reads"}};
    if (!reference.wait_for_output("12900", 15s)) {
      std::printf("the reference server did not start:\n%s\n", reference.output().c_str());
      return 1;
    }
    before = flood(reference.pid(), connections, hold);
  }
  print_row("bare CAF server, CAF's reads (before)", before);

  std::printf("\nvelkaris: peak below %s: %s; list within %lld s: %s; below %s after: %s\n",
              mib(peak_target_kib).c_str(), verdict(after.peak_kib < peak_target_kib),
              static_cast<long long>(list_target.count()),
              verdict(after.list_seconds >= 0 && after.list_seconds <= list_target.count()),
              mib(after_target_kib).c_str(), verdict(after.after_kib < after_target_kib));
  add_to_summary("announced payloads",
                 "velkaris peak " + mib(after.peak_kib) + ", list " + list_text(after)
                   + ", after " + mib(after.after_kib) + "; CAF's reads peak "
                   + mib(before.peak_kib) + ", list " + list_text(before) + ", after "
                   + mib(before.after_kib));
  return 0;
}
