// platform/ui/Fonts.h — the forms' font. Forms are laid out in pixels for
// Tahoma; when the system's font configuration does not list Tahoma, the
// font files found when the build was configured are registered with Qt on
// first use (a family Qt cannot find falls back to its default).
//
// Bold text and scaled screens: fonts-wine's Tahoma Bold is bold in its
// bitmaps only (small sizes such as the forms' 11 pixels, drawn at ratio 1
// without smoothing); its outlines are the regular face's, laid out with
// the bold face's wider advances. Wherever Qt draws from the outlines (on a
// screen that scales, QT_SCALE_FACTOR=2 say) bold text would show regular
// letters with gaps between them. DrawBoldAsBold widens such letters by the
// width the bold face adds, as the bitmaps do.
#pragma once

#include <QFont>

#include <functional>

class QPainter;

namespace kx::platform::ui {

// Tahoma at a pixel size (a form's "height -11" is pixel size 11). Call on
// the GUI thread.
QFont FormFont(int PixelSize, bool Bold = false);

// The device pixels by which bold letters of Font must be widened to look
// bold when drawn at the device pixel ratio Ratio: the bold face's extra
// advance per letter, in device pixels (Tahoma 8 points at ratio 2: 2),
// where Qt draws the bold face's letters as the regular ones (smoothed
// text, at any ratio); 0 for a font that is not bold or whose bold letters
// Qt draws bold (a font drawn unsmoothed takes the bold face's bitmaps at
// ratio 1). Call on the GUI thread.
int BoldWidening(const QFont& Font, qreal Ratio);

// Has Draw paint text in Painter's font, then once more for each device
// pixel of BoldWidening at the painter's device ratio, shifted right by it.
void DrawBoldAsBold(QPainter& Painter, const std::function<void()>& Draw);

}  // namespace kx::platform::ui
