// The program's compiled-in pictures: each path that the forms name loads,
// the emblem at its size of 55 x 64.

#include <QImage>
#include <gtest/gtest.h>

TEST(Pictures, EveryNamedPictureLoads) {
  for (const char* path : {":/pic/Trivond Authenticator/Vossic 64 x 64.png", ":/pic/GoBTN.png",
                           ":/pic/C2cBTN.png", ":/pic/korvane.png", ":/pic/eye-on.svg",
                           ":/pic/eye-off.svg"})
    EXPECT_FALSE(QImage(QString::fromUtf8(path)).isNull()) << path;
  EXPECT_EQ(QImage(QStringLiteral(":/pic/Trivond Authenticator/Vossic 64 x 64.png")).size(),
            QSize(55, 64));
}
