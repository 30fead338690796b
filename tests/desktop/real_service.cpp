/*
 * Runs the real key service over a simulated key kept in a key.json file in a temporary directory.
 * The constructor makes the demo key with qvkey. start launches velkaris and polls its port until
 * it answers. stop ends velkaris by signal. touches_pending reads the state file directly, without
 * a running service.
 */
#include "tests/desktop/real_service.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.hpp"
#include "tests/support/service_port.hpp"
#include "tests/support/simulated_key.hpp"

using namespace std::chrono_literals;

RealService::RealService(bool hardware_mode) {
  // The state path is passed explicitly to each qvkey and velkaris run and also set in this
  // process.
  state_env_ = "QV_KEY_STATE=" + dir_.file("key.json");
  // Children inherit the test's environment, whose values come first.
  setenv("QV_KEY_STATE", dir_.file("key.json").c_str(), 1);
  if (hardware_mode)
    qvkey({"demo", "--hw"});
  else
    qvkey({"demo"});
}

RealService::~RealService() {
  service_.reset();
}

// Prepends the qvkey path to the arguments; any nonzero exit throws with the tool's output.
void RealService::qvkey(std::vector<std::string> args) const {
  args.insert(args.begin(), QVKEY_PATH);
  ProgramRun tool = run_to_end({std::move(args), {state_env_}}, {}, 10s);
  if (tool.exit_code != 0)
    throw std::runtime_error("qvkey failed: " + tool.output);
}

uint32_t RealService::touches_pending() const {
  return read_key_state(dir_.file("key.json")).touch.pending;
}

// Refusing an open port avoids testing some other program that already serves there.
void RealService::start() {
  // Another program on the port would answer in place of this service.
  if (service_port_open())
    throw std::runtime_error("127.0.0.1:12900 is in use by another program");
  service_ = std::make_unique<VelkarisUnderTest>(std::vector<std::string>{state_env_});
  service_->start(VelkarisUnderTest::Mode::service);
  // Polls every 20 ms for up to 10 s; on timeout the error carries velkaris's output.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!service_port_open()) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("velkaris does not serve: " + service_->output());
    std::this_thread::sleep_for(20ms);
  }
}

// With no service this does nothing. Any signal but SIGTERM is only sent, and the call returns at
// once. SIGTERM goes through an orderly stop that must exit with 0.
void RealService::stop(int sig) {
  if (!service_)
    return;
  if (sig != SIGTERM) {
    service_->kill(sig);
    return;
  }
  auto stopped = service_->stop();
  if (stopped.exit_code != 0)
    throw std::runtime_error("velkaris does not stop: " + stopped.output);
}
