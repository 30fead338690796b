#pragma once

// The real velkaris, started as a service over a simulated key of the
// test's own, and a client of it in the test process.

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>

#include "common/fido_otp_actor.hpp"
#include "common/request_view.hpp"
#include "platform/qv_interface/pin_policy.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/velkaris_under_test.hpp"

/// The code of record "a" (RFC 6238's secret, SHA1, 6 digits) at time 59.
constexpr const char* code_at_59 = "287082";

/// A reply or an error as one text: the error as the user sees it,
/// a list as "name/period ...", a compliance result as "compliant" or its
/// reason, the empty reply of change-access as "done".
std::string shown(const caf::expected<OtpTokenInfoList>& x);
std::string shown(const caf::expected<std::string>& x);
std::string shown(const caf::expected<bool>& x);
std::string shown(const caf::expected<PinPolicyResult>& x);
std::string shown(const caf::expected<caf::unit_t>& x);

/// The policy of the keys of these tests: every rule at its loosest, the
/// code set a day ago; in software mode with the digest of `code` (none
/// when `code` is empty).
PinPolicy stored_policy(bool hardware, const std::string& code);

/// True when `after` is `before` with the code's set time moved into
/// [`from`, `to`] and, in software mode, the digest of `code`: the record
/// that setting or changing the code to `code` writes.
bool is_rewritten(const PinPolicy& after, const PinPolicy& before,
                  bool hardware, const std::string& code, int64_t from,
                  int64_t to);

bool same_record(const PinPolicy& x, const PinPolicy& y);

class ServiceFixture : public testing::Test {
protected:
  void SetUp() override;

  /// Puts a key with records "a" (period 30) and "b" (period 60), touch
  /// immediate, the policy stored_policy(hardware, code) and, in hardware
  /// mode, `code` as the key's access code (none when empty).
  void put_key(bool hardware, const std::string& code);

  /// Starts velkaris as a service over `key` and connects to it.
  void start_service();

  request_view<fido_otp_actor> call();

  /// Sends a request from a thread of its own; the future is ready with
  /// its reply or error. The thread ends at the latest with the service.
  template <class... Ts>
  auto in_background(Ts... xs) {
    auto view = call();
    using R = decltype(view(xs...));
    auto done = std::make_shared<std::promise<R>>();
    auto result = done->get_future();
    std::thread([done, view, xs...]() mutable {
      done->set_value(view(xs...));
    }).detach();
    return result;
  }

  /// Runs `qvkey` with `args` on the test's key; its exit code.
  int qvkey(const std::vector<std::string>& args);

  /// Changes the key's state file as `change` says, under the key's lock.
  template <class F>
  void edit_key(F change) {
    auto state = key.get();
    change(state);
    key.put(state);
  }

  /// Sets the key's touch to wait for `qvkey touch`, for at most 60 s.
  void touch_waits();

  /// Waits, at most 10 s, until the service's output holds `text` for the
  /// `count`th time, then a moment more for the key call that follows it
  /// to begin waiting.
  bool reached(const std::string& text, size_t count = 1);

  /// The pid of the service's process; 0 when it does not run.
  pid_t service_pid();

  SimulatedKey key;
  std::unique_ptr<VelkarisUnderTest> service;
  caf::actor front;
  fido_otp_actor key_actor;
};

/// A request that must be answered within `limit`.
template <class T>
bool answered(std::future<T>& pending,
              std::chrono::seconds limit = std::chrono::seconds(10)) {
  return pending.wait_for(limit) == std::future_status::ready;
}
