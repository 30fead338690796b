// The PIN field with its eye button: when the button shows, and that the
// text is readable only while the button is held down.

#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "desktop/forms/password_line_edit.hpp"
#include "tests/desktop/gui_support.hpp"

namespace {

// Renders the icon at 16 x 16 and turns it into an image, so that two icons are compared by their
// pixels rather than as objects.
QImage picture_of(const QIcon& icon) {
  return icon.pixmap(QSize(16, 16)).toImage();
}

class PasswordField : public testing::Test {
protected:
  // The plain field is added first so that it, not the PIN field, holds the focus when the window
  // opens; every test then starts with the eye hidden.
  void SetUp() override {
    auto* layout = new QHBoxLayout(&window);
    // The plain field comes first and takes the focus when the window opens.
    other = new QLineEdit(&window);
    field = new PasswordLineEdit(&window);
    layout->addWidget(other);
    layout->addWidget(field);
    window.resize(320, 60);
    window.show();
    // Activating the window and waiting for it lets setFocus and hasFocus work in the focus tests.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setText(QStringLiteral("s3cret"));
    // Takes the first QToolButton child of the field as the eye; each test relies on it being the
    // only one.
    eye = field->findChild<QToolButton*>();
    ASSERT_NE(eye, nullptr);
  }

  // sendEvent delivers the bare Enter or Leave event synchronously, so the eye's visibility can be
  // checked on the very next line without waiting.
  void hover(QEvent::Type type) {
    QEvent event{type};
    QApplication::sendEvent(field, &event);
  }

  // Both conditions are needed: in Password mode the text "s3cret" is shown as six mask
  // characters, so displayText differs from text.
  bool text_readable() const {
    return field->echoMode() == QLineEdit::Normal && field->displayText() == field->text();
  }

  QWidget window;
  PasswordLineEdit* field = nullptr;
  QLineEdit* other = nullptr;
  QToolButton* eye = nullptr;
};

// The two pictures must differ, or the icon checks in the press test could not tell the pressed
// eye from the released one.
TEST_F(PasswordField, TheEyePicturesAreCompiledInAndLoad) {
  for (const char* path : {":/pic/eye-on", ":/pic/eye-off"})
    EXPECT_FALSE(QIcon(QString::fromUtf8(path)).pixmap(QSize(16, 16)).isNull()) << path;
  EXPECT_NE(picture_of(QIcon(QStringLiteral(":/pic/eye-on"))),
            picture_of(QIcon(QStringLiteral(":/pic/eye-off"))));
}

TEST_F(PasswordField, NewFieldHidesTheTextAndTheEye) {
  EXPECT_FALSE(eye->isVisible());
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_NE(field->displayText(), field->text());
}

// Focus alone shows the eye; Leave hides it although the field keeps the focus, and Enter brings
// it back.
TEST_F(PasswordField, PointerLeavingHidesTheEyeEvenWithFocus) {
  field->setFocus();
  ASSERT_TRUE(wait_until([&] { return field->hasFocus(); }));
  EXPECT_TRUE(eye->isVisible());
  hover(QEvent::Leave);
  EXPECT_FALSE(eye->isVisible());
  hover(QEvent::Enter);
  EXPECT_TRUE(eye->isVisible());
}

TEST_F(PasswordField, FocusLeavingHidesTheEyeEvenUnderThePointer) {
  hover(QEvent::Enter);
  EXPECT_TRUE(eye->isVisible());
  // Focus passes through the PIN field first so that it actually leaves it when the plain field
  // takes it.
  field->setFocus();
  other->setFocus();
  ASSERT_TRUE(wait_until([&] { return other->hasFocus(); }));
  EXPECT_FALSE(eye->isVisible());
}

TEST_F(PasswordField, TextIsReadableOnlyWhileTheEyeIsHeld) {
  // Enter first, so the eye is shown; pressing swaps it to eye-on, and releasing restores eye-off
  // and Password mode.
  hover(QEvent::Enter);
  EXPECT_EQ(picture_of(eye->icon()), picture_of(QIcon(QStringLiteral(":/pic/eye-off"))));
  QTest::mousePress(eye, Qt::LeftButton);
  EXPECT_TRUE(text_readable());
  EXPECT_EQ(picture_of(eye->icon()), picture_of(QIcon(QStringLiteral(":/pic/eye-on"))));
  save_screenshot(&window, "password_field_eye_pressed");
  QTest::mouseRelease(eye, Qt::LeftButton);
  EXPECT_FALSE(text_readable());
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(picture_of(eye->icon()), picture_of(QIcon(QStringLiteral(":/pic/eye-off"))));
}

// Checks that the eye does not swallow keys: a space, Return (exactly one returnPressed) and the
// placeholder all behave as in a plain QLineEdit.
TEST_F(PasswordField, TypingAndEnterWorkAsInAPlainField) {
  QSignalSpy entered{field, &QLineEdit::returnPressed};
  field->clear();
  field->setPlaceholderText(QStringLiteral("New PIN"));
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("ab 1"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(field->text(), QStringLiteral("ab 1"));
  EXPECT_EQ(entered.count(), 1);
  EXPECT_EQ(field->placeholderText(), QStringLiteral("New PIN"));
}

} // namespace
