/*
 * Checks the painting helpers of XPGraphUtil.h pixel by pixel on small canvases, where a pixel
 * still in kGrey was never painted. Each case probes pixels inside the rectangle for the expected
 * band or tile colour, and pixels just outside it to show that nothing spills over. Empty
 * rectangles and bitmaps must leave the canvas as it was.
 */
#include "config/dialog/XPGraphUtil.h"

#include <gtest/gtest.h>

#include <QImage>

#include "tests/support/GreyCanvasFixture.h"

namespace {

using namespace XPGraphUtil;

// The fixture supplies Canvas(width, height), whose pixels all start as kGrey.
class XPGraphUtilTest : public kx::testing::GreyCanvasTest {};

TEST_F(XPGraphUtilTest, DarkenColorClampsEachChannel) {
  struct Case { TColor color; int32_t amount; TColor want; };
  // Channels clamp separately: 10 − 15 stops at 0 while 100 − 15 is 85, and an Amount of −30 lifts
  // 250 to 280, which clamps to 255.
  const Case cases[] = {
      {RGB(10, 100, 250), 15, RGB(0, 85, 235)},
      {RGB(10, 100, 250), -30, RGB(40, 130, 255)},
      {clBtnFace, 15, RGB(225, 225, 225)},  // a system colour through its RGB
      {clWhite, 0, clWhite},
  };
  for (const auto& c : cases) EXPECT_EQ(DarkenColor(c.color, c.amount), c.want) << c.color << " " << c.amount;
}

TEST_F(XPGraphUtilTest, GradientFillBandsAtTheirEdges) {
  const TColor black = clBlack, white = clWhite, red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  struct Probe { int32_t at; TColor want; };
  struct Case {
    const char* what;
    TFillDirection dir;
    int32_t size, colors;
    TColor start, end;
    std::vector<Probe> probes;  // along the direction's axis, from the top or left
  };
  // 60 colours over 30 rows drop to 30 one-row bands, and row i gets MulDiv(i, 255, 29): row 1 is
  // 8.8, rounded to 9, and row 15 is 131.9, rounded to 132. 10 rows in 3 colours make 3-row bands,
  // the middle one 127.5 rounded to 128, and row 9 is the remainder.
  const std::vector<Case> cases = {
      {"60 colours over 30 rows: one row each", fdTopToBottom, 30, 60, black, white,
       {{0, black}, {1, RGB(9, 9, 9)}, {15, RGB(132, 132, 132)}, {29, white}}},
      {"one row: no bands, the remainder in the last colour", fdTopToBottom, 1, 60, black, white, {{0, white}}},
      {"one row reversed: the start colour", fdBottomToTop, 1, 60, black, white, {{0, black}}},
      {"one colour fills the start colour", fdTopToBottom, 10, 1, red, blue, {{0, red}, {9, red}}},
      {"bottom to top: the start colour at the bottom", fdBottomToTop, 10, 2, red, blue,
       {{0, blue}, {4, blue}, {5, red}, {9, red}}},
      {"remainder at the far edge, halves away from zero", fdTopToBottom, 10, 3, black, white,
       {{0, black}, {2, black}, {3, RGB(128, 128, 128)}, {8, white}, {9, white}}},
      {"a falling ramp", fdTopToBottom, 3, 3, white, black, {{0, white}, {1, RGB(127, 127, 127)}, {2, black}}},
      {"left to right", fdLeftToRight, 7, 2, red, blue, {{0, red}, {2, red}, {3, blue}, {6, blue}}},
      {"right to left with remainder", fdRightToLeft, 7, 3, red, blue,
       {{0, blue}, {2, RGB(128, 0, 127)}, {3, RGB(128, 0, 127)}, {4, red}, {6, red}}},
  };
  for (const auto& c : cases) {
    const bool vertical = c.dir == fdTopToBottom || c.dir == fdBottomToTop;
    // The rectangle sits one pixel inside the canvas, so offsets 0 and size − 1 are its edges, and
    // offset size + 1 and the far cross pixel lie outside.
    auto canvas = vertical ? Canvas(4, c.size + 2) : Canvas(c.size + 2, 4);
    const TRect rect = vertical ? TRect(1, 1, 3, 1 + c.size) : TRect(1, 1, 1 + c.size, 3);
    // Negative deltas round away from zero too: white to black gives 255 + MulDiv(1, −255, 2) =
    // 255 − 128 = 127. Right to left over 7 columns runs blue to red in two-column bands, and
    // column 6 is the red remainder.
    GradientFill(*canvas, rect, c.start, c.end, c.dir, c.colors);
    for (const auto& p : c.probes) {
      const int32_t x = vertical ? 1 : 1 + p.at, y = vertical ? 1 + p.at : 1;
      EXPECT_EQ(canvas->Pixel(x, y), p.want) << c.what << " at " << p.at;
    }
    // Nothing outside the rectangle.
    EXPECT_EQ(canvas->Pixel(0, 0), kGrey) << c.what;
    EXPECT_EQ(vertical ? canvas->Pixel(1, c.size + 1) : canvas->Pixel(c.size + 1, 1), kGrey) << c.what;
    EXPECT_EQ(vertical ? canvas->Pixel(3, 1) : canvas->Pixel(1, 3), kGrey) << c.what;
  }
  auto canvas = Canvas(4, 4);
  // A zero-width rectangle paints nothing.
  GradientFill(*canvas, TRect(2, 2, 2, 4), red, blue, fdTopToBottom, 4);
  EXPECT_EQ(canvas->Pixel(2, 2), kGrey);
}

TEST_F(XPGraphUtilTest, FromCentreSplitsAtHalfTheSize) {
  const TColor start = RGB(0, 0, 0), end = RGB(200, 200, 200);
  auto v = Canvas(3, 21);
  // 21 rows split at 21 div 2 = 10, so the upper 10 rows ramp out to end and the lower 11 back
  // again; rows 9 and 10 both carry end.
  GradientFillRect(*v, TRect(0, 0, 3, 21), start, end, fdVerticalFromCenter, 60);
  EXPECT_EQ(v->Pixel(0, 0), start);
  EXPECT_EQ(v->Pixel(0, 9), end);    // last row of the upper half (10 rows)
  EXPECT_EQ(v->Pixel(0, 10), end);   // first row of the lower half (11 rows)
  EXPECT_EQ(v->Pixel(0, 20), start);
  auto h = Canvas(20, 3);
  GradientFillRect(*h, TRect(0, 0, 20, 3), start, end, fdHorizFromCenter, 60);
  EXPECT_EQ(h->Pixel(0, 1), start);
  EXPECT_EQ(h->Pixel(9, 1), end);
  EXPECT_EQ(h->Pixel(10, 1), end);
  EXPECT_EQ(h->Pixel(19, 1), start);
  auto straight = Canvas(3, 10);
  // A straight direction passes through GradientFillRect as it is.
  GradientFillRect(*straight, TRect(0, 0, 3, 10), start, end, fdBottomToTop, 60);
  EXPECT_EQ(straight->Pixel(0, 9), start);
}

TEST_F(XPGraphUtilTest, XPFillFramesBodyEdgesAndCorner) {
  const TColor S = RGB(200, 210, 220), E = RGB(100, 110, 120);
  auto canvas = Canvas(60, 50);
  const TRect r(5, 5, 45, 35);
  // (5, 35) lies outside the rectangle, beside the left strip's row at Bottom, so red showing at
  // (6, 35) shows that row was painted from the canvas pixel beside it.
  canvas->SetPixel(5, 35, clRed);  // left of the left strip's row at Bottom
  GradientFillRect(*canvas, r, S, E, fdXP, 60);
  EXPECT_EQ(canvas->Pixel(20, 11), E);                   // the body's first row
  EXPECT_EQ(canvas->Pixel(20, 34), E);                   // the bottom strip's last row
  EXPECT_EQ(canvas->Pixel(44, 28), S);                   // where body and bottom strip meet
  EXPECT_EQ(canvas->Pixel(20, 5), S);                    // top line, one row: the ramp's end
  EXPECT_EQ(canvas->Pixel(20, 6), S);                    // top strip from S ...
  EXPECT_EQ(canvas->Pixel(20, 10), E);                   // ... to E
  EXPECT_EQ(canvas->Pixel(5, 20), S);                    // the outer column: one pixel, the ramp's end
  for (int32_t i = 0; i < 6; ++i)                        // the corner's columns take the colour below them
    EXPECT_EQ(canvas->Pixel(5 + i, 5 + i + 1), canvas->Pixel(5 + i, 5 + 7)) << i;
  EXPECT_EQ(canvas->Pixel(4, 20), kGrey);
  EXPECT_EQ(canvas->Pixel(45, 20), kGrey);
  EXPECT_EQ(canvas->Pixel(6, 35), clRed);                // the left strip's rows run to Bottom inclusive
  EXPECT_EQ(canvas->Pixel(20, 35), kGrey);

  auto empty = Canvas(10, 10);
  GradientFillXP(*empty, TRect(5, 5, 5, 9), S, E, 60);
  EXPECT_EQ(empty->Pixel(5, 5), kGrey);
}

TEST_F(XPGraphUtilTest, TileBitmapRepeatsAndClipsToTheRectangle) {
  QImage bitmap(3, 2, QImage::Format_RGB32);
  bitmap.setPixel(0, 0, qRgb(255, 0, 0));
  bitmap.setPixel(1, 0, qRgb(0, 255, 0));
  bitmap.setPixel(2, 0, qRgb(0, 0, 255));
  for (int x = 0; x < 3; ++x) bitmap.setPixel(x, 1, qRgb(10, 10, 10));
  auto canvas = Canvas(12, 12);
  // Tiles start at x = 1, 4, 7 and y = 1, 3, 5, so (7, 3) is a tile's red corner and (2, 5) the
  // green second column of the last, cut tile row.
  TileBitmap(*canvas, TRect(1, 1, 8, 6), TBitmap(bitmap));
  struct Probe { int32_t x, y; TColor want; };
  const Probe probes[] = {
      {1, 1, RGB(255, 0, 0)}, {4, 1, RGB(255, 0, 0)}, {7, 3, RGB(255, 0, 0)}, {7, 5, RGB(255, 0, 0)},
      {5, 2, RGB(10, 10, 10)}, {2, 5, RGB(0, 255, 0)},
      {8, 5, kGrey}, {7, 6, kGrey}, {0, 1, kGrey},  // cut by the rectangle
  };
  for (const auto& p : probes) EXPECT_EQ(canvas->Pixel(p.x, p.y), p.want) << p.x << "," << p.y;
  // Tiling must leave the clip rectangle covering the whole canvas again.
  EXPECT_EQ(canvas->ClipRect(), TRect(0, 0, 12, 12));

  auto untouched = Canvas(4, 4);
  TileBitmap(*untouched, TRect(0, 0, 4, 4), TBitmap());
  EXPECT_EQ(untouched->Pixel(0, 0), kGrey);
}

}  // namespace
