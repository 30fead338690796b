// What a local process may send to the service's port. Each case writes one
// kind of malformed traffic, bounded in count and time; after it the service
// still runs in the same process, its resident memory has stayed within a
// bound of where it started, and a proper client still gets codes.

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <caf/all.hpp>
#include <caf/io/all.hpp>
#include <caf/io/basp/message_type.hpp>
#include <gtest/gtest.h>

#include "common/bounded_read_multiplexer.hpp"
#include "common/fido_otp_actor.hpp"
#include "common/request_view.hpp"
#include "tests/robustness/basp_frames.hpp"
#include "tests/robustness/raw_connection.hpp"
#include "tests/support/resident_memory.hpp"
#include "tests/support/sanitizer_build.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/test_actor_system.hpp"
#include "tests/support/velkaris_under_test.hpp"

using namespace std::chrono_literals;
using caf::io::basp::message_type;

namespace {

// What the service may gain in resident memory: connections come and go and
// the allocator keeps some of what they freed. Under AddressSanitizer freed
// blocks also wait in its quarantine (256 MiB) before they are reused.
constexpr uint64_t memory_bound_kib = under_address_sanitizer ? 320 << 10 : 64 << 10;

// The code of record "a" (RFC 6238's SHA-1 secret, 6 digits) at time 59.
constexpr const char* code_at_59 = "287082";

// The actor ID and request number that our made-up node uses.
constexpr uint64_t our_actor = 1;
constexpr uint64_t our_request = 1;

class BadInputOnThePort : public testing::Test {
protected:
  void SetUp() override {
    test_actor_system();
    key.put(SimulatedKey::with_records({{"a", 30}}));
    key.put_policy(open_policy());
    service = std::make_unique<VelkarisUnderTest>(
      std::vector<std::string>{key.environment()});
    service->start(VelkarisUnderTest::Mode::service);
    ASSERT_TRUE(proper_client_gets_a_code()) << service->output();
    pid = service->query().pid;
    ASSERT_GT(pid, 0) << service->output();
    auto rss = resident_kib(pid);
    ASSERT_TRUE(rss);
    baseline = *rss;
  }

  void TearDown() override {
    service.reset();
  }

  testing::AssertionResult proper_client_gets_a_code() {
    auto deadline = std::chrono::steady_clock::now() + 15s;
    auto front = test_actor_system().middleman().remote_actor(service_host,
                                                              service_port);
    while (!front && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      front = test_actor_system().middleman().remote_actor(service_host,
                                                           service_port);
    }
    if (!front)
      return testing::AssertionFailure() << print_error(front.error());
    fido_otp_actor key_actor;
    caf::error failed;
    caf::scoped_actor self{test_actor_system()};
    self->request(*front, 15s, get_atom::value, actor_fido_otp::value)
      .receive([&](caf::actor& k) { key_actor = caf::actor_cast<fido_otp_actor>(k); },
               [&](caf::error& err) { failed = std::move(err); });
    if (!key_actor)
      return testing::AssertionFailure() << print_error(failed);
    request_view<fido_otp_actor> call{test_actor_system(), key_actor};
    auto otp = call(get_atom::value, otp_atom::value, std::string{"a"},
                    uint64_t{59}, std::string{}, false);
    if (!otp)
      return testing::AssertionFailure() << print_error(otp.error());
    if (*otp != code_at_59)
      return testing::AssertionFailure() << "code " << *otp;
    return testing::AssertionSuccess();
  }

  // The memory the service has gained since it started.
  testing::AssertionResult memory_within_bound() {
    auto rss = resident_kib(pid);
    if (!rss)
      return testing::AssertionFailure() << "the service's process is gone";
    if (*rss > baseline + memory_bound_kib)
      return testing::AssertionFailure()
             << "resident memory grew from " << baseline << " KiB to " << *rss << " KiB";
    return testing::AssertionSuccess();
  }

