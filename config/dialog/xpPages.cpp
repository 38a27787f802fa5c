/*
 * Implements a page control and the tab sheets it hosts, plus an image list of tab glyphs. The
 * QTabBar only lays out the tab row, while the control paints that row itself through a TCanvas.
 * Pages stay in pages_ in insertion order, but only pages whose TabVisible is true get a tab, so
 * TabIndexOf and PageOfTab translate between tab and page indexes. Adding or removing a page, or
 * changing a caption, font or style, rebuilds the tabs, keeps the active page where it can, and
 * shows only that page. A sheet adds itself to its control, removes itself in its destructor, and
 * has its back-pointer cleared if the control is destroyed first.
 */
#include "config/dialog/xpPages.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QShortcut>

#include <algorithm>

#include "platform/ui/Align.h"
#include "platform/ui/QtConvert.h"

namespace ui = kx::platform::ui;

namespace {

constexpr TColor kSelectedTabColor = 12217663;  // red 63, green 109, blue 186
// CreateParams returns this flag while owner drawing is on.
constexpr uint32_t kOwnerDrawFixed = 0x2000;

// Grows R by D on every side; a negative D shrinks it, as DrawTabText does with -2.
TRect Inflate(const TRect& R, int32_t D) { return TRect(R.Left - D, R.Top - D, R.Right + D, R.Bottom + D); }

}  // namespace

// ---- TImageList --------------------------------------------------------------------

TImageList::TImageList(int32_t Width, int32_t Height, QObject* Parent)
    : QObject(Parent), width_(Width), height_(Height) {}

// A picture of another size is scaled to the list's size, ignoring aspect ratio, while null images
// are stored unchanged. Returns the new image's index and emits Changed so an attached page
// control refreshes its glyphs.
int32_t TImageList::Add(const TBitmap& Picture) {
  QImage image = Picture.Image();
  if (!image.isNull() && (image.width() != width_ || image.height() != height_))
    image = image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  images_.emplace_back(image);
  emit Changed();
  return Count() - 1;
}

void TImageList::Clear() {
  images_.clear();
  emit Changed();
}

// An out-of-range index, -1 included, draws nothing; a disabled image goes through greyscale and
// back to 32-bit RGB before drawing.
void TImageList::Draw(TCanvas& Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled) const {
  if (Index < 0 || Index >= Count()) return;
  const TBitmap& picture = images_[size_t(Index)];
  if (Enabled) {
    Canvas.Draw(X, Y, picture);
  } else {
    Canvas.Draw(X, Y, TBitmap(picture.Image().convertToFormat(QImage::Format_Grayscale8)
                                  .convertToFormat(QImage::Format_RGB32)));
  }
}

// ---- The tab row ---------------------------------------------------------------------

class TxpPageControl::TabBar : public QTabBar {
 public:
  // The bar draws no base or background and neither scrolls nor elides, so each tab keeps the full
  // width from tabSizeHint.
  explicit TabBar(TxpPageControl* Owner) : QTabBar(Owner), owner_(Owner) {
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  // A tab: its page's caption in the page's font, plus the padding.
  QSize tabSizeHint(int Index) const override {
    const TxpTabSheet* page = owner_->PageOfTab(Index);
    const QFont font = page != nullptr ? page->font() : owner_->font();
    // The width is the caption's advance in the page's font plus kTabPadding, and the height is
    // TabHeight - 2, at least 1.
    const int width = QFontMetrics(font).horizontalAdvance(tabText(Index)) + kTabPadding;
    return QSize(width, std::max(1, owner_->TabHeight() - 2));
  }
  // The minimum matches the preferred size, so a tab is never shrunk below its caption.
  QSize minimumTabSizeHint(int Index) const override { return tabSizeHint(Index); }
  void paintEvent(QPaintEvent*) override {}  // the page control paints the row

 private:
  TxpPageControl* owner_;
};

// ---- TxpPageControl ------------------------------------------------------------------

TxpPageControl::TxpPageControl(QWidget* Parent)
    : QWidget(Parent), tabBar_(new TabBar(this)), canvas_(std::make_unique<TCanvas>(0, 0)) {
  setProperty("ShowHint", true);
  // Selecting a tab shows its page and repaints the hand-drawn row.
  connect(tabBar_, &QTabBar::currentChanged, this, [this](int) {
    ShowCurrentPage();
    update();
  });
  // Ctrl+Tab and Ctrl+PageDown go forward, while the Shift form and Ctrl+PageUp go back; the
  // window context lets them fire from any widget in the window.
  const std::pair<QKeyCombination, bool> pageKeys[] = {
      {Qt::CTRL | Qt::Key_Tab, true},
      {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, false},
      {Qt::CTRL | Qt::Key_PageDown, true},
      {Qt::CTRL | Qt::Key_PageUp, false},
  };
  for (const auto& [key, forward] : pageKeys) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, forward = forward] { SelectNextPage(forward); });
  }
  UpdateGeometry();
}

