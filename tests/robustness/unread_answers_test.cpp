// A local client that sends requests and never reads their answers. CAF
// queues whatever is written to a connection for as long as it stays open;
// the service closes a connection whose unsent answers pass a bound, and
// its memory stays bounded while it does.

#include "common/bounded_read_multiplexer.hpp"
#include "tests/robustness/port_fixture.hpp"
#include "tests/support/occurrences.hpp"

using namespace std::chrono_literals;

namespace {

// Each answer is as large as its request: the error names the record asked
// for, near the largest read the service takes.
TEST_F(BadInputOnThePort, AClientThatNeverReadsIsClosed) {
  uint64_t front = 0;
  auto conn = handshaken(front);
  ASSERT_NE(key_id, 0u);
  const std::string name(max_read_size - 4096, 'n');
  const auto request = request_to(
    key_id, message_payload(test_actor_system(),
                            caf::make_message(get_atom::value, otp_atom::value, name,
                                              uint64_t{59}, std::string{}, false)));
  // Answers of half again the memory bound, would the service queue them all.
  const size_t requests = memory_bound_kib / (max_read_size >> 10) * 3 / 2;
  size_t sent = 0;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (sent < requests && std::chrono::steady_clock::now() < until
         && conn->send(request))
    ++sent;
  EXPECT_LT(sent, requests) << "the service kept the connection\n" << service->output();
  EXPECT_TRUE(memory_within_bound());
  EXPECT_EQ(occurrences(service->output(), "[growing_scribe] closed a connection: its peer "
                                           "left more than"),
            1u)
    << service->output();
  conn.reset();
  expect_service_unharmed();
}

} // namespace
