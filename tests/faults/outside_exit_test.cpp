// Exit, error and down messages that reach the service's actors from
// outside its own stop: sent by a client over the port (anonymously, from an
// actor of its own, as a request), or sent by the link of a client that dies.
// None of them ends an actor: each is noted as a warning, without its values,
// a new client gets the key actor and the records, and the service still
// stops in order. No text of a client's reaches the service's output as it
// was sent, through CAF's own actors either.

#include <csignal>
#include <thread>

#include <caf/io/middleman.hpp>
#include <caf/scoped_actor.hpp>

#include "common/errors.hpp"
#include "common/peer_notes.hpp"
#include "service/actors/console_guard.hpp"
#include "tests/faults/service_fixture.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/occurrences.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

constexpr const char* secret = "7s3cr3t-PIN-4096";

class OutsideExit : public ServiceFixture {
protected:
  // A client process of its own that connects and asks for the records.
  void new_client_gets_the_records() {
    auto run = run_to_end({{OTP_CLIENT_PATH, "--list"}}, {}, 20s);
    EXPECT_EQ(run.exit_code, 0) << run.output << service->output();
    EXPECT_EQ(run.output, "connected\na/30 b/60\n") << service->output();
  }

  // The service's stop, in order, ends each actor once; the process that
  // started as `pid` served until then.
  void stops_in_order(pid_t pid) {
    ASSERT_EQ(service_pid(), pid) << service->output();
    ASSERT_EQ(occurrences(service->output(), "exiting..."), 0u) << service->output();
    auto stopped = service->stop();
    ASSERT_EQ(stopped.exit_code, 0) << stopped.output << service->output();
    const auto out = service->output();
    EXPECT_EQ(occurrences(out, "VelkarisActor exiting..."), 1u) << out;
    EXPECT_EQ(occurrences(out, "FidoOTPActor exiting..."), 1u) << out;
    auto at = [&](const char* line) { return out.find(line); };
    ASSERT_NE(at("FidoOTPActor exiting..."), std::string::npos) << out;
    EXPECT_LT(at("send exit..."), at("VelkarisActor exiting...")) << out;
    EXPECT_LT(at("VelkarisActor exiting..."), at("FidoOTPActor exiting...")) << out;
    EXPECT_LT(at("FidoOTPActor exiting..."), at("waiting all actors done.")) << out;
  }
};

TEST_F(OutsideExit, ExitAndErrorMessagesFromAClientEndNoActor) {
  start_service();
  const pid_t pid = service_pid();
  const caf::actor targets[] = {front, caf::actor_cast<caf::actor>(key_actor)};
  // A client can name any source in an exit message, the front actor too.
  const struct {
    const char* kind;
    caf::message content;
  } messages[] = {
    {"exit, user_shutdown", caf::make_message(caf::exit_msg{front.address(), caf::exit_reason::user_shutdown})},
    {"exit, kill", caf::make_message(caf::exit_msg{front.address(), caf::exit_reason::kill})},
    {"exit, an error with a secret", caf::make_message(caf::exit_msg{{}, make_general_error(secret)})},
    {"exit, no reason", caf::make_message(caf::exit_msg{{}, caf::exit_reason::normal})},
    {"error with a secret", caf::make_message(make_general_error(secret))},
    {"error of CAF's", caf::make_message(caf::error{caf::sec::runtime_error})},
    {"no error", caf::make_message(caf::error{})},
  };
  caf::scoped_actor self{test_actor_system()};
  size_t sent = 0;
  // Each message is sent three ways, three notes about what peers sent. So
  // that every note is written, not only counted, as many messages go at a
  // time as fit into one window of their budget; then the window passes.
  constexpr size_t per_window = peer_note_budget::lines_per_window / 3;
  size_t in_window = 0;
  for (const auto& target : targets) {
    for (const auto& message : messages) {
      SCOPED_TRACE(std::string{message.kind} + " to " + caf::to_string(target));
      if (in_window == per_window) {
        ASSERT_TRUE(reached("ignored an", sent)) << service->output();
        std::this_thread::sleep_for(peer_note_budget::window);
        in_window = 0;
      }
      ++in_window;
      target->enqueue(nullptr, caf::make_message_id(), message.content, nullptr);
      target->enqueue(self->ctrl(), caf::make_message_id(), message.content, nullptr);
      // A request is answered as one of no listed form.
      std::string answer = "no answer";
      self->request(target, 10s, message.content)
        .receive([&](const caf::message&) { answer = "a reply"; },
                 [&](caf::error& err) { answer = print_error(err); });
      EXPECT_EQ(answer, "caf::sec::unexpected_message");
      sent += 3;
    }
  }
  ASSERT_TRUE(reached("ignored an", sent)) << service->output();
  const std::string output = service->output();
  EXPECT_EQ(output.find(secret), std::string::npos) << output;
  EXPECT_EQ(occurrences(output, "ignored an exit message"), 2u * 3u * 4u) << output;
  EXPECT_EQ(occurrences(output, "ignored an error message"), 2u * 3u * 3u) << output;
  EXPECT_EQ(output.find("left out"), std::string::npos) << output;

  EXPECT_EQ(shown(call()(get_atom::value, info_atom::value)), "a/30 b/60");
  new_client_gets_the_records();
  stops_in_order(pid);
}

