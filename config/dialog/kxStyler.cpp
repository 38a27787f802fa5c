/*
 * Gives the application's forms one style by working through Qt's meta-object system. ChangeFont
 * stores its font name, size delta and preserved fonts in one shared record, then walks every
 * owned form and component, rewriting each font property that is not preserved. PrepareForm sets
 * display flags as dynamic properties, and PropertyWalk reports an object tree's properties and
 * signals to a callback. InitializeModule hands StylerActivate to the GUI host and creates the
 * repaint fix. When themed, the fix hooks the event loop's idle moment, keeps one TFormObj per
 * top-level window and repaints those whose watcher saw the keyboard-cue event.
 */
#include "config/dialog/kxStyler.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QListView>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <set>

#include "config/dialog/xpPages.h"
#include "environment/kxVanto_Paths.h"
#include "platform/ui/GuiHost.h"
#include "platform/ui/Panel.h"
#include "platform/ui/QtConvert.h"

namespace ui = kx::platform::ui;

namespace kxStyler {
namespace {

// ChangeFont's values, at hand for the walks.
struct FontChange {
  // Used as given; ChangedFont does not check that it is non-empty.
  UnicodeString FontName;
  int32_t SizeDelta = 0;
  // Stored with a trailing comma so the last name matches too: "Tahoma,Verdana" becomes
  // "Tahoma,Verdana,", and family "Verdana" is found as "Verdana,".
  UnicodeString PreserveFonts;  // ends with ","
};
// ChangeFont writes this record before walking, and ChangedFont reads it for every font, so the
// walks must run after it is set.
FontChange& CurrentChange() {
  static FontChange change;
  return change;
}

// Function-local: the plug-in's load list may run before the library's
// dynamic initialisers.
std::optional<bool>& ThemedForTesting() {
  // Left empty, IsThemedVistaOrLater answers false.
  static std::optional<bool> themed;
  return themed;
}
std::unique_ptr<TVistaAltFix>& Fix() {
  // Created by InstallQtHooks and destroyed by RemoveQtHooks; empty in between otherwise.
  static std::unique_ptr<TVistaAltFix> fix;
  return fix;
}

bool Contains(const QString& Text, const char* Part) { return Text.contains(QLatin1String(Part)); }

bool IsObjectList(const QMetaProperty& Property) {
  // Both spellings of the object-list type are accepted.
  return Property.metaType() == QMetaType::fromType<QObjectList>() ||
         Property.metaType() == QMetaType::fromType<QList<QObject*>>();
}

bool IsObject(const QMetaProperty& Property) {
  // True for a pointer to any QObject-derived class.
  return (Property.metaType().flags() & QMetaType::PointerToQObject) != 0;
}

bool IsFont(const QMetaProperty& Property) { return Property.metaType().id() == QMetaType::QFont; }

// The font with the change applied, or nullopt when it is preserved.
std::optional<QFont> ChangedFont(const QFont& Font) {
  // The size change goes through the platform font, so SizeDelta is in its size units, and the
  // result keeps every other attribute of the Qt font.
  const FontChange& change = CurrentChange();
  const UnicodeString name = ui::FromQString(Font.family());
  if (change.PreserveFonts.find(name + u",") != UnicodeString::npos) return std::nullopt;
  TFont font = ui::FromQFont(Font);
  font.SetName(change.FontName);
  if (change.SizeDelta != 0) font.SetSize(font.Size() + change.SizeDelta);
  QFont result = Font;
  result.setFamily(ui::ToQString(font.Name()));
  // The platform's Height is negative for a pixel size, so Height −13 gives 13 pixels; a Height of
  // 0 or above gives 1.
  result.setPixelSize(std::max(1, -font.Height()));
  return result;
}

void FontWalk(QObject* Obj, UnicodeString RootObjectName, int32_t Level, std::set<QObject*>& Visited) {
  // Checks the visited set first, so an object is walked at most once per call, even when its name
  // later stops the walk.
  if (Obj == nullptr || !Visited.insert(Obj).second) return;
  ++Level;
  const UnicodeString name = ui::FromQString(Obj->objectName());
  // ApplyFontToObject passes an empty root name, so an unnamed root stops here at once. Deeper
  // down, an object named like the root is skipped.
  if (name == RootObjectName) return;
  if (Level == 1) RootObjectName = name;
  const QMetaObject* meta = Obj->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    const QString propertyName = QString::fromLatin1(property.name());
    if (IsFont(property)) {
      if (const auto font = ChangedFont(property.read(Obj).value<QFont>())) property.write(Obj, *font);
    } else if (IsObjectList(property)) {
      for (QObject* item : property.read(Obj).value<QObjectList>()) FontWalk(item, RootObjectName, Level, Visited);
    } else if (IsObject(property)) {
      QObject* object = property.read(Obj).value<QObject*>();
      // Properties whose name holds "Parent" or "Items" (case-sensitive) are not followed.
      if (object == nullptr || Contains(propertyName, "Parent") || Contains(propertyName, "Items")) continue;
      // An exception in one nested walk is swallowed, and the remaining properties are still
      // processed.
      try {
        FontWalk(object, RootObjectName, Level, Visited);
      } catch (...) {
      }
    }
  }
}

TTypeKind KindOf(const QMetaProperty& Property) {
  // A flag property is also an enum type in Qt, so flags are tested first to come out as tkSet.
  if (Property.isFlagType()) return tkSet;
  if (Property.isEnumType()) return tkEnumeration;
  if (IsFont(Property) || IsObject(Property) || IsObjectList(Property)) return tkClass;
  switch (Property.metaType().id()) {
    case QMetaType::Bool: return tkEnumeration;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    // Colours count as integers; ValueOf gives the platform colour value.
    case QMetaType::QColor: return tkInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return tkInt64;
    case QMetaType::Double:
    case QMetaType::Float: return tkFloat;
    case QMetaType::QChar: return tkWChar;
    case QMetaType::QString: return tkUString;
    case QMetaType::QVariant: return tkVariant;
    case QMetaType::QStringList: return tkDynArray;
    default: return tkRecord;
  }
}

Variant ValueOf(const QMetaProperty& Property, const QVariant& Value) {
  if (Property.isEnumType() || Property.isFlagType()) return Variant::FromInteger(Value.toInt());
  // An object is reported by its address as a 64-bit number.
  if (IsObject(Property)) return Variant::FromInt64(int64_t(reinterpret_cast<intptr_t>(Value.value<QObject*>())));
  switch (Property.metaType().id()) {
    case QMetaType::Bool: return Variant::FromBoolean(Value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort: return Variant::FromInteger(Value.toInt());
    case QMetaType::UInt: return Variant::FromLongWord(Value.toUInt());
    case QMetaType::QColor: return Variant::FromInteger(ui::FromQColor(Value.value<QColor>()));
    case QMetaType::LongLong: return Variant::FromInt64(Value.toLongLong());
    case QMetaType::ULongLong: return Variant::FromUInt64(Value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: return Variant::FromDouble(Value.toDouble());
    case QMetaType::QChar:
    case QMetaType::QString: return Variant::FromUString(ui::FromQString(Value.toString()));
    // Types without a case, such as fonts, give an empty Variant.
    default: return Variant();
  }
}

// A font's own properties, as the platform's font object has them.
void ReportFont(const QFont& Font, const UnicodeString& Path, const TkxPropertyCallBackProc& CallBack) {
  if (!CallBack) return;
  const TFont font = ui::FromQFont(Font);
  // Each entry nests under the font property's own path, as in "Form1.font.Name".
  CallBack(Path + u".Height", u"Height", tkInteger, Variant::FromInteger(font.Height()));
  CallBack(Path + u".Name", u"Name", tkUString, Variant::FromUString(font.Name()));
  CallBack(Path + u".Size", u"Size", tkInteger, Variant::FromInteger(font.Size()));
  CallBack(Path + u".Style", u"Style", tkSet, Variant::FromInteger(font.Style()));
}

void PropertyWalk(QObject* Obj, UnicodeString RootObjectName, UnicodeString Path, int32_t Level, bool ShowEvents,
                  const TkxPropertyCallBackProc& CallBack, std::set<QObject*>& Visited) {
  if (Obj == nullptr || !Visited.insert(Obj).second) return;
  ++Level;
  const UnicodeString name = ui::FromQString(Obj->objectName());
  if (name == RootObjectName) return;
  // At the root the caller's Path is replaced by the object's name; a caller's Path is only used
  // when Level starts above 0.
  if (Level == 1) {
    RootObjectName = name;
    Path = name;
  }
  const QMetaObject* meta = Obj->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    const UnicodeString propertyName = ui::FromQString(QString::fromLatin1(property.name()));
    const UnicodeString fullPath = Path + u"." + propertyName;
    const QVariant value = property.read(Obj);
    // Each property is reported before any object under it is walked, so the callback sees parents
    // first.
    if (CallBack) CallBack(fullPath, propertyName, KindOf(property), ValueOf(property, value));
    if (IsFont(property)) {
      ReportFont(value.value<QFont>(), fullPath, CallBack);
    } else if (IsObjectList(property)) {
      for (QObject* item : value.value<QObjectList>())
        PropertyWalk(item, RootObjectName, fullPath, Level, ShowEvents, CallBack, Visited);
    } else if (IsObject(property)) {
      QObject* object = value.value<QObject*>();
      // Unlike FontWalk, this skips "Items" properties only by type name and follows them
      // otherwise.
      if (object == nullptr || std::string_view(property.typeName()) == "TChartSeriesList" ||
          propertyName.find(u"Parent") != UnicodeString::npos)
        continue;
      try {
        PropertyWalk(object, RootObjectName, fullPath, Level, ShowEvents, CallBack, Visited);
      } catch (...) {
      }
    }
  }
  // Events are reported after all properties, under this object's Path, not under a property path.
  if (!ShowEvents || !CallBack) return;
  std::set<QByteArray> events;
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    // methodCount includes base-class and overloaded signals, so the set keeps one entry per
    // signal name.
    if (method.methodType() != QMetaMethod::Signal || !events.insert(method.name()).second) continue;
    const UnicodeString eventName = ui::FromQString(QString::fromLatin1(method.name()));
    CallBack(Path + u"." + eventName, eventName, tkMethod, Variant());
  }
}

void CollectComponents(QObject* Owner, std::vector<QObject*>& Found) {
  for (QObject* child : Owner->children()) {
    // Children that are neither widgets nor image lists are left out of the list but still
    // searched.
    if (child->isWidgetType() || qobject_cast<TImageList*>(child) != nullptr) Found.push_back(child);
    CollectComponents(child, Found);
  }
}

std::vector<QWidget*> ApplicationOwnedForms() {
  std::vector<QWidget*> forms;
  // Only top-level windows count as owned forms.
  for (QWidget* form : ui::ApplicationForms())
    if (form->isWindow()) forms.push_back(form);
  return forms;
}

}  // namespace

