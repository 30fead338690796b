/*
 * Serves the key requests on the actor's thread. enqueue filters exit messages on the sender's
 * thread and sets stop_begun for the stop's own exit. Each handler first asks
 * refuse_when_stopping, then runs its vendor call inside guarded, so a missing binding becomes an
 * error. reply then turns the resulting expected into the answer.
 */
#include "service/actors/key_actor.hpp"

#include <iostream>

#include <caf/exit_reason.hpp>
#include <caf/sec.hpp>
#include <caf/system_messages.hpp>

#include "common/errors.hpp"
#include "service/actors/guarded.hpp"
#include "service/actors/outside_exit.hpp"
#include "service/actors/unexpected_message.hpp"
#include "service/key/access_requests.hpp"
#include "service/key/vendor_lib.hpp"

namespace {

constexpr const char* actor_name = "FidoOTPActor";

// Turns an expected into a handler's result: a value becomes the reply and an error becomes the
// error answer, so an expected<bool> holding true replies true.
template <class T>
caf::result<T> reply(caf::expected<T> x) {
  if (x)
    return std::move(*x);
  return std::move(x.error());
}

} // namespace

FidoOTPActor::FidoOTPActor(caf::actor_config& cfg, ServiceStop service_stop)
  : counted_inbox(cfg),
    vendor_lib(std::make_unique<VendorLib>()),
    stop(std::move(service_stop)) {
  // nop
}

// Defined here, where VendorLib is a complete type, because unique_ptr must see the full type to
// delete it.
FidoOTPActor::~FidoOTPActor() = default;

void FidoOTPActor::on_exit() {
  std::cout << "FidoOTPActor exiting..." << std::endl;
}

void FidoOTPActor::enqueue(caf::mailbox_element_ptr what,
                           caf::execution_unit* host) {
  // This check comes first, so an outside exit is dropped here and never marks the stop as begun.
  if (what != nullptr && drop_outside_exit(*this, actor_name, stop, *what, host))
    return;
  // The stop's exit, with a reason, ends the actor (one with none is ignored).
  if (what != nullptr && what->content().match_elements<caf::exit_msg>()
      && what->content().get_as<caf::exit_msg>(0).reason)
    stop_begun = true;
  // Only non-exit messages, or exits that arrive after the stop began, get this far, because
  // drop_outside_exit returned false for them.
  counted_inbox::enqueue(std::move(what), host);
}

caf::error FidoOTPActor::refuse_when_stopping() const {
  // In a handler's if, a nonempty caf::error converts to true, so the handler returns it at once;
  // caf::none converts to false and the request runs.
  if (stop_begun)
    return caf::sec::request_receiver_down;
  return caf::none;
}

FidoOTPActor::behavior_type FidoOTPActor::make_behavior() {
  // These replace CAF's defaults: unknown, error and down messages are noted and answered without
  // ending the actor or printing their values.
  set_default_handler(drop_unexpected);
  set_error_handler([](caf::scheduled_actor* self, caf::error& err) {
    ignore_error_message(*self, actor_name, err);
  });
  set_down_handler([](caf::scheduled_actor* self, caf::down_msg& msg) {
    ignore_down_message(*self, actor_name, msg);
  });
  return {
    [this](get_atom, info_atom) { return handle_get_info(); },
    [this](get_atom, otp_atom, const std::string& name, uint64_t time,
           const std::string& pin, bool hw_access) {
      return handle_get_otp(name, time, pin, hw_access);
    },
    [this](has_atom, access_atom) { return handle_has_access(); },
    [this](verify_atom, access_atom, const std::string& code) {
      return handle_verify_access(code);
    },
    [this](change_atom, access_atom, const std::string& new_code,
           const std::string& old_code) {
      return handle_change_access(new_code, old_code);
    },
    [this](check_atom, pin_atom, expire_atom) { return handle_check_expire(); },
    [this](check_atom, hwaccess_atom) { return handle_check_hwaccess(); },
    [this](check_atom, pin_atom, policy_atom) { return handle_check_policy(); },
    [this](check_atom, compliant_atom, policy_atom, const std::string& code) {
      return handle_check_compliant(code);
    },
  };
}

caf::result<OtpTokenInfoList> FidoOTPActor::handle_get_info() {
  if (auto err = refuse_when_stopping())
    return err;
  return reply(guarded([&] { return vendor_lib->list_otp(); }));
}

caf::result<std::string>
FidoOTPActor::handle_get_otp(const std::string& name, uint64_t time,
                             const std::string& pin, bool hw_access) {
  if (auto err = refuse_when_stopping())
    return err;
  // In software mode the PIN never reaches the key; it is checked here
  // instead, against the digest in the policy record, once the key has been
  // found and listed.
  const std::string& code = hw_access ? pin : std::string{};
  // The callback hands get_otp the PIN check, so the check runs inside the vendor call on the
  // VendorLib that get_otp passes to it.
  return reply(guarded([&] {
    return vendor_lib->get_otp(static_cast<int64_t>(time), name, code,
                               [&](VendorLib& lib) {
                                 return check_otp_access(lib, pin);
                               });
  }));
}

caf::result<bool> FidoOTPActor::handle_has_access() {
  if (auto err = refuse_when_stopping())
    return err;
  return reply(guarded([] { return has_access(); }));
}

caf::result<bool> FidoOTPActor::handle_verify_access(std::string code) {
  if (auto err = refuse_when_stopping())
    return err;
  return reply(guarded([&] { return verify_access(code); }));
}

caf::result<void> FidoOTPActor::handle_change_access(std::string new_code,
                                                     std::string old_code) {
  if (auto err = refuse_when_stopping())
    return err;
  // Here guarded yields a caf::error that is empty on success; a nonempty one is returned, and
  // otherwise caf::unit completes the void reply.
  auto err = guarded([&] { return change_access(new_code, old_code); });
  if (err)
    return err;
  return caf::unit;
}

caf::result<bool> FidoOTPActor::handle_check_expire() {
  if (auto err = refuse_when_stopping())
    return err;
  return reply(guarded([] { return is_pin_expired(); }));
}

caf::result<bool> FidoOTPActor::handle_check_hwaccess() {
  if (auto err = refuse_when_stopping())
    return err;
  // The stated caf::expected<bool> return type lets guarded return the binding's error from its
  // catch and gives reply an expected to unpack.
  return reply(guarded([]() -> caf::expected<bool> {
    return is_hwaccess_supported();
  }));
}

caf::result<bool> FidoOTPActor::handle_check_policy() {
  if (auto err = refuse_when_stopping())
    return err;
  return reply(guarded([]() -> caf::expected<bool> {
    return has_pin_policy();
  }));
}

caf::result<PinPolicyResult>
FidoOTPActor::handle_check_compliant(std::string code) {
  if (auto err = refuse_when_stopping())
    return err;
  return reply(guarded([&] { return check_pin_policy_compliant(code); }));
}
