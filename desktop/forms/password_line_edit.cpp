#include "desktop/forms/password_line_edit.hpp"

#include <QAction>
#include <QFocusEvent>
#include <QIcon>
#include <QToolButton>

namespace {

// The pictures are SVG files under ":/pic"; the image loader finds them by
// trying the extensions of the formats it supports.
const char* const eye_off_picture = ":/pic/eye-off";
const char* const eye_on_picture = ":/pic/eye-on";

} // namespace

PasswordLineEdit::PasswordLineEdit(QWidget* parent) : QLineEdit(parent) {
  setEchoMode(QLineEdit::Password);
  QAction* reveal = addAction(QIcon(eye_off_picture), QLineEdit::TrailingPosition);
  // The line edit itself comes first among the action's widgets, then the
  // tool button it made for the action.
  reveal_button = qobject_cast<QToolButton*>(reveal->associatedWidgets().last());
  reveal_button->hide();
  reveal_button->setCursor(Qt::PointingHandCursor);
  connect(reveal_button, &QToolButton::pressed, this, &PasswordLineEdit::show_password);
  connect(reveal_button, &QToolButton::released, this, &PasswordLineEdit::hide_password);
}

PasswordLineEdit::~PasswordLineEdit() = default;

void PasswordLineEdit::show_password() {
  reveal_button->setIcon(QIcon(eye_on_picture));
  setEchoMode(QLineEdit::Normal);
}

void PasswordLineEdit::hide_password() {
  reveal_button->setIcon(QIcon(eye_off_picture));
  setEchoMode(QLineEdit::Password);
}

void PasswordLineEdit::enterEvent(QEvent* event) {
  reveal_button->show();
  QLineEdit::enterEvent(event);
}

void PasswordLineEdit::leaveEvent(QEvent* event) {
  reveal_button->hide();
  QLineEdit::leaveEvent(event);
}

void PasswordLineEdit::focusInEvent(QFocusEvent* event) {
  reveal_button->show();
  QLineEdit::focusInEvent(event);
}

void PasswordLineEdit::focusOutEvent(QFocusEvent* event) {
  reveal_button->hide();
  QLineEdit::focusOutEvent(event);
}
