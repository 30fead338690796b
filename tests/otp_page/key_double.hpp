#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <caf/actor_system.hpp>
#include <caf/expected.hpp>

#include "common/fido_otp_actor.hpp"

/// What the test double of the key actor answers; a test changes it at any
/// time through `key_double::answer`.
struct key_answers {
  caf::expected<OtpTokenInfoList> token_list = OtpTokenInfoList{};
  caf::expected<std::string> code = std::string{"123456"};
  caf::expected<bool> has_access = false;
  caf::expected<bool> verify = true;
  caf::expected<bool> expired = false;
  caf::expected<bool> hwaccess = false;
  caf::expected<bool> policy = false;
};

/// One get-otp request as the double received it.
struct otp_request {
  std::string name;
  uint64_t time;
  std::string pin;
  bool hw_access;
};

/// A key actor of the shared typed interface inside the test process. Like
/// the real one it answers one request at a time on a thread of its own, and
/// a get-otp request can be held, as a key that waits for a touch holds it.
/// It records every request it receives.
class key_double {
public:
  explicit key_double(caf::actor_system& sys);
  /// Lets a held request go and ends the actor.
  ~key_double();

  key_double(const key_double&) = delete;
  key_double& operator=(const key_double&) = delete;

  fido_otp_actor handle() const {
    return actor_;
  }

  void answer(const std::function<void(key_answers&)>& change);

  /// The plain names of the requests received so far, in order
  /// ("get-info", "get-otp", "has-access", "verify-access", "check-expire",
  /// "check-hwaccess", "check-policy").
  std::vector<std::string> requests() const;

  /// The requests of the access check received so far ("has-access",
  /// "check-policy", "check-expire", "verify-access").
  std::vector<std::string> access_requests() const;

  std::vector<otp_request> otp_requests() const;

  /// Get-otp requests wait until `release_codes` (like a key waiting for a
  /// touch).
  void hold_codes();
  void release_codes();

  /// Waits, at most `limit`, until a get-otp request is being held.
  bool wait_held(std::chrono::milliseconds limit);

  struct state;

private:
  std::shared_ptr<state> state_;
  fido_otp_actor actor_;
};
