/*
 * Makes the forms' Tahoma font, registering font files when the family is missing. It also works
 * out how many device pixels bold text must be redrawn, shifted, for a bold face that draws
 * regular letters. BoldWidening renders "n" bold and regular at the ratio. Identical images mean
 * the bold face adds only wider advances, so it returns the mean extra advance per letter in
 * device pixels. DrawBoldAsBold calls Draw once, then once per widening pixel, shifted right one
 * device pixel each time.
 */
#include "platform/ui/Fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>

namespace kx::platform::ui {
namespace {

// Asked each time: a font registered with one Qt application is gone when
// the library's GUI thread makes a new one.
void EnsureTahoma() {
  if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) return;
#ifdef KX_TAHOMA_REGULAR
  QFontDatabase::addApplicationFont(QStringLiteral(KX_TAHOMA_REGULAR));
#endif
#ifdef KX_TAHOMA_BOLD
  QFontDatabase::addApplicationFont(QStringLiteral(KX_TAHOMA_BOLD));
#endif
}

// One letter in Font as Qt draws it, smoothed, at Ratio.
QImage Letter(const QFont& Font, qreal Ratio) {
  const QFontMetricsF metrics(Font);
  // The height plus a 1-pixel margin each side fits the letter drawn at (1, 1 + ascent).
  const int side = int(std::ceil(metrics.height())) + 2;
  QImage image(int(std::ceil(side * Ratio)), int(std::ceil(side * Ratio)), QImage::Format_RGB32);
  // Painter coordinates stay logical while the image holds ceil(side * Ratio) device pixels.
  image.setDevicePixelRatio(Ratio);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setFont(Font);
  painter.setPen(Qt::black);
  painter.drawText(QPointF(1, 1 + metrics.ascent()), QStringLiteral("n"));
  return image;
}

}  // namespace

QFont FormFont(int PixelSize, bool Bold) {
  EnsureTahoma();
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(PixelSize);
  font.setBold(Bold);
  return font;
}

int BoldWidening(const QFont& Font, qreal Ratio) {
  if (!Font.bold()) return 0;
  QFont regular = Font;
  regular.setBold(false);
  // If the two images differ at all, bold is already drawn bold and needs no widening.
  if (Letter(Font, Ratio) != Letter(regular, Ratio)) return 0;
  static const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const qreal extra =
      (QFontMetricsF(Font).horizontalAdvance(kLetters) - QFontMetricsF(regular).horizontalAdvance(kLetters)) /
      qreal(kLetters.size());
  // An extra advance of 0.9 gives lround(1.8) = 2 at ratio 2 and lround(1.35) = 1 at ratio 1.5.
  // Negative values become 0.
  return std::max(0, int(std::lround(extra * Ratio)));
}

void DrawBoldAsBold(QPainter& Painter, const std::function<void()>& Draw) {
  Draw();
  // Without a device, a ratio of 1 is used.
  const qreal ratio = Painter.device() != nullptr ? Painter.device()->devicePixelRatio() : 1;
  const int widening = BoldWidening(Painter.font(), ratio);
  for (int i = 1; i <= widening; ++i) {
    Painter.save();
    // A shift of i / ratio logical units is i device pixels.
    Painter.translate(i / ratio, 0);
    Draw();
    Painter.restore();
  }
}

}  // namespace kx::platform::ui