std::vector<QObject*> OwnedComponents(QObject* Owner) {
  std::vector<QObject*> found;
  // A null owner yields an empty list.
  if (Owner != nullptr) CollectComponents(Owner, found);
  return found;
}

bool IsWindowed(const QObject* Component) {
  return Component != nullptr && Component->isWidgetType() && qobject_cast<const QLabel*>(Component) == nullptr &&
         qobject_cast<const QToolButton*>(Component) == nullptr;
}

void PrepareForm(QWidget* Form) {
  if (Form == nullptr) return;
  Form->setProperty("Scaled", false);
  Form->setProperty("AutoScroll", false);
  Form->setProperty("AutoSize", false);
  Form->setProperty("DoubleBuffered", true);
  // Each windowed component is double-buffered first; the first matching case below can still
  // change that, as QTextEdit turns it back off.
  for (QObject* component : OwnedComponents(Form)) {
    if (IsWindowed(component)) component->setProperty("DoubleBuffered", true);
    if (auto* panel = qobject_cast<ui::TkxPanel*>(component)) {
      panel->SetParentBackground(false);
      panel->setProperty("DoubleBuffered", true);
      panel->setProperty("FullRepaint", false);
    } else if (qobject_cast<QPlainTextEdit*>(component) != nullptr || qobject_cast<QListView*>(component) != nullptr ||
               qobject_cast<QTreeView*>(component) != nullptr || qobject_cast<QScrollArea*>(component) != nullptr) {
      component->setProperty("DoubleBuffered", true);
    } else if (qobject_cast<QToolButton*>(component) != nullptr) {
    } else if (auto* pages = qobject_cast<TxpPageControl*>(component)) {
      pages->SetTabHeight(24);
      pages->setProperty("DoubleBuffered", true);
      pages->setProperty("ParentDoubleBuffered", false);
    } else if (qobject_cast<TxpTabSheet*>(component) != nullptr) {
      component->setProperty("DoubleBuffered", true);
    } else if (qobject_cast<QTextEdit*>(component) != nullptr) {
      component->setProperty("DoubleBuffered", false);
    }
  }
}

