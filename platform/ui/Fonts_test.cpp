#include "platform/ui/Fonts.h"

#include <gtest/gtest.h>

#include <QFontDatabase>

#include "tests/support/QtTestApplication.h"

namespace ui = kx::platform::ui;

namespace {

class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override { kx::testing::QtTestApplication(); }
};

// fonts-wine's Tahoma Bold draws bold from its bitmaps only: drawn smoothed
// from its outlines its letters are the regular face's and need the width
// its advances add, about 0.9 of a pixel at 11 pixels.
TEST_F(FontsTest, BoldWideningIsWhatTheBoldFaceLacks) {
  struct Case {
    int pixels;
    bool bold;
    qreal ratio;
    int want;
  };
  const Case cases[] = {
      {11, true, 2, 2},
      {11, true, 1.5, 1},
      {11, true, 3, 3},
      {22, true, 2, 4},
      {11, true, 1, 1},   // smoothed at ratio 1 too
      {11, false, 2, 0},  // nothing to widen
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::BoldWidening(ui::FormFont(c.pixels, c.bold), c.ratio), c.want)
        << c.pixels << " px, bold " << c.bold << ", ratio " << c.ratio;
}

// A family whose bold face is bold in its outlines needs nothing.
TEST_F(FontsTest, ABoldFaceWithBoldOutlinesIsLeftAlone) {
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans"))) GTEST_SKIP() << "DejaVu Sans is not installed";
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  font.setBold(true);
  EXPECT_EQ(ui::BoldWidening(font, 2), 0);
}

}  // namespace
