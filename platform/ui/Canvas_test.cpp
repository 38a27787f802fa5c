/*
 * Tests of TCanvas drawing that read pixels back. Each test draws on a fresh white canvas. Ink
 * then checks the smallest box of pixels that differ from a background, and single Pixel reads
 * check exact colours. Boxes here are left/top inclusive and right/bottom exclusive, so a filled
 * TRect reads back as the same TRect. The ratio-2 tests also read the device-sized Image directly
 * and use the PixelBlocks helpers.
 */
#include "platform/ui/Canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <climits>

#include "tests/support/PixelBlocks.h"
#include "tests/support/QtTestApplication.h"

namespace ui = kx::platform::ui;
using ui::TCanvas;

namespace {

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { kx::testing::QtTestApplication(); }

  // The box of pixels inside Area that differ from Background; (0,0,0,0)
  // when there are none.
  static TRect Ink(TCanvas& canvas, TRect area = TRect(), TColor background = clWhite) {
    // An empty Area means the whole canvas in logical pixels, Width by Height, not the device size
    // of the image.
    if (area == TRect()) area = TRect(0, 0, canvas.Width(), canvas.Height());
    // Starts inverted so the first differing pixel sets all four edges through min/max.
    TRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (int32_t y = area.Top; y < area.Bottom; ++y)
      for (int32_t x = area.Left; x < area.Right; ++x)
        if (canvas.Pixel(x, y) != background) {
          box.Left = std::min(box.Left, x);
          box.Top = std::min(box.Top, y);
          // Exclusive edges: one ink pixel at (3,4) gives (3,4,4,5).
          box.Right = std::max(box.Right, x + 1);
          box.Bottom = std::max(box.Bottom, y + 1);
        }
    // Left still at INT32_MAX means no pixel differed.
    return box.Left == INT32_MAX ? TRect() : box;
  }
};

TEST_F(CanvasTest, FillRectLeavesOutItsRightColumnAndBottomRow) {
  TCanvas canvas(10, 10);
  canvas.Brush.Color = clRed;
  canvas.FillRect(TRect(2, 3, 5, 7));
  // Filling (2,3,5,7) paints columns 2..4 and rows 3..6, which Ink reports as (2,3,5,7) again.
  EXPECT_EQ(Ink(canvas), TRect(2, 3, 5, 7));
  canvas.FillRect(TRect(5, 5, 5, 9));  // empty
  // A clear brush fills nothing, so the box stays as it was.
  canvas.Brush.Style = ui::bsClear;
  canvas.FillRect(TRect(0, 0, 10, 10));
  EXPECT_EQ(Ink(canvas), TRect(2, 3, 5, 7));
}

TEST_F(CanvasTest, RectangleDrawsItsOutlineInsideTheBounds) {
  TCanvas canvas(10, 10);
  canvas.Pen.Color = clBlack;
  canvas.Brush.Color = clRed;
  // The outline takes columns 1 and 5 and rows 2 and 7, one inside the exclusive Right/Bottom; the
  // brush fills between them.
  canvas.Rectangle(1, 2, 6, 8);
  EXPECT_EQ(Ink(canvas), TRect(1, 2, 6, 8));
  EXPECT_EQ(canvas.Pixel(1, 2), clBlack);
  EXPECT_EQ(canvas.Pixel(5, 7), clBlack);
  EXPECT_EQ(canvas.Pixel(2, 3), clRed);
  EXPECT_EQ(canvas.Pixel(4, 6), clRed);

  TCanvas round(20, 20);
  round.Pen.Color = clBlack;
  round.Brush.Color = clRed;
  round.RoundRect(2, 2, 18, 16, 6, 6);
  EXPECT_EQ(Ink(round), TRect(2, 2, 18, 16));
  EXPECT_EQ(round.Pixel(10, 2), clBlack);  // straight edges lie on the bounds
  EXPECT_EQ(round.Pixel(17, 9), clBlack);
  EXPECT_EQ(round.Pixel(2, 2), clWhite);   // the corner is cut
  EXPECT_EQ(round.Pixel(10, 9), clRed);
}

