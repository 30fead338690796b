// A local client that floods an actor of the service with small messages
// that it notes writes a handful of lines a second to the service's output,
// not one a message: the notes about what peers sent are limited in rate,
// all together, and those left out are counted in a line of their own. So
// for messages of no known form, to the key actor, which notes them itself,
// and to CAF's own SpawnServ, whose default handler prints them through the
// service's console guard; and for error, exit and down messages.

#include <regex>
#include <thread>

#include "common/peer_notes.hpp"
#include "tests/robustness/port_fixture.hpp"
#include "tests/support/occurrences.hpp"

using namespace std::chrono_literals;
using caf::io::basp::header;
using caf::io::basp::message_type;

namespace {

constexpr const char* left_out_note = "more notes about what peers sent were left out";

// The notes of messages in `output`: those written, and those counted in the
// lines of notes left out.
uint64_t notes_in(const std::string& output) {
  static const std::regex line{R"(\.\.\. (\d+) more notes about what peers sent were left out)"};
  uint64_t sum = 0;
  for (auto note : {"*** unexpected message", "ignored an error message",
                    "ignored an exit message", "ignored a down message",
                    "[message_screen] refused a message"})
    sum += occurrences(output, note);
  for (std::sregex_iterator at{output.begin(), output.end(), line}, end; at != end; ++at)
    sum += std::stoull((*at)[1].str());
  return sum;
}

std::string last_lines(const std::string& output) {
  return output.size() > 4000 ? "..." + output.substr(output.size() - 4000) : output;
}

TEST_F(BadInputOnThePort, AFloodOfNotedMessagesWritesAFewLinesASecond) {
  uint64_t front = 0;
  handshaken(front);
  ASSERT_NE(key_id, 0u);
  const auto spawn_serv = static_cast<uint64_t>(caf::atom("SpawnServ"));
  auto& sys = test_actor_system();
  const auto unknown = caf::make_message(verify_atom::value, access_atom::value,
                                         std::string{"x"}, std::string{"y"});
  const struct {
    const char* name;
    uint64_t receiver;
    uint8_t flags;
    caf::message content;
  } floods[] = {
    {"no known form to the key actor", key_id, 0, unknown},
    {"no known form to SpawnServ", spawn_serv, header::named_receiver_flag, unknown},
    {"errors to the key actor", key_id, 0, caf::make_message(caf::make_error(caf::sec::runtime_error))},
    {"exits to the front actor", front, 0,
     caf::make_message(caf::exit_msg{caf::actor_addr{}, caf::exit_reason::user_shutdown})},
    {"downs to the front actor", front, 0,
     caf::make_message(caf::down_msg{caf::actor_addr{}, caf::exit_reason::user_shutdown})},
  };
  constexpr size_t flood = 5000;
  uint64_t noted = 0;
  for (const auto& f : floods) {
    SCOPED_TRACE(f.name);
    const auto payload = message_payload(sys, f.content);
    uint64_t request = our_request;
    auto conn = handshaken(front);
    auto frame = [&](caf::message_id mid) {
      return basp_frame(message_type::direct_message, payload, mid.integer_value(),
                        our_actor, f.receiver, f.flags);
    };
    const auto lines_before = occurrences(service->output(), "\n");
    const auto counts_before = occurrences(service->output(), left_out_note);
    bytes frames;
    for (size_t i = 0; i < flood; ++i) {
      auto one = frame(caf::make_message_id());
      frames.insert(frames.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(conn->send(frames));
    // A request behind them is answered once the receiver has taken them all.
    ASSERT_TRUE(conn->send(frame(caf::make_message_id(request))));
    ASSERT_TRUE(answer_to(*conn, request)) << last_lines(service->output());
    // One more, once the window has passed, brings the count of those left out.
    std::this_thread::sleep_for(peer_note_budget::window + 100ms);
    ASSERT_TRUE(conn->send(frame(caf::make_message_id(++request))));
    ASSERT_TRUE(answer_to(*conn, request)) << last_lines(service->output());
    noted += flood + 2;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (notes_in(service->output()) < noted && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);

    const auto output = service->output();
    EXPECT_GT(occurrences(output, left_out_note), counts_before) << last_lines(output);
    EXPECT_LT(occurrences(output, "\n") - lines_before, 100u) << last_lines(output);
    // Each message is in the output: noted, or counted.
    EXPECT_EQ(notes_in(output), noted) << last_lines(output);
  }
  expect_service_unharmed();
}

} // namespace
