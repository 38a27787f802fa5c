// config/dialog/QRTPanelPaint.h — what the about panel (QRTAboutPanel.h) and the
// info panel (QRTInfoPanel.h) paint alike: their standard font, the
// background, and a line of text at a point.
#pragma once

#include <cstdint>

#include "platform/rtl/Graphics.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Canvas.h"

namespace QRTPanelPaint {

using kx::platform::ui::TCanvas;

// Black, 8 points, Tahoma, no style.
void StandardFont(TFont& Font);

// The canvas takes Font and is filled with Background within its clip
// rectangle; its brush is left clear, for what is painted on top.
void Clear(TCanvas& Canvas, const TFont& Font, TColor Background);

// Text on one line in the canvas's font, in a box of the text's own size
// at (X, Y); "&" is drawn as it stands.
void TextAt(TCanvas& Canvas, const UnicodeString& Text, int32_t X, int32_t Y);

}  // namespace QRTPanelPaint