// Sheets still attached get a null pageControl_, so their destructors do not call RemovePage on
// this control.
TxpPageControl::~TxpPageControl() {
  if (imageList_) disconnect(imageListChanged_);
  for (TxpTabSheet* page : pages_) page->pageControl_ = nullptr;
  pages_.clear();
}

// Attaching a list sets the pages' image indexes to 0..n-1 in page order and connects Changed to
// UpdateGlyphs, while detaching sets each index to -1. Any earlier connection is dropped first, so
// the control keeps one connection at most.
void TxpPageControl::SetImageList(TImageList* Value) {
  if (imageList_) disconnect(imageListChanged_);
  imageList_ = Value;
  if (Value != nullptr) {
    for (int32_t i = 0; i < PageCount(); ++i) pages_[size_t(i)]->SetImageIndex(i);
    imageListChanged_ = connect(Value, &TImageList::Changed, this, [this] {
      if (imageList_) UpdateGlyphs();
    });
  } else {
    for (TxpTabSheet* page : pages_) page->SetImageIndex(-1);
  }
  UpdateGlyphs();
  UpdateGeometry();
}

void TxpPageControl::SetOwnerDraw(bool Value) {
  if (Value == ownerDraw_) return;
  ownerDraw_ = Value;
  AfterStyleChange();
}

void TxpPageControl::SetTabTextAlignment(TAlignment Value) {
  if (Value == tabTextAlignment_) return;
  tabTextAlignment_ = Value;
  update();
}

void TxpPageControl::SetStyle(TxpPageControlStyle Value) {
  if (Value == style_) return;
  style_ = Value;
  AfterStyleChange();
}

void TxpPageControl::SetTabPosition(TxpTabPosition Value) {
  if (Value == tabPosition_) return;
  tabPosition_ = Value;
  AfterStyleChange();
}

// Negative heights are ignored; a new height rebuilds the tabs and the geometry.
void TxpPageControl::SetTabHeight(int32_t Value) {
  if (Value == tabHeight_ || Value < 0) return;
  tabHeight_ = Value;
  RecreateWnd();
}

// After rebuilding, the active page is asked to repaint as well.
void TxpPageControl::AfterStyleChange() {
  RecreateWnd();
  if (PageCount() > 0 && ActivePage() != nullptr) ActivePage()->update();
}

TxpTabSheet* TxpPageControl::Pages(int32_t Index) const {
  return Index >= 0 && Index < PageCount() ? pages_[size_t(Index)] : nullptr;
}

// A current tab of -1 gives a null page.
TxpTabSheet* TxpPageControl::ActivePage() const { return PageOfTab(CurrentTab()); }

void TxpPageControl::SetActivePage(TxpTabSheet* Page) {
  const int32_t tab = TabIndexOf(Page);
  // A page without a visible tab yields -1 and leaves the selection unchanged.
  if (tab >= 0) tabBar_->setCurrentIndex(tab);
}

int32_t TxpPageControl::ActivePageIndex() const {
  const TxpTabSheet* page = ActivePage();
  return page != nullptr ? page->PageIndex() : -1;
}

void TxpPageControl::SetActivePageIndex(int32_t Index) { SetActivePage(Pages(Index)); }

