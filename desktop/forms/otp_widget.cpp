#include "desktop/forms/otp_widget.hpp"

#include <chrono>
#include <utility>

#include <caf/exit_reason.hpp>
#include <caf/message_handler.hpp>
#include <caf/send.hpp>
#include <spdlog/spdlog.h>

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLCDNumber>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "common/unix_clock.hpp"
#include "desktop/forms/attach_companion.hpp"
#include "desktop/ticker/otp_widget_actor_detach.hpp"
#include "desktop/ticker/print_line.hpp"
#include "desktop/ticker/token_infos.hpp"

OtpWidget::OtpWidget(QWidget* parent, fido_otp_actor key, std::string pin_text)
  : caf::mixin::actor_widget<QWidget>(parent, Qt::WindowFlags()) {
  setup_ui();
  key_actor = std::move(key);
  pin = std::move(pin_text);
  lb_msg->setText(QString());
  progressBar->setRange(0, period);
  progressBar->setValue(0);
  show_code(QString());
  init();
}

OtpWidget::~OtpWidget() {
  print_line("destroy OtpWidget...");
  caf::anon_send_exit(ticker, caf::exit_reason::user_shutdown);
}

void OtpWidget::init() {
  attach_companion(*this);
  ticker = common_actor_system->spawn<OtpWidgetActorDetach, caf::detached>(
    as_actor(), key_actor);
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
  request_view<fido_otp_actor> call{*common_actor_system, key_actor};
  auto show_error = [this](const caf::error& err) {
    lb_msg->setText(QString::fromStdString(print_error(err)));
  };
  auto has_code = call(has_atom::value, access_atom::value);
  if (!has_code) {
    spdlog::error("[OtpWidget::get_access] failed to get has access");
    show_error(has_code.error());
    return;
  }
  auto policy = call(check_atom::value, pin_atom::value, policy_atom::value);
  if (!policy) {
    spdlog::error(
      "[OtpWidget::get_access] failed to check if pin policy enabled.");
    show_error(policy.error());
    return;
  }
  if (*policy && !*has_code) {
    spdlog::info("[OtpWidget::get_access] PIN policy enabled but PIN is empty.");
    lb_msg->setText("Please set a PIN first as PIN policy is enabled.");
    return;
  }
  if (!*has_code) {
    grant_access();
    return;
  }
  auto expired = call(check_atom::value, pin_atom::value, expire_atom::value);
  if (!expired) {
    show_error(expired.error());
    return;
  }
  if (*expired) {
    spdlog::info("PIN expired");
    lb_msg->setText("PIN has been expired. Please change PIN.");
    return;
  }
  auto verified = call(verify_atom::value, access_atom::value, pin);
  if (!verified) {
    spdlog::error("[OtpWidget::get_access] Failed to verify pin. Error={}",
                  print_error(verified.error()));
    show_error(verified.error());
    return;
  }
  if (!*verified) {
    spdlog::error("[OtpWidget::get_access] PIN is incorrect");
    lb_msg->setText("PIN is incorrect.");
    return;
  }
  grant_access();
}

void OtpWidget::grant_access() {
  has_access = true;
  self()->send(self(), name_atom::value);
}

void OtpWidget::handle_token_list(const OtpTokenInfoList& list) {
  token_infos = list;
  // Each entry goes on top, so the selector lists the tokens in reverse and
  // the list's first entry ends up at the bottom, as the current item.
  comboBox->clear();
  for (const auto& info : list)
    comboBox->insertItem(0, QString::fromStdString(info.name));
  if (!list.empty()) {
    self()->send(self(), get_atom::value, access_atom::value);
    period = static_cast<int32_t>(list.front().period);
  }
}

void OtpWidget::handle_otp(const std::string& code, uint64_t step) {
  print_line("set");
  lcdNumber->setDigitCount(static_cast<int>(code.size()));
  show_code(QString::fromStdString(code));
  shown_step = step;
  print_line("set done");
}

void OtpWidget::handle_progress() {
  // Nothing sends this message; it is taken and ignored.
}

void OtpWidget::handle_msg(const std::string& text) {
  lb_msg->setText(QString::fromStdString(text));
}