void PrepareAllForms() {
  for (QWidget* form : ApplicationOwnedForms()) PrepareForm(form);
}

void ApplyFontToObject(QObject* Obj, const UnicodeString& RootObjectName, int32_t Level) {
  // A fresh visited set per call, so an object already reached from one root can be walked again
  // from another.
  std::set<QObject*> visited;
  FontWalk(Obj, RootObjectName, Level, visited);
}

void ApplyFontToComponentTree(QObject* Component) {
  ApplyFontToObject(Component, u"", 0);
  // Each owned component is a root in its own walk with an empty root name, so unnamed components
  // are skipped along with everything below them.
  for (QObject* component : OwnedComponents(Component)) ApplyFontToObject(component, u"", 0);
}

void StylerActivate() {
  // The GUI host has removed the hook before calling: later activations go
  // on as before.
  TkxStyler::Update();
}

// False unless a test forced it.
bool IsThemedVistaOrLater() { return ThemedForTesting().value_or(false); }
void SetThemedForTesting(std::optional<bool> Themed) { ThemedForTesting() = Themed; }

QEvent::Type KeyboardCuesEvent() {
  // Registered on the first call; later calls return the same event type.
  static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
  return type;
}

void RepaintAllControls(QWidget* Control) {
  // Stops at anything that is not windowed, along with its children.
  if (!IsWindowed(Control)) return;
  Control->repaint();
  for (QObject* child : Control->children())
    if (child->isWidgetType()) RepaintAllControls(static_cast<QWidget*>(child));
}