// Adding count - 1 modulo count steps back without going negative: with 3 tabs at tab 0, backward
// gives (0 + 2) % 3 = 2. With no current tab, tab 0 is chosen.
void TxpPageControl::SelectNextPage(bool GoForward) {
  const int32_t count = TabCount();
  if (count < 1) return;
  const int32_t current = CurrentTab();
  tabBar_->setCurrentIndex(current < 0 ? 0 : (current + (GoForward ? 1 : count - 1)) % count);
  TxpTabSheet* page = ActivePage();
  if (page == nullptr) return;
  // The page's first control in the window's tab order.
  for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain()) {
    // A candidate must lie inside the page, be visible relative to it, be enabled, accept Tab
    // focus and have no focus proxy; the loop ends once the chain returns to the page.
    if (page->isAncestorOf(w) && w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0 &&
        w->focusProxy() == nullptr) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

QObject* TxpPageControl::ActivePageObject() const { return ActivePage(); }

int32_t TxpPageControl::TabCount() const { return int32_t(tabBar_->count()); }

// Only pages with a visible tab are counted: with pages A (hidden), B and C, B is tab 0 and C is
// tab 1.
int32_t TxpPageControl::TabIndexOf(const TxpTabSheet* Page) const {
  int32_t tab = 0;
  for (const TxpTabSheet* page : pages_) {
    if (!page->TabVisible()) continue;
    if (page == Page) return tab;
    ++tab;
  }
  return -1;
}

TxpTabSheet* TxpPageControl::PageOfTab(int32_t TabIndex) const {
  if (TabIndex < 0) return nullptr;
  int32_t tab = 0;
  for (TxpTabSheet* page : pages_) {
    if (!page->TabVisible()) continue;
    if (tab == TabIndex) return page;
    ++tab;
  }
  return nullptr;
}

// Shifts the bar's tab rectangle into control coordinates, with Right and Bottom one past the last
// pixel.
TRect TxpPageControl::TabRect(int32_t TabIndex) const {
  if (TabIndex < 0 || TabIndex >= TabCount()) return TRect();
  const QRect r = tabBar_->tabRect(TabIndex).translated(tabBar_->pos());
  return TRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

int32_t TxpPageControl::CurrentTab() const { return tabBar_->currentIndex(); }

// Images are stored per index in a map, and an index with no entry gives -1.
int32_t TxpPageControl::TabImage(int32_t TabIndex) const {
  const auto it = tabImages_.find(TabIndex);
  return it != tabImages_.end() ? it->second : -1;
}

void TxpPageControl::SetTabImage(int32_t TabIndex, int32_t ImageIndex) {
  if (TabIndex < 0) return;
  tabImages_[TabIndex] = ImageIndex;
  update();
}

TRect TxpPageControl::AdjustRect(bool Larger, const TRect& Rect) const {
  // The tab control's own display area: 4 pixels in, below the tab row.
  if (Larger) return TRect(Rect.Left - 4, Rect.Top - tabHeight_ - 4, Rect.Right + 4, Rect.Bottom + 4);
  // For a 200 by 150 control with tab height 24, display is (4, 28, 196, 146) and the page
  // rectangle is (1, 24, 199, 149).
  const TRect display(Rect.Left + 4, Rect.Top + tabHeight_ + 4, Rect.Right - 4, Rect.Bottom - 4);
  // The page covers the control's border: 3 pixels more on every side, one
  // more at the top.
  return TRect(display.Left - 3, display.Top - 4, display.Right + 3, display.Bottom + 3);
}

uint32_t TxpPageControl::CreateParams() const { return ownerDraw_ ? kOwnerDrawFixed : 0; }

// Reapplying the current image list renumbers the image indexes and glyphs for the rebuilt tabs.
void TxpPageControl::CreateWnd() {
  RebuildTabs();
  if (imageList_) SetImageList(imageList_.data());
  UpdateGeometry();
}

void TxpPageControl::RebuildTabs() {
  // Blocking signals keeps currentChanged from firing for each tab removed and re-added;
  // ShowCurrentPage at the end does that work once.
  const QSignalBlocker block(tabBar_);
  // The active page is kept as a page, not a tab index, because tab indexes shift when pages are
  // hidden or removed.
  TxpTabSheet* active = ActivePage();
  while (tabBar_->count() > 0) tabBar_->removeTab(0);
  for (TxpTabSheet* page : pages_)
    if (page->TabVisible()) tabBar_->addTab(ui::ToQString(page->Caption()));
  // If that page lost its tab, or none was active, the first visible tab's page takes over; with
  // no visible tabs nothing is selected.
  if (active == nullptr || TabIndexOf(active) < 0) active = PageOfTab(0);
  if (active != nullptr) tabBar_->setCurrentIndex(TabIndexOf(active));
  ShowCurrentPage();
}

void TxpPageControl::RecreateWnd() { CreateWnd(); }

// Each glyph defaults to its page index, and OnGlyphMap, when set, may replace it through the
// reference.
void TxpPageControl::UpdateGlyphs() {
  if (!imageList_) return;
  for (int32_t i = 0; i < PageCount(); ++i) {
    int32_t glyph = i;
    if (OnGlyphMap) OnGlyphMap(this, i, glyph);
    SetTabImage(i, glyph);
  }
}

// The bar sits 2 pixels in, and every sheet gets the same page rectangle and realigns its
// children. borderRect_ is that rectangle grown by 1 with its top kept: (1, 24, 199, 149) gives
// (0, 24, 200, 150).
void TxpPageControl::UpdateGeometry() {
  const int32_t w = width(), h = height();
  tabBar_->setGeometry(2, 2, std::max(0, w - 4), std::max(1, tabHeight_ - 2));
  const TRect page = AdjustRect(false, TRect(0, 0, w, h));
  for (TxpTabSheet* sheet : pages_) {
    sheet->setGeometry(page.Left, page.Top, std::max(0, page.Right - page.Left), std::max(0, page.Bottom - page.Top));
    ui::RealignChildren(sheet);
  }
  const TRect border = Inflate(page, 1);
  borderRect_ = TRect(border.Left, border.Top + 1, border.Right, border.Bottom);
}

// With no active page, every page is hidden.
void TxpPageControl::ShowCurrentPage() {
  TxpTabSheet* active = ActivePage();
  for (TxpTabSheet* page : pages_) page->setVisible(page == active);
}

// The page becomes a child of this control and last in page order.
void TxpPageControl::AddPage(TxpTabSheet* Page) {
  pages_.push_back(Page);
  Page->setParent(this);
  RebuildTabs();
  UpdateGeometry();
}

// std::erase removes every occurrence of the page, and its parent is left unchanged.
void TxpPageControl::RemovePage(TxpTabSheet* Page) {
  std::erase(pages_, Page);
  RebuildTabs();
  update();
}

void TxpPageControl::PageChanged() {
  RebuildTabs();
  update();
}

void TxpPageControl::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  UpdateGeometry();
}

// i counts pages while tab counts only visible tabs, so each drawing call gets both; OnDrawItem
// takes over only when owner drawing is on and a handler is set.
void TxpPageControl::PaintTo(TCanvas& Canvas) {
  Canvas.Brush.Style = ui::bsSolid;
  Canvas.Brush.Color = bgColor_;
  Canvas.FillRect(Canvas.ClipRect());
  int32_t tab = 0;
  for (int32_t i = 0; i < PageCount(); ++i) {
    if (!pages_[size_t(i)]->TabVisible()) continue;
    const TRect rect = TabRect(tab);
    if (ownerDraw_ && OnDrawItem)
      OnDrawItem(this, i, Canvas, rect, 0);
    else if (tabPosition_ == tpTop)
      DrawTopTab(rect, Canvas, i, tab);
    else
      DrawBottomTab(rect, Canvas, i, tab);
    ++tab;
  }
}

void TxpPageControl::paintEvent(QPaintEvent*) {
  ui::PaintWidget(this, *canvas_, [this](TCanvas& Canvas) { PaintTo(Canvas); });
}

// The tab moves up 2 and left 1. A selected tab gets the fixed colour, others their page's
// TabColor unless it is clNone, and otherwise the background darkened by 15.
void TxpPageControl::DrawTopTab(const TRect& Rect, TCanvas& Canvas, int32_t PageIndex, int32_t TabIndex) {
  const bool selected = CurrentTab() == TabIndex;
  TRect r = Rect;
  r.Top -= 2;
  r.Left -= 1;
  r.Right -= 1;
  const TxpTabSheet* page = Pages(PageIndex);
  TColor color;
  if (selected)
    color = kSelectedTabColor;
  else if (page != nullptr && page->TabColor() != clNone)
    color = page->TabColor();
  else
    color = XPGraphUtil::DarkenColor(bgColor_, 15);
  Canvas.Brush.Style = ui::bsSolid;
  Canvas.Brush.Color = color;
  Canvas.FillRect(TRect(r.Left, r.Top - 1, r.Right - 2, r.Bottom));
  DrawTabText(PageIndex, Canvas, r, selected);
}

// The selected tab grows wider and one pixel taller, while others narrow, start one lower and
// darken the page colour by 5. A square-cornered rectangle covers the top, a rounded one the
// bottom 6 pixels, and FillRect covers the outline where the two overlap.
void TxpPageControl::DrawBottomTab(const TRect& Rect, TCanvas& Canvas, int32_t PageIndex, int32_t TabIndex) {
  TRect r = Rect;
  r.Bottom -= 2;
  const bool selected = CurrentTab() == TabIndex;
  const TxpTabSheet* page = Pages(PageIndex);
  TColor c = page != nullptr ? page->Color() : clWhite;
  if (selected) {
    r.Bottom += 1;
    r.Left -= 2;
    r.Right += 1;
  } else {
    r.Right -= 1;
    r.Top += 1;
    c = XPGraphUtil::DarkenColor(c, 5);
  }
  r.Bottom += 1;
  Canvas.Brush.Style = ui::bsSolid;
  Canvas.Brush.Color = c;
  Canvas.Pen.Style = ui::psSolid;
  Canvas.Pen.Color = borderColor_;
  Canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom - 6);
  Canvas.RoundRect(r.Left, r.Top + 6, r.Right, r.Bottom, 6, 6);
  Canvas.FillRect(TRect(r.Left + 1, r.Top + 6, r.Right - 1, r.Bottom - 3));
  auto line = [&](TColor color, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Canvas.Pen.Color = color;
    Canvas.MoveTo(x0, y0);
    Canvas.LineTo(x1, y1);
  };
  // The selected tab's top edge is drawn in its own colour; unselected tabs get darker lines along
  // the right and bottom.
  if (selected) {
    Canvas.Pen.Color = c;
    Canvas.Rectangle(r.Left + 1, r.Top - 1, r.Right - 1, r.Top + 2);
  } else {
    line(XPGraphUtil::DarkenColor(c, 20), r.Right - 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
    line(XPGraphUtil::DarkenColor(c, 10), r.Right - 3, r.Top + 4, r.Right - 3, r.Bottom - 3);
    line(XPGraphUtil::DarkenColor(c, 20), r.Left + 2, r.Bottom - 2, r.Right - 2, r.Bottom - 2);
    line(XPGraphUtil::DarkenColor(c, 10), r.Left + 3, r.Bottom - 3, r.Right - 3, r.Bottom - 3);
  }
  // The caption in the page font's colour, selected or not.
  DrawTabText(PageIndex, Canvas, r, false);
}

// The caption is drawn twice, first in white and then in the font colour, or white again when
// selected. With an image list the text starts after the image width plus 6, and the image goes at
// Left + 4, centred vertically.
void TxpPageControl::DrawTabText(int32_t PageIndex, TCanvas& Canvas, const TRect& Rect, bool Selected) {
  const TxpTabSheet* page = Pages(PageIndex);
  if (page == nullptr) return;
  Canvas.Brush.Style = ui::bsClear;
  Canvas.Font = page->Font();
  TRect text = Inflate(Rect, -2);
  if (imageList_)
    text.Left += imageList_->Width() + 6;
  else
    text.Left -= 1;
  uint32_t format = ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_END_ELLIPSIS;
  if (tabTextAlignment_ == taCenter)
    format |= ui::DT_CENTER;
  else if (tabTextAlignment_ == taRightJustify)
    format |= ui::DT_RIGHT;
  const TColor fontColor = Canvas.Font.Color();
  Canvas.Font.SetColor(clWhite);
  Canvas.DrawText(page->Caption(), text, format);
  Canvas.Font.SetColor(Selected ? clWhite : fontColor);
  Canvas.DrawText(page->Caption(), text, format);
  if (imageList_)
    imageList_->Draw(Canvas, Rect.Left + 4, (Rect.Top + Rect.Bottom - imageList_->Height()) / 2 + 1,
                     page->ImageIndex(), true);
}

// ---- TxpTabSheet ---------------------------------------------------------------------

TxpTabSheet::TxpTabSheet(TxpPageControl* PageControl) : canvas_(std::make_unique<TCanvas>(0, 0)) {
  // A sheet built with a control joins it at once.
  if (PageControl != nullptr) SetPageControl(PageControl);
}

TxpTabSheet::~TxpTabSheet() {
  if (pageControl_ != nullptr) pageControl_->RemovePage(this);
}

// Leaving the old control first keeps a page in at most one control's list.
void TxpTabSheet::SetPageControl(TxpPageControl* PageControl) {
  if (pageControl_ != nullptr) pageControl_->RemovePage(this);
  pageControl_ = PageControl;
  if (PageControl != nullptr) PageControl->AddPage(this);
}

// A detached page, or one missing from its control's list, gives -1.
int32_t TxpTabSheet::PageIndex() const {
  if (pageControl_ == nullptr) return -1;
  const auto& pages = pageControl_->pages_;
  const auto it = std::find(pages.begin(), pages.end(), this);
  return it != pages.end() ? int32_t(it - pages.begin()) : -1;
}

void TxpTabSheet::SetCaption(const UnicodeString& Value) {
  if (Value == caption_) return;
  caption_ = Value;
  if (pageControl_ != nullptr) pageControl_->PageChanged();
}

void TxpTabSheet::SetTabVisible(bool Value) {
  if (Value == tabVisible_) return;
  tabVisible_ = Value;
  if (pageControl_ != nullptr) pageControl_->PageChanged();
}

// Pairs the widget's QFont with the separately stored colour, since QFont carries no colour.
TFont TxpTabSheet::Font() const { return ui::FromQFont(font(), fontColor_); }

void TxpTabSheet::SetFont(const TFont& Value) {
  fontColor_ = Value.Color();
  setFont(ui::ToQFont(Value));
}

void TxpTabSheet::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  // A font change rebuilds the tabs, because a tab's width comes from its page's font.
  if (Event->type() == QEvent::FontChange && pageControl_ != nullptr) pageControl_->PageChanged();
}

