// The About dialog: its fixed size, its content, and that nothing of it is
// cut off with the font that replaces Tahoma here.

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "desktop/forms/about_diag.hpp"
#include "tests/desktop/gui_support.hpp"

TEST(AboutDialog, ShowsEmblemProductAndMakerInAFixedTopLevelBox) {
  QWidget owner;
  AboutDiag about{&owner};
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  save_screenshot(&about, "about_dialog");

  EXPECT_TRUE(about.isWindow());
  EXPECT_EQ(about.parentWidget(), nullptr);
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(about.size(), QSize(280, 150));
  about.resize(400, 300);
  EXPECT_EQ(about.size(), QSize(280, 150));

  auto* emblem = child<QLabel>(&about, "label");
  EXPECT_FALSE(emblem->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_EQ(text_of(child<QLabel>(&about, "label_2")), "Trivond Authenticator M7");
  EXPECT_NE(text_of(child<QLabel>(&about, "label_3")).find("Korvane"), std::string::npos);
  for (const char* name : {"label_2", "label_3"}) {
    auto* line = child<QLabel>(&about, name);
    EXPECT_GE(line->width(), line->sizeHint().width()) << name;
    EXPECT_TRUE(about.rect().contains(line->geometry())) << name;
  }
}
