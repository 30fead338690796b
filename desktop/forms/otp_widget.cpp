/*
 * Runs the OTP page on the GUI thread: the constructor builds the widgets and spawns the ticker,
 * which reports to the page's companion, and the handlers installed in init turn those messages
 * into widget changes. Codes are fetched only after get_access grants access, and each token list
 * the ticker delivers starts that check; grant_access then passes the selected name and the PIN to
 * the ticker through handle_name. A one-second self tick drives the progress bar and blanks a code
 * whose time step has passed, while the ticker decides when to fetch the next code.
 */
#include "desktop/forms/otp_widget.hpp"

#include <chrono>
#include <utility>

#include <caf/exit_reason.hpp>
#include <caf/message_handler.hpp>
#include <caf/send.hpp>
#include <spdlog/spdlog.h>

#include <QClipboard>
#include <QGuiApplication>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "common/unix_clock.hpp"
#include "desktop/forms/attach_companion.hpp"
#include "desktop/ticker/otp_widget_actor_detach.hpp"
#include "desktop/ticker/print_line.hpp"
#include "desktop/ticker/token_infos.hpp"

#include "ui_otp_widget.h"

OtpWidget::OtpWidget(QWidget* parent, fido_otp_actor key, std::string pin_text)
  : caf::mixin::actor_widget<QWidget>(parent, Qt::WindowFlags()),
    ui(new Ui::OtpWidget) {
  ui->setupUi(this);
  key_actor = std::move(key);
  pin = std::move(pin_text);
  ui->lb_msg->setText(QString());
  // The bar runs from 0 to the period in seconds; it stays at the default of 60 until a token list
  // or a selection gives the token's own period.
  ui->progressBar->setRange(0, period);
  ui->progressBar->setValue(0);
  show_code(QString());
  init();
}

OtpWidget::~OtpWidget() {
  print_line("destroy OtpWidget...");
  // The ticker runs on its own detached thread and is told here to exit when the page goes.
  caf::anon_send_exit(ticker, caf::exit_reason::user_shutdown);
}

void OtpWidget::init() {
  attach_companion(*this);
  // The ticker gets the page's companion as the address for its token lists, codes, messages and
  // stop.
  ticker = common_actor_system->spawn<OtpWidgetActorDetach, caf::detached>(
    as_actor(), key_actor);
  // Starts the page's own tick chain; handle_ui_tick schedules each next tick, so there is one
  // chain per page.
  self()->send(self(), tick_atom::value);
  set_message_handler([this](caf::actor_companion*) -> caf::message_handler {
    return {
      [this](get_atom, access_atom) { get_access(); },
      [this](set_atom, info_atom, const OtpTokenInfoList& list) {
        handle_token_list(list);
      },
      [this](set_atom, otp_atom, const std::string& code, uint64_t step) {
        handle_otp(code, step);
      },
      [this](set_atom, progress_atom) { handle_progress(); },
      [this](msg_atom, const std::string& text) { handle_msg(text); },
      [this](stop_atom) { handle_stop(); },
      [this](tick_atom) { handle_ui_tick(); },
      [this](name_atom) { handle_name(); },
    };
  });
}

void OtpWidget::get_access() {
  key_requests call{*common_actor_system, key_actor};
  const auto has_code = ask_has_code(call);
  if (!has_code)
    return;
  const auto policy = ask_policy_enabled(call);
  if (!policy)
    return;
  // Example: with the policy on and no access code set, the check refuses; with the policy off and
  // no code, it grants at once and the PIN stays empty.
  if (*policy && !*has_code) {
    refuse_without_pin();
    return;
  }
  // Without an access code there is no PIN to check.
  if (!*has_code) {
    grant_access();
    return;
  }
  // The expiry check comes first, and the PIN is verified only when it has not expired, by
  // short-circuit.
  if (pin_still_valid(call) && pin_accepted(call))
    grant_access();
}

std::optional<bool> OtpWidget::ask_has_code(key_requests& call) {
  auto has_code = call(has_atom::value, access_atom::value);
  if (!has_code) {
    spdlog::error("[OtpWidget::get_access] failed to get has access");
    show_error(has_code.error());
    return std::nullopt;
  }
  return *has_code;
}

std::optional<bool> OtpWidget::ask_policy_enabled(key_requests& call) {
  auto policy = call(check_atom::value, pin_atom::value, policy_atom::value);
  if (!policy) {
    spdlog::error(
      "[OtpWidget::get_access] failed to check if pin policy enabled.");
    show_error(policy.error());
    return std::nullopt;
  }
  return *policy;
}

void OtpWidget::refuse_without_pin() {
  spdlog::info("[OtpWidget::get_access] PIN policy enabled but PIN is empty.");
  ui->lb_msg->setText("Please set a PIN first as PIN policy is enabled.");
}

