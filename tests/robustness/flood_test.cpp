// Clients that write messages to the key actor as fast as their connections
// take them and read nothing. CAF reads a connection as fast as its peer
// writes and queues all of it in the receiver's mailbox: the service grew by
// tens of MiB in seconds, and another client's request waited behind all of
// it, longer the longer the flood went on. The service reads each
// connection no faster than the key actor handles what it delivers, so its
// memory stays bounded, another client is answered meanwhile, and a
// flooding connection, paused and resumed many times over, still has its
// own request answered at the end.

#include <atomic>
#include <thread>

#include "tests/robustness/port_fixture.hpp"

using namespace std::chrono_literals;
using caf::io::basp::message_type;

namespace {

// What the service may gain during a flood. What waits for the key actor is
// a few dozen messages, and each connection holds a piece of a read, so
// the fixture's bound, made for connections that come and go, is far more
// than needed; without pacing, a single flood passed 16 MiB within seconds.
// The sanitizers' allocators keep what is freed back, and a flood frees
// all the time: under AddressSanitizer its quarantine alone grew the
// service by over 300 MiB. There only the other client's answers are
// checked.
constexpr uint64_t flood_bound_kib = 16 << 10;
constexpr bool plain_build = !under_address_sanitizer && !under_thread_sanitizer;

// Each flooding connection writes at most this many messages, for at most
// `flood_time`.
constexpr size_t max_messages = 1'000'000;
constexpr auto flood_time = 30s;

// Anonymous (get, info) messages to one actor, written in a thread of its
// own until `stop`, the count or the time runs out, or the service closes
// the connection.
class Flood {
public:
  Flood(RawConnection& conn, const bytes& frame) : thread_([&conn, frame, this] {
    // Frames in batches; a partial write goes on where it ended.
    bytes batch;
    constexpr size_t per_batch = 256;
    for (size_t i = 0; i < per_batch; ++i)
      batch.insert(batch.end(), frame.begin(), frame.end());
    const auto until = std::chrono::steady_clock::now() + flood_time;
    size_t at = 0;
    size_t written = 0;
    while (!stop_ && written < max_messages * frame.size()
           && std::chrono::steady_clock::now() < until) {
      auto n = conn.send_within(batch.data() + at, batch.size() - at, 100ms);
      if (!n) {
        closed_ = true;
        break;
      }
      at = (at + *n) % batch.size();
      written += *n;
    }
    // The last frame whole, so that the connection can go on.
    if (!closed_ && at % frame.size() != 0)
      closed_ = !conn.send(bytes(batch.begin() + static_cast<long>(at),
                                 batch.begin() + static_cast<long>(at + frame.size() - at % frame.size())));
  }) {
    // nop
  }

  ~Flood() {
    end();
  }

  // Ends the flood; true when the service kept the connection open.
  bool end() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    return !closed_;
  }

private:
  std::atomic<bool> stop_{false};
  bool closed_ = false;
  std::thread thread_;
};

TEST_F(BadInputOnThePort, FloodsOfMessagesLeaveOthersTheirTurn) {
  const struct {
    size_t connections;
    // Whether the flooding connection's own request is answered after its
    // flood; with many, the answer would wait behind the floods that their
    // sockets' buffers still hold, megabytes each.
    bool asks_at_the_end;
  } cases[] = {{1, true}, {16, false}};
  const auto message = message_payload(test_actor_system(),
                                       caf::make_message(get_atom::value, info_atom::value));
  const auto anonymous = basp_frame(message_type::direct_message, message, 0, 0, key_id);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.connections) + " flooding connections");
    std::vector<std::unique_ptr<RawConnection>> conns;
    std::vector<std::unique_ptr<Flood>> floods;
    for (size_t i = 0; i < c.connections; ++i) {
      uint64_t front = 0;
      conns.push_back(handshaken(front));
      floods.push_back(std::make_unique<Flood>(*conns.back(), anonymous));
    }
    // Meanwhile, again and again: another client's request is answered,
    // each within 15 s, and the service holds no more than its bound.
    for (int round = 0; round < 15; ++round) {
      ASSERT_TRUE(proper_client_gets_a_code()) << "round " << round;
      if (plain_build)
        ASSERT_TRUE(memory_within_bound(flood_bound_kib)) << "round " << round;
      std::this_thread::sleep_for(1s);
    }
    for (auto& flood : floods)
      EXPECT_TRUE(flood->end()) << "the service closed a flooding connection";
    // What the sockets' buffers still hold, megabytes, comes first: the
    // sanitizers' key actor takes minutes over it, the plain one seconds.
    if (c.asks_at_the_end && plain_build) {
      ASSERT_TRUE(conns[0]->send(request_to(key_id, message)));
      auto answer = answer_to(*conns[0], our_request, 60s);
      ASSERT_TRUE(answer) << service->output();
      EXPECT_FALSE(payload_error(test_actor_system(), *answer));
    }
  }
  expect_service_unharmed(plain_build);
}

// The service's stop while flooding connections wait for the key actor:
// its actors end, the connections close, and it ends in order.
TEST_F(BadInputOnThePort, StopsInOrderDuringAFlood) {
  const auto anonymous = basp_frame(
    message_type::direct_message,
    message_payload(test_actor_system(), caf::make_message(get_atom::value, info_atom::value)),
    0, 0, key_id);
  std::vector<std::unique_ptr<RawConnection>> conns;
  std::vector<std::unique_ptr<Flood>> floods;
  for (size_t i = 0; i < 4; ++i) {
    uint64_t front = 0;
    conns.push_back(handshaken(front));
    floods.push_back(std::make_unique<Flood>(*conns.back(), anonymous));
  }
  ASSERT_TRUE(proper_client_gets_a_code());
  auto stopped = service->stop();
  EXPECT_EQ(stopped.exit_code, 0) << stopped.output << service->output();
  EXPECT_EQ(service->output().find("actors exiting timeout..."), std::string::npos)
    << service->output();
  for (auto& conn : conns)
    EXPECT_TRUE(conn->closed_by_service(10s));
}

} // namespace
