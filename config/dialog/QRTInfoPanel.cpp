/*
 * Implements the dialog's header strip. The constructor sets the standard look, aligns the panel
 * to the top and loads the five kind pictures, throwing if one cannot be decoded as a JPEG.
 * Setters store a value and schedule a repaint. SetPanelType picks the title and subject for the
 * kind and sets FSet, so that the first Paint, while FStart still holds, replaces the subject with
 * the library's description once. Paint clears to white, then draws the gradient, the texts, the
 * focus rectangles and the kind's picture with a frame; paintEvent hands Paint the panel's own
 * canvas_.
 */
#include "config/dialog/QRTInfoPanel.h"


#include "config/dialog/QRTPanelPaint.h"
#include "config/dialog/kxVCLTools_Paint.h"
#include "platform/resources/Resources.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Align.h"
#include "platform/ui/QtConvert.h"

namespace ui = kx::platform::ui;
using QRTPanelPaint::StandardFont;
using QRTPanelPaint::TextAt;

namespace {

constexpr TColor kSubjectGrey = 8421504;  // red, green and blue 128
constexpr TColor kEndColor = 15724527;    // red, green and blue 239

// A picture resource of the library and its decoded JPEG.
void LoadPicture(const char16_t* Name, std::string_view& Res, TBitmap& Jpeg, TBitmap& Bitmap, TBitmap& Image) {
  // The resource's bytes stay in Res. A failed decode raises Exception naming the resource, and
  // otherwise the decoded picture passes on to Bitmap and then to Image, the one KindPicture
  // draws.
  Res = kx::platform::FindResource(Name, u"JPEG");
  if (!Jpeg.LoadFromBytes(Res))
    throw Exception(u"The picture " + UnicodeString(Name) + u" is no JPEG image");
  Bitmap = Jpeg;
  Image = Bitmap;
}

}  // namespace

// canvas_ starts at 0 by 0 and is handed to PaintWidget on each paint event.
TQRTInfoPanel::TQRTInfoPanel(QWidget* AOwner) : QWidget(AOwner), canvas_(std::make_unique<TCanvas>(0, 0)) {
  StandardFont(FFont);
  // Any change to the font record schedules a repaint. The destructor clears this handler, which
  // captures this, before the members are destroyed.
  FFont.OnChange = [this] { update(); };
  // Height 64 at the current width; the top alignment below then lets the parent set the width.
  resize(width(), 64);
  setProperty("DoubleBuffered", true);
  FSubject = u"Subject";
  FStart = true;
  FSet = false;
  FTitle = u"Title";
  // Custom, together with FSet false, means the first paint leaves the subject as set.
  FTypes = Custom;
  FGradOrient = goLeft2Right;
  ui::SetAlign(this, ui::alTop);
  FStartColor = clWhite;
  FEndeColor = kEndColor;
  // If any of the five resources is missing or is no JPEG, construction ends with the exception
  // from FindResource or LoadPicture.
  LoadPicture(u"USEREXIT", ResUser, JpegUser, BitmapUser, ImageUser);
  LoadPicture(u"EXPORTSERVICE", ResExport, JpegExport, BitmapExport, ImageExport);
  LoadPicture(u"CONVERSION", ResConvert, JpegConvert, BitmapConvert, ImageConvert);
  LoadPicture(u"PLUGIN", ResPlugin, JpegPlugin, BitmapPlugin, ImagePlugin);
  LoadPicture(u"RECOGNITION", ResReco, JpegReco, BitmapReco, ImageReco);
}

TQRTInfoPanel::~TQRTInfoPanel() { FFont.OnChange = nullptr; }

void TQRTInfoPanel::SetTitle(const UnicodeString& Value) {
  // The title and subject setters also change the font record's colour (black or grey). Paint sets
  // the canvas colours itself, so this changes only what FFont reports and triggers OnChange.
  FFont.SetColor(clBlack);
  FTitle = Value;
  update();
}

void TQRTInfoPanel::SetSubject(const UnicodeString& Value) {
  FFont.SetColor(kSubjectGrey);
  FSubject = Value;
  update();
}

void TQRTInfoPanel::SetFont(const TFont& Value) {
  // Assigning the record to itself is skipped, but the repaint is scheduled either way.
  if (&Value != &FFont) FFont.Assign(Value);
  update();
}

void TQRTInfoPanel::SetStartColor(TColor Value) {
  FStartColor = Value;
  update();
}

void TQRTInfoPanel::SetEndeColor(TColor Value) {
  FEndeColor = Value;
  update();
}

void TQRTInfoPanel::SetGradientOrientation(TGradientOrientation Value) {
  FGradOrient = Value;
  update();
}

// For any kind but Custom, every call of this getter, including reads through the PanelType
// property, restores the default font, height, gradient, alignment and colours. Custom returns
// without touching anything.
TQRTInfoPanel::TkxTypes TQRTInfoPanel::PanelType() {
  if (FTypes != Custom) {
    StandardFont(FFont);
    resize(width(), 64);
    FGradOrient = goLeft2Right;
    ui::SetAlign(this, ui::alTop);
    FStartColor = clWhite;
    FEndeColor = kEndColor;
    update();
  }
  return FTypes;
}