TEST_F(CanvasTest, LineToLeavesOutItsEndPoint) {
  struct Case { TPoint from, to; TRect ink; };
  const Case cases[] = {
      {{1, 1}, {5, 1}, {1, 1, 5, 2}},
      {{5, 1}, {1, 1}, {2, 1, 6, 2}},
      {{2, 0}, {2, 4}, {2, 0, 3, 4}},
      {{2, 4}, {2, 0}, {2, 1, 3, 5}},
      {{0, 0}, {4, 4}, {0, 0, 4, 4}},
      {{3, 3}, {3, 3}, {}},
  };
  for (const auto& c : cases) {
    TCanvas canvas(8, 8);
    canvas.Pen.Color = clBlack;
    canvas.MoveTo(c.from.X, c.from.Y);
    canvas.LineTo(c.to.X, c.to.Y);
    EXPECT_EQ(Ink(canvas), c.ink) << c.from.X << "," << c.from.Y << " -> " << c.to.X << "," << c.to.Y;
    // The pen still moves to the target whose pixel was not drawn.
    EXPECT_EQ(canvas.PenPos(), c.to);
  }
  TCanvas clear(8, 8);
  clear.Pen.Style = ui::psClear;
  // A clear pen leaves the canvas untouched.
  clear.LineTo(5, 5);
  EXPECT_EQ(Ink(clear), TRect());
}

TEST_F(CanvasTest, FocusRectInvertsEverySecondOutlinePixelAndUndoesItself) {
  TCanvas canvas(10, 10);
  canvas.Brush.Color = RGB(10, 20, 30);
  canvas.FillRect(TRect(0, 0, 10, 10));
  canvas.DrawFocusRect(TRect(1, 1, 7, 6));
  // Inversion is 255 minus each channel: 10,20,30 become 245,235,225.
  EXPECT_EQ(canvas.Pixel(1, 1), RGB(245, 235, 225));  // x + y even: inverted
  EXPECT_EQ(canvas.Pixel(2, 1), RGB(10, 20, 30));
  // The outline runs along Right-1 = 6 and Bottom-1 = 5; (6,4) and (5,5) both have x + y = 10,
  // even.
  EXPECT_EQ(canvas.Pixel(6, 4), RGB(245, 235, 225));  // right column, bottom row - 1
  EXPECT_EQ(canvas.Pixel(5, 5), RGB(245, 235, 225));
  EXPECT_EQ(canvas.Pixel(3, 3), RGB(10, 20, 30));      // inside stays
  EXPECT_EQ(canvas.Pixel(7, 1), RGB(10, 20, 30));      // the right column is outside
  // A second identical call inverts the same pixels back, so nothing differs from the fill colour.
  canvas.DrawFocusRect(TRect(1, 1, 7, 6));
  EXPECT_EQ(Ink(canvas, TRect(), RGB(10, 20, 30)), TRect());
}

TEST_F(CanvasTest, ClipRectLimitsDrawingUntilRestored) {
  TCanvas canvas(10, 10);
  canvas.Brush.Color = clBlack;
  canvas.SaveState();
  canvas.SetClipRect(TRect(2, 2, 4, 4));
  canvas.FillRect(TRect(0, 0, 10, 10));
  EXPECT_EQ(Ink(canvas), TRect(2, 2, 4, 4));
  canvas.RestoreState();
  EXPECT_EQ(canvas.ClipRect(), TRect(0, 0, 10, 10));
  canvas.FillRect(TRect(8, 8, 9, 9));
  // The box spans the clipped fill at (2,2) and the later pixel at (8,8).
  EXPECT_EQ(Ink(canvas), TRect(2, 2, 9, 9));
}

