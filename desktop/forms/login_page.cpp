/*
 * Builds the PIN page in code and checks an entered PIN away from the GUI thread. A click disables
 * the Go button and starts a detached worker that makes a blocking request to the key actor. The
 * worker reports only by messages to the page's companion actor, and sends an accepted PIN to the
 * main window. The page's handlers run on the GUI thread, where `enable_atom` re-enables the
 * button and `msg_atom` sets the message label, so the worker never touches a widget.
 */
#include "desktop/forms/login_page.hpp"

#include <utility>

#include <caf/message_handler.hpp>
#include <caf/send.hpp>
#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "desktop/forms/attach_companion.hpp"
#include "desktop/forms/reenable_guard.hpp"
#include "desktop/forms/start_worker.hpp"

namespace {

// One PIN check, on its own detached thread. It touches no widget: the page
// and the main window hear of it by messages only, and a page that is gone
// by then drops them.
void verify_pin_worker(caf::actor page, fido_otp_actor key_actor, std::string pin,
                       caf::actor main_window) {
  auto guard = make_reenable_guard(page);
  request_view<fido_otp_actor> verify{*common_actor_system, key_actor};
  // This blocks the worker thread until the key actor answers or is lost. An error means the check
  // could not be made, which is not the same as false, a wrong PIN.
  auto accepted = verify(verify_atom::value, access_atom::value, pin);
  if (!accepted) {
    auto text = print_error(accepted.error());
    spdlog::error("Failed to verify PIN. Error: {}", text);
    // Sent anonymously to a page that may already be gone; a gone page drops the message.
    caf::anon_send(page, msg_atom::value, text);
  } else if (*accepted) {
    spdlog::info("PIN OK");
    caf::anon_send(page, msg_atom::value, std::string{"PIN OK."});
    // Only an accepted PIN reaches the main window, whose handler replaces this page with the OTP
    // page.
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
    key_actor(std::move(key)) {
  // This creates every child widget that the handlers and `go_click` use, so it must run first.
  setup_ui();
  // Clears the placeholder text that retranslate_ui puts into the label.
  lb_msg->setText(QString());
  attach_companion(*this);
  // The handlers run on the GUI thread, so they may change widgets directly.
  set_message_handler([this](caf::actor_companion*) -> caf::message_handler {
    return {
      [this](enable_atom) { handle_enable(); },
      [this](msg_atom, const std::string& text) { handle_msg(text); },
    };
  });
}

LoginPage::~LoginPage() = default;

void LoginPage::go_click() {
  // The worker gets its own copy of the PIN, so edits to the field after the click do not change
  // the PIN being checked.
  std::string pin = le_pin->text().toStdString();
  // The button stays disabled until an enable message arrives, so only one check runs at a time;
  // Enter in the field is blocked as well.
  bt_go->setEnabled(false);
  // The lambda captures actor handles and the PIN, never `this`, because the detached worker may
  // outlive the page.
  auto failure = start_worker(
    [page = as_actor(), key = key_actor, pin = std::move(pin), window = main_window]() mutable {
      verify_pin_worker(std::move(page), std::move(key), std::move(pin), std::move(window));
    });
  // A failure text means that no worker runs, so nothing else would re-enable the button.
  if (failure) {
    lb_msg->setText(QString::fromStdString(*failure));
    bt_go->setEnabled(true);
  }
}

void LoginPage::handle_enable() {
  bt_go->setEnabled(true);
}

void LoginPage::handle_msg(const std::string& text) {
  lb_msg->setText(QString::fromStdString(text));
}

void LoginPage::setup_ui() {
  if (objectName().isEmpty())
    setObjectName(QString::fromUtf8("LoginPage"));
  // The children are laid out left to right: a margin column, the centre column with the prompt,
  // field and message, then another margin column.
  resize(219, 139);
  setStyleSheet(QString::fromUtf8("font: 13px \"Tahoma\";"));

  horizontalLayout = new QHBoxLayout(this);
  horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));

  widget = new QWidget(this);
  widget->setObjectName(QString::fromUtf8("widget"));
  widget->setMinimumSize(QSize(0, 0));
  // 16777215 is Qt's largest widget size, so this column is at most 30 pixels wide and may be of
  // any height.
  widget->setMaximumSize(QSize(30, 16777215));
  horizontalLayout->addWidget(widget);

  widget_3 = new QWidget(this);
  widget_3->setObjectName(QString::fromUtf8("widget_3"));
  verticalLayout = new QVBoxLayout(widget_3);
  verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
  int top = 0;
  int right = 0;
  int bottom = 0;
  // Keeps the style's top, right and bottom margins and sets only the left one to zero.
  verticalLayout->getContentsMargins(nullptr, &top, &right, &bottom);
  verticalLayout->setContentsMargins(0, top, right, bottom);

  // The expanding spacers above and below keep the content vertically centred.
  verticalSpacer = new QSpacerItem(20, 3, QSizePolicy::Minimum, QSizePolicy::Expanding);
  verticalLayout->addItem(verticalSpacer);

  label = new QLabel(widget_3);
  label->setObjectName(QString::fromUtf8("label"));
  verticalLayout->addWidget(label);

  widget_2 = new QWidget(widget_3);
  widget_2->setObjectName(QString::fromUtf8("widget_2"));
  horizontalLayout_2 = new QHBoxLayout(widget_2);
  horizontalLayout_2->setObjectName(QString::fromUtf8("horizontalLayout_2"));
  horizontalLayout_2->setSpacing(0);
  horizontalLayout_2->setContentsMargins(0, 0, 0, 0);

  le_pin = new QLineEdit(widget_2);
  le_pin->setObjectName(QString::fromUtf8("le_pin"));
  le_pin->setMinimumSize(QSize(120, 0));
  le_pin->setEchoMode(QLineEdit::Password);
  horizontalLayout_2->addWidget(le_pin);

  bt_go = new QPushButton(widget_2);
  bt_go->setObjectName(QString::fromUtf8("bt_go"));
  bt_go->setMinimumSize(QSize(40, 40));
  QIcon go_icon;
  // The button shows only this icon, because retranslate_ui leaves its text empty.
  go_icon.addFile(QString::fromUtf8(":/pic/GoBTN.png"), QSize(), QIcon::Normal, QIcon::Off);
  bt_go->setIcon(go_icon);
  bt_go->setIconSize(QSize(40, 40));
  bt_go->setFlat(true);
  horizontalLayout_2->addWidget(bt_go);

  verticalLayout->addWidget(widget_2);

  lb_msg = new QLabel(widget_3);
  lb_msg->setObjectName(QString::fromUtf8("lb_msg"));
  lb_msg->setMinimumSize(QSize(0, 25));
  verticalLayout->addWidget(lb_msg);

  verticalSpacer_2 = new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
  verticalLayout->addItem(verticalSpacer_2);

  horizontalLayout->addWidget(widget_3);

  widget_4 = new QWidget(this);
  widget_4->setObjectName(QString::fromUtf8("widget_4"));
  widget_4->setMaximumSize(QSize(30, 16777215));
  horizontalLayout->addWidget(widget_4);

  retranslate_ui();
  connect(bt_go, &QPushButton::clicked, this, &LoginPage::go_click);
  // Enter in the field acts as a click, and so does nothing while the
  // button is disabled.
  connect(le_pin, &QLineEdit::returnPressed, bt_go, &QPushButton::click);
  // This also connects any slot named in the on_<object>_<signal> pattern; `go_click` is connected
  // explicitly above.
  QMetaObject::connectSlotsByName(this);
}

void LoginPage::retranslate_ui() {
  setWindowTitle(QCoreApplication::translate("LoginPage", "Form"));
  label->setText(QCoreApplication::translate("LoginPage", "Please enter your PIN:"));
  le_pin->setPlaceholderText(QCoreApplication::translate("LoginPage", "PIN"));
  bt_go->setText(QString());
  // The constructor clears this placeholder right after setup.
  lb_msg->setText(QCoreApplication::translate("LoginPage", "msg.."));
}
