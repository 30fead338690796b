#include "desktop/ticker/otp_widget_actor_detach.hpp"

#include <utility>

#include <spdlog/spdlog.h>

#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "common/unix_clock.hpp"
#include "desktop/ticker/print_line.hpp"
#include "desktop/ticker/token_infos.hpp"

namespace {

constexpr std::chrono::seconds poll_delay{1};
constexpr std::chrono::seconds failed_request_delay{3};

} // namespace

OtpWidgetActorDetach::OtpWidgetActorDetach(caf::actor_config& cfg,
                                           caf::actor widget,
                                           fido_otp_actor key)
  : caf::event_based_actor(cfg),
    key_actor(std::move(key)),
    widget_actor(std::move(widget)) {
  send(this, init_atom::value);
  working = true;
  request_view<fido_otp_actor> call{system(), key_actor};
  auto supported = call(check_atom::value, hwaccess_atom::value);
  if (supported) {
    hw_access = *supported;
    spdlog::info("[OtpWidgetActorDetach] hw access support={}", hw_access);
  } else {
    show_message("Failed to check if the device has hardware access support.");
  }
}

OtpWidgetActorDetach::~OtpWidgetActorDetach() = default;

void OtpWidgetActorDetach::on_exit() {
  print_line("OtpWidgetActorDetach exit...");
  key_actor = fido_otp_actor{};
  widget_actor = caf::actor{};
}

caf::behavior OtpWidgetActorDetach::make_behavior() {
  send(this, tick_atom::value);
  return {
    [this](init_atom) { handle_init(); },
    [this](tick_atom) { handle_tick(); },
    [this](name_atom, const std::string& name, const std::string& new_pin) {
      select_token(name, new_pin);
    },
  };
}

void OtpWidgetActorDetach::handle_init() {
  print_line("init atom");
}

// Every path through a tick that does its work ends by scheduling the next
// tick, after all of its requests and messages: one tick is pending at most.
void OtpWidgetActorDetach::handle_tick() {
  print_line("get tick atom");
  if (!working)
    return;
  print_line("get tick atom, working");
  const auto now = static_cast<uint64_t>(unix_time_now());
  if (last_name != selected_name)
    blank_page_code();
  key_requests call{system(), key_actor};
  if (!refresh_token_list(call)) {
    rearm(failed_request_delay);
    return;
  }
  const auto info = selected_token_info();
  if (!info) {
    rearm(poll_delay);
    return;
  }
  take_period(*info);
  const uint64_t step = time_step_of(*info, now);
  if (!is_code_due(step)) {
    rearm(poll_delay);
    return;
  }
  rearm(fetch_code(call, *info, now, step) ? poll_delay : failed_request_delay);
}

// The selection has changed and its code is not there yet.
void OtpWidgetActorDetach::blank_page_code() {
  send(widget_actor, set_atom::value, otp_atom::value, std::string{},
       uint64_t{0});
}

// Fetches the token list and hands a changed one to the page. A failed
// request resets the page and the ticker's list and selection.
bool OtpWidgetActorDetach::refresh_token_list(key_requests& call) {
  auto infos = call(get_atom::value, info_atom::value);
  if (!infos) {
    const auto text = print_error(infos.error());
    spdlog::error("Failed to get otp info, error={}", text);
    show_message(text);
    send(widget_actor, stop_atom::value);
    forget_tokens();
    return false;
  }
  if (are_infos_changed(token_infos, *infos)) {
    spdlog::info("info changed.");
    token_infos = std::move(*infos);
    send(widget_actor, set_atom::value, info_atom::value, token_infos);
  }
  return true;
}

// The listed entry of the selected token; nothing without a selection or
// when the list lacks it.
std::optional<OtpTokenInfo> OtpWidgetActorDetach::selected_token_info() const {
  if (selected_name.empty())
    return std::nullopt;
  return find_token_info(token_infos, selected_name);
}

void OtpWidgetActorDetach::take_period(const OtpTokenInfo& info) {
  period = static_cast<int32_t>(info.period);
  spdlog::info("[OtpWidgetActorDetach] period={}", period);
}

// A period of 0 has no time steps: its step is 0.
uint64_t OtpWidgetActorDetach::time_step_of(const OtpTokenInfo& info,
                                            uint64_t now) const {
  if (period == 0)
    return 0;
  return now / static_cast<uint64_t>(info.period);
}

// False while the page holds the code of this token for this step. A token
// without a period has its code fetched on every tick.
bool OtpWidgetActorDetach::is_code_due(uint64_t step) const {
  if (period == 0)
    return true;
  const bool token_unchanged = last_name == selected_name;
  spdlog::info("token_unchanged={}, last_cal_step={}, step={}",
               token_unchanged, last_cal_step, step);
  if (step == last_cal_step && token_unchanged) {
    print_line("still step " + std::to_string(step));
    return false;
  }
  return true;
}

// Asks the key for the code, which may wait for a touch; true when the page
// got it.
bool OtpWidgetActorDetach::fetch_code(key_requests& call,
                                      const OtpTokenInfo& info, uint64_t now,
                                      uint64_t step) {
  spdlog::info("!! Need calculate OTP !!");
  show_message("Please touch the key...");
  auto code = call(get_atom::value, otp_atom::value, info.name, now, pin,
                   hw_access);
  if (code) {
    show_message("");
    last_cal_step = step;
    last_name = selected_name;
    send(widget_actor, set_atom::value, otp_atom::value, std::move(*code),
         step);
    print_line("try to loop");
    return true;
  }
  const auto text = print_error(code.error());
  spdlog::error("Failed to get otp, error={}", text);
  // A missed touch is no fault worth a message: the next tick prompts again.
  show_message(code.error() == fido_error::touch_timeout ? std::string{} : text);
  return false;
}

void OtpWidgetActorDetach::select_token(const std::string& name,
                                        const std::string& new_pin) {
  selected_name = name;
  last_cal_step = 0;
  pin = new_pin;
}

void OtpWidgetActorDetach::show_message(const std::string& text) {
  send(widget_actor, msg_atom::value, text);
}

void OtpWidgetActorDetach::rearm(std::chrono::seconds delay) {
  delayed_send(this, delay, tick_atom::value);
}

void OtpWidgetActorDetach::forget_tokens() {
  token_infos.clear();
  selected_name.clear();
  last_name.clear();
  last_cal_step = 0;
}
