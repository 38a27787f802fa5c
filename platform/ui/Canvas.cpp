/*
 * Implements TCanvas on a white-filled Qt RGB32 image kept in a private Impl, plus conversions
 * between TFont and QFont. Impl begins its QPainter lazily on the first call that needs it, and
 * Image and SetSize end it, so the image is handed out or replaced with no painter active. The
 * clip lives in Impl and is pushed to the painter whenever one exists; SaveState and RestoreState
 * keep a stack of it. Rectangles, lines and pixels are drawn as pixel fills, while rounded
 * rectangles, text and pictures go through the painter.
 */
#include "platform/ui/Canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/ui/Fonts.h"
#include "platform/ui/QtConvert.h"

namespace kx::platform::ui {

QFont ToQFont(const TFont& Font) {
  // Height's sign is dropped and the pixel size is at least 1, so a height of -13 or 13 gives 13
  // pixels.
  const int pixels = std::max(1, std::abs(Font.Height()));
  // Tahoma through the forms' font, which makes sure Qt has it.
  QFont font = Font.Name() == u"Tahoma" ? FormFont(pixels) : QFont(ToQString(Font.Name()));
  font.setPixelSize(pixels);
  const TFontStyles style = Font.Style();
  font.setBold((style & FontStyle(fsBold)) != 0);
  font.setItalic((style & FontStyle(fsItalic)) != 0);
  font.setUnderline((style & FontStyle(fsUnderline)) != 0);
  font.setStrikeOut((style & FontStyle(fsStrikeOut)) != 0);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// A pixel size becomes a negative Height; otherwise a point size becomes Size. A font with neither
// leaves the size as a new TFont has it.
TFont FromQFont(const QFont& Font, TColor Color) {
  TFont font;
  font.SetName(FromQString(Font.family()));
  if (Font.pixelSize() > 0)
    font.SetHeight(-Font.pixelSize());
  else if (Font.pointSize() > 0)
    font.SetSize(Font.pointSize());
  TFontStyles style = 0;
  if (Font.bold()) style |= FontStyle(fsBold);
  if (Font.italic()) style |= FontStyle(fsItalic);
  if (Font.underline()) style |= FontStyle(fsUnderline);
  if (Font.strikeOut()) style |= FontStyle(fsStrikeOut);
  font.SetStyle(style);
  font.SetColor(Color);
  return font;
}

namespace {

// Every value paints: what is no colour paints black, as on the platform.
QColor PaintColor(TColor Color) {
  const int32_t rgb = ColorToRGB(Color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// TRect's right and bottom are exclusive, so their differences are QRect's width and height.
QRect ToQRect(const TRect& Rect) {
  return QRect(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
}

TRect Intersect(const TRect& A, const TRect& B) {
  return TRect(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
               std::min(A.Bottom, B.Bottom));
}

}  // namespace

// An image of W x H logical pixels at Ratio, filled white.
QImage NewImage(int32_t W, int32_t H, double Ratio) {
  // The device size rounds up: 101 logical pixels at ratio 1.5 give 152.
  QImage image(int(std::ceil(W * Ratio)), int(std::ceil(H * Ratio)), QImage::Format_RGB32);
  image.setDevicePixelRatio(Ratio);
  image.fill(Qt::white);
  return image;
}

// Holds the image, its lazily begun painter, the current clip and the stack of saved clips. Width
// and height are in logical pixels.
struct TCanvas::Impl {
  int32_t width, height;
  double ratio;
  QImage image;
  std::unique_ptr<QPainter> painter;
  TRect clip;
  std::vector<TRect> saved;

  Impl(int32_t w, int32_t h, double r)
      : width(std::max(0, w)), height(std::max(0, h)), ratio(r > 0 ? r : 1), image(NewImage(width, height, ratio)),
        clip(0, 0, width, height) {}

  bool Scaled() const { return ratio != 1; }
  // The font as it is drawn here: smoothed when the canvas scales.
  QFont DrawFont(const TFont& Font) const {
    QFont font = ToQFont(Font);
    if (Scaled()) font.setStyleStrategy(QFont::PreferAntialias);
    return font;
  }

  // The painter, begun on the image with the current clip.
  QPainter& P() {
    if (!painter) {
      painter = std::make_unique<QPainter>(&image);
      painter->setRenderHint(QPainter::Antialiasing, false);
      painter->setRenderHint(QPainter::TextAntialiasing, Scaled());
      painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
      // A painter begun after SetClipRect still gets the clip that was stored in the meantime.
      ApplyClip();
    }
    return *painter;
  }
  void ApplyClip() {
    // With no painter the clip is only stored; P applies it when it begins one.
    if (painter) painter->setClipRect(ToQRect(clip));
  }
  void End() { painter.reset(); }

  // Fills columns L..R-1 and rows T..B-1, clipped.
  void Fill(int32_t L, int32_t T, int32_t R, int32_t B, const QColor& Color) {
    if (R <= L || B <= T) return;
    P().fillRect(QRect(L, T, R - L, B - T), Color);
  }
};

TCanvas::TCanvas(int32_t Width, int32_t Height, double PixelRatio)
    : impl_(std::make_unique<Impl>(Width, Height, PixelRatio)) {}
TCanvas::~TCanvas() = default;

int32_t TCanvas::Width() const { return impl_->width; }
int32_t TCanvas::Height() const { return impl_->height; }
double TCanvas::PixelRatio() const { return impl_->ratio; }

void TCanvas::SetSize(int32_t Width, int32_t Height, double PixelRatio) {
  Width = std::max(0, Width);
  Height = std::max(0, Height);
  if (PixelRatio <= 0) PixelRatio = 1;
  // An unchanged size and ratio keep the painter, the image and the clip stack as they are.
  if (Width == this->Width() && Height == this->Height() && PixelRatio == impl_->ratio) return;
  impl_->End();
  QImage next = NewImage(Width, Height, PixelRatio);
  // Contents are copied only at an unchanged ratio; at another ratio the new image starts all
  // white.
  if (PixelRatio == impl_->ratio) {
    QPainter copy(&next);
    copy.drawImage(0, 0, impl_->image);
  }
  impl_->width = Width;
  impl_->height = Height;
  impl_->ratio = PixelRatio;
  impl_->image = std::move(next);
  impl_->clip = TRect(0, 0, Width, Height);
  impl_->saved.clear();
}

const QImage& TCanvas::Image() {
  // A copy taken by the caller must not share a buffer a painter draws into.
  impl_->End();
  return impl_->image;
}

TRect TCanvas::ClipRect() const { return impl_->clip; }

void TCanvas::SetClipRect(const TRect& Rect) {
  impl_->clip = Intersect(Rect, TRect(0, 0, Width(), Height()));
  impl_->ApplyClip();
}

void TCanvas::SaveState() { impl_->saved.push_back(impl_->clip); }

void TCanvas::RestoreState() {
  // Restoring with nothing saved keeps the current clip.
  if (impl_->saved.empty()) return;
  impl_->clip = impl_->saved.back();
  impl_->saved.pop_back();
  impl_->ApplyClip();
}

void TCanvas::FillRect(const TRect& Rect) {
  if (Brush.Style == bsClear) return;
  impl_->Fill(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, PaintColor(Brush.Color));
}

void TCanvas::Rectangle(int32_t L, int32_t T, int32_t R, int32_t B) {
  if (R <= L || B <= T) return;
  const bool pen = Pen.Style != psClear;
  // With a pen, the brush fills only the inside. For example, Rectangle(0, 0, 4, 3) fills columns
  // 1..2 of row 1, then draws rows 0 and 2 and columns 0 and 3 as the outline.
  if (Brush.Style != bsClear) {
    if (pen)
      impl_->Fill(L + 1, T + 1, R - 1, B - 1, PaintColor(Brush.Color));
    else
      impl_->Fill(L, T, R, B, PaintColor(Brush.Color));
  }
  if (!pen) return;
  const QColor c = PaintColor(Pen.Color);
  impl_->Fill(L, T, R, T + 1, c);
  impl_->Fill(L, B - 1, R, B, c);
  impl_->Fill(L, T, L + 1, B, c);
  impl_->Fill(R - 1, T, R, B, c);
}

void TCanvas::RoundRect(int32_t L, int32_t T, int32_t R, int32_t B, int32_t CornerWidth,
                        int32_t CornerHeight) {
  if (R <= L || B <= T) return;
  QPainter& p = impl_->P();
  // save and restore keep this call's pen and brush from reaching later painter calls. Qt takes
  // corner radii, so the corner sizes are halved below.
  p.save();
  if (Pen.Style == psClear)
    p.setPen(Qt::NoPen);
  else
    p.setPen(QPen(PaintColor(Pen.Color), 0));
  if (Brush.Style == bsClear)
    p.setBrush(Qt::NoBrush);
  else
    p.setBrush(PaintColor(Brush.Color));
  // A cosmetic pen on QRect(L, T, w - 1, h - 1) covers columns L..R-1.
  p.drawRoundedRect(QRect(L, T, R - L - 1, B - T - 1), CornerWidth / 2.0, CornerHeight / 2.0);
  p.restore();
}

void TCanvas::MoveTo(int32_t X, int32_t Y) { penPos_ = TPoint(X, Y); }

void TCanvas::LineTo(int32_t X, int32_t Y) {
  const TPoint from = penPos_;
  // The position moves even when nothing is drawn (a clear pen or a zero length).
  penPos_ = TPoint(X, Y);
  if (Pen.Style == psClear || (from.X == X && from.Y == Y)) return;
  const QColor c = PaintColor(Pen.Color);
  // Straight lines keep the start point and leave out the end point: drawing from (6, 5) to (2, 5)
  // fills columns 3..6.
  if (from.Y == Y) {
    if (X > from.X)
      impl_->Fill(from.X, Y, X, Y + 1, c);
    else
      impl_->Fill(X + 1, Y, from.X + 1, Y + 1, c);
    return;
  }
  if (from.X == X) {
    if (Y > from.Y)
      impl_->Fill(X, from.Y, X + 1, Y, c);
    else
      impl_->Fill(X, Y + 1, X + 1, from.Y + 1, c);
    return;
  }
  // Bresenham, end point left out.
  int32_t x = from.X, y = from.Y;
  const int32_t dx = std::abs(X - x), dy = -std::abs(Y - y);
  const int32_t sx = x < X ? 1 : -1, sy = y < Y ? 1 : -1;
  int32_t err = dx + dy;
  // From (0, 0) to (2, 1), this fills (0, 0) and (1, 1) and stops on reaching (2, 1).
  while (x != X || y != Y) {
    impl_->Fill(x, y, x + 1, y + 1, c);
    const int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

TColor TCanvas::Pixel(int32_t X, int32_t Y) {
  // Positions outside the image give clNone. Inside, the device pixel read is the position times
  // the ratio, truncated: (3, 2) at ratio 1.5 reads (4, 3).
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return clNone;
  // The raster painter draws straight into the image's buffer.
  const QRgb p = std::as_const(impl_->image).pixel(int(X * impl_->ratio), int(Y * impl_->ratio));
  return RGB(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
}

// Going through Fill keeps the pixel inside the clip.
void TCanvas::SetPixel(int32_t X, int32_t Y, TColor Color) { impl_->Fill(X, Y, X + 1, Y + 1, PaintColor(Color)); }

int32_t TCanvas::TextWidth(const UnicodeString& Text) {
  // Measures with ToQFont rather than DrawFont, whatever the canvas's ratio.
  return QFontMetrics(ToQFont(Font)).horizontalAdvance(ToQString(Text));
}

int32_t TCanvas::TextHeight(const UnicodeString& Text) {
  (void)Text;
  // Text is ignored: every text gets the font's line height.
  return QFontMetrics(ToQFont(Font)).height();
}

void TCanvas::TextOut(int32_t X, int32_t Y, const UnicodeString& Text) {
  const QString text = ToQString(Text);
  const QFont font = impl_->DrawFont(Font);
  const QFontMetrics metrics(font);
  QPainter& p = impl_->P();
  if (Brush.Style != bsClear)
    p.fillRect(QRect(X, Y, metrics.horizontalAdvance(text), metrics.height()), PaintColor(Brush.Color));
  p.setFont(font);
  p.setPen(PaintColor(Font.Color()));
  // Drawing at Y plus the ascent puts the text's top, not its baseline, at Y.
  DrawBoldAsBold(p, [&] { p.drawText(X, Y + metrics.ascent(), text); });
}

void TCanvas::DrawText(const UnicodeString& Text, const TRect& Rect, uint32_t Flags) {
  if (Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
  const QFont font = impl_->DrawFont(Font);
  const QFontMetrics metrics(font);
  int qtFlags = 0;
  // Centre wins over right, and left is the fallback.
  if ((Flags & DT_CENTER) != 0)
    qtFlags |= Qt::AlignHCenter;
  else if ((Flags & DT_RIGHT) != 0)
    qtFlags |= Qt::AlignRight;
  else
    qtFlags |= Qt::AlignLeft;
  const bool single = (Flags & DT_SINGLELINE) != 0;
  if (single) qtFlags |= Qt::TextSingleLine;
  // Vertical centring applies only with DT_SINGLELINE; otherwise the text starts at the top.
  qtFlags |= (single && (Flags & DT_VCENTER) != 0) ? Qt::AlignVCenter : Qt::AlignTop;
  qtFlags |= (Flags & DT_NOPREFIX) != 0 ? 0 : Qt::TextShowMnemonic;
  const QRect rect = ToQRect(Rect);
  QString text = ToQString(Text);
  if ((Flags & DT_END_ELLIPSIS) != 0)
    text = metrics.elidedText(text, Qt::ElideRight, rect.width(), qtFlags & Qt::TextShowMnemonic);
  QPainter& p = impl_->P();
  p.save();
  // The clip is the text's rectangle within the canvas clip, and restore brings back the canvas
  // clip.
  p.setClipRect(ToQRect(Intersect(Rect, impl_->clip)));
  p.setFont(font);
  // The brush fills only the box that the laid-out text covers, not the whole rectangle.
  if (Brush.Style != bsClear) p.fillRect(p.boundingRect(rect, qtFlags, text), PaintColor(Brush.Color));
  p.setPen(PaintColor(Font.Color()));
  DrawBoldAsBold(p, [&] { p.drawText(rect, qtFlags, text); });
  p.restore();
}

void TCanvas::DrawFocusRect(const TRect& Rect) {
  if (Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
  QPainter& p = impl_->P();
  p.save();
  // XOR with white inverts each pixel, so a second call undoes the first.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  const QColor white(255, 255, 255);
  auto invert = [&](int32_t x, int32_t y) {
    if (((x + y) & 1) == 0) p.fillRect(QRect(x, y, 1, 1), white);
  };
  for (int32_t x = Rect.Left; x < Rect.Right; ++x) {
    invert(x, Rect.Top);
    if (Rect.Bottom - 1 > Rect.Top) invert(x, Rect.Bottom - 1);
  }
  // Side columns skip the top and bottom rows, and a bottom row or right column that coincides
  // with the top row or left column is skipped. As a result, no pixel is inverted twice in one
  // call.
  for (int32_t y = Rect.Top + 1; y < Rect.Bottom - 1; ++y) {
    invert(Rect.Left, y);
    if (Rect.Right - 1 > Rect.Left) invert(Rect.Right - 1, y);
  }
  p.restore();
}

void TCanvas::Draw(int32_t X, int32_t Y, const TBitmap& Picture) {
  if (Picture.Empty()) return;
  impl_->P().drawImage(QPoint(X, Y), Picture.Image());
}

void TCanvas::StretchDraw(const TRect& Rect, const TBitmap& Picture) {
  // Empty pictures and empty target rectangles draw nothing; Qt scales the picture to fit the
  // rectangle.
  if (Picture.Empty() || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
  impl_->P().drawImage(ToQRect(Rect), Picture.Image());
}

void PaintWidget(QWidget* Widget, TCanvas& Canvas, const std::function<void(TCanvas&)>& Paint) {
  // At an unchanged size and ratio, SetSize keeps the previous contents, so Paint draws over what
  // the last paint left. Image ends the canvas's painter before the copy onto the widget.
  Canvas.SetSize(Widget->width(), Widget->height(), Widget->devicePixelRatioF());
  Paint(Canvas);
  QPainter(Widget).drawImage(0, 0, Canvas.Image());
}

}  // namespace kx::platform::ui
