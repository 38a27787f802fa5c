/*
 * Gradient and tiling helpers on a TCanvas. GradientFill splits a rectangle into equal colour
 * bands and paints the leftover pixels in the end colour. GradientFillRect sends the centre-out
 * directions to two half fills and fdXP to GradientFillXP, which builds an outlined, shaded box
 * from several GradientFill calls and from pixels read back from what it has already drawn.
 * TileBitmap repeats a bitmap across a rectangle within the clip, and DarkenColor shifts each
 * channel with clamping, where a negative amount lightens.
 */
#include "config/dialog/XPGraphUtil.h"

namespace XPGraphUtil {
namespace {

namespace ui = kx::platform::ui;

// Keeps each channel in 0..255, so 20 - 30 gives 0 and 250 + 30 gives 255 instead of wrapping.
uint8_t Clamp(int32_t Value) { return uint8_t(Value < 0 ? 0 : Value > 255 ? 255 : Value); }

// A zero or negative width or height counts as empty.
bool Empty(const TRect& Rect) { return Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top; }

void Fill(TCanvas& Canvas, const TRect& Rect, TColor Color) {
  Canvas.Brush.Style = ui::bsSolid;
  Canvas.Brush.Color = Color;
  Canvas.FillRect(Rect);
}

// The platform's frame: a one-pixel outline in the brush.
void FrameRect(TCanvas& Canvas, const TRect& R, TColor Color) {
  // Top row, bottom row, left column and right column, each one pixel wide; the corners are
  // painted twice.
  Fill(Canvas, TRect(R.Left, R.Top, R.Right, R.Top + 1), Color);
  Fill(Canvas, TRect(R.Left, R.Bottom - 1, R.Right, R.Bottom), Color);
  Fill(Canvas, TRect(R.Left, R.Top, R.Left + 1, R.Bottom), Color);
  Fill(Canvas, TRect(R.Right - 1, R.Top, R.Right, R.Bottom), Color);
}

// The left strip's rows, each blending from the pixel left of the band to
// the one right of it.
void BlendLeftStrip(TCanvas& Canvas, const TRect& R, int32_t K) {
  // For K = 6 the strip covers columns Left + 1 to Left + 6 from row Top + 6 down. Its end colours
  // are read from the canvas, so it must run after the fills on either side of it.
  const int32_t left = R.Left + K / 4;
  for (int32_t y = R.Top + K; y <= R.Bottom; ++y)
    GradientFill(Canvas, TRect(left, y, R.Left + K, y + 1), Canvas.Pixel(left - 1, y),
                 Canvas.Pixel(R.Left + K + 1, y), fdLeftToRight, 8);
}

}  // namespace

TColor DarkenColor(TColor Color, int32_t Amount) {
  // Goes through ColorToRGB first, so the channels come from a concrete RGB value; for example,
  // (100, 150, 250) with Amount 30 gives (70, 120, 220).
  const int32_t rgb = ColorToRGB(Color);
  return RGB(Clamp(GetRValue(rgb) - Amount), Clamp(GetGValue(rgb) - Amount), Clamp(GetBValue(rgb) - Amount));
}

void GradientFill(TCanvas& Canvas, const TRect& Rect, TColor StartColor, TColor EndColor,
                  TFillDirection Direction, int32_t Colors) {
  if (Empty(Rect)) return;
  // Fewer than two colours fill the rectangle solid in StartColor.
  if (Colors < 2) {
    Fill(Canvas, Rect, StartColor);
    return;
  }
  // Reversed directions swap the two colours but still fill from the top or left edge.
  const bool reversed = Direction == fdBottomToTop || Direction == fdRightToLeft;
  const bool vertical = Direction == fdTopToBottom || Direction == fdBottomToTop;
  const int32_t first = ColorToRGB(reversed ? EndColor : StartColor);
  const int32_t last = ColorToRGB(reversed ? StartColor : EndColor);
  const int32_t deltaR = GetRValue(last) - GetRValue(first);
  const int32_t deltaG = GetGValue(last) - GetGValue(first);
  const int32_t deltaB = GetBValue(last) - GetBValue(first);
  const int32_t size = vertical ? RectHeight(Rect) : RectWidth(Rect);
  // Colors is capped at the band length and kept at least 2. For example, a width of 482 with 256
  // colours gives 256 bands one pixel wide and a remainder of 226.
  Colors = Max(2, Min(Colors, size));
  const int32_t step = size / Colors;
  Canvas.Pen.Style = ui::psSolid;
  Canvas.Pen.Mode = ui::pmCopy;
  auto band = [&](int32_t from, int32_t to) {
    return vertical ? TRect(Rect.Left, from, Rect.Right, to) : TRect(from, Rect.Top, to, Rect.Bottom);
  };
  const int32_t nearEdge = vertical ? Rect.Top : Rect.Left;
  if (step > 0) {
    for (int32_t i = 0; i < Colors; ++i) {
      // Band i gets first + i * delta / (Colors - 1) in each channel through MulDiv, so band 0 is
      // first and band Colors - 1 is last.
      const TColor color = RGB(uint8_t(GetRValue(first) + MulDiv(i, deltaR, Colors - 1)),
                               uint8_t(GetGValue(first) + MulDiv(i, deltaG, Colors - 1)),
                               uint8_t(GetBValue(first) + MulDiv(i, deltaB, Colors - 1)));
      Fill(Canvas, band(nearEdge + i * step, nearEdge + (i + 1) * step), color);
    }
  }
  // Pixels left over after the equal bands go to the far edge in the last colour. For example, a
  // size of 10 with 3 colours gives bands 0 to 3, 3 to 6 and 6 to 9, then pixel 9 in last.
  const int32_t remainder = size % Colors;
  if (remainder > 0) {
    const int32_t farEdge = vertical ? Rect.Bottom : Rect.Right;
    Fill(Canvas, band(farEdge - remainder, farEdge), last);
  }
}

void GradientFillRect(TCanvas& Canvas, const TRect& Rect, TColor StartColor, TColor EndColor,
                      TFillDirection Direction, int32_t Colors) {
  const TRect& r = Rect;
  switch (Direction) {
    case fdVerticalFromCenter: {
      // The top half runs from start to end downward and the bottom half upward, so both outer
      // edges are StartColor and the middle is EndColor.
      const int32_t middle = r.Top + RectHeight(r) / 2;
      GradientFill(Canvas, TRect(r.Left, r.Top, r.Right, middle), StartColor, EndColor, fdTopToBottom, Colors);
      GradientFill(Canvas, TRect(r.Left, middle, r.Right, r.Bottom), StartColor, EndColor, fdBottomToTop, Colors);
      break;
    }
    case fdHorizFromCenter: {
      // The same at the horizontal centre: StartColor at both sides and EndColor in the middle.
      const int32_t middle = r.Left + RectWidth(r) / 2;
      GradientFill(Canvas, TRect(r.Left, r.Top, middle, r.Bottom), StartColor, EndColor, fdLeftToRight, Colors);
      GradientFill(Canvas, TRect(middle, r.Top, r.Right, r.Bottom), StartColor, EndColor, fdRightToLeft, Colors);
      break;
    }
    case fdXP:
      GradientFillXP(Canvas, Rect, StartColor, EndColor, Colors);
      break;
    default:
      GradientFill(Canvas, Rect, StartColor, EndColor, Direction, Colors);
      break;
  }
}

void GradientFillXP(TCanvas& Canvas, const TRect& Rect, TColor StartColor, TColor EndColor, int32_t Colors) {
  constexpr int32_t K = 6;
  constexpr int32_t kHighlight = 30;
  if (Empty(Rect)) return;
  const int32_t L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
  const TColor S = StartColor, E = EndColor;
  // StartColor lightened by 30 in each channel, used for the highlight edges.
  const TColor light = DarkenColor(S, -kHighlight);
  FrameRect(Canvas, Rect, E);
  // The body below Top + K goes from EndColor to StartColor, and the bottom K rows then go back to
  // EndColor.
  GradientFill(Canvas, TRect(L + K, T + K, R, B - K), E, S, fdTopToBottom, Colors);
  GradientFill(Canvas, TRect(L + K, B - K, R, B), S, E, fdTopToBottom, Colors);
  BlendLeftStrip(Canvas, Rect, K);
  // The top band is painted in two steps: highlight to StartColor over K / 4 rows, then StartColor
  // to EndColor down to Top + K. The left K / 4 columns get highlight to StartColor.
  GradientFill(Canvas, TRect(L + K, T, R, T + K / 4), light, S, fdTopToBottom, 8);
  GradientFill(Canvas, TRect(L + K, T + K / 4, R, T + K), S, E, fdTopToBottom, 8);
  GradientFill(Canvas, TRect(L, T + K, L + K / 4, B), light, S, fdLeftToRight, 8);
  BlendLeftStrip(Canvas, Rect, K);
  // Each column L + i gets an L-shaped line in the colour of the pixel just below the top band,
  // which shapes the top-left corner.
  for (int32_t i = 0; i <= K; ++i) {
    Canvas.Pen.Color = Canvas.Pixel(L + i, T + K + 1);
    Canvas.MoveTo(L + i, T + K);
    Canvas.LineTo(L + i, T + i);
    Canvas.LineTo(L + K, T + i);
  }
}

void TileBitmap(TCanvas& Canvas, const TRect& Rect, const TBitmap& Bitmap) {
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  // A bitmap with no width or height draws nothing, which also keeps the divisions below from
  // dividing by zero.
  if (w == 0 || h == 0) return;
  Canvas.SaveState();
  const TRect clip = Canvas.ClipRect();
  // The clip is narrowed to Rect's overlap with the current clip and restored afterwards, so tiles
  // running past Rect are cut off.
  Canvas.SetClipRect(TRect(Max(clip.Left, Rect.Left), Max(clip.Top, Rect.Top), Min(clip.Right, Rect.Right),
                           Min(clip.Bottom, Rect.Bottom)));
  // The counts run to width / w inclusive, so a partial last tile covers the rest; for example, a
  // width of 100 with w = 30 draws tiles at 0, 30, 60 and 90.
  for (int32_t i = 0; i <= RectWidth(Rect) / w; ++i)
    for (int32_t j = 0; j <= RectHeight(Rect) / h; ++j) Canvas.Draw(Rect.Left + i * w, Rect.Top + j * h, Bitmap);
  Canvas.RestoreState();
}

}  // namespace XPGraphUtil