  void expect_service_unharmed() {
    auto now = service->query();
    EXPECT_EQ(now.pid, pid) << "the service's process changed\n"
                            << now.text << service->output();
    EXPECT_TRUE(memory_within_bound());
    EXPECT_TRUE(proper_client_gets_a_code()) << service->output();
  }

  // A connection that has read the server's half of the handshake and sent
  // ours; `front` is the published actor.
  std::unique_ptr<RawConnection> handshaken(uint64_t& front) {
    auto conn = std::make_unique<RawConnection>();
    EXPECT_TRUE(conn->connected());
    auto head = conn->receive(32, 5s);
    auto fields = head ? read_header(*head) : std::nullopt;
    EXPECT_TRUE(fields);
    if (!fields)
      return conn;
    auto payload = conn->receive(fields->payload_len, 5s);
    EXPECT_TRUE(payload);
    auto hello = payload ? read_server_handshake(*head, *payload) : std::nullopt;
    EXPECT_TRUE(hello);
    front = hello ? hello->published_actor : 0;
    EXPECT_TRUE(conn->send(client_handshake(made_up_node())));
    return conn;
  }

  bytes request_to(uint64_t actor, const bytes& payload) {
    return basp_frame(message_type::direct_message, payload,
                      caf::make_message_id(our_request).integer_value(),
                      our_actor, actor);
  }

  SimulatedKey key;
  std::unique_ptr<VelkarisUnderTest> service;
  pid_t pid = 0;
  uint64_t baseline = 0;  // KiB
  std::mt19937 random{12900};
};

// The frames below are the ones a CAF client writes: a request of ours
// after our handshake gets its answer, so the cases that follow a handshake
// reach the service past it.
TEST_F(BadInputOnThePort, OurHandshakeAndRequestGetAnAnswer) {
  uint64_t front = 0;
  auto conn = handshaken(front);
  ASSERT_NE(front, 0u);
  auto msg = caf::make_message(get_atom::value, actor_fido_otp::value);
  ASSERT_TRUE(conn->send(request_to(front, message_payload(test_actor_system(), msg))));
  bool answered = false;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    auto head = conn->receive(32, 5s);
    ASSERT_TRUE(head) << service->output();
    auto fields = read_header(*head);
    ASSERT_TRUE(fields);
    if (fields->payload_len > 0) {
      ASSERT_TRUE(conn->receive(fields->payload_len, 5s));
    }
    answered = fields->operation == message_type::direct_message
               && fields->dest_actor == our_actor
               && (fields->operation_data & caf::message_id::response_flag_mask) != 0;
  }
  EXPECT_TRUE(answered);
}

TEST_F(BadInputOnThePort, RandomBytes) {
  std::uniform_int_distribution<size_t> length{1, 8192};
  auto until = std::chrono::steady_clock::now() + 3s;
  for (int i = 0; i < 2000 && std::chrono::steady_clock::now() < until; ++i) {
    RawConnection conn;
    ASSERT_TRUE(conn.connected()) << "connection " << i;
    bytes noise(length(random));
    for (auto& byte : noise)
      byte = static_cast<char>(random());
    conn.send(noise);
  }
  expect_service_unharmed();
}

TEST_F(BadInputOnThePort, TruncatedHeaders) {
  const auto full = client_handshake(made_up_node());
  for (size_t size : {1, 8, 16, 31}) {
    RawConnection conn;
    ASSERT_TRUE(conn.connected());
    conn.send(bytes(full.begin(), full.begin() + static_cast<long>(size)));
  }
  // A half header left waiting holds up no one else.
  RawConnection waiting;
  ASSERT_TRUE(waiting.connected());
  waiting.send(bytes(full.begin(), full.begin() + 20));
  expect_service_unharmed();
  // A header whose payload never comes in full.
  RawConnection short_payload;
  ASSERT_TRUE(short_payload.connected());
  short_payload.send(bytes(full.begin(), full.end() - 5));
  expect_service_unharmed();
}

