#pragma once

#include <atomic>
#include <string>
#include <thread>

#include <caf/actor_system.hpp>

#include "common/fido_otp_actor.hpp"

/// Another client's view of a service under load: it asks the key actor for
/// the records once a second, each request waiting at most 30 s, from its
/// start until `stop`.
class ListProbe {
public:
  ListProbe(caf::actor_system& sys, fido_otp_actor key);
  ~ListProbe();

  ListProbe(const ListProbe&) = delete;
  ListProbe& operator=(const ListProbe&) = delete;

  /// Ends the probing; the longest time a list took, in seconds, or -1 when
  /// one request got no list (`failure()` says why).
  double stop();

  const std::string& failure() const {
    return failure_;
  }

private:
  std::atomic<bool> stop_{false};
  double longest_ = 0;
  std::string failure_;
  std::thread thread_;
};
