/*
 * Shared paint helpers of the two panels, used in the order Clear, then TextAt, so text is drawn
 * through a clear brush.
 */
#include "config/dialog/QRTPanelPaint.h"

namespace QRTPanelPaint {

namespace ui = kx::platform::ui;

void StandardFont(TFont& Font) {
  Font.SetColor(clBlack);
  Font.SetSize(8);
  Font.SetName(u"Tahoma");
  Font.SetStyle(0);
}

void Clear(TCanvas& Canvas, const TFont& Font, TColor Background) {
  Canvas.Font = Font;
  Canvas.Brush.Style = ui::bsSolid;
  Canvas.Brush.Color = Background;
  Canvas.FillRect(Canvas.ClipRect());
  Canvas.Brush.Style = ui::bsClear;
}

void TextAt(TCanvas& Canvas, const UnicodeString& Text, int32_t X, int32_t Y) {
  constexpr uint32_t kFormat = ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_NOPREFIX;
  // The box's size comes from TextWidth and TextHeight in the canvas font that Clear assigned.
  Canvas.DrawText(Text, TRect(X, Y, X + Canvas.TextWidth(Text), Y + Canvas.TextHeight(Text)), kFormat);
}

}  // namespace QRTPanelPaint
