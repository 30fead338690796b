#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <caf/actor.hpp>
#include <caf/behavior.hpp>
#include <caf/event_based_actor.hpp>

#include "common/fido_otp_actor.hpp"
#include "common/fido_types.hpp"

template <class Handle>
class request_view;

/// The OTP page's background worker. Spawned detached, so that its blocking
/// requests to the key actor wait on a thread of its own: once a second it
/// fetches the token list, hands a changed list to the page and, when the
/// selected token or its time step has changed, fetches the token's code
/// (which may wait for a touch of the key) and hands it to the page.
class OtpWidgetActorDetach : public caf::event_based_actor {
public:
  /// Runs on the spawning thread and blocks it for the check-hwaccess
  /// request.
  OtpWidgetActorDetach(caf::actor_config& cfg, caf::actor widget,
                       fido_otp_actor key);

  ~OtpWidgetActorDetach() override;

  void on_exit() override;

  caf::behavior make_behavior() override;

private:
  void handle_init();

  /// One polling pass; ends by scheduling the next one.
  void handle_tick();

  // The steps of a tick, in their order.
  using key_requests = request_view<fido_otp_actor>;
  void blank_page_code();
  bool refresh_token_list(key_requests& call);
  std::optional<OtpTokenInfo> selected_token_info() const;
  void take_period(const OtpTokenInfo& info);
  uint64_t time_step_of(const OtpTokenInfo& info, uint64_t now) const;
  bool is_code_due(uint64_t step) const;
  bool fetch_code(key_requests& call, const OtpTokenInfo& info, uint64_t now,
                  uint64_t step);

  void select_token(const std::string& name, const std::string& new_pin);

  /// Sends a text for the page's message label.
  void show_message(const std::string& text);

  /// Schedules the next tick through the actor clock.
  void rearm(std::chrono::seconds delay);

  /// Drops the token list and the selection after a failed list request, so
  /// that the next list that arrives counts as changed and reaches the page,
  /// which then refills its selector and checks access again.
  void forget_tokens();

  fido_otp_actor key_actor;
  caf::actor widget_actor;
  uint64_t last_cal_step = 0;
  std::string last_name;
  std::string selected_name;
  int32_t period = 0;
  bool working = false;
  OtpTokenInfoList token_infos;
  std::string pin;
  bool hw_access = false;
};
