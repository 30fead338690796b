// Messages that CAF handles before any actor could refuse them, sent by a
// local client over the port to any actor of the service: ours, or CAF's own
// named actors that any client reaches.
// - Messages in a stream category (upstream or downstream), which neither
//   program takes: CAF reads their content as a stream message without
//   looking, and an empty one ended the service with a segmentation fault.
//   Whatever the content, the service drops them, notes each once as a
//   warning by its kind only, and answers a request `unexpected_message`.
// - Link messages naming an actor of the service: CAF links that actor to
//   the receiver without looking, and one linked to itself froze every
//   connection of the service for good. They close their connection.

#include <caf/binary_serializer.hpp>
#include <caf/downstream_msg.hpp>
#include <caf/upstream_msg.hpp>

#include "common/peer_notes.hpp"
#include "tests/robustness/port_fixture.hpp"
#include "tests/support/occurrences.hpp"

using caf::io::basp::header;
using caf::io::basp::message_type;

namespace {

// An actor of the service as a client's header names it: by its ID, or, for
// CAF's own actors, whose IDs a client need not know, by name.
struct Receiver {
  const char* name;
  uint64_t id;
  uint8_t flags;
  bool by_name() const {
    return flags != 0;
  }
};

class PeerMessages : public BadInputOnThePort {
protected:
  std::vector<Receiver> receivers() {
    uint64_t front = 0;
    handshaken(front);
    EXPECT_NE(front, 0u);
    EXPECT_NE(key_id, 0u);
    front_id = front;
    return {
      {"the front actor", front, 0},
      {"the key actor", key_id, 0},
      {"SpawnServ", static_cast<uint64_t>(caf::atom("SpawnServ")), header::named_receiver_flag},
      {"ConfigServ", static_cast<uint64_t>(caf::atom("ConfigServ")), header::named_receiver_flag},
    };
  }

