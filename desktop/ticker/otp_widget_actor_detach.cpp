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
  uint64_t step = 0;
  if (last_name != selected_name)
    send(widget_actor, set_atom::value, otp_atom::value, std::string{},
         uint64_t{0});
  request_view<fido_otp_actor> call{system(), key_actor};
  auto infos = call(get_atom::value, info_atom::value);
  if (!infos) {
    const auto text = print_error(infos.error());
    spdlog::error("Failed to get otp info, error={}", text);
    show_message(text);
    send(widget_actor, stop_atom::value);
    forget_tokens();
    rearm(failed_request_delay);
    return;
  }
  if (are_infos_changed(token_infos, *infos)) {
    spdlog::info("info changed.");
    token_infos = std::move(*infos);
    send(widget_actor, set_atom::value, info_atom::value, token_infos);
  }
  if (selected_name.empty()) {
    rearm(poll_delay);
    return;
  }
  const bool token_unchanged = last_name == selected_name;
  const auto info = find_token_info(token_infos, selected_name);
  if (!info) {
    rearm(poll_delay);
    return;
  }
  period = static_cast<int32_t>(info->period);
  spdlog::info("[OtpWidgetActorDetach] period={}", period);
  // A period of 0 has no time steps: its code is fetched on every tick.
  if (period != 0) {
    step = now / static_cast<uint64_t>(info->period);
    spdlog::info("token_unchanged={}, last_cal_step={}, step={}",
                 token_unchanged, last_cal_step, step);
    if (step == last_cal_step && token_unchanged) {
      print_line("still step " + std::to_string(step));
      rearm(poll_delay);
      return;
    }
  }
  spdlog::info("!! Need calculate OTP !!");
  show_message("Please touch the key...");
  auto code = call(get_atom::value, otp_atom::value, info->name, now, pin,
                   hw_access);
  if (code) {
    show_message("");
    last_cal_step = step;
    last_name = selected_name;
    send(widget_actor, set_atom::value, otp_atom::value, std::move(*code),
         step);
    print_line("try to loop");
    rearm(poll_delay);
    return;
  }
  const auto text = print_error(code.error());
  spdlog::error("Failed to get otp, error={}", text);
  // A missed touch is no fault worth a message: the next tick prompts again.
  show_message(code.error() == fido_error::touch_timeout ? std::string{} : text);
  rearm(failed_request_delay);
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