void OtpWidget::handle_stop() {
  print_line("stop atom");
  has_access = false;
  comboBox->clear();
  progressBar->setValue(0);
  show_code(QString());
}

void OtpWidget::handle_ui_tick() {
  if (has_access) {
    const auto now = static_cast<uint64_t>(unix_time_now());
    if (period > 0) {
      const uint64_t step = now / static_cast<uint64_t>(period);
      if (step > shown_step) {
        print_line("clear" + std::to_string(step) + " "
                   + std::to_string(shown_step));
        show_code(QString());
      }
      progressBar->setRange(0, period);
      progressBar->setValue(static_cast<int>(now % static_cast<uint64_t>(period)));
    } else {
      // A token without a period has no countdown: an empty bar. (A range
      // of 0 to 0 would make Qt show a busy indicator instead.)
      progressBar->setRange(0, 1);
      progressBar->setValue(0);
    }
  }
  self()->delayed_send(self(), std::chrono::seconds(1), tick_atom::value);
}

void OtpWidget::handle_name() {
  auto name = comboBox->currentText().toStdString();
  if (has_access)
    self()->send(ticker, name_atom::value, std::move(name), pin);
}

void OtpWidget::index_changed(QString ss) {
  show_code(QString());
  if (auto info = find_token_info(token_infos, ss.toStdString()))
    period = static_cast<int32_t>(info->period);
  self()->send(self(), name_atom::value);
}

void OtpWidget::pin_input() {
  // The page takes its PIN from the main window; there is no input to read.
}

void OtpWidget::copy_clicked() {
  QGuiApplication::clipboard()->setText(shown_code);
}

void OtpWidget::show_code(const QString& code) {
  shown_code = code;
  lcdNumber->display(code);
}