  uint64_t front_id = 0;
};

using StreamMessages = PeerMessages;

TEST_F(StreamMessages, NoneReachesAnActorOfTheService) {
  const auto targets = receivers();
  const uint64_t front = front_id;
  const struct {
    const char* name;
    uint64_t category;
    caf::message stream_content;
  } categories[] = {
    {"upstream", caf::message_id::upstream_message_category,
     caf::make_message(caf::make<caf::upstream_msg::drop>(caf::stream_slots{1, 2}, caf::actor_addr{}))},
    {"downstream", caf::message_id::downstream_message_category,
     caf::make_message(caf::make<caf::downstream_msg::close>(caf::stream_slots{1, 2}, caf::actor_addr{}))},
  };
  size_t sent = 0;
  for (const auto& target : targets) {
    for (const auto& category : categories) {
      const struct {
        const char* name;
        caf::message content;
        bool request;
      } contents[] = {
        {"nothing", caf::message{}, false},
        {"a string", caf::make_message(std::string{"x"}), false},
        {"a stream message", category.stream_content, false},
        {"a request of the key actor's", caf::make_message(get_atom::value, info_atom::value), true},
      };
      for (const auto& content : contents) {
        SCOPED_TRACE(std::string{category.name} + " category, " + content.name
                     + ", to " + target.name);
        // The service writes at most ten notes of what peers sent a
        // second: this test counts every note, so it sends fewer.
        if (sent > 0 && sent % 9 == 0)
          std::this_thread::sleep_for(peer_note_budget::window + std::chrono::milliseconds(100));
        uint64_t published = 0;
        auto conn = handshaken(published);
        auto mid = (content.request ? caf::make_message_id(our_request)
                                    : caf::make_message_id())
                     .with_category(category.category);
        ASSERT_TRUE(conn->send(basp_frame(
          message_type::direct_message,
          message_payload(test_actor_system(), content.content),
          mid.integer_value(), our_actor, target.id, target.flags)));
        ++sent;
        // A request of ours after it, on the same connection, is answered.
        const uint64_t next_request = our_request + 1;
        if (content.request) {
          auto answer = answer_to(*conn, our_request);
          ASSERT_TRUE(answer) << service->output();
          auto err = payload_error(test_actor_system(), *answer);
          ASSERT_TRUE(err);
          EXPECT_EQ(print_error(*err), "caf::sec::unexpected_message");
        }
        ASSERT_TRUE(conn->send(basp_frame(
          message_type::direct_message,
          message_payload(test_actor_system(),
                          caf::make_message(get_atom::value, actor_fido_otp::value)),
          caf::make_message_id(next_request).integer_value(), our_actor, front)));
        auto answer = answer_to(*conn, next_request);
        ASSERT_TRUE(answer) << service->output();
        EXPECT_TRUE(payload_holds_actor(*answer));
        ASSERT_EQ(service->query().pid, pid) << service->output();
        ASSERT_TRUE(proper_client_gets_a_code()) << service->output();
      }
    }
  }
  const auto output = service->output();
  EXPECT_EQ(occurrences(output, "[message_screen] refused a message"), sent) << output;
  EXPECT_EQ(occurrences(output, "of the upstream stream category from a peer (no request)"), 3u * 4u) << output;
  EXPECT_EQ(occurrences(output, "of the downstream stream category from a peer (a request)"), 4u) << output;
}

// A routed message names the node it is for; one in a stream category
// closes its connection instead, as one for another node could be passed on.
TEST_F(StreamMessages, ARoutedOneClosesItsConnection) {
  uint64_t front = 0;
  auto conn = handshaken(front);
  bytes nodes;
  {
    caf::binary_serializer sink{nullptr, nodes};
    ASSERT_FALSE(sink(client_node, service_node));
  }
  auto payload = nodes;
  auto content = message_payload(test_actor_system(), caf::message{});
  payload.insert(payload.end(), content.begin(), content.end());
  auto mid = caf::make_message_id(our_request)
               .with_category(caf::message_id::downstream_message_category);
  ASSERT_TRUE(conn->send(basp_frame(message_type::routed_message, payload,
                                    mid.integer_value(), our_actor, front)));
  EXPECT_TRUE(conn->closed_by_service(std::chrono::seconds(10)));
  EXPECT_EQ(service->query().pid, pid) << service->output();
  EXPECT_TRUE(proper_client_gets_a_code()) << service->output();
  EXPECT_NE(service->output().find("of the downstream stream category from a peer (a request)"),
            std::string::npos) << service->output();
}

using LinkMessages = PeerMessages;

TEST_F(LinkMessages, NamingAnActorOfTheServiceCloseTheirConnection) {
  const auto targets = receivers();
  const uint64_t front = front_id;
  for (const auto& receiver : targets) {
    for (auto what : {caf::atom("link"), caf::atom("unlink")}) {
      for (bool itself : {true, false}) {
        // A message names an actor by its ID.
        if (itself && receiver.by_name())
          continue;
        const uint64_t named = itself ? receiver.id : (receiver.id == front ? key_id : front);
        SCOPED_TRACE(std::string{to_string(what)} + " to " + receiver.name
                     + (itself ? " naming itself" : " naming another actor"));
        uint64_t published = 0;
        auto conn = handshaken(published);
        bytes values;
        {
          caf::binary_serializer sink{nullptr, values};
          auto aid = named;
          ASSERT_FALSE(sink(what, aid, service_node));
        }
        ASSERT_TRUE(conn->send(basp_frame(
          message_type::direct_message,
          payload_claiming("@<>+@atom+@strong_actor_ptr", values),
          caf::make_message_id().integer_value(), our_actor, receiver.id,
          receiver.flags)));
        EXPECT_TRUE(conn->closed_by_service(std::chrono::seconds(10)));
        ASSERT_EQ(service->query().pid, pid) << service->output();
        ASSERT_TRUE(proper_client_gets_a_code()) << service->output();
      }
    }
  }
  EXPECT_NE(service->output().find("[message_screen] closed a connection: its peer sent a link message"),
            std::string::npos) << service->output();
}

} // namespace
