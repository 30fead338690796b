#include "desktop/forms/main_window.hpp"

#include <utility>

#include <caf/io/middleman.hpp>
#include <caf/message_handler.hpp>
#include <caf/send.hpp>
#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QLayout>
#include <QVBoxLayout>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "desktop/forms/about_diag.hpp"
#include "desktop/forms/attach_companion.hpp"
#include "desktop/forms/login_page.hpp"
#include "desktop/forms/otp_widget.hpp"
#include "desktop/forms/set_pin_widget.hpp"

#include "ui_main_window.h"

namespace {

const char* const not_connected_text = "Failed to connect to velkaris.";

/// The one request of the front actor, as a typed handle for request_view.
using front_actor_handle =
  caf::typed_actor<caf::replies_to<get_atom, actor_fido_otp>::with<caf::actor>>;

} // namespace

void clear_layout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

bool is_pin_policy_enabled(fido_otp_actor key_actor) {
  request_view<fido_otp_actor> check{*common_actor_system, std::move(key_actor)};
  auto policy = check(check_atom::value, pin_atom::value, policy_atom::value);
  return policy && *policy;
}

caf::expected<bool> is_access_empty(fido_otp_actor key_actor) {
  request_view<fido_otp_actor> has_access{*common_actor_system, std::move(key_actor)};
  auto has_code = has_access(has_atom::value, access_atom::value);
  if (!has_code)
    return std::move(has_code.error());
  return !*has_code;
}

caf::expected<fido_otp_actor> request_key_actor(const caf::actor& front) {
  // The front actor answers at once while it lives. Once it has gone, the
  // service reports it gone as soon as this process makes a proxy of it,
  // and CAF drops every message sent to that proxy from then on: a plain
  // request without a time limit would wait forever. request_view watches
  // the front actor and fails then.
  request_view<front_actor_handle> ask{
    *common_actor_system, caf::actor_cast<front_actor_handle>(front)};
  auto key = ask(get_atom::value, actor_fido_otp::value);
  if (!key)
    return std::move(key.error());
  return caf::actor_cast<fido_otp_actor>(*key);
}

MainWindow::MainWindow()
  : caf::mixin::actor_widget<QMainWindow>(nullptr, Qt::WindowFlags()),
    ui(new Ui::MainWindow) {
  ui->setupUi(this);
  init();
}

MainWindow::~MainWindow() = default;

void MainWindow::init() {
  attach_companion(*this);
  drop_other_messages();
  prepare_page_area();
  auto front = find_front_actor();
  if (!front || !take_key_actor(*front))
    return;
  auto has_code = ask_has_code();
  if (!has_code)
    return;
  open_first_page(*has_code);
  install_pin_handler();
}

void MainWindow::drop_other_messages() {
  // Only (pin_atom, PIN) is meant for the window; anything else is dropped.
  self()->set_default_handler(
    [](caf::scheduled_actor*, caf::message_view& msg) -> caf::result<caf::message> {
      spdlog::debug("[MainWindow] ignored a message of {} elements", msg.content().size());
      return caf::sec::unexpected_message;
    });
}

// Every page goes into this layout of `main_widget`; the Token menu waits
// for an accepted PIN.
void MainWindow::prepare_page_area() {
  ui->lb_msg->setText(QString());
  auto* pages = new QVBoxLayout(ui->main_widget);
  pages->setContentsMargins(0, 0, 0, 0);
  ui->menuToken->setEnabled(false);
}

std::optional<caf::actor> MainWindow::find_front_actor() {
  auto front = common_actor_system->middleman().remote_actor(service_host, service_port);
  if (!front) {
    spdlog::critical("Failed to get service actor");
    show_not_connected();
    return std::nullopt;
  }
  return std::move(*front);
}

// Asks the front actor for the key actor; true once `key_actor` is set.
bool MainWindow::take_key_actor(const caf::actor& front) {
  auto key = request_key_actor(front);
  if (!key) {
    spdlog::critical("Failed to get fido otp actor");
    show_not_connected();
    return false;
  }
  spdlog::info("get fido otp actor");
  key_actor = std::move(*key);
  return true;
}

// The has-access request; a failure is shown, not logged.
std::optional<bool> MainWindow::ask_has_code() {
  request_view<fido_otp_actor> has_access{*common_actor_system, key_actor};
  auto has_code = has_access(has_atom::value, access_atom::value);
  if (!has_code) {
    ui->lb_msg->setText(QString::fromStdString(print_error(has_code.error())));
    return std::nullopt;
  }
  return *has_code;
}

void MainWindow::open_first_page(bool has_code) {
  if (has_code) {
    ui->main_widget->layout()->addWidget(new LoginPage(ui->main_widget, as_actor(), key_actor));
    adjustSize();
  } else {
    // Handled once the event loop runs: the OTP page opens right after the
    // window is shown.
    caf::anon_send(as_actor(), pin_atom::value, std::string{});
  }
}

void MainWindow::install_pin_handler() {
  set_message_handler([this](caf::actor_companion*) -> caf::message_handler {
    return {
      [this](pin_atom, const std::string& accepted_pin) { handle_pin(accepted_pin); },
    };
  });
}

void MainWindow::show_not_connected() {
  ui->lb_msg->setText(QString::fromUtf8(not_connected_text));
}

void MainWindow::handle_pin(const std::string& accepted_pin) {
  pin = accepted_pin;
  clear_layout(ui->main_widget->layout());
  ui->main_widget->layout()->addWidget(new OtpWidget(nullptr, key_actor, pin));
  ui->menuToken->setEnabled(true);
  change_pin_button_status();
}

void MainWindow::bt_otp_sel_clicked() {
  clear_layout(ui->main_widget->layout());
  ui->main_widget->layout()->addWidget(new OtpWidget(nullptr, key_actor, pin));
}

void MainWindow::bt_setting_sel_clicked() {
  clear_layout(ui->main_widget->layout());
  ui->main_widget->layout()->addWidget(new SetPinWidget(nullptr, as_actor(), key_actor));
}

void MainWindow::bt_about_clicked() {
  AboutDiag about{this};
  about.exec();
}

void MainWindow::change_pin_button_status() {
  if (!is_pin_policy_enabled(key_actor)) {
    ui->actionChange_PIN->setEnabled(false);
    return;
  }
  ui->actionChange_PIN->setEnabled(true);
  auto empty = is_access_empty(key_actor);
  if (!empty) {
    spdlog::error("[change_pin_button_status] Failed to check is_access_empty");
    return;
  }
  ui->actionChange_PIN->setText(*empty
                                   ? QCoreApplication::translate("MainWindow", "Set PIN")
                                   : QCoreApplication::translate("MainWindow", "Change PIN"));
}
