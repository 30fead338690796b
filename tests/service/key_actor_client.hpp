#pragma once

// A key actor of the test's own over a simulated key of its own; its
// answers come back as the texts a client shows.

#include <optional>
#include <string>
#include <utility>

#include <caf/all.hpp>
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "common/request_view.hpp"
#include "platform/qv_manager/access_code.hpp"
#include "service/actors/key_actor.hpp"
#include "service/actors/service_stop.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/test_actor_system.hpp"

class KeyActorClient : public testing::Test {
protected:
  void SetUp() override {
    auto& sys = test_actor_system();
    key_actor = sys.spawn<FidoOTPActor>(stop);
    call = std::make_unique<request_view<fido_otp_actor>>(sys, key_actor);
  }

  void TearDown() override {
    stop.begin();
    caf::anon_send_exit(key_actor, caf::exit_reason::user_shutdown);
  }

  /// A key with the record "a" (30 seconds, RFC 6238's secret) in the given
  /// mode; `hardware_code` is the key's own access code in hardware mode.
  void provision(bool hardware, const std::optional<PinPolicy>& policy,
                 const std::string& hardware_code = "") {
    auto state = SimulatedKey::with_records({{"a", 30}});
    state.hardware_mode = hardware;
    if (!hardware_code.empty())
      state.access_code = qvsim::make_access_code(hardware_code);
    key.put(state);
    if (policy)
      key.put_policy(*policy);
  }

  template <class F>
  void edit_key(F&& change) {
    auto state = key.get();
    change(state);
    key.put(state);
  }

  template <class T>
  static std::string text(const caf::expected<T>& x) {
    return x ? caf::deep_to_string(*x) : print_error(x.error());
  }

  std::string otp(const std::string& name, const std::string& pin,
                  bool hw_access) {
    return text((*call)(get_atom::value, otp_atom::value, name, uint64_t{59},
                        pin, hw_access));
  }
  std::string has_access() {
    return text((*call)(has_atom::value, access_atom::value));
  }
  std::string verify(const std::string& code) {
    return text((*call)(verify_atom::value, access_atom::value, code));
  }
  std::string change(const std::string& new_code, const std::string& old_code) {
    auto r = (*call)(change_atom::value, access_atom::value, new_code, old_code);
    return r ? "ok" : print_error(r.error());
  }
  std::string check_expire() {
    return text((*call)(check_atom::value, pin_atom::value, expire_atom::value));
  }
  std::string check_hwaccess() {
    return text((*call)(check_atom::value, hwaccess_atom::value));
  }
  std::string check_policy() {
    return text((*call)(check_atom::value, pin_atom::value, policy_atom::value));
  }
  std::string compliant(const std::string& code) {
    return text((*call)(check_atom::value, compliant_atom::value,
                        policy_atom::value, code));
  }

  SimulatedKey key;
  ServiceStop stop;
  fido_otp_actor key_actor;
  std::unique_ptr<request_view<fido_otp_actor>> call;
};

/// The code of the record "a" at Unix time 59.
constexpr const char* code_at_59 = R"("287082")";