// A header may announce up to 4 GiB of payload. The service reserves none of
// it beyond its bound and drops the connection at the first byte.
TEST_F(BadInputOnThePort, OversizedPayloadLengths) {
  for (uint32_t length : {uint32_t{0xFFFFFFFF}, uint32_t{1} << 30,
                          uint32_t{64} << 20,
                          static_cast<uint32_t>(max_read_size + 1)}) {
    SCOPED_TRACE(length);
    RawConnection before_handshake;
    ASSERT_TRUE(before_handshake.connected());
    ASSERT_TRUE(before_handshake.send(basp_header(message_type::client_handshake, length)));
    uint64_t front = 0;
    auto after_handshake = handshaken(front);
    ASSERT_TRUE(after_handshake->send(basp_header(
      message_type::direct_message, length,
      caf::make_message_id(our_request).integer_value(), our_actor, front)));
    // Both wait for their payloads now.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(memory_within_bound());
    for (auto* conn : {&before_handshake, after_handshake.get()}) {
      conn->send(bytes(16, 'x'));
      EXPECT_TRUE(conn->closed_by_service(10s));
    }
  }
  expect_service_unharmed();
}

TEST_F(BadInputOnThePort, GarbageAfterAValidHandshake) {
  for (int round = 0; round < 20; ++round) {
    uint64_t front = 0;
    auto conn = handshaken(front);
    bytes noise(4096);
    for (auto& byte : noise)
      byte = static_cast<char>(random());
    conn->send(noise);
  }
  expect_service_unharmed();
}

TEST_F(BadInputOnThePort, MessagesOfUnknownTypes) {
  // Operations that the protocol does not have.
  for (uint8_t operation : {7, 8, 0x7F, 0xFF}) {
    uint64_t front = 0;
    auto conn = handshaken(front);
    conn->send(basp_frame(static_cast<message_type>(operation), bytes(8, 'x'), 0,
                          our_actor, front));
    EXPECT_TRUE(conn->closed_by_service(10s)) << int{operation};
  }
  uint64_t front = 0;
  auto conn = handshaken(front);
  // A message naming a type that no one registered.
  conn->send(request_to(front, payload_claiming("@<>+no_such_type", bytes(16, 'x'))));
  // A message of known types that no handler of the front actor takes.
  auto stray = caf::make_message(OtpTokenInfo{"a", 30}, info_atom::value);
  conn->send(request_to(front, message_payload(test_actor_system(), stray)));
  expect_service_unharmed();
}

TEST_F(BadInputOnThePort, HugeLengths) {
  auto atoms = message_payload(test_actor_system(),
                               caf::make_message(get_atom::value, otp_atom::value));
  // The two atoms' values, without the message's own type names.
  const bytes atom_values(atoms.end() - 16, atoms.end());
  for (uint64_t length : {uint64_t{1} << 62, uint64_t{1} << 32, uint64_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(length);
    uint64_t front = 0;
    auto conn = handshaken(front);
    // A string (the record name of a get-otp request) claiming `length` bytes.
    auto name = atom_values;
    auto prefix = length_prefix(length);
    name.insert(name.end(), prefix.begin(), prefix.end());
    name.insert(name.end(), 8, 'a');
    conn->send(request_to(front, payload_claiming(
      "@<>+@atom+@atom+@str+@u64+@str+bool", name)));
    // A list of OTP records claiming `length` elements.
    auto list = length_prefix(length);
    list.insert(list.end(), 8, 'a');
    conn->send(request_to(front, payload_claiming("@<>+vector<OtpTokenInfo>", list)));
    // The message's type names claiming `length` characters.
    bytes names;
    {
      caf::binary_serializer sink{nullptr, names};
      std::vector<caf::strong_actor_ptr> forwarding_stack;
      uint16_t no_type_number = 0;
      ASSERT_FALSE(sink(forwarding_stack, no_type_number));
    }
    names.insert(names.end(), prefix.begin(), prefix.end());
    names.insert(names.end(), 8, '@');
    conn->send(request_to(front, names));
  }
  expect_service_unharmed();
}

} // namespace