void OtpWidget::setup_ui() {
  if (objectName().isEmpty())
    setObjectName(QString::fromUtf8("OtpWidget"));
  resize(273, 303);
  setStyleSheet(QString::fromUtf8("font: 13px \"Tahoma\";"));

  verticalLayout = new QVBoxLayout(this);
  verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
  int bottom = 0;
  verticalLayout->getContentsMargins(nullptr, nullptr, nullptr, &bottom);
  verticalLayout->setContentsMargins(9, 9, 9, bottom);

  widget_2 = new QWidget(this);
  widget_2->setObjectName(QString::fromUtf8("widget_2"));
  horizontalLayout_2 = new QHBoxLayout(widget_2);
  horizontalLayout_2->setObjectName(QString::fromUtf8("horizontalLayout_2"));
  horizontalLayout_2->setSpacing(0);
  horizontalLayout_2->setContentsMargins(0, 0, 0, 0);

  label_2 = new QLabel(widget_2);
  label_2->setObjectName(QString::fromUtf8("label_2"));
  label_2->setMinimumSize(QSize(40, 40));
  label_2->setMaximumSize(QSize(40, 40));
  label_2->setPixmap(
    QPixmap(QString::fromUtf8(":/pic/Trivond Authenticator/Vossic 64 x 64.png")));
  label_2->setScaledContents(true);
  horizontalLayout_2->addWidget(label_2);

  label_3 = new QLabel(widget_2);
  label_3->setObjectName(QString::fromUtf8("label_3"));
  QFont title_font;
  title_font.setFamily(QString::fromUtf8("Tahoma"));
  title_font.setBold(false);
  title_font.setItalic(false);
  title_font.setWeight(50);
  label_3->setFont(title_font);
  label_3->setStyleSheet(QString::fromUtf8("font: 18px \"Tahoma\";"));
  horizontalLayout_2->addWidget(label_3);

  horizontalSpacer_2 =
    new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  horizontalLayout_2->addItem(horizontalSpacer_2);

  verticalLayout->addWidget(widget_2);

  comboBox = new QComboBox(this);
  comboBox->setObjectName(QString::fromUtf8("comboBox"));
  comboBox->setMinimumSize(QSize(200, 25));
  comboBox->setMaximumSize(QSize(9999, 25));
  verticalLayout->addWidget(comboBox);

  widget_3 = new QWidget(this);
  widget_3->setObjectName(QString::fromUtf8("widget_3"));
  widget_3->setMinimumSize(QSize(0, 0));
  horizontalLayout_3 = new QHBoxLayout(widget_3);
  horizontalLayout_3->setObjectName(QString::fromUtf8("horizontalLayout_3"));
  horizontalLayout_3->setSpacing(5);
  horizontalLayout_3->setContentsMargins(0, 5, 0, 5);

  lcdNumber = new QLCDNumber(widget_3);
  lcdNumber->setObjectName(QString::fromUtf8("lcdNumber"));
  lcdNumber->setMinimumSize(QSize(200, 40));
  lcdNumber->setMaximumSize(QSize(9999, 40));
  lcdNumber->setStyleSheet(
    QString::fromUtf8("background-color: rgb(213, 213, 213)"));
  lcdNumber->setFrameShape(QFrame::NoFrame);
  lcdNumber->setDigitCount(6);
  horizontalLayout_3->addWidget(lcdNumber);

  pushButton = new QPushButton(widget_3);
  pushButton->setObjectName(QString::fromUtf8("pushButton"));
  pushButton->setMinimumSize(QSize(40, 40));
  pushButton->setMaximumSize(QSize(40, 40));
  QIcon copy_icon;
  copy_icon.addFile(QString::fromUtf8(":/pic/C2cBTN.png"), QSize(),
                    QIcon::Normal, QIcon::Off);
  pushButton->setIcon(copy_icon);
  pushButton->setIconSize(QSize(40, 40));
  pushButton->setFlat(true);
  horizontalLayout_3->addWidget(pushButton);

  verticalLayout->addWidget(widget_3);

  progressBar = new QProgressBar(this);
  progressBar->setObjectName(QString::fromUtf8("progressBar"));
  progressBar->setMinimumSize(QSize(200, 25));
  progressBar->setMaximumSize(QSize(9999, 25));
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  verticalLayout->addWidget(progressBar);

  lb_msg = new QLabel(this);
  lb_msg->setObjectName(QString::fromUtf8("lb_msg"));
  lb_msg->setMinimumSize(QSize(0, 50));
  lb_msg->setMaximumSize(QSize(16777215, 50));
  lb_msg->setStyleSheet(QString());
  lb_msg->setWordWrap(true);
  verticalLayout->addWidget(lb_msg);

  widget = new QWidget(this);
  widget->setObjectName(QString::fromUtf8("widget"));
  widget->setSizePolicy(
    QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum));
  widget->setMinimumSize(QSize(0, 0));
  horizontalLayout = new QHBoxLayout(widget);
  horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));
  horizontalLayout->setSpacing(0);
  horizontalLayout->setContentsMargins(0, 0, 0, 0);

  horizontalSpacer =
    new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  horizontalLayout->addItem(horizontalSpacer);

  label = new QLabel(widget);
  label->setObjectName(QString::fromUtf8("label"));
  label->setMinimumSize(QSize(130, 50));
  label->setMaximumSize(QSize(130, 50));
  label->setPixmap(QPixmap(QString::fromUtf8(":/pic/korvane.png")));
  label->setScaledContents(true);
  horizontalLayout->addWidget(label);

  verticalLayout->addWidget(widget);

  verticalSpacer =
    new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding);
  verticalLayout->addItem(verticalSpacer);

  retranslate_ui();
  // The selector reports the text of its new current item; it is empty when
  // the selector has been emptied.
  connect(comboBox, SIGNAL(currentIndexChanged(QString)), this,
          SLOT(index_changed(QString)));
  connect(pushButton, &QPushButton::clicked, this, &OtpWidget::copy_clicked);
  QMetaObject::connectSlotsByName(this);
}

void OtpWidget::retranslate_ui() {
  setWindowTitle(QCoreApplication::translate("OtpWidget", "Form"));
  label_3->setText(QCoreApplication::translate("OtpWidget", "Trivond"));
  pushButton->setText(QString());
  lb_msg->setText(QCoreApplication::translate("OtpWidget", "msg..."));
}