void RepaintVisibleControls(QWidget* Control) {
  if (!IsWindowed(Control)) return;
  // Only buttons are repainted here; other controls are just descended into.
  if (qobject_cast<QAbstractButton*>(Control) != nullptr) {
    Control->repaint();
    return;
  }
  if (auto* sheet = qobject_cast<TxpTabSheet*>(Control)) {
    // A sheet that is not its control's active page is skipped with everything on it.
    if (sheet->PageControl() == nullptr || sheet->PageControl()->ActivePage() != sheet) return;
  }
  for (QObject* child : Control->children())
    if (child->isWidgetType()) RepaintVisibleControls(static_cast<QWidget*>(child));
}

// Null before InstallQtHooks and after RemoveQtHooks.
TVistaAltFix* VistaAltFix() { return Fix().get(); }

void InitializeModule() {
  // The style is read before the hooks go in; FinalizeModule undoes the two in reverse order.
  InitializeStyleDefinition();
  InstallQtHooks();
}

void FinalizeModule() {
  RemoveQtHooks();
  FinalizeStyleDefinition();
}

void InstallQtHooks() {
  ui::SetActivationHook(&StylerActivate);
  // With no owner; the constructor stays inert unless IsThemedVistaOrLater.
  Fix() = std::make_unique<TVistaAltFix>(nullptr);
}

void RemoveQtHooks() {
  // Errors while removing the hooks are swallowed so FinalizeModule can still free the style.
  try {
    ui::ClearActivationHook();
    Fix().reset();
  } catch (...) {
  }
}

}  // namespace kxStyler

namespace TkxStyler {

void UpdateForm(QWidget* Form) { kxStyler::PrepareForm(Form); }

void Update() {
  // The font changes only with a style file. PrepareAllForms runs in either case.
  if (TkxVanto::StyleDefinitionExists()) {
    const TkxCommonStyleDefinition& common = kxStyler::StyleDefinition().Common;
    ChangeFont(DefaultFont().Name(), common.FontSizeDelta, common.PreserveFonts);
  }
  kxStyler::PrepareAllForms();
}

void ChangeFont(const UnicodeString& FontName, int32_t SizeDelta, const UnicodeString& PreserveFonts) {
  // The trailing comma is added before the walks read the record.
  kxStyler::CurrentChange() = {FontName, SizeDelta, PreserveFonts + u","};
  for (QWidget* form : kxStyler::ApplicationOwnedForms()) {
    kxStyler::ApplyFontToComponentTree(form);
    // Schedules a repaint of the whole form.
    form->update();
  }
}

void GetProperties(QObject* ProcessObj, const UnicodeString& RootObjectName, const UnicodeString& Path,
                   int32_t Level, bool ShowEvents, const TkxPropertyCallBackProc& CallBackProc) {
  std::set<QObject*> visited;
  kxStyler::PropertyWalk(ProcessObj, RootObjectName, Path, Level, ShowEvents, CallBackProc, visited);
}

}  // namespace TkxStyler

