#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <caf/error.hpp>
#include <caf/expected.hpp>

#include "common/fido_otp_actor.hpp"

/// What the key double answers. A successful change-access request sets
/// `has_access` and `pin` as a key would.
struct KeyAnswers {
  caf::expected<bool> has_access = false;
  caf::expected<bool> policy = true;
  caf::expected<bool> expired = false;
  bool hw_access = true;
  /// The PIN that the verify-access request accepts.
  std::string pin = "1234";
  /// When set, the verify-access and change-access requests fail with it.
  caf::error verify_error;
  caf::error change_error;
  caf::expected<PinPolicyResult> compliance = PinPolicyResult{true, ""};
  OtpTokenInfoList tokens{{"Demo", 30}};
  std::string otp = "012345";
};

/// The kinds of request of the key actor's interface.
enum class KeyRequest { info, otp, has_access, verify, change, expire, hwaccess, policy, compliant };

/// A key actor for the desktop tests: a typed actor of the key actor's
/// interface in the test process whose answers the test sets, which records
/// every request it receives and can hold requests of a kind unanswered
/// until the test releases them (as a key waiting for a touch) or ends the
/// actor (as a service that went away).
class KeyDouble {
public:
  explicit KeyDouble(KeyAnswers answers = {});
  ~KeyDouble();

  KeyDouble(const KeyDouble&) = delete;
  KeyDouble& operator=(const KeyDouble&) = delete;

  fido_otp_actor handle() const;

  /// Changes the answers for the requests that follow.
  void set(const std::function<void(KeyAnswers&)>& change);

  /// Requests of `kind` that arrive from now on wait unanswered.
  void hold(KeyRequest kind);
  /// How many requests wait unanswered now.
  size_t held() const;
  /// Answers every waiting request (with the answers as they are then) and
  /// holds nothing any more.
  void release();
  /// Ends the key actor; waiting requests get no answer from it.
  void lose();

  /// The arguments of every request of `kind` so far, in order; several
  /// arguments are joined by '|' (get-otp: name|PIN|hw_access; change-access:
  /// new|old).
  std::vector<std::string> requests(KeyRequest kind) const;

  struct Control;

private:
  std::shared_ptr<Control> control_;
  fido_otp_actor handle_;
  caf::actor actor_;
};
