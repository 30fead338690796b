// The shutdown wait: its lines in order, and its bound.

#include <chrono>
#include <iostream>
#include <sstream>
#include <mutex>
#include <thread>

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

// A string buffer that threads may write and read at the same time.
class locked_stringbuf : public std::stringbuf {
public:
  std::string text() {
    std::lock_guard<std::recursive_mutex> guard{mtx_};
    return str();
  }

protected:
  int_type overflow(int_type c) override {
    std::lock_guard<std::recursive_mutex> guard{mtx_};
    return std::stringbuf::overflow(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::recursive_mutex> guard{mtx_};
    return std::stringbuf::xsputn(s, n);
  }

private:
  std::recursive_mutex mtx_;
};

// Sends both standard output and the default logger to one buffer, so that
// the test sees their lines in the order in which they were written.
class CapturedLines {
public:
  CapturedLines() : old_cout_(std::cout.rdbuf(&buf_)) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_, true);
    sink->set_pattern("%v");
    logger_ = std::make_shared<spdlog::logger>("test", sink);
    old_logger_ = spdlog::default_logger();
    spdlog::set_default_logger(logger_);
  }
  // A thread that logged through the logger has left its sink once the
  // flush gets the sink's lock; this object lets go of the logger last.
  ~CapturedLines() {
    std::cout.rdbuf(old_cout_);
    logger_->flush();
    spdlog::set_default_logger(old_logger_);
  }
  std::string text() {
    return buf_.text();
  }

private:
  locked_stringbuf buf_;
  std::ostream stream_{&buf_};
  std::streambuf* old_cout_;
  std::shared_ptr<spdlog::logger> logger_;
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
  CapturedLines out;
  auto start = std::chrono::steady_clock::now();
  wait_all_actors(200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(out.text(), "waiting all actors...\n"
                        "actors exiting timeout...\n"
                        "waiting all actors done.\n");
  // The waiter left behind finishes once the last actor ends; the test
  // waits for it so that it does not outlive the process's globals.
  caf::anon_send_exit(stubborn, caf::exit_reason::kill);
  stubborn = nullptr;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (out.text().find("All actors exit done") == std::string::npos
         && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_NE(out.text().find("All actors exit done"), std::string::npos);
  std::this_thread::sleep_for(100ms);
}

} // namespace