// ---- The repaint fix ---------------------------------------------------------------

// Notes the keyboard-cue event after the form has had it.
class TFormObj::Watcher : public QObject {
 public:
  explicit Watcher(TFormObj* Owner) : owner_(Owner) {}
  bool eventFilter(QObject*, QEvent* Event) override {
    // Only marks the form; DoRepaint acts on it at the next idle pass.
    if (Event->type() == kxStyler::KeyboardCuesEvent()) owner_->NeedRepaint = true;
    return false;  // the form handles the event as before
  }

 private:
  // The TFormObj owns this watcher, so the pointer outlives it.
  TFormObj* owner_;
};

TFormObj::TFormObj(QWidget* aForm, bool aRepaintAll)
    : Form(aForm), Used(true), RepaintAll(aRepaintAll), watcher_(std::make_unique<Watcher>(this)) {
  // Used starts true, so a form added during an idle pass is not dropped in that pass.
  if (aForm != nullptr) aForm->installEventFilter(watcher_.get());
}

TFormObj::~TFormObj() {
  // The guarded pointer is null once the form is destroyed, and then there is no filter to remove.
  if (Form) Form->removeEventFilter(watcher_.get());
}

void TFormObj::DoRepaint() {
  if (!NeedRepaint) return;
  // Cleared before the Form check, so a destroyed form's pending request is dropped.
  NeedRepaint = false;
  if (!Form) return;
  if (RepaintAll)
    kxStyler::RepaintAllControls(Form);
  else
    kxStyler::RepaintVisibleControls(Form);
}

TVistaAltFix::TVistaAltFix(QObject* AOwner) {
  (void)AOwner;
  FRepaintAll = true;
  // Returning before FList is created leaves Active() false and VistaAltFixIdle a no-op.
  if (!kxStyler::IsThemedVistaOrLater()) return;  // inert
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) return;
  FList = std::make_unique<std::vector<std::unique_ptr<TFormObj>>>();
  auto* events = new QObject;
  // The connection lives only as long as the events object, whose destruction ends the idle calls.
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, events, [this] { VistaAltFixIdle(); });
  FApplicationEvents = events;
}

TVistaAltFix::~TVistaAltFix() {
  if (QObject* events = FApplicationEvents.data()) {
    // Deleted at once on its own thread; from any other thread, deletion is queued to the object's
    // thread.
    if (events->thread() == QThread::currentThread())
      delete events;
    else
      events->deleteLater();  // on its own thread
  }
  FList.reset();
}

void TVistaAltFix::VistaAltFixIdle() {
  if (!FList) return;
  // Mark and sweep: everything is unmarked, the current windows are marked or added, and the rest
  // are removed below.
  for (auto& entry : *FList) entry->Used = false;
  for (QWidget* form : QApplication::topLevelWidgets()) {
    if (!form->isWindow()) continue;
    // Entries of destroyed forms hold a null pointer and never match a live window.
    const auto it = std::find_if(FList->begin(), FList->end(), [&](const auto& e) { return e->Form == form; });
    if (it != FList->end())
      (*it)->Used = true;
    else
      FList->push_back(std::make_unique<TFormObj>(form, FRepaintAll));
  }
  // Walks backwards so erasing at i leaves the indices still to visit unchanged: in [A, B, C] with
  // B closed, C is repainted, B is erased, then A.
  for (size_t i = FList->size(); i-- > 0;) {
    if ((*FList)[i]->Used)
      (*FList)[i]->DoRepaint();
    else
      FList->erase(FList->begin() + std::ptrdiff_t(i));
  }
}
