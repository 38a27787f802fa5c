#include "config/dialog/QRTAboutPanel.h"


#include "config/dialog/QRTPanelPaint.h"
#include "config/kxVCLTools.h"
#include "platform/ui/Align.h"
#include "platform/ui/QtConvert.h"

namespace ui = kx::platform::ui;
using QRTPanelPaint::StandardFont;
using QRTPanelPaint::TextAt;

namespace {

constexpr TColor kBackground = 15724527;  // red, green and blue 239
constexpr int32_t kDefaultPictureLeft = 16;
constexpr int32_t kDefaultPictureTop = 80;

}  // namespace

TQRTAboutPanel::TQRTAboutPanel(QWidget* AOwner) : QWidget(AOwner), canvas_(std::make_unique<TCanvas>(0, 0)) {
  StandardFont(FFont);
  // Any font change, including one made through SetFont's Assign, schedules a repaint.
  FFont.OnChange = [this] { update(); };
  setProperty("DoubleBuffered", true);
  ReadTexts();
  FUnicode = true;
  FTypes = QRT;
  ui::SetAlign(this, ui::alClient);
  FWidth = 48;
  FHeight = 48;
  FStart = false;
}

// Clears the callback so a change raised while members are destroyed does not call update() on
// this panel.
TQRTAboutPanel::~TQRTAboutPanel() { FFont.OnChange = nullptr; }

void TQRTAboutPanel::ReadTexts() {
  FName = kxVCLTools::GetModuleDescription();
  FRight = kxVCLTools::GetModuleCopyright();
  FVersion = u"Version " + kxVCLTools::GetModuleVersionText();
}

void TQRTAboutPanel::SetProductName(const UnicodeString& Value) {
  FName = Value;
  update();
}
void TQRTAboutPanel::SetCopyRight(const UnicodeString& Value) {
  FRight = Value;
  update();
}
void TQRTAboutPanel::SetProgramVersion(const UnicodeString& Value) {
  FVersion = Value;
  update();
}
void TQRTAboutPanel::SetUnicodeReady(bool Value) {
  FUnicode = Value;
  update();
}
void TQRTAboutPanel::SetAdditionalInfo(const UnicodeString& Value) {
  FAddInfo = Value;
  update();
}
void TQRTAboutPanel::SetFont(const TFont& Value) {
  // Skips Assign when the panel's own font is passed in.
  if (&Value != &FFont) FFont.Assign(Value);
  update();
}
void TQRTAboutPanel::SetPicture(const TBitmap& Value) {
  FPicture = Value;
  update();
}

int32_t TQRTAboutPanel::PictureTop() {
  // Zero means unset here, so the getter stores and returns 80 instead; a top of 0 cannot be kept.
  if (FTop == 0) FTop = kDefaultPictureTop;
  return FTop;
}
void TQRTAboutPanel::SetPictureTop(int32_t Value) {
  FTop = Value == 0 ? kDefaultPictureTop : Value;
  update();
}
int32_t TQRTAboutPanel::PictureLeft() {
  if (FLeft == 0) FLeft = kDefaultPictureLeft;
  return FLeft;
}
void TQRTAboutPanel::SetPictureLeft(int32_t Value) {
  FLeft = Value == 0 ? kDefaultPictureLeft : Value;
  update();
}

// This getter has side effects: for QRT it resets the font, reloads the texts and repaints before
// returning.
TQRTAboutPanel::TkxTypes TQRTAboutPanel::PanelType() {
  if (FTypes == QRT) {
    StandardFont(FFont);
    setProperty("DoubleBuffered", true);
    ReadTexts();
    update();
  }
  return FTypes;
}
void TQRTAboutPanel::SetPanelType(TkxTypes Value) {
  FTypes = Value;
  update();
}

QString TQRTAboutPanel::ProductNameText() const { return ui::ToQString(FName); }
void TQRTAboutPanel::SetProductNameText(const QString& Value) { SetProductName(ui::FromQString(Value)); }
QString TQRTAboutPanel::CopyRightText() const { return ui::ToQString(FRight); }
void TQRTAboutPanel::SetCopyRightText(const QString& Value) { SetCopyRight(ui::FromQString(Value)); }
QString TQRTAboutPanel::ProgramVersionText() const { return ui::ToQString(FVersion); }
void TQRTAboutPanel::SetProgramVersionText(const QString& Value) { SetProgramVersion(ui::FromQString(Value)); }
QString TQRTAboutPanel::AdditionalInfoText() const { return ui::ToQString(FAddInfo); }
void TQRTAboutPanel::SetAdditionalInfoText(const QString& Value) { SetAdditionalInfo(ui::FromQString(Value)); }
QFont TQRTAboutPanel::FontValue() const { return ui::ToQFont(FFont); }
// Passes the current font color to the conversion so setting a QFont keeps it.
void TQRTAboutPanel::SetFontValue(const QFont& Value) { SetFont(ui::FromQFont(Value, FFont.Color())); }

void TQRTAboutPanel::Paint(TCanvas& Canvas) {
  if (!FStart) {
    FName = kxVCLTools::PlaceholderOr(kxVCLTools::GetModuleDescription());
    const UnicodeString version = kxVCLTools::GetModuleVersionText();
    // When PlaceholderOr yields "#####", the line reads "Version #####"; otherwise it is built
    // from the raw version text.
    FVersion = kxVCLTools::PlaceholderOr(version) == u"#####" ? UnicodeString(u"Version #####") : u"Version " + version;
    FRight = kxVCLTools::PlaceholderOr(kxVCLTools::GetModuleCopyright());
    FStart = true;
  }
  const int32_t w = width(), h = height();
  QRTPanelPaint::Clear(Canvas, FFont, kBackground);
  Canvas.DrawFocusRect(TRect(0, 0, w, h));
  Canvas.Font.SetColor(clBlack);
  Canvas.Font.SetStyle(FontStyle(fsBold));
  // Text rows sit 16 pixels apart, starting at x 16, y 16.
  TextAt(Canvas, FName, 16, 16);
  Canvas.Font.SetStyle(0);
  TextAt(Canvas, FRight, 16, 32);
  TextAt(Canvas, FVersion, 16, 48);
  if (!FPicture.Empty()) {
    Canvas.DrawFocusRect(TRect(FLeft, FTop, FLeft + FPicture.Width(), FTop + FPicture.Height()));
    Canvas.Draw(FLeft, FTop, FPicture);
  }
  // Extra text is placed near the bottom edge: with height 200, text height 13 and FUnicode set, y
  // = 200 - 13 - 32 = 155; with FUnicode cleared the margin is 16, giving 171.
  if (!FAddInfo.empty()) TextAt(Canvas, FAddInfo, 16, h - Canvas.TextHeight(FAddInfo) - (FUnicode ? 32 : 16));
}

void TQRTAboutPanel::paintEvent(QPaintEvent*) {
  ui::PaintWidget(this, *canvas_, [this](TCanvas& Canvas) { Paint(Canvas); });
}
