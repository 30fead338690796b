#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <caf/execution_unit.hpp>
#include <caf/mailbox_element.hpp>
#include <caf/typed_event_based_actor.hpp>

#include "common/counted_inbox.hpp"
#include "common/fido_otp_actor.hpp"
#include "service/actors/service_stop.hpp"

class VendorLib;

/// The key actor: answers the nine key requests, one at a time. It owns the
/// vendor binding that listing and computing codes use; every access-code
/// and policy operation makes a binding of its own. Only the service's stop
/// (`stop`) ends it: exit messages from anywhere else, and error and
/// down messages, are noted and dropped. Its mailbox has a gauge that paces
/// the connections that fill it (`counted_inbox`).
class FidoOTPActor : public counted_inbox<fido_otp_actor::base> {
public:
  FidoOTPActor(caf::actor_config& cfg, ServiceStop service_stop);
  ~FidoOTPActor() override;

  void on_exit() override;

  /// Drops an exit message from outside the service's stop; notes the start
  /// of the orderly stop as soon as the stop's exit message arrives, even
  /// while a request runs: CAF 0.17 queues the exit at normal priority,
  /// behind every request that came before it.
  void enqueue(caf::mailbox_element_ptr what, caf::execution_unit* host) override;
  using counted_inbox::enqueue;

  behavior_type make_behavior() override;

private:
  /// Once the stop has begun, no request starts: the one running finishes,
  /// and every later one ends as if the actor had already gone.
  caf::error refuse_when_stopping() const;

  caf::result<OtpTokenInfoList> handle_get_info();
  caf::result<std::string> handle_get_otp(const std::string& name,
                                          uint64_t time,
                                          const std::string& pin,
                                          bool hw_access);
  caf::result<bool> handle_has_access();
  caf::result<bool> handle_verify_access(std::string code);
  caf::result<void> handle_change_access(std::string new_code,
                                         std::string old_code);
  caf::result<bool> handle_check_expire();
  caf::result<bool> handle_check_hwaccess();
  caf::result<bool> handle_check_policy();
  caf::result<PinPolicyResult> handle_check_compliant(std::string code);

  std::unique_ptr<VendorLib> vendor_lib;
  const ServiceStop stop;
  /// Set by `enqueue`, on the sender's thread, when the stop's exit message
  /// arrives.
  std::atomic<bool> stop_begun{false};
};
