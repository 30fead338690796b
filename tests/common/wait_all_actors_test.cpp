// The shutdown wait: its lines in order, and its bound.

#include <chrono>
#include <iostream>
#include <sstream>

#include <caf/all.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "common/config.hpp"
#include "tests/support/test_actor_system.hpp"
#include "common/fido_types.hpp"
#include "common/wait_all_actors.hpp"

using namespace std::chrono_literals;

namespace {

// Sends both standard output and the default logger to one stream, so that
// the test sees their lines in the order in which they were written.
class CapturedLines {
public:
  CapturedLines() : old_cout_(std::cout.rdbuf(lines_.rdbuf())) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_, true);
    sink->set_pattern("%v");
    old_logger_ = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  }
  ~CapturedLines() {
    std::cout.rdbuf(old_cout_);
    spdlog::set_default_logger(old_logger_);
  }
  std::string text() const {
    return lines_.str();
  }

private:
  std::ostringstream lines_;
  std::streambuf* old_cout_;
  std::shared_ptr<spdlog::logger> old_logger_;
};

class WaitAllActors : public testing::Test {
protected:
  static void SetUpTestSuite() {
    test_actor_system();
  }
};

TEST_F(WaitAllActors, NoActorRunning) {
  CapturedLines out;
  wait_all_actors();
  EXPECT_EQ(out.text(), "waiting all actors...\n"
                        "All actors exit done\n"
                        "join wait th\n"
                        "join wait th done.\n"
                        "waiting all actors done.\n");
}

TEST_F(WaitAllActors, GivesUpAtItsBoundAndLeavesTheWaiter) {
  auto stubborn = common_actor_system->spawn([](caf::event_based_actor* self) {
    self->set_exit_handler([](caf::exit_msg&) {});
    return caf::behavior{[](get_atom) {}};
  });
  {
    CapturedLines out;
    auto start = std::chrono::steady_clock::now();
    wait_all_actors(200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(out.text(), "waiting all actors...\n"
                          "actors exiting timeout...\n"
                          "waiting all actors done.\n");
  }
  // The waiter left behind finishes once the last actor ends.
  caf::anon_send_exit(stubborn, caf::exit_reason::kill);
  stubborn = nullptr;
  common_actor_system->await_all_actors_done();
}

} // namespace