TEST_F(OutsideExit, ForgedDownMessagesWriteNoTextOfTheClients) {
  start_service();
  const pid_t pid = service_pid();
  // A title, a cleared screen, a line rewritten and lines of its own.
  const std::string forged = "\x1b]0;owned\x07\x1b[2J\rforged-start\n[error] forged line\n[info] "
                             + std::string{secret};
  const caf::down_msg down{front.address(), make_general_error(forged)};
  caf::scoped_actor self{test_actor_system()};
  const caf::actor ours[] = {front, caf::actor_cast<caf::actor>(key_actor)};
  for (const auto& target : ours) {
    SCOPED_TRACE(caf::to_string(target));
    target->enqueue(nullptr, caf::make_message_id(), caf::make_message(down), nullptr);
    target->enqueue(self->ctrl(), caf::make_message_id(), caf::make_message(down), nullptr);
    std::string answer = "no answer";
    self->request(target, 10s, down)
      .receive([&](const caf::message&) { answer = "a reply"; },
               [&](caf::error& err) { answer = print_error(err); });
    EXPECT_EQ(answer, "caf::sec::unexpected_message");
  }
  ASSERT_TRUE(reached("ignored a down message", 2u * 3u)) << service->output();
  // The notes below start a window of the budget of lines of their own.
  std::this_thread::sleep_for(peer_note_budget::window);
  // CAF's own actors, which print a down message whole, the context too (one
  // of them with a context of 500 kB): the connection's screen refuses what
  // a peer sends them, and notes each by its kind only.
  const auto before = service->output().size();
  for (auto name : {caf::atom("SpawnServ"), caf::atom("ConfigServ")}) {
    auto named = test_actor_system().middleman().remote_lookup(name, front.node());
    ASSERT_NE(named, nullptr) << to_string(name);
    auto target = caf::actor_cast<caf::actor>(named);
    target->enqueue(nullptr, caf::make_message_id(), caf::make_message(down), nullptr);
    target->enqueue(self->ctrl(), caf::make_message_id(1), caf::make_message(down), nullptr);
  }
  auto spawn_serv = caf::actor_cast<caf::actor>(
    test_actor_system().middleman().remote_lookup(caf::atom("SpawnServ"), front.node()));
  spawn_serv->enqueue(nullptr, caf::make_message_id(),
                      caf::make_message(caf::down_msg{front.address(),
                                                      make_general_error(std::string(500 << 10, 'x'))}),
                      nullptr);
  const size_t printed = 5;
  ASSERT_TRUE(reached("refused a message for", printed)) << service->output();
  EXPECT_EQ(occurrences(service->output(), "unhandled down message"), 0u) << service->output();
  const std::string output = service->output();
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
  EXPECT_EQ(output.find('\r'), std::string::npos) << output;
  EXPECT_EQ(output.find("\nforged-start"), std::string::npos) << output;
  EXPECT_EQ(output.find("\n[error] forged line"), std::string::npos) << output;
  EXPECT_EQ(output.find("\n[info] "), std::string::npos) << output;
  // What they print stays short, however long the message.
  EXPECT_LT(output.size() - before, printed * (4 * max_console_piece + 200)) << output;

  EXPECT_EQ(shown(call()(get_atom::value, info_atom::value)), "a/30 b/60");
  new_client_gets_the_records();
  stops_in_order(pid);
}

TEST_F(OutsideExit, TheLinksOfAClientThatDiesEndNoActor) {
  start_service();
  const pid_t pid = service_pid();
  ChildProcess linked{{OTP_CLIENT_PATH, "--link"}};
  ASSERT_TRUE(linked.wait_for_output("a/30 b/60", 20s)) << linked.output();
  linked.signal(SIGKILL);
  ASSERT_TRUE(linked.wait(10s));
  // Its connection closes: each link of the front and the key actor to it
  // ends with an exit message.
  ASSERT_TRUE(reached("ignored an exit message", 2)) << service->output();
  new_client_gets_the_records();
  stops_in_order(pid);
}

} // namespace
