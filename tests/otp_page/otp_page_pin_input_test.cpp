// The OTP page's slots: the three it lists, pin_input among them, which
// nothing connects to and which changes nothing.

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QMetaMethod>
#include <QMetaObject>
#include <QProgressBar>

#include "tests/otp_page/page_fixture.hpp"

namespace {

TEST_F(OtpPage, HasItsThreeSlotsAndPinInputChangesNothing) {
  answer_list({{"A", 30}, {"B", 60}});
  open();
  ticker_tick();
  ui_tick();
  const QMetaObject* meta = page->metaObject();
  std::vector<std::string> slot_list;
  // Starting at methodOffset lists only the slots the page itself declares, in declaration order.
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
    if (meta->method(i).methodType() == QMetaMethod::Slot)
      slot_list.push_back(meta->method(i).methodSignature().toStdString());
  EXPECT_EQ(slot_list, (std::vector<std::string>{"index_changed(QString)", "pin_input()",
                                                 "copy_clicked()"}));

  // Everything the page shows. Comparing this before and after the call, together with the key's
  // requests, shows pin_input changes nothing.
  auto snapshot = [this] {
    return std::make_tuple(selector_items(), selector()->currentText(),
                           display()->value(), progress()->value(), message()->text());
  };
  const auto before = snapshot();
  const auto requests = key.requests();
  // The slot is invoked by name; invokeMethod returns false if no such method exists.
  ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "pin_input"));
  settle();
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(key.requests(), requests);
}

} // namespace
