#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

/// The real key service with the simulated key: a key of its own in a
/// temporary state file, administered with qvkey, and velkaris serving it on
/// 127.0.0.1:12900. Destroying it stops velkaris and removes the key.
class RealService {
public:
  /// Makes the demo key (three records, a PIN policy, no PIN) in hardware
  /// or software mode.
  explicit RealService(bool hardware_mode);
  ~RealService();

  RealService(const RealService&) = delete;
  RealService& operator=(const RealService&) = delete;

  /// Runs qvkey with `args` on this key; throws when it fails.
  void qvkey(std::vector<std::string> args) const;

  /// Starts velkaris and waits until it accepts connections.
  void start();
  /// Ends velkaris with `sig` (SIGTERM stops it in order, SIGKILL loses
  /// it at once) and waits for it to end.
  void stop(int sig);

private:
  std::string dir_;
  std::string state_env_;
  std::unique_ptr<ChildProcess> service_;
};
