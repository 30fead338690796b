#include "desktop/forms/set_pin_widget.hpp"

#include <chrono>
#include <utility>

#include <caf/message_handler.hpp>
#include <caf/send.hpp>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "desktop/forms/attach_companion.hpp"
#include "desktop/forms/reenable_guard.hpp"
#include "desktop/forms/start_worker.hpp"

#include "ui_set_pin_widget.h"

namespace {

// How long the success text stays before the main window gets the new PIN.
constexpr std::chrono::seconds new_pin_delay{2};

void say(const caf::actor& page, std::string text) {
  caf::anon_send(page, msg_atom::value, std::move(text));
}

// One PIN change, on its own detached thread. It touches no widget: the page
// and the main window hear of it by messages only, and a page that is gone
// by then drops them. An empty old PIN asks the service to set the first
// PIN.
void change_pin_worker(caf::actor page, caf::actor main_window, fido_otp_actor key_actor,
                       std::string old_pin, std::string new_pin, std::string confirm_pin) {
  auto guard = make_reenable_guard(page);
  if (new_pin != confirm_pin) {
    say(page, "new password and confirm password do not match");
    return;
  }
  request_view<fido_otp_actor> check{*common_actor_system, key_actor};
  auto verdict = check(check_atom::value, compliant_atom::value, policy_atom::value, new_pin);
  if (!verdict) {
    say(page, print_error(verdict.error()));
    return;
  }
  if (!verdict->is_compliant) {
    say(page, verdict->reason);
    return;
  }
  say(page, "Please touch the key...");
  request_view<fido_otp_actor> change{*common_actor_system, key_actor};
  auto changed = change(change_atom::value, access_atom::value, new_pin, old_pin);
  if (!changed) {
    say(page, print_error(changed.error()));
    return;
  }
  say(page, "PIN was set successfully.");
  if (main_window)
    caf::delayed_anon_send(main_window, new_pin_delay, pin_atom::value, new_pin);
}

} // namespace

SetPinWidget::SetPinWidget(QWidget* parent, caf::actor window, fido_otp_actor key)
  : caf::mixin::actor_widget<QWidget>(parent, Qt::WindowFlags()),
    ui(new Ui::SetPinWidget),
    key_actor(std::move(key)),
    main_window(std::move(window)) {
  ui->setupUi(this);
  ui->lb_msg->setText(QString());
  request_view<fido_otp_actor> has_access{*common_actor_system, key_actor};
  auto has_code = has_access(has_atom::value, access_atom::value);
  if (!has_code) {
    // Without knowing whether a PIN is set no change is offered; the page
    // still gets its companion and handlers so that it ends cleanly.
    ui->lb_msg->setText(QString::fromStdString(print_error(has_code.error())));
    init();
    ui->bt_set_pin->setEnabled(false);
    return;
  }
  if (*has_code) {
    ui->le_old_pin->show();
  } else {
    ui->le_old_pin->setText(QString());
    ui->le_old_pin->hide();
  }
  init();
}

SetPinWidget::~SetPinWidget() = default;

void SetPinWidget::init() {
  attach_companion(*this);
  set_message_handler([this](caf::actor_companion*) -> caf::message_handler {
    return {
      [this](enable_atom) { handle_enable(); },
      [this](msg_atom, const std::string& text) { handle_msg(text); },
    };
  });
}

void SetPinWidget::set_pin_clicked() {
  ui->bt_set_pin->setEnabled(false);
  std::string old_pin = ui->le_old_pin->text().toStdString();
  std::string new_pin = ui->le_new_pin->text().toStdString();
  std::string confirm_pin = ui->le_new_pin1->text().toStdString();
  auto failure = start_worker([page = as_actor(), window = main_window, key = key_actor,
                               old_pin = std::move(old_pin), new_pin = std::move(new_pin),
                               confirm_pin = std::move(confirm_pin)]() mutable {
    change_pin_worker(std::move(page), std::move(window), std::move(key), std::move(old_pin),
                      std::move(new_pin), std::move(confirm_pin));
  });
  if (failure) {
    ui->lb_msg->setText(QString::fromStdString(*failure));
    ui->bt_set_pin->setEnabled(true);
  }
}

void SetPinWidget::handle_enable() {
  ui->bt_set_pin->setEnabled(true);
}

void SetPinWidget::handle_msg(const std::string& text) {
  ui->lb_msg->setText(QString::fromStdString(text));
}
