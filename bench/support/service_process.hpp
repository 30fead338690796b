#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

class SimulatedKey;
class VelkarisUnderTest;

/// The key service that a benchmark measures: velkaris installed and
/// started as a service in a platform root of its own, serving on
/// 127.0.0.1:12900 over a simulated key. Ended when the object goes.
class ServiceProcess {
public:
  explicit ServiceProcess(std::unique_ptr<VelkarisUnderTest> service);
  ~ServiceProcess();

  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  /// The service's own process, whose CPU time and memory count.
  pid_t pid() const {
    return pid_;
  }

  /// What the service has written to standard output and error.
  std::string output() const;

private:
  std::unique_ptr<VelkarisUnderTest> service_;
  pid_t pid_ = 0;
};

/// The velkaris program that a benchmark measures: the build's (empty), or
/// another build's, with the directory of the vendor library it loads
/// (empty: the one its run path names).
struct ServiceProgram {
  std::string velkaris;
  std::string library_dir;
};

/// The one way the benchmarks start velkaris: over `key`; returns once the
/// port takes connections. Throws std::runtime_error (with the service's
/// output) when the service does not serve within 15 s.
std::unique_ptr<ServiceProcess> start_service(const SimulatedKey& key,
                                              const ServiceProgram& program = {});
