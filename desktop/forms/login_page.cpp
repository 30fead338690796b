#include "desktop/forms/login_page.hpp"

#include <utility>

#include <caf/message_handler.hpp>
#include <caf/send.hpp>
#include <spdlog/spdlog.h>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "desktop/forms/attach_companion.hpp"
#include "desktop/forms/reenable_guard.hpp"
#include "desktop/forms/start_worker.hpp"

#include "ui_login_page.h"

namespace {

// One PIN check, on its own detached thread. It touches no widget: the page
// and the main window hear of it by messages only, and a page that is gone
// by then drops them.
void verify_pin_worker(caf::actor page, fido_otp_actor key_actor, std::string pin,
                       caf::actor main_window) {
  auto guard = make_reenable_guard(page);
  request_view<fido_otp_actor> verify{*common_actor_system, key_actor};
  auto accepted = verify(verify_atom::value, access_atom::value, pin);
  if (!accepted) {
    auto text = print_error(accepted.error());
    spdlog::error("Failed to verify PIN. Error: {}", text);
    caf::anon_send(page, msg_atom::value, text);
  } else if (*accepted) {
    spdlog::info("PIN OK");
    caf::anon_send(page, msg_atom::value, std::string{"PIN OK."});
    caf::anon_send(main_window, pin_atom::value, pin);
  } else {
    spdlog::info("Wrong PIN");
    caf::anon_send(page, msg_atom::value, std::string{"Wrong PIN."});
  }
}

} // namespace

LoginPage::LoginPage(QWidget* parent, caf::actor window, fido_otp_actor key)
  : caf::mixin::actor_widget<QWidget>(parent, Qt::WindowFlags()),
    main_window(std::move(window)),
    key_actor(std::move(key)),
    ui(new Ui::LoginPage) {
  ui->setupUi(this);
  ui->lb_msg->setText(QString());
  attach_companion(*this);
  set_message_handler([this](caf::actor_companion*) -> caf::message_handler {
    return {
      [this](enable_atom) { handle_enable(); },
      [this](msg_atom, const std::string& text) { handle_msg(text); },
    };
  });
}

LoginPage::~LoginPage() = default;

void LoginPage::go_click() {
  std::string pin = ui->le_pin->text().toStdString();
  ui->bt_go->setEnabled(false);
  auto failure = start_worker(
    [page = as_actor(), key = key_actor, pin = std::move(pin), window = main_window]() mutable {
      verify_pin_worker(std::move(page), std::move(key), std::move(pin), std::move(window));
    });
  if (failure) {
    ui->lb_msg->setText(QString::fromStdString(*failure));
    ui->bt_go->setEnabled(true);
  }
}

void LoginPage::handle_enable() {
  ui->bt_go->setEnabled(true);
}

void LoginPage::handle_msg(const std::string& text) {
  ui->lb_msg->setText(QString::fromStdString(text));
}