void TQRTInfoPanel::SetPanelType(TkxTypes Value) {
  FTypes = Value;
  if (Value == Custom) {
    // With FSet false, Paint never overwrites the subject.
    FSet = false;
  } else {
    FSet = true;
    // Plugin_Custom matches no case, so title stays null and the texts written earlier remain;
    // FSet is then cleared below.
    const char16_t* title = nullptr;
    switch (Value) {
      case UserExit: title = u"Configure userexit"; break;
      case Exportservice: title = u"Configure exportservice"; break;
      case Conversion: title = u"Configure conversion engine"; break;
      case Plugin: title = u"Configure plugin engine"; break;
      case Recognition: title = u"Configure recognition engine"; break;
      default: break;
    }
    if (title != nullptr) {
      SetTitle(title);
      // The subject becomes the raw description now, and the first Paint sets it again through
      // PlaceholderOr while FSet and FStart both hold.
      SetSubject(kxVCLTools::GetModuleDescription());
    }
    if (Value == Plugin_Custom) FSet = false;
  }
  update();
}

void TQRTInfoPanel::SetPicture(const TBitmap& Value) {
  FPicture = Value;
  update();
}

void TQRTInfoPanel::SetScroll(bool Value) {
  if (Value != FScroll) FScroll = Value;
}

QString TQRTInfoPanel::TitleText() const { return ui::ToQString(FTitle); }
void TQRTInfoPanel::SetTitleText(const QString& Value) { SetTitle(ui::FromQString(Value)); }
QString TQRTInfoPanel::SubjectText() const { return ui::ToQString(FSubject); }
void TQRTInfoPanel::SetSubjectText(const QString& Value) { SetSubject(ui::FromQString(Value)); }
QFont TQRTInfoPanel::FontValue() const { return ui::ToQFont(FFont); }
void TQRTInfoPanel::SetFontValue(const QFont& Value) { SetFont(ui::FromQFont(Value, FFont.Color())); }

// Each kind maps to its resource image, with Plugin and Plugin_Custom sharing the plugin picture;
// only Custom draws the user's Picture.
const TBitmap& TQRTInfoPanel::KindPicture() const {
  switch (FTypes) {
    case UserExit: return ImageUser;
    case Exportservice: return ImageExport;
    case Conversion: return ImageConvert;
    case Recognition: return ImageReco;
    case Plugin:
    case Plugin_Custom: return ImagePlugin;
    default: return FPicture;
  }
}

void TQRTInfoPanel::Paint(TCanvas& Canvas) {
  // FStart is cleared only by a paint with FSet true, so a subject written before that paint is
  // overwritten and one written after it is kept.
  if (FSet && FStart) {
    FSubject = kxVCLTools::PlaceholderOr(kxVCLTools::GetModuleDescription());
    FStart = false;
  }
  const int32_t w = width(), h = height();
  // The whole clip rectangle becomes white, and the gradient then covers x from 64 to the right
  // edge, leaving the picture column white.
  QRTPanelPaint::Clear(Canvas, FFont, clWhite);
  iGrad = {FStartColor, FEndeColor};
  // iGrad holds the two stops for DrawGradient. For example, at a width of 546 the band is 482
  // pixels wide, running from white down to 239.
  kxVCLTools::DrawGradient(Canvas, TRect(64, 0, w, h), iGrad, FGradOrient, false);
  Canvas.DrawFocusRect(TRect(0, 0, w, h));
  Canvas.Font.SetColor(clBlack);
  // Title at (72, 16) and subject at (72, 32), each in the colour set just before it rather than
  // FFont's.
  TextAt(Canvas, FTitle, 72, 16);
  Canvas.Font.SetColor(kSubjectGrey);
  TextAt(Canvas, FSubject, 72, 32);
  Canvas.DrawFocusRect(TRect(8, 8, 56, 56));
  if (FTypes == Custom) {
    Canvas.Brush.Color = FStartColor;
    Canvas.Pen.Color = FStartColor;
    Canvas.Pen.Style = ui::psClear;
    Canvas.Pen.Width = 0;
  }
  // Drawn at (8, 8), a 48 by 48 picture covers up to (55, 55), the square the outline below
  // traces.
  Canvas.Draw(8, 8, KindPicture());
  Canvas.Pen.Style = ui::psSolid;
  Canvas.Pen.Width = 1;
  // The outline runs in StartColor around (8, 8), (55, 8), (55, 55) and (8, 55); with the default
  // white it draws a white border over the picture's edge.
  Canvas.Pen.Color = FStartColor;
  Canvas.MoveTo(8, 8);
  Canvas.LineTo(55, 8);
  Canvas.LineTo(55, 55);
  Canvas.LineTo(8, 55);
  Canvas.LineTo(8, 8);
}

void TQRTInfoPanel::paintEvent(QPaintEvent*) {
  // PaintWidget receives the panel's persistent canvas_ and paints it through Paint.
  ui::PaintWidget(this, *canvas_, [this](TCanvas& Canvas) { Paint(Canvas); });
}