TEST_F(CanvasTest, DrawTextAlignsCentresElidesAndClips) {
  const TRect box(10, 10, 190, 40);
  struct Case { uint32_t flags; const char* what; };
  const Case cases[] = {{ui::DT_LEFT, "left"}, {ui::DT_CENTER, "centre"}, {ui::DT_RIGHT, "right"}};
  for (const auto& c : cases) {
    TCanvas canvas(200, 50);
    canvas.Brush.Style = ui::bsClear;
    canvas.Font.SetColor(clBlack);
    canvas.DrawText(u"Process", box, c.flags | ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_NOPREFIX);
    const TRect ink = Ink(canvas);
    ASSERT_NE(ink, TRect()) << c.what;
    const int32_t width = canvas.TextWidth(u"Process");
    EXPECT_GT(width, 20);
    if (c.flags == ui::DT_LEFT) {
      // A pixel or two of slack for the glyph's side bearing.
      EXPECT_LE(ink.Left, box.Left + 2) << c.what;
    } else if (c.flags == ui::DT_RIGHT) {
      EXPECT_GE(ink.Right, box.Right - 3) << c.what;
    } else {
      // Compares doubled centres to avoid halving: the box sums to 200, and the ink may be off by
      // 2 pixels.
      EXPECT_LE(std::abs((ink.Left + ink.Right) - (box.Left + box.Right)), 4) << c.what;
    }
    // The vertical centre may be off by 3 pixels, 6 in doubled units.
    EXPECT_LE(std::abs((ink.Top + ink.Bottom) - (box.Top + box.Bottom)), 6) << c.what;
  }

  TCanvas narrow(100, 30);
  narrow.Brush.Style = ui::bsClear;
  // The text is far wider than the 40-pixel box; its ink, with ellipsis, must stay inside 5..45.
  narrow.DrawText(u"Generate new document id", TRect(5, 5, 45, 25),
                  ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS | ui::DT_NOPREFIX);
  const TRect ink = Ink(narrow);
  EXPECT_NE(ink, TRect());
  EXPECT_GE(ink.Left, 5);
  EXPECT_LE(ink.Right, 45);

  // A solid brush fills the text's box first.
  TCanvas opaque(100, 30);
  opaque.Brush.Color = clRed;
  opaque.DrawText(u"Ok", TRect(0, 0, 100, 30), ui::DT_SINGLELINE | ui::DT_NOPREFIX);
  // (0,1) lies in the box but above the glyphs, so red there shows the brush fill.
  EXPECT_EQ(opaque.Pixel(0, 1), clRed);
}

TEST_F(CanvasTest, PrefixMarksTheNextCharacterUnlessSwitchedOff) {
  TCanvas prefix(200, 30), plain(200, 30);
  for (TCanvas* c : {&prefix, &plain}) c->Brush.Style = ui::bsClear;
  prefix.DrawText(u"&&&&&&&&", TRect(0, 0, 200, 30), ui::DT_SINGLELINE);
  plain.DrawText(u"&&&&&&&&", TRect(0, 0, 200, 30), ui::DT_SINGLELINE | ui::DT_NOPREFIX);
  // "&&" is one "&": half the width.
  const TRect a = Ink(prefix), b = Ink(plain);
  // With the prefix, eight '&' draw as four. The 2/3 bound leaves room for spacing and bearings.
  EXPECT_LT(a.Right - a.Left, (b.Right - b.Left) * 2 / 3);
}

TEST_F(CanvasTest, DrawsPicturesAndKeepsWhatFitsWhenResized) {
  QImage picture(3, 2, QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 255));
  TCanvas canvas(10, 10);
  const ui::TBitmap bitmap(picture);
  canvas.Draw(4, 5, bitmap);
  // The 3x2 picture at (4,5) covers columns 4..6 and rows 5..6.
  EXPECT_EQ(Ink(canvas), TRect(4, 5, 7, 7));
  EXPECT_EQ(canvas.Pixel(4, 5), RGB(0, 0, 255));
  canvas.StretchDraw(TRect(0, 0, 2, 4), bitmap);
  // Ink is limited to columns 0..2 so the earlier picture at x 4 is not counted.
  EXPECT_EQ(Ink(canvas, TRect(0, 0, 3, 10)), TRect(0, 0, 2, 4));
  canvas.SetSize(5, 6);
  EXPECT_EQ(canvas.Image().size(), QSize(5, 6));
  // (4,5) lies inside the new 5x6 size, so it keeps its blue.
  EXPECT_EQ(canvas.Pixel(4, 5), RGB(0, 0, 255));
  // Outside the canvas, Pixel reads clNone.
  EXPECT_EQ(canvas.Pixel(5, 5), clNone);
}

}  // namespace

