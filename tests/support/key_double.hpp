#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <caf/actor_system.hpp>
#include <caf/error.hpp>
#include <caf/expected.hpp>

#include "common/fido_otp_actor.hpp"

/// What the key double answers. A value stands for any arguments; the two
/// functions, when set, answer from the request's argument instead. Like a
/// key, a change-access request fails when the new code breaks the policy
/// (`compliance`) or when a code is set and the old one is not `pin`; when
/// it succeeds it sets `has_access` and `pin`.
struct KeyAnswers {
  caf::expected<OtpTokenInfoList> tokens = OtpTokenInfoList{{"Demo", 30}};
  caf::expected<std::string> otp = std::string{"012345"};
  caf::expected<bool> has_access = false;
  /// The code that verify-access accepts.
  std::string pin = "1234";
  /// When set, verify-access and change-access fail with it.
  caf::error verify_error;
  caf::error change_error;
  caf::expected<bool> expired = false;
  caf::expected<bool> hw_access = true;
  caf::expected<bool> policy = true;
  caf::expected<PinPolicyResult> compliance = PinPolicyResult{true, ""};
  /// In place of `otp`: the code of the record of that name.
  std::function<caf::expected<std::string>(const std::string& name)> otp_of;
  /// In place of `compliance`: the policy's verdict on that code.
  std::function<caf::expected<PinPolicyResult>(const std::string& code)> compliance_of;
};

/// The nine requests of the key actor's interface.
enum class KeyRequest { info, otp, has_access, verify, change, expire, hwaccess, policy, compliant };

/// One get-otp request as the double received it.
struct OtpRequest {
  std::string name;
  uint64_t time;
  std::string pin;
  bool hw_access;
};

/// A key actor of the shared typed interface in the test process (or in a
/// stand-in service process): it answers as the test sets, records every
/// request it receives, and can hold requests unanswered until the test
/// releases them (as a key waiting for a touch) or ends the actor (as a
/// service that went away). Requests that are not held are answered at
/// once, one at a time, in the order they arrive.
class KeyDouble {
public:
  explicit KeyDouble(caf::actor_system& sys, KeyAnswers answers = {});
  /// Ends the actor; requests still held get no answer from it.
  ~KeyDouble();

  KeyDouble(const KeyDouble&) = delete;
  KeyDouble& operator=(const KeyDouble&) = delete;

  fido_otp_actor handle() const {
    return handle_;
  }

  /// Changes the answers for the requests that follow.
  void set(const std::function<void(KeyAnswers&)>& change);

  /// Requests of `kind` that arrive from now on wait unanswered; with
  /// `argument`, only those whose first argument it is (for get-otp: the
  /// record's name).
  void hold(KeyRequest kind, std::optional<std::string> argument = std::nullopt);
  /// How many requests wait unanswered now.
  size_t held() const;
  /// Waits, at most `limit`, until `count` requests wait unanswered.
  bool wait_held(size_t count, std::chrono::milliseconds limit) const;
  /// Answers every waiting request (with the answers as they are then) and
  /// holds nothing any more.
  void release();
  /// Ends the key actor; waiting requests get no answer from it.
  void lose();

  /// The plain names of all requests so far, in order ("get-info",
  /// "get-otp", "has-access", "verify-access", "change-access",
  /// "check-expire", "check-hwaccess", "check-policy", "check-compliant").
  std::vector<std::string> requests() const;
  /// The arguments of every request of `kind` so far, in order; several
  /// arguments are joined by '|' (get-otp: name|PIN|hw_access; change-access:
  /// new|old).
  std::vector<std::string> requests(KeyRequest kind) const;
  /// Every get-otp request so far, with all its arguments.
  std::vector<OtpRequest> otp_requests() const;

  struct Control;

private:
  std::shared_ptr<Control> control_;
  fido_otp_actor handle_;
  caf::actor actor_;
};
