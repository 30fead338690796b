// What a local process may send to the service's port. Each case writes one
// kind of malformed traffic, bounded in count and time; after it the service
// still runs in the same process, its resident memory has stayed within a
// bound of where it started, and a proper client still gets codes.

#include "common/bounded_read_multiplexer.hpp"
#include "tests/robustness/port_fixture.hpp"

using namespace std::chrono_literals;
using caf::io::basp::message_type;

namespace {

// What is left of the time until `deadline`; nothing once it has passed.
std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
    std::max(left, std::chrono::steady_clock::duration{}));
}

// The frames below are the ones a CAF client writes: a request of ours
// after our handshake gets its answer, so the cases that follow a handshake
// reach the service past it.
TEST_F(BadInputOnThePort, OurHandshakeAndRequestGetAnAnswer) {
  uint64_t front = 0;
  auto conn = handshaken(front);
  ASSERT_NE(front, 0u);
  auto msg = caf::make_message(get_atom::value, actor_fido_otp::value);
  ASSERT_TRUE(conn->send(request_to(front, message_payload(test_actor_system(), msg))));
  auto answer = answer_to(*conn, our_request);
  ASSERT_TRUE(answer) << service->output();
  EXPECT_TRUE(payload_holds_actor(*answer));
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

// Each connection announces the largest payload the service takes and then
// sends nothing: the service holds what arrives, not what is announced,
// and serves a proper client meanwhile.
TEST_F(BadInputOnThePort, AnnouncedPayloadsThatNeverComeHoldNothing) {
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < 600; ++i) {
    if (i % 2 == 0) {
      waiting.push_back(std::make_unique<RawConnection>());
      ASSERT_TRUE(waiting.back()->send(
        basp_header(message_type::client_handshake, static_cast<uint32_t>(max_read_size))));
    } else {
      uint64_t front = 0;
      waiting.push_back(handshaken(front));
      ASSERT_TRUE(waiting.back()->send(basp_header(
        message_type::direct_message, static_cast<uint32_t>(max_read_size),
        caf::make_message_id(our_request).integer_value(), our_actor, front)));
    }
  }
  EXPECT_TRUE(proper_client_gets_a_code()) << service->output();
  EXPECT_TRUE(memory_within_bound());
  waiting.clear();
  expect_service_unharmed();
}

// Payloads that do arrive, all but their last byte: together the unfinished
// ones hold at most a bound, and a payload that would pass it closes the
// connections whose payloads began first. Messages that arrive whole are not
// held back by them.
TEST_F(BadInputOnThePort, UnfinishedPayloadsHoldAtMostTheirBound) {
  const size_t connections = max_held_bytes / max_read_size + 8;
  auto waiting = unfinished_payloads(connections);
  EXPECT_TRUE(proper_client_gets_a_code()) << service->output();
  // One wait for a close still under way, well within the time that the
  // payloads may stay unfinished.
  size_t closed = 0;
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  for (auto& conn : waiting)
    closed += conn->closed_by_service(left_until(deadline)) ? 1 : 0;
  EXPECT_GE(closed, 1u) << service->output();
  EXPECT_LT(closed, connections) << service->output();
  EXPECT_NE(service->output().find("the unfinished reads of all connections would hold more than"),
            std::string::npos) << service->output();
  EXPECT_TRUE(memory_within_bound());
  waiting.clear();
  expect_service_unharmed();
}

// However many connections hold unfinished payloads, enough to fill the
// bound or more, a proper client's largest request finds room: a PIN of
// 100 kB, more than the longest that TrivondM7 sends (32,767 characters of
// up to three bytes each), is checked, and a code is given.
TEST_F(BadInputOnThePort, UnfinishedPayloadsLeaveRoomForTheLongestPin) {
  const std::string longest_pin(100 << 10, 'p');
  for (size_t connections : {max_held_bytes / max_read_size,
                             max_held_bytes / max_read_size + 8}) {
    SCOPED_TRACE(connections);
    auto waiting = unfinished_payloads(connections);
    auto key_actor = this->key_actor();
    ASSERT_TRUE(key_actor) << print_error(key_actor.error()) << service->output();
    request_view<fido_otp_actor> call{test_actor_system(), *key_actor};
    auto checked = call(verify_atom::value, access_atom::value, longest_pin);
    ASSERT_TRUE(checked) << print_error(checked.error()) << service->output();
    EXPECT_FALSE(*checked);
    EXPECT_TRUE(proper_client_gets_a_code()) << service->output();
  }
  expect_service_unharmed();
}

// Unfinished payloads hold what they hold for a time only: their
// connections are closed once their blocks have waited
// `max_unfinished_time`, and not before.
TEST_F(BadInputOnThePort, UnfinishedPayloadsCloseTheirConnectionsInTime) {
  using std::chrono::steady_clock;
  const auto sent = steady_clock::now();
  auto waiting = unfinished_payloads(max_held_bytes / max_read_size);
  const auto deadline = steady_clock::now() + max_unfinished_time + 10s;
  for (auto& conn : waiting)
    EXPECT_TRUE(conn->closed_by_service(left_until(deadline))) << service->output();
  using std::chrono::milliseconds;
  EXPECT_GE(std::chrono::duration_cast<milliseconds>(steady_clock::now() - sent).count(),
            milliseconds{max_unfinished_time}.count());
  EXPECT_NE(service->output().find("its unfinished read waited more than"),
            std::string::npos) << service->output();
  expect_service_unharmed();
}

// A request whose bytes come one at a time, its header's too, is answered
// as one that comes at once.
TEST_F(BadInputOnThePort, ARequestSentByteByByteIsAnswered) {
  uint64_t front = 0;
  auto conn = handshaken(front);
  auto msg = caf::make_message(get_atom::value, actor_fido_otp::value);
  for (char byte : request_to(front, message_payload(test_actor_system(), msg))) {
    ASSERT_TRUE(conn->send(bytes{byte}));
    std::this_thread::sleep_for(1ms);
  }
  auto answer = answer_to(*conn, our_request);
  ASSERT_TRUE(answer) << service->output();
  EXPECT_TRUE(payload_holds_actor(*answer));
}

// A request near the largest read the service takes arrives in many pieces
// and is answered whole, its answer as large.
TEST_F(BadInputOnThePort, ALargeRequestIsAnsweredWhole) {
  auto front = test_actor_system().middleman().remote_actor(service_host, service_port);
  ASSERT_TRUE(front);
  caf::scoped_actor self{test_actor_system()};
  fido_otp_actor key_actor;
  self->request(*front, 15s, get_atom::value, actor_fido_otp::value)
    .receive([&](caf::actor& k) { key_actor = caf::actor_cast<fido_otp_actor>(k); },
             [&](caf::error&) {});
  ASSERT_TRUE(key_actor);
  const std::string name(max_read_size - 4096, 'n');
  request_view<fido_otp_actor> call{test_actor_system(), key_actor};
  auto otp = call(get_atom::value, otp_atom::value, name, uint64_t{59},
                  std::string{}, false);
  ASSERT_FALSE(otp);
  EXPECT_EQ(print_error(otp.error()), print_error(make_general_error("No OTP token named " + name)));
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
