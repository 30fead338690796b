/*
 * Starts velkaris in service mode over a simulated key and wraps the running VelkarisUnderTest as
 * a ServiceProcess that records its pid. start_service refuses to run when the port is already
 * open, so a port that opens later can only be this service's. It then polls the port every 20 ms
 * for up to 15 s before handing the process over.
 */
#include "bench/support/service_process.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/service_port.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/velkaris_under_test.hpp"

// pid_ is read through service_ in the initialiser list. This works only because service_ is
// declared before pid_ and so is initialised first.
ServiceProcess::ServiceProcess(std::unique_ptr<VelkarisUnderTest> service)
  : service_(std::move(service)), pid_(service_->query().pid) {
  // nop
}

ServiceProcess::~ServiceProcess() = default;

std::string ServiceProcess::output() const {
  return service_->output();
}

// Started as the service control manager starts it, the deployed form. A
// probe connection tells when it listens; the service drops it like any
// peer that sends nothing.
std::unique_ptr<ServiceProcess> start_service(const SimulatedKey& key,
                                              const ServiceProgram& program) {
  if (service_port_open())
    throw std::runtime_error("another program listens on the service's port");
  std::vector<std::string> env{key.environment()};
  // An empty library_dir leaves LD_LIBRARY_PATH out, so the program loads the library its run path
  // names.
  if (!program.library_dir.empty())
    env.push_back("LD_LIBRARY_PATH=" + program.library_dir);
  auto service = std::make_unique<VelkarisUnderTest>(std::move(env), program.velkaris);
  service->start(VelkarisUnderTest::Mode::service);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!service_port_open()) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("velkaris does not serve; its output:\n"
                               + service->output());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto result = std::make_unique<ServiceProcess>(std::move(service));
  // Checked once the port is open; a pid of zero or less means the query found no process whose
  // usage could be measured.
  if (result->pid() <= 0)
    throw std::runtime_error("no process of the service");
  return result;
}
