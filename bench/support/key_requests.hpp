#pragma once

#include <functional>
#include <string>

#include <caf/actor.hpp>
#include <caf/actor_system.hpp>
#include <caf/scoped_actor.hpp>

#include "common/fido_otp_actor.hpp"

/// The requests whose round trips the benchmarks time, each a blocking
/// request that answers whether the reply came (an error reply counts as a
/// failure).
class KeyRequests {
public:
  KeyRequests(caf::actor_system& sys, caf::actor front, fido_otp_actor key);

  /// The key actor, of the front actor: no work on the key.
  bool get_key_actor();
  /// The key's records.
  bool get_info();
  /// The code of the benchmarks' record now, with the key's PIN, no
  /// hardware access.
  bool get_otp();
  /// The same through `request_view`, as the desktop program asks.
  bool get_otp_viewed();

  /// The request of that name ("get-key-actor", "get-info", "get-otp",
  /// "get-otp-viewed"); an empty function for any other name.
  std::function<bool()> by_name(const std::string& name);

private:
  caf::actor_system& sys_;
  caf::scoped_actor self_;
  caf::actor front_;
  fido_otp_actor key_;
};
