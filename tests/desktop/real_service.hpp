#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/velkaris_under_test.hpp"

/// The real key service with the simulated key: a key of its own in a
/// temporary state file, administered with qvkey, and velkaris installed and
/// started as a service in a platform root of its own, serving it on
/// 127.0.0.1:12900. Destroying it ends velkaris and removes the key.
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
  /// The touches given with `qvkey touch` that no call of the key has
  /// taken yet, read from the key's state file.
  uint32_t touches_pending() const;

  /// Starts velkaris and waits until it accepts connections.
  void start();
  /// Ends velkaris with `sig` and waits for it to end: SIGTERM stops the
  /// service in order; with SIGKILL its process dies at once (the service
  /// control manager then starts a new one, to which the clients of the
  /// lost one are not connected).
  void stop(int sig);

private:
  TempDir dir_{"trivond-desktop-"};
  std::string state_env_;
  std::unique_ptr<VelkarisUnderTest> service_;
};
