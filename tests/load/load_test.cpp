// Twenty client processes at once against the real service, touch
// immediate: every request of every client is answered, in the order sent,
// with the reply planned for it, and the service's resident memory stays
// flat once it has warmed up.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "service/key/access_digest.hpp"
#include "tests/support/resident_memory.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/sanitizer_build.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/velkaris_under_test.hpp"

using namespace std::chrono_literals;

namespace {

constexpr int clients = 20;
// Each client sends for this long, or until it has sent its most.
constexpr const char* client_seconds = "40";
constexpr const char* client_most = "3000";
constexpr auto client_bound = 60s;
// The service's memory is taken as warmed up once every client has had a
// fifth of its most answered (it says "warmed up"): by then every worker
// thread of the service has handled requests and the allocator holds its
// share of memory for each, however fast the machine.
// Growth allowed from the warmed-up memory to the end. The service keeps
// nothing per request or per client; after the warm-up its resident memory
// moves only with the allocator's free lists and the connections' buffers,
// by at most about 100 KiB in the runs of this test. A leak grows it by its
// size times the requests after the warm-up, up to 48,000: 1 MiB is passed
// by a leak of about 22 bytes a request.
constexpr uint64_t allowed_growth_kib = 1024;

// Under AddressSanitizer or ThreadSanitizer the allocator keeps freed memory
// back (quarantine, shadow memory), so the resident memory says nothing of
// leaks there; LeakSanitizer looks for them in that build instead.
constexpr bool memory_is_measured = !under_address_sanitizer && !under_thread_sanitizer;

constexpr const char* pin = "2580";

struct ClientReport {
  uint64_t sent = 0;
  uint64_t answered = 0;
  double seconds = 0;
  std::string verdict;
};

ClientReport report_of(const std::string& output) {
  ClientReport report;
  std::istringstream lines{output};
  for (std::string line; std::getline(lines, line);) {
    if (std::sscanf(line.c_str(), "sent %lu answered %lu seconds %lf",
                    &report.sent, &report.answered, &report.seconds)
        == 3) {
      std::getline(lines, report.verdict);
      break;
    }
  }
  return report;
}

TEST(Load, TwentyClientsAllAnsweredInOrderWithFlatMemory) {
  SimulatedKey key;
  key.put(SimulatedKey::with_records({{"a", 30}, {"b", 60}}));
  PinPolicy policy = open_policy();
  policy.set_time = std::time(nullptr);
  policy.access_digest = access_digest(pin);
  key.put_policy(policy);
  VelkarisUnderTest service{{key.environment()}};
  service.start(VelkarisUnderTest::Mode::service);
  const pid_t pid = service.query().pid;
  ASSERT_GT(pid, 0);

  std::vector<std::unique_ptr<ChildProcess>> fleet;
  for (int i = 0; i < clients; ++i)
    fleet.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
      LOAD_CLIENT_PATH, client_seconds, client_most, pin}));
  for (auto& client : fleet)
    ASSERT_TRUE(client->wait_for_output("connected", 20s)) << client->output();
  const auto started = std::chrono::steady_clock::now();
  for (auto& client : fleet)
    ASSERT_TRUE(client->wait_for_output("warmed up", client_bound)) << client->output();
  const std::optional<uint64_t> warmed = resident_kib(pid);
  ASSERT_TRUE(warmed) << "the service is gone:\n" << service.output();

  uint64_t peak_after_warm_up = *warmed;
  std::vector<bool> ended(clients, false);
  int running = clients;
  while (running > 0 && std::chrono::steady_clock::now() - started < client_bound) {
    std::this_thread::sleep_for(250ms);
    const auto rss = resident_kib(pid);
    ASSERT_TRUE(rss) << "the service is gone:\n" << service.output();
    peak_after_warm_up = std::max(peak_after_warm_up, *rss);
    for (int i = 0; i < clients; ++i)
      if (!ended[i] && fleet[i]->wait(0ms)) {
        ended[i] = true;
        --running;
      }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(running, 0) << "clients still running after the bound";
  std::this_thread::sleep_for(1s);
  const auto at_end = resident_kib(pid);
  ASSERT_TRUE(at_end);

  uint64_t requests = 0;
  for (int i = 0; i < clients; ++i) {
    const ClientReport report = report_of(fleet[i]->output());
    const auto status = fleet[i]->wait(0ms);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "client " << i << ": " << fleet[i]->output();
    EXPECT_EQ(report.verdict, "ok") << "client " << i;
    EXPECT_GT(report.sent, 0u) << "client " << i;
    EXPECT_EQ(report.answered, report.sent) << "client " << i;
    requests += report.answered;
  }
  EXPECT_EQ(service.query().pid, pid);
  if (memory_is_measured) {
    EXPECT_LE(peak_after_warm_up, *warmed + allowed_growth_kib);
    EXPECT_LE(*at_end, *warmed + allowed_growth_kib);
  }

  std::cout << "load: " << clients << " clients, " << requests
            << " requests answered in " << took.count() << " s ("
            << static_cast<uint64_t>(requests / took.count())
            << " per second); service VmRSS " << *warmed
            << " KiB after warm-up, peak " << peak_after_warm_up
            << " KiB under load, " << *at_end << " KiB at the end"
            << std::endl;
  testing::Test::RecordProperty("requests", std::to_string(requests));
  testing::Test::RecordProperty("rss_warm_kib", std::to_string(*warmed));
  testing::Test::RecordProperty("rss_peak_kib", std::to_string(peak_after_warm_up));
  testing::Test::RecordProperty("rss_end_kib", std::to_string(*at_end));
}

} // namespace
