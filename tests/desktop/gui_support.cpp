/*
 * Implements the desktop test helpers: event-pumping waits bounded at ten seconds, PNG screenshots
 * under the artifacts directory, and UTF-8 label text.
 */
#include "tests/desktop/gui_support.hpp"

#include <QDir>
#include <QPixmap>
#include <QTest>

bool wait_until(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, 10000);
}

void save_screenshot(QWidget* widget, const std::string& name) {
  QDir dir{QString::fromUtf8(DESKTOP_ARTIFACTS_DIR)};
  dir.mkpath(QStringLiteral("."));
  widget->grab().save(dir.filePath(QString::fromStdString(name + ".png")), "PNG");
}

std::string text_of(const QLabel* label) {
  return label->text().toStdString();
}
