/*
 * Drives an OtpWidget under the manual clock. open builds and shows the page, then takes the first
 * timer held for any actor other than the page's own actor as the ticker. ticker_tick and ui_tick
 * each release one held timer, then settle pumps Qt events so that what the tick posted reaches
 * the widgets. close_page ends the ticker and waits for its down message, and the accessors look
 * up the page's widgets by object name.
 */
#include "tests/otp_page/page_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <caf/exit_reason.hpp>
#include <caf/scoped_actor.hpp>
#include <caf/system_messages.hpp>

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLCDNumber>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "common/config.hpp"

namespace {

constexpr std::chrono::seconds wait_limit{10};

template <class T>
T* part(const OtpWidget* page, const char* name) {
  // A missing child throws instead of returning null, so a renamed widget fails the test with its
  // name.
  auto result = page->findChild<T*>(name);
  if (result == nullptr)
    throw std::runtime_error(std::string{"the page has no "} + name);
  return result;
}

} // namespace

void OtpPage::TearDown() {
  if (page)
    close_page();
  // Clearing the clock drops the timers still held, so none of them fires into the next test.
  clock.clear();
}

void OtpPage::open(const std::string& pin) {
  page = std::make_unique<OtpWidget>(nullptr, key.handle(), pin);
  companion = page->as_actor();
  page->show();
  auto first_tick = clock.wait_for(
    [this](const caf::actor& x) { return x != companion; }, wait_limit);
  if (!first_tick)
    throw std::runtime_error("the ticker did not finish its first tick");
  ticker = first_tick->receiver;
  settle();
}

void OtpPage::ticker_tick() {
  clock.fire(ticker);
  if (!clock.wait_for(ticker, wait_limit))
    throw std::runtime_error("the ticker did not finish its tick");
  settle();
}

void OtpPage::ui_tick() {
  // Requiring exactly one held display tick keeps a test from firing none, or firing an extra one.
  if (clock.held_for(companion).size() != 1)
    throw std::runtime_error("the page has not exactly one display tick due");
  clock.fire(companion);
  settle();
}

void OtpPage::settle() {
  // Each round delivers what was posted before it; a message that a handler
  // sends to the page itself is delivered in the next round.
  for (int round = 0; round < 10; ++round) {
    // Ten rounds bound the work: a chain of self-sent messages more than ten deep stays pending.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

caf::error OtpPage::close_page() {
  caf::scoped_actor watcher{sys};
  // Monitoring starts before the page is destroyed, so the ticker's down message cannot be missed.
  // On timeout, the default error is returned.
  watcher->monitor(ticker);
  key.release();
  page.reset();
  caf::error reason;
  watcher->receive(
    [&](const caf::down_msg& down) { reason = down.reason; },
    caf::after(wait_limit) >> [] { ADD_FAILURE() << "the ticker did not end"; });
  return reason;
}

QComboBox* OtpPage::selector() const {
  return part<QComboBox>(page.get(), "comboBox");
}

QStringList OtpPage::selector_items() const {
  QStringList result;
  for (int i = 0; i < selector()->count(); ++i)
    result << selector()->itemText(i);
  return result;
}

QLCDNumber* OtpPage::display() const {
  return part<QLCDNumber>(page.get(), "lcdNumber");
}

QProgressBar* OtpPage::progress() const {
  return part<QProgressBar>(page.get(), "progressBar");
}

QLabel* OtpPage::message() const {
  return part<QLabel>(page.get(), "lb_msg");
}

QPushButton* OtpPage::copy_button() const {
  return part<QPushButton>(page.get(), "pushButton");
}

QString OtpPage::copy() {
  // A known placeholder goes on the clipboard first, so a click that copies nothing is told apart
  // from an earlier copy.
  QGuiApplication::clipboard()->setText("not copied");
  QTest::mouseClick(copy_button(), Qt::LeftButton);
  return QGuiApplication::clipboard()->text();
}

void OtpPage::save_screenshot(const QString& name) {
  QDir dir{QString::fromUtf8(OTP_PAGE_ARTIFACTS)};
  // ASSERT_TRUE returns from this function early, so no grab is tried when the directory cannot be
  // made.
  ASSERT_TRUE(dir.mkpath("."));
  auto file = dir.filePath(name);
  EXPECT_TRUE(page->grab().save(file)) << file.toStdString();
}

void OtpPage::answer_list(OtpTokenInfoList list) {
  key.set([&](KeyAnswers& x) { x.tokens = std::move(list); });
}

std::vector<std::string> OtpPage::access_requests() const {
  auto result = key.requests();
  // Drops the ticker's own request kinds and keeps the rest in the order the double received them.
  result.erase(std::remove_if(result.begin(), result.end(),
                              [](const std::string& x) {
                                return x == "get-info" || x == "get-otp"
                                       || x == "check-hwaccess";
                              }),
               result.end());
  return result;
}