QString TxpTabSheet::CaptionText() const { return ui::ToQString(caption_); }
void TxpTabSheet::SetCaptionText(const QString& Value) { SetCaption(ui::FromQString(Value)); }
QString TxpTabSheet::TabHintText() const { return ui::ToQString(tabHint_); }
void TxpTabSheet::SetTabHintText(const QString& Value) { tabHint_ = ui::FromQString(Value); }

void TxpTabSheet::SetColor(TColor Value) {
  if (Value == color_) return;
  color_ = Value;
  update();
  try {
    if (pageControl_ != nullptr) pageControl_->update();
  } catch (...) {
  }
}

// Values below -1 become -1; a page outside any control keeps its old index.
void TxpTabSheet::SetImageIndex(int32_t Value) {
  if (Value < -1) Value = -1;
  if (Value == imageIndex_ || pageControl_ == nullptr) return;
  imageIndex_ = Value;
  pageControl_->SetTabImage(PageIndex(), Value);
}

void TxpTabSheet::SetBGImage(const TBitmap& Value) {
  bgImage_ = Value;
  update();
  // An empty picture under a picture style falls back to bgsNone.
  if (bgImage_.Empty() && (bgStyle_ == bgsTileImage || bgStyle_ == bgsStrechImage)) SetBGStyle(bgsNone);
}

