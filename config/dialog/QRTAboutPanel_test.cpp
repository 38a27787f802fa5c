/*
 * Tests of the about panel. With version information built in, they check that its texts come from
 * the library, that the first paint replaces texts written before it while later writes stay, and
 * that reading PanelType reads the texts again and restores the font. Without version information,
 * the texts read Unknown. A second test checks that the panel fills its parent, where the picture
 * lands before and after its position is read, the grey background, and where the additional line
 * sits for either UnicodeReady value.
 */
#include "config/dialog/QRTAboutPanel.h"

#include <gtest/gtest.h>

#include <QImage>

#include "config/kxVCLTools.h"
#include "tests/support/QtTestApplication.h"

namespace {

class AboutPanelTest : public ::testing::Test {
 protected:
  // Runs before each test, so every panel below is built after the shared Qt test application has
  // been set up.
  void SetUp() override { kx::testing::QtTestApplication(); }
};

#ifdef KX_VERINFO_USED_SETTINGS

TEST_F(AboutPanelTest, TextsComeFromTheLibraryAndReplaceWhatWasWrittenAtTheFirstPaint) {
  TQRTAboutPanel panel;
  const UnicodeString version = u"Version " + kxVCLTools::GetModuleVersionText();
  EXPECT_EQ(panel.ProductName(), kxVCLTools::GetModuleDescription());
  EXPECT_EQ(panel.CopyRight(), kxVCLTools::GetModuleCopyright());
  EXPECT_EQ(panel.ProgramVersion(), version);
  EXPECT_NE(panel.ProductName(), u"Unknown");

  // This is written through the Qt property, which reaches the same field as SetProgramVersion,
  // and the first Paint below overwrites it with the library's version.
  panel.setProperty("ProgramVersion", QStringLiteral("Version 1.0.6129.40144 (rel. 1.0.0.0)"));
  panel.SetProductName(u"stored");
  EXPECT_EQ(panel.ProgramVersion(), u"Version 1.0.6129.40144 (rel. 1.0.0.0)");
  panel.resize(527, 399);
  TCanvas canvas(527, 399);
  // The first paint reads the three texts again, and the product name goes through the placeholder
  // rule, so it is compared with PlaceholderOr of the description.
  panel.Paint(canvas);
  EXPECT_EQ(panel.ProgramVersion(), version);
  EXPECT_EQ(panel.ProductName(), kxVCLTools::PlaceholderOr(kxVCLTools::GetModuleDescription()));
  panel.SetProductName(u"later");
  // The flag of the first paint is cleared by now, so this paint leaves the written name alone.
  panel.Paint(canvas);
  EXPECT_EQ(panel.ProductName(), u"later");  // once only

  // Reading the kind reads the texts again and resets the font.
  panel.Font().SetSize(14);
  // property() calls the PanelType getter, which for kind QRT restores the standard 8-point font
  // and reads the texts again, undoing both the size 14 and "later".
  EXPECT_EQ(panel.property("PanelType").toInt(), TQRTAboutPanel::QRT);
  EXPECT_EQ(panel.ProductName(), kxVCLTools::GetModuleDescription());
  EXPECT_EQ(panel.Font().Size(), 8);
  // For Custom the getter resets nothing, so the name written next stands.
  panel.SetPanelType(TQRTAboutPanel::Custom);
  panel.SetProductName(u"custom");
  EXPECT_EQ(panel.PanelType(), TQRTAboutPanel::Custom);
  EXPECT_EQ(panel.ProductName(), u"custom");
}

#else

// Without KX_VERINFO_USED_SETTINGS, the texts read at the first paint are the Unknown fallbacks.
TEST_F(AboutPanelTest, WithoutVersionInformationTheTextsAreUnknown) {
  TQRTAboutPanel panel;
  panel.resize(527, 399);
  TCanvas canvas(527, 399);
  panel.Paint(canvas);
  EXPECT_EQ(panel.ProductName(), u"Unknown");
  EXPECT_EQ(panel.CopyRight(), u"Unknown");
  EXPECT_EQ(panel.ProgramVersion(), u"Version Unknown build");
}

#endif

TEST_F(AboutPanelTest, PicturePositionDefaultsAndThePaint) {
  QWidget page;
  page.resize(527, 399);
  TQRTAboutPanel panel;
  panel.setParent(&page);
  // Once it has a parent, the panel takes the page's whole 527 by 399 area.
  EXPECT_EQ(panel.geometry(), QRect(0, 0, 527, 399));  // fills its parent

  QImage picture(10, 6, QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 200));
  panel.SetPicture(TBitmap(picture));
  TCanvas canvas(527, 399);
  panel.Paint(canvas);
  EXPECT_EQ(canvas.Pixel(3, 3), RGB(0, 0, 200));  // never written nor read: at 0, 0
  // 15724527 is grey 239 in each channel, which is the background away from the picture and the
  // texts.
  EXPECT_EQ(canvas.Pixel(300, 200), 15724527);

  EXPECT_EQ(panel.PictureLeft(), 16);  // a stored 0 answers and stores the default
  EXPECT_EQ(panel.property("PictureTop").toInt(), 80);
  // The reads above stored 16 and 80, so the same 10 by 6 picture is now drawn with its corner
  // there.
  panel.Paint(canvas);
  EXPECT_EQ(canvas.Pixel(16 + 3, 80 + 3), RGB(0, 0, 200));
  panel.SetPictureLeft(40);
  // A stored 0 yields the default again on the next read, while a non-zero left is kept as
  // written.
  panel.SetPictureTop(0);
  EXPECT_EQ(panel.PictureLeft(), 40);
  EXPECT_EQ(panel.PictureTop(), 80);

  // The additional line stands above the bottom by its height + 32, or + 16.
  for (bool unicode : {true, false}) {
    TCanvas lines(527, 399);
    panel.SetPicture(TBitmap());
    panel.SetAdditionalInfo(u"Additional");
    panel.SetUnicodeReady(unicode);
    panel.Paint(lines);
    const int32_t height = lines.TextHeight(u"Additional");
    // The lowest black pixel below row 100, within the left part, is taken to belong to the
    // additional line.
    int32_t lowest = -1;
    for (int32_t y = 100; y < 398; ++y)
      for (int32_t x = 16; x < 200; ++x)
        if (lines.Pixel(x, y) == clBlack) lowest = y;
    // For example, if TextHeight gives 13 with UnicodeReady, top is 399 - 13 - 32 = 354, so the
    // lowest black row must lie between 355 and 366.
    const int32_t top = 399 - height - (unicode ? 32 : 16);
    EXPECT_GT(lowest, top) << unicode;
    EXPECT_LT(lowest, top + height) << unicode;
  }
}

}  // namespace
