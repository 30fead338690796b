#pragma once

// The real service on its port, over a key with the one record "a", for
// tests that play a local client writing what no CAF client would: a
// connection that has done the protocol's handshake, the frames of a
// request, and the checks that the service came through unharmed.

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
#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "common/request_view.hpp"
#include "tests/robustness/basp_frames.hpp"
#include "tests/robustness/raw_connection.hpp"
#include "tests/support/resident_memory.hpp"
#include "tests/support/sanitizer_build.hpp"
#include "tests/support/service_port.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/test_actor_system.hpp"
#include "tests/support/velkaris_under_test.hpp"

// What the service may gain in resident memory: connections come and go and
// the allocator keeps some of what they freed. Under AddressSanitizer freed
// blocks also wait in its quarantine (256 MiB) before they are reused.
inline constexpr uint64_t memory_bound_kib = under_address_sanitizer ? 320 << 10 : 64 << 10;

// The code of record "a" (RFC 6238's SHA-1 secret, 6 digits) at time 59.
inline constexpr const char* code_at_59 = "287082";

// The actor ID and request number that our made-up node uses.
inline constexpr uint64_t our_actor = 1;
inline constexpr uint64_t our_request = 1;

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

  // The key actor, as a proper client finds it through the front actor.
  caf::expected<fido_otp_actor> key_actor() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    auto front = test_actor_system().middleman().remote_actor(service_host,
                                                              service_port);
    while (!front && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      front = test_actor_system().middleman().remote_actor(service_host,
                                                           service_port);
    }
    if (!front)
      return front.error();
    fido_otp_actor found;
    caf::error failed;
    caf::scoped_actor self{test_actor_system()};
    self->request(*front, std::chrono::seconds(15), get_atom::value, actor_fido_otp::value)
      .receive([&](caf::actor& k) { found = caf::actor_cast<fido_otp_actor>(k); },
               [&](caf::error& err) { failed = std::move(err); });
    if (!found)
      return failed;
    return found;
  }

  testing::AssertionResult proper_client_gets_a_code() {
    auto key_actor = this->key_actor();
    if (!key_actor)
      return testing::AssertionFailure() << print_error(key_actor.error());
    key_id = (*key_actor)->id();
    request_view<fido_otp_actor> call{test_actor_system(), *key_actor};
    auto otp = call(get_atom::value, otp_atom::value, std::string{"a"},
                    uint64_t{59}, std::string{}, false);
    if (!otp)
      return testing::AssertionFailure() << print_error(otp.error());
    if (*otp != code_at_59)
      return testing::AssertionFailure() << "code " << *otp;
    return testing::AssertionSuccess();
  }

  // The memory the service has gained since it started.
  testing::AssertionResult memory_within_bound(uint64_t bound_kib = memory_bound_kib) {
    auto rss = resident_kib(pid);
    if (!rss)
      return testing::AssertionFailure() << "the service's process is gone";
    if (*rss > baseline + bound_kib)
      return testing::AssertionFailure()
             << "resident memory grew from " << baseline << " KiB to " << *rss << " KiB";
    return testing::AssertionSuccess();
  }

  // `check_memory` false where the sanitizers' allocators, not the service,
  // decide what a load leaves resident.
  void expect_service_unharmed(bool check_memory = true) {
    auto now = service->query();
    EXPECT_EQ(now.pid, pid) << "the service's process changed\n"
                            << now.text << service->output();
    if (check_memory)
      EXPECT_TRUE(memory_within_bound());
    EXPECT_TRUE(proper_client_gets_a_code()) << service->output();
  }

  // A connection that has read the server's half of the handshake and sent
  // ours; `front` is the published actor. Notes the service's node.
  std::unique_ptr<RawConnection> handshaken(uint64_t& front) {
    auto conn = greeted(front);
    client_node = made_up_node();
    EXPECT_TRUE(conn->send(client_handshake(client_node)));
    return conn;
  }

  // A connection that has read the server's half of the handshake and sent
  // nothing yet; `front` is the published actor. Notes the service's node.
  std::unique_ptr<RawConnection> greeted(uint64_t& front) {
    auto conn = std::make_unique<RawConnection>();
    EXPECT_TRUE(conn->connected());
    auto head = conn->receive(32, std::chrono::seconds(5));
    auto fields = head ? read_header(*head) : std::nullopt;
    EXPECT_TRUE(fields);
    if (!fields)
      return conn;
    auto payload = conn->receive(fields->payload_len, std::chrono::seconds(5));
    EXPECT_TRUE(payload);
    auto hello = payload ? read_server_handshake(*head, *payload) : std::nullopt;
    EXPECT_TRUE(hello);
    front = hello ? hello->published_actor : 0;
    if (hello)
      service_node = hello->node;
    return conn;
  }

  /// `count` connections that have each announced a payload of the largest
  /// read the service takes and sent all of it but its last byte.
  std::vector<std::unique_ptr<RawConnection>> unfinished_payloads(size_t count) {
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (size_t i = 0; i < count; ++i) {
      uint64_t front = 0;
      waiting.push_back(handshaken(front));
      auto frame = basp_header(caf::io::basp::message_type::direct_message,
                               static_cast<uint32_t>(max_read_size),
                               caf::make_message_id(our_request).integer_value(),
                               our_actor, front);
      frame.resize(frame.size() + max_read_size - 1, 'x');
      waiting.back()->send(frame);
    }
    return waiting;
  }

  /// The answer that `conn` gets to its request `request`: the payload of
  /// the first response to it; nothing when none comes within `limit`.
  std::optional<bytes> answer_to(RawConnection& conn, uint64_t request,
                                 std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto response = caf::make_message_id(request).response_id().integer_value();
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto head = conn.receive(32, std::chrono::seconds(5));
      auto fields = head ? read_header(*head) : std::nullopt;
      if (!fields)
        return std::nullopt;
      bytes payload;
      if (fields->payload_len > 0) {
        auto got = conn.receive(fields->payload_len, std::chrono::seconds(5));
        if (!got)
          return std::nullopt;
        payload = std::move(*got);
      }
      if (fields->operation == caf::io::basp::message_type::direct_message
          && fields->dest_actor == our_actor && fields->operation_data == response)
        return payload;
    }
    return std::nullopt;
  }

  bytes request_to(uint64_t actor, const bytes& payload) {
    return basp_frame(caf::io::basp::message_type::direct_message, payload,
                      caf::make_message_id(our_request).integer_value(),
                      our_actor, actor);
  }

  SimulatedKey key;
  std::unique_ptr<VelkarisUnderTest> service;
  pid_t pid = 0;
  uint64_t key_id = 0;  // the key actor's ID
  caf::node_id service_node;  // told by the handshake
  caf::node_id client_node;  // the node the last handshake gave
  uint64_t baseline = 0;  // KiB
  std::mt19937 random{12900};
};
