#include "desktop/forms/main_window.hpp"

#include <utility>

#include <caf/io/middleman.hpp>
#include <caf/message_handler.hpp>
#include <caf/scoped_actor.hpp>
#include <caf/send.hpp>
#include <spdlog/spdlog.h>

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSpacerItem>
#include <QStatusBar>
#include <QVBoxLayout>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "desktop/forms/about_diag.hpp"
#include "desktop/forms/attach_companion.hpp"
#include "desktop/forms/login_page.hpp"
#include "desktop/forms/otp_widget.hpp"
#include "desktop/forms/set_pin_widget.hpp"

namespace {

const char* const not_connected_text = "Failed to connect to velkaris.";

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

MainWindow::MainWindow() : caf::mixin::actor_widget<QMainWindow>(nullptr, Qt::WindowFlags()) {
  setup_ui();
  init();
}

MainWindow::~MainWindow() = default;

void MainWindow::init() {
  attach_companion(*this);
  // Only (pin_atom, PIN) is meant for the window; anything else is dropped.
  self()->set_default_handler(
    [](caf::scheduled_actor*, caf::message_view& msg) -> caf::result<caf::message> {
      spdlog::debug("[MainWindow] ignored a message of {} elements", msg.content().size());
      return caf::sec::unexpected_message;
    });
  lb_msg->setText(QString());
  auto* pages = new QVBoxLayout(main_widget);
  pages->setContentsMargins(0, 0, 0, 0);
  menuToken->setEnabled(false);

  auto front = common_actor_system->middleman().remote_actor(service_host, service_port);
  if (!front) {
    spdlog::critical("Failed to get service actor");
    lb_msg->setText(QString::fromUtf8(not_connected_text));
    return;
  }
  {
    caf::scoped_actor requester{*common_actor_system};
    bool connected = false;
    requester->request(*front, caf::infinite, get_atom::value, actor_fido_otp::value)
      .receive(
        [&](caf::actor& key) {
          spdlog::info("get fido otp actor");
          key_actor = caf::actor_cast<fido_otp_actor>(key);
          connected = true;
        },
        [&](caf::error&) {
          spdlog::critical("Failed to get fido otp actor");
          lb_msg->setText(QString::fromUtf8(not_connected_text));
        });
    if (!connected)
      return;
  }

  request_view<fido_otp_actor> has_access{*common_actor_system, key_actor};
  auto has_code = has_access(has_atom::value, access_atom::value);
  if (!has_code) {
    lb_msg->setText(QString::fromStdString(print_error(has_code.error())));
    return;
  }
  if (*has_code) {
    main_widget->layout()->addWidget(new LoginPage(main_widget, as_actor(), key_actor));
    adjustSize();
  } else {
    // Handled once the event loop runs: the OTP page opens right after the
    // window is shown.
    caf::anon_send(as_actor(), pin_atom::value, std::string{});
  }
  set_message_handler([this](caf::actor_companion*) -> caf::message_handler {
    return {
      [this](pin_atom, const std::string& accepted_pin) { handle_pin(accepted_pin); },
    };
  });
}

void MainWindow::handle_pin(const std::string& accepted_pin) {
  pin = accepted_pin;
  clear_layout(main_widget->layout());
  main_widget->layout()->addWidget(new OtpWidget(nullptr, key_actor, pin));
  menuToken->setEnabled(true);
  change_pin_button_status();
}

void MainWindow::bt_otp_sel_clicked() {
  clear_layout(main_widget->layout());
  main_widget->layout()->addWidget(new OtpWidget(nullptr, key_actor, pin));
}

void MainWindow::bt_setting_sel_clicked() {
  clear_layout(main_widget->layout());
  main_widget->layout()->addWidget(new SetPinWidget(nullptr, as_actor(), key_actor));
}

void MainWindow::bt_about_clicked() {
  AboutDiag about{this};
  about.exec();
}

void MainWindow::change_pin_button_status() {
  if (!is_pin_policy_enabled(key_actor)) {
    actionChange_PIN->setEnabled(false);
    return;
  }
  actionChange_PIN->setEnabled(true);
  auto empty = is_access_empty(key_actor);
  if (!empty) {
    spdlog::error("[change_pin_button_status] Failed to check is_access_empty");
    return;
  }
  actionChange_PIN->setText(*empty ? QCoreApplication::translate("MainWindow", "Set PIN")
                                   : QCoreApplication::translate("MainWindow", "Change PIN"));
}

void MainWindow::setup_ui() {
  if (objectName().isEmpty())
    setObjectName(QString::fromUtf8("MainWindow"));
  resize(399, 265);
  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  setStyleSheet(QString::fromUtf8("font: 13px \"Tahoma\";"));

  actionOTP = new QAction(this);
  actionOTP->setObjectName(QString::fromUtf8("actionOTP"));
  actionChange_PIN = new QAction(this);
  actionChange_PIN->setObjectName(QString::fromUtf8("actionChange_PIN"));
  actionAbout = new QAction(this);
  actionAbout->setObjectName(QString::fromUtf8("actionAbout"));

  centralwidget = new QWidget(this);
  centralwidget->setObjectName(QString::fromUtf8("centralwidget"));
  centralwidget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  verticalLayout_2 = new QVBoxLayout(centralwidget);
  verticalLayout_2->setObjectName(QString::fromUtf8("verticalLayout_2"));

  widget_2 = new QWidget(centralwidget);
  widget_2->setObjectName(QString::fromUtf8("widget_2"));
  widget_2->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  horizontalLayout = new QHBoxLayout(widget_2);
  horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));

  widget = new QWidget(widget_2);
  widget->setObjectName(QString::fromUtf8("widget"));
  widget->setMinimumSize(QSize(30, 0));
  widget->setMaximumSize(QSize(30, 16777215));
  verticalLayout = new QVBoxLayout(widget);
  verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
  verticalLayout->setSpacing(0);
  verticalLayout->setContentsMargins(0, 0, 0, 0);
  verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
  verticalLayout->addItem(verticalSpacer);
  horizontalLayout->addWidget(widget);

  main_widget = new QWidget(widget_2);
  main_widget->setObjectName(QString::fromUtf8("main_widget"));
  main_widget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  main_widget->setMinimumSize(QSize(0, 0));
  main_widget->setBaseSize(QSize(0, 0));
  horizontalLayout->addWidget(main_widget);

  widget_3 = new QWidget(widget_2);
  widget_3->setObjectName(QString::fromUtf8("widget_3"));
  widget_3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  widget_3->setMinimumSize(QSize(30, 0));
  widget_3->setMaximumSize(QSize(30, 16777215));
  horizontalLayout->addWidget(widget_3);

  verticalLayout_2->addWidget(widget_2);

  lb_msg = new QLabel(centralwidget);
  lb_msg->setObjectName(QString::fromUtf8("lb_msg"));
  lb_msg->setMinimumSize(QSize(0, 25));
  lb_msg->setMaximumSize(QSize(9999, 9999));
  lb_msg->setWordWrap(true);
  verticalLayout_2->addWidget(lb_msg);

  verticalSpacer_2 = new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
  verticalLayout_2->addItem(verticalSpacer_2);

  setCentralWidget(centralwidget);

  menubar = new QMenuBar(this);
  menubar->setObjectName(QString::fromUtf8("menubar"));
  menubar->setGeometry(QRect(0, 0, 399, 25));
  menubar->setMinimumSize(QSize(0, 25));
  menubar->setMaximumSize(QSize(16777215, 50));
  menubar->setStyleSheet(QString());
  menuToken = new QMenu(menubar);
  menuToken->setObjectName(QString::fromUtf8("menuToken"));
  menuAbout = new QMenu(menubar);
  menuAbout->setObjectName(QString::fromUtf8("menuAbout"));
  setMenuBar(menubar);

  statusbar = new QStatusBar(this);
  statusbar->setObjectName(QString::fromUtf8("statusbar"));
  setStatusBar(statusbar);

  menubar->addAction(menuToken->menuAction());
  menubar->addAction(menuAbout->menuAction());
  menuToken->addAction(actionOTP);
  menuToken->addAction(actionChange_PIN);
  menuAbout->addAction(actionAbout);

  retranslate_ui();
  connect(actionChange_PIN, &QAction::triggered, this, &MainWindow::bt_setting_sel_clicked);
  connect(actionOTP, &QAction::triggered, this, &MainWindow::bt_otp_sel_clicked);
  connect(actionAbout, &QAction::triggered, this, &MainWindow::bt_about_clicked);
  QMetaObject::connectSlotsByName(this);
}

void MainWindow::retranslate_ui() {
  setWindowTitle(QCoreApplication::translate("MainWindow", "Trivond Authenticator (M7)"));
  actionOTP->setText(QCoreApplication::translate("MainWindow", "Display OTP"));
  actionChange_PIN->setText(QCoreApplication::translate("MainWindow", "Change PIN"));
  actionAbout->setText(QCoreApplication::translate("MainWindow", "About"));
  lb_msg->setText(QCoreApplication::translate("MainWindow", "msg.."));
  menuToken->setTitle(QCoreApplication::translate("MainWindow", "Token"));
  menuAbout->setTitle(QCoreApplication::translate("MainWindow", "Help"));
}
