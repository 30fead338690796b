#pragma once

#include <QLineEdit>

class QEvent;
class QFocusEvent;
class QToolButton;

/// A PIN entry field: the text is hidden, and an eye button at the trailing
/// end shows it while the button is held down. The eye button is visible
/// only while the pointer is over the field or the field has the focus.
class PasswordLineEdit : public QLineEdit {
public:
  explicit PasswordLineEdit(QWidget* parent = nullptr);
  ~PasswordLineEdit() override;

protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  void show_password();
  void hide_password();

  // The tool button that the line edit made for the trailing eye action; a
  // child of the line edit.
  QToolButton* reveal_button;
};