void TxpTabSheet::SetBGStyle(TxpTabBGStyle Value) {
  if (Value == bgStyle_) return;
  bgStyle_ = Value;
  update();
}

void TxpTabSheet::SetGradientStartColor(TColor Value) {
  if (Value == gradientStartColor_) return;
  gradientStartColor_ = Value;
  update();
}

void TxpTabSheet::SetGradientEndColor(TColor Value) {
  if (Value == gradientEndColor_) return;
  gradientEndColor_ = Value;
  update();
}

void TxpTabSheet::SetGradientFillDir(TFillDirection Value) {
  if (Value == gradientFillDir_) return;
  gradientFillDir_ = Value;
  update();
}

void TxpTabSheet::PaintBackground(TCanvas& Canvas) {
  const TRect client(0, 0, Canvas.Width(), Canvas.Height());
  Canvas.Brush.Style = ui::bsSolid;
  Canvas.Brush.Color = color_;
  const bool picture = bgStyle_ == bgsTileImage || bgStyle_ == bgsStrechImage;
  // A picture style without a picture falls back to the plain colour fill.
  if (bgStyle_ == bgsNone || (picture && bgImage_.Empty())) {
    Canvas.FillRect(client);
  } else if (bgStyle_ == bgsGradient) {
    XPGraphUtil::GradientFillRect(Canvas, client, gradientStartColor_, gradientEndColor_, gradientFillDir_, 60);
  } else if (bgStyle_ == bgsTileImage) {
    XPGraphUtil::TileBitmap(Canvas, client, bgImage_);
  } else {
    Canvas.StretchDraw(client, bgImage_);
  }
}

void TxpTabSheet::paintEvent(QPaintEvent*) {
  ui::PaintWidget(this, *canvas_, [this](TCanvas& Canvas) { PaintBackground(Canvas); });
}