namespace {

using kx::testing::InkOf;
using kx::testing::MixedBlocks;
using kx::testing::TextInk;

// At a pixel ratio of 2 the canvas holds twice the pixels each way: shapes
// keep their logical places and widths, a logical pixel reads as its top
// left device pixel, and text is drawn at the device resolution, not
// enlarged from 1x.
TEST_F(CanvasTest, AtPixelRatioTwoShapesScaleAndTextUsesTheDevicePixels) {
  TCanvas canvas(40, 20, 2);
  EXPECT_EQ(canvas.Width(), 40);
  EXPECT_EQ(canvas.PixelRatio(), 2);
  // The image is held in device pixels, 40x20 times 2.
  EXPECT_EQ(canvas.Image().size(), QSize(80, 40));
  EXPECT_EQ(canvas.Image().devicePixelRatio(), 2);
  canvas.Brush.Color = clRed;
  canvas.FillRect(TRect(2, 3, 5, 7));
  EXPECT_EQ(Ink(canvas), TRect(2, 3, 5, 7));
  const QImage filled = canvas.Image();
  EXPECT_EQ(filled.pixel(4, 6), qRgb(255, 0, 0));  // device pixels 4..9 x 6..13
  EXPECT_EQ(filled.pixel(9, 13), qRgb(255, 0, 0));
  // Device column 10 is logical column 5, the exclusive right edge.
  EXPECT_EQ(filled.pixel(10, 13), qRgb(255, 255, 255));
  EXPECT_EQ(filled.pixel(3, 6), qRgb(255, 255, 255));
  canvas.Brush.Color = RGB(10, 20, 30);
  canvas.FillRect(TRect(0, 0, 40, 20));
  canvas.DrawFocusRect(TRect(1, 1, 7, 6));  // dots of 2 x 2 device pixels
  EXPECT_EQ(canvas.Pixel(1, 1), RGB(245, 235, 225));
  // Logical (1,1) is device (2..3, 2..3); device (4,2) is logical (2,1), where x + y is odd, so it
  // stays.
  EXPECT_EQ(canvas.Image().pixel(3, 3), qRgb(245, 235, 225));
  EXPECT_EQ(canvas.Image().pixel(4, 2), qRgb(10, 20, 30));
  // Per the comment above, the shapes cover whole 2x2 device blocks, and this expects MixedBlocks
  // to count none; after the text it expects more than 20.
  EXPECT_EQ(MixedBlocks(canvas.Image(), 2), 0);

  canvas.Brush.Style = ui::bsClear;
  canvas.Font.SetName(u"Tahoma");
  canvas.Font.SetHeight(-11);
  canvas.Font.SetColor(clBlack);
  canvas.DrawText(u"Configure", TRect(0, 0, 40, 20), ui::DT_SINGLELINE | ui::DT_VCENTER);
  EXPECT_GT(MixedBlocks(canvas.Image(), 2), 20);
  // A resize at another ratio starts a new, white picture.
  canvas.SetSize(40, 20, 1);
  EXPECT_EQ(canvas.Image().size(), QSize(40, 20));
  EXPECT_EQ(Ink(canvas), TRect());
}

// Bold text at ratio 2 is as much heavier than regular text as at ratio 1,
// and its letters stand as close: fonts-wine's Tahoma Bold draws bold from
// bitmaps, which only ratio 1 uses.
TEST_F(CanvasTest, BoldTextAtPixelRatioTwoIsAsBoldAndAsCloseAsAtOne) {
  // Draws "Unknown" in 11-pixel Tahoma at Ratio and measures its ink against white.
  auto draw = [](double ratio, bool bold) {
    TCanvas canvas(80, 20, ratio);
    canvas.Brush.Style = ui::bsClear;
    canvas.Font.SetName(u"Tahoma");
    canvas.Font.SetHeight(-11);
    canvas.Font.SetColor(clBlack);
    canvas.Font.SetStyle(bold ? FontStyle(fsBold) : 0);
    canvas.DrawText(u"Unknown", TRect(2, 2, 78, 18), ui::DT_SINGLELINE | ui::DT_VCENTER);
    return InkOf(canvas.Image(), qRgb(255, 255, 255));
  };
  const TextInk bold1 = draw(1, true), regular1 = draw(1, false);
  const TextInk bold2 = draw(2, true), regular2 = draw(2, false);
  // How much darker bold is than regular, taken separately at each ratio.
  const double heavier1 = bold1.darkness / regular1.darkness, heavier2 = bold2.darkness / regular2.darkness;
  EXPECT_GT(heavier1, 1.5);
  // Ratio 2 must keep at least 85% of ratio 1's bold weight.
  EXPECT_GT(heavier2, 0.85 * heavier1) << "bold drawn regular at ratio 2";
  // Regular letters on bold advances would leave wider gaps than regular text's.
  EXPECT_LE(bold2.widestGap, regular2.widestGap);
}

}  // namespace