bool OtpWidget::pin_still_valid(key_requests& call) {
  // A true answer here means the PIN has expired.
  auto expired = call(check_atom::value, pin_atom::value, expire_atom::value);
  if (!expired) {
    show_error(expired.error());
    return false;
  }
  if (*expired) {
    spdlog::info("PIN expired");
    ui->lb_msg->setText("PIN has been expired. Please change PIN.");
    return false;
  }
  return true;
}

bool OtpWidget::pin_accepted(key_requests& call) {
  auto verified = call(verify_atom::value, access_atom::value, pin);
  if (!verified) {
    spdlog::error("[OtpWidget::get_access] Failed to verify pin. Error={}",
                  print_error(verified.error()));
    show_error(verified.error());
    return false;
  }
  if (!*verified) {
    spdlog::error("[OtpWidget::get_access] PIN is incorrect");
    ui->lb_msg->setText("PIN is incorrect.");
    return false;
  }
  return true;
}

void OtpWidget::show_error(const caf::error& err) {
  ui->lb_msg->setText(QString::fromStdString(print_error(err)));
}

void OtpWidget::grant_access() {
  has_access = true;
  // handle_name then hands the selected token and the PIN to the ticker, which fetches codes only
  // once it has a name.
  self()->send(self(), name_atom::value);
}

void OtpWidget::handle_token_list(const OtpTokenInfoList& list) {
  token_infos = list;
  // Each entry goes on top, so the selector lists the tokens in reverse and
  // the list's first entry ends up at the bottom, as the current item.
  ui->comboBox->clear();
  for (const auto& info : list)
    ui->comboBox->insertItem(0, QString::fromStdString(info.name));
  if (!list.empty()) {
    // The ticker sends a list only when it has changed, and every such non-empty list reruns the
    // whole access check against the key.
    self()->send(self(), get_atom::value, access_atom::value);
    // The period follows the list's first entry, the one left current in the selector.
    period = static_cast<int32_t>(list.front().period);
  }
}

void OtpWidget::handle_otp(const std::string& code, uint64_t step) {
  print_line("set");
  // The digit count follows the code; the ticker's blanking message carries an empty code and step
  // 0, which also resets shown_step.
  ui->lcdNumber->setDigitCount(static_cast<int>(code.size()));
  show_code(QString::fromStdString(code));
  shown_step = step;
  print_line("set done");
}

void OtpWidget::handle_progress() {
  // Nothing sends this message; it is taken and ignored.
}

void OtpWidget::handle_msg(const std::string& text) {
  ui->lb_msg->setText(QString::fromStdString(text));
}

void OtpWidget::handle_stop() {
  print_line("stop atom");
  // After a stop, access returns only through the access check that the next non-empty token list
  // starts.
  has_access = false;
  ui->comboBox->clear();
  ui->progressBar->setValue(0);
  show_code(QString());
}

void OtpWidget::handle_ui_tick() {
  if (has_access) {
    const auto now = static_cast<uint64_t>(unix_time_now());
    if (period > 0) {
      // Example: period 30 and now 1000 give step 33 and a bar value of 10 seconds into the step;
      // a code shown for step 32 is blanked.
      const uint64_t step = now / static_cast<uint64_t>(period);
      if (step > shown_step) {
        print_line("clear" + std::to_string(step) + " "
                   + std::to_string(shown_step));
        show_code(QString());
      }
      // The range is set again on every tick because the period changes with the selection.
      ui->progressBar->setRange(0, period);
      ui->progressBar->setValue(static_cast<int>(now % static_cast<uint64_t>(period)));
    } else {
      // A token without a period has no countdown: an empty bar. (A range
      // of 0 to 0 would make Qt show a busy indicator instead.)
      ui->progressBar->setRange(0, 1);
      ui->progressBar->setValue(0);
    }
  }
  // Rescheduled whether or not access is granted, so the chain keeps running for as long as the
  // page lives.
  self()->delayed_send(self(), std::chrono::seconds(1), tick_atom::value);
}

void OtpWidget::handle_name() {
  auto name = ui->comboBox->currentText().toStdString();
  // Without access the ticker is never told a name, so it fetches no code.
  if (has_access)
    self()->send(ticker, name_atom::value, std::move(name), pin);
}

void OtpWidget::index_changed(QString ss) {
  show_code(QString());
  if (auto info = find_token_info(token_infos, ss.toStdString()))
    period = static_cast<int32_t>(info->period);
  // The ticker resets its step for the new name, so with access it blanks and fetches that token's
  // code on its next tick.
  self()->send(self(), name_atom::value);
}

void OtpWidget::pin_input() {
  // The page takes its PIN from the main window; there is no input to read.
}

void OtpWidget::copy_clicked() {
  // Copies the text kept by show_code, which is empty once the code is blanked.
  QGuiApplication::clipboard()->setText(shown_code);
}

void OtpWidget::show_code(const QString& code) {
  shown_code = code;
  ui->lcdNumber->display(code);
}
