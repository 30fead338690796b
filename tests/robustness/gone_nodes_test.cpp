// What CAF's BASP broker keeps for each node that connects: a helper actor
// that asks the node's SpawnServ who it is, its handle in the map
// `spawn_servers`. CAF drops the node's other state when its connection
// goes, not that: the map grew by one entry for every client that ever
// connected. Our network backend prunes it, and kills the helpers of the
// nodes gone. Here a server of this process, on our own backend, meets
// clients that play the protocol's handshake byte by byte and go.

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <caf/all.hpp>
#include <caf/io/all.hpp>
#include <caf/io/basp_broker.hpp>
#include <gtest/gtest.h>

#include "common/fido_otp_actor.hpp"
#include "tests/robustness/basp_frames.hpp"
#include "tests/robustness/raw_connection.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

// A client of the server: its node, and its connection while it stays.
struct Peer {
  caf::node_id node = made_up_node();
  std::unique_ptr<RawConnection> conn = std::make_unique<RawConnection>();
};

class GoneNodes : public testing::Test {
protected:
  static void SetUpTestSuite() {
    auto& sys = test_actor_system();
    published_ = sys.spawn([]() -> caf::behavior {
      return {[](caf::get_atom) {}};
    });
    auto port = sys.middleman().publish(published_, service_port, service_host, true);
    ASSERT_TRUE(port) << caf::to_string(port.error());
  }

  static void TearDownTestSuite() {
    auto& sys = test_actor_system();
    sys.middleman().unpublish(published_, service_port);
    caf::anon_send_exit(published_, caf::exit_reason::user_shutdown);
    published_ = nullptr;
  }

  // Reads the server's half of the handshake, sends ours, and waits for
  // what the broker sends a node it has just learned: its request to the
  // node's SpawnServ.
  static testing::AssertionResult handshake(Peer& peer) {
    if (!peer.conn->connected())
      return testing::AssertionFailure() << "not connected";
    if (!next_frame(*peer.conn))
      return testing::AssertionFailure() << "no handshake from the server";
    if (!peer.conn->send(client_handshake(peer.node)))
      return testing::AssertionFailure() << "the server closed the connection";
    if (!next_frame(*peer.conn))
      return testing::AssertionFailure() << "the server did not ask our SpawnServ";
    return testing::AssertionSuccess();
  }

  static bool next_frame(RawConnection& conn) {
    auto head = conn.receive(32, 5s);
    auto fields = head ? read_header(*head) : std::nullopt;
    return fields && (fields->payload_len == 0 || conn.receive(fields->payload_len, 5s));
  }

  // The broker's map, read in the multiplexer's thread, where the broker
  // runs: each node with its helper's actor ID.
  static std::vector<std::pair<caf::node_id, caf::actor_id>> spawn_servers() {
    auto& mm = test_actor_system().middleman();
    auto broker = mm.named_broker<caf::io::basp_broker>(caf::atom("BASP"));
    std::promise<std::vector<std::pair<caf::node_id, caf::actor_id>>> result;
    mm.backend().post([&] {
      auto* basp = static_cast<caf::io::basp_broker*>(caf::actor_cast<caf::abstract_actor*>(broker));
      std::vector<std::pair<caf::node_id, caf::actor_id>> entries;
      for (auto& [node, helper] : basp->spawn_servers)
        entries.emplace_back(node, helper.id());
      result.set_value(std::move(entries));
    });
    return result.get_future().get();
  }

  static bool holds(const std::vector<std::pair<caf::node_id, caf::actor_id>>& entries,
                    const caf::node_id& node) {
    for (auto& entry : entries)
      if (entry.first == node)
        return true;
    return false;
  }

  static bool holds_helper(const std::vector<std::pair<caf::node_id, caf::actor_id>>& entries,
                           caf::actor_id helper) {
    for (auto& entry : entries)
      if (entry.second == helper)
        return true;
    return false;
  }

  static caf::actor published_;
};

caf::actor GoneNodes::published_;

// Clients come and go while one stays: in the end the map holds the one
// that stays and at most the last two gone, whose connections' ends the
// broker may not have handled yet; the helpers of the others have ended.
TEST_F(GoneNodes, GoWithTheirConnections) {
  constexpr size_t clients = 200;
  constexpr size_t at_most_gone = 2;
  const struct {
    const char* name;
    bool all_at_once;
  } churns[] = {
    {"one after another", false},
    {"all connected, then all gone", true},
  };
  for (const auto& churn : churns) {
    SCOPED_TRACE(churn.name);
    Peer staying;
    ASSERT_TRUE(handshake(staying));
    std::vector<Peer> going(churn.all_at_once ? clients : 1);
    std::set<caf::actor_id> helpers;
    auto note_helpers = [&] {
      for (auto& [node, helper] : spawn_servers())
        if (node != staying.node)
          helpers.insert(helper);
    };
    if (churn.all_at_once) {
      for (auto& peer : going)
        ASSERT_TRUE(handshake(peer));
      note_helpers();
      EXPECT_GE(helpers.size(), clients);
      going.clear();
    } else {
      for (size_t i = 0; i < clients; ++i) {
        Peer peer;
        ASSERT_TRUE(handshake(peer));
        note_helpers();
      }
    }
    auto entries = spawn_servers();
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         entries.size() > 1 + at_most_gone && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms))
      entries = spawn_servers();
    EXPECT_LE(entries.size(), 1 + at_most_gone);
    EXPECT_TRUE(holds(entries, staying.node)) << "the node that stays lost its entry";
    // A killed helper leaves the registry as it ends, in its own time.
    auto helpers_left = [&] {
      size_t left = 0;
      for (auto id : helpers)
        if (!holds_helper(entries, id) && test_actor_system().registry().get(id) != nullptr)
          ++left;
      return left;
    };
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         helpers_left() > 0 && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(helpers_left(), 0u) << "helpers of pruned nodes still run";
  }
}

} // namespace
