/*
 * Exercises the styler and the page control inside a Qt test application. UpdateForm is checked
 * for how it prepares a form's widgets, and ChangeFont for how it restyles registered forms while
 * keeping listed families. GetProperties is checked for how it reports properties by dotted path
 * and type kind, and the property walks for stopping at cycles. The module's one-shot activation
 * hook is run with and without cfg/kxStyle.xml, and TVistaAltFix is checked for repainting forms
 * after a keyboard-cues event. AppFormsTest builds one registered form of named buttons and one
 * unregistered dialog, and TearDown frees both. Several tests force the themed override and reset
 * it to nullopt afterwards.
 */
#include "config/dialog/kxStyler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <map>

#include "config/dialog/QRTAboutPanel.h"
#include "config/dialog/xpPages.h"
#include "platform/ui/GuiHost.h"
#include "platform/ui/Panel.h"
#include "platform/ui/QtConvert.h"
#include "tests/support/FakeInstallation.h"
#include "tests/support/QtTestApplication.h"

namespace ui = kx::platform::ui;
using kx::testing::FakeInstallation;
using kx::testing::InstallKind;

// Two objects that lead to each other through their properties.
class LoopObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* Next READ Next)
  Q_PROPERTY(QFont Font READ Font WRITE SetFont)
  Q_PROPERTY(QObjectList Collection READ Collection)

 public:
  QObject* Next() const { return next; }
  QFont Font() const { return font; }
  void SetFont(const QFont& Value) { font = Value; }
  // Collection returns items as a QObjectList, so a walk also descends through list entries,
  // including the same object listed twice.
  QObjectList Collection() const { return items; }
  QObject* next = nullptr;
  QFont font{QStringLiteral("Arial")};
  QObjectList items;
};

namespace {

// Reads the family of the widget's own font, the value each restyle check compares.
QString Family(const QWidget* w) { return w->font().family(); }

class StylerTest : public ::testing::Test {
 protected:
  // Ensures a Qt application exists before any test builds a widget, since QWidget construction
  // needs one.
  void SetUp() override { kx::testing::QtTestApplication(); }
};

TEST_F(StylerTest, PrepareFormAppliesTheFirstMatchingCase) {
  QWidget form;
  auto* panel = new ui::TkxPanel(&form);
  auto* memo = new QPlainTextEdit(&form);
  auto* list = new QListView(&form);
  auto* scroll = new QScrollArea(&form);
  auto* speed = new QToolButton(&form);
  auto* pages = new TxpPageControl(&form);
  auto* sheet = new TxpTabSheet(pages);
  auto* rich = new QTextEdit(&form);
  auto* label = new QLabel(&form);
  auto* button = new QPushButton(&form);
  const QFont before = button->font();
  // Clears any forced themed value, so UpdateForm runs with its default theme detection.
  kxStyler::SetThemedForTesting(std::nullopt);
  TkxStyler::UpdateForm(&form);

  // The form's scaling and auto-sizing flags must end false while DoubleBuffered ends true.
  for (const char* flag : {"Scaled", "AutoScroll", "AutoSize"}) EXPECT_FALSE(form.property(flag).toBool()) << flag;
  EXPECT_TRUE(form.property("DoubleBuffered").toBool());
  EXPECT_FALSE(panel->ParentBackground());
  // FullRepaint must exist as a property yet be false; isValid tells a property set to false from
  // one never set.
  EXPECT_FALSE(panel->property("FullRepaint").toBool());
  EXPECT_TRUE(panel->property("FullRepaint").isValid());
  // Every windowed control listed here, the page control and its sheet included, must end double
  // buffered.
  for (QWidget* w : {static_cast<QWidget*>(panel), static_cast<QWidget*>(memo), static_cast<QWidget*>(list),
                     static_cast<QWidget*>(scroll), static_cast<QWidget*>(pages), static_cast<QWidget*>(sheet),
                     static_cast<QWidget*>(button)})
    EXPECT_TRUE(w->property("DoubleBuffered").toBool()) << w->metaObject()->className();
  // UpdateForm gives the page control a tab height of 24.
  EXPECT_EQ(pages->TabHeight(), 24);
  EXPECT_FALSE(pages->property("ParentDoubleBuffered").toBool());
  // As with FullRepaint, ParentDoubleBuffered is set, but to false.
  EXPECT_TRUE(pages->property("ParentDoubleBuffered").isValid());
  EXPECT_FALSE(rich->property("DoubleBuffered").toBool());  // a rich edit ends without
  EXPECT_TRUE(rich->property("DoubleBuffered").isValid());
  EXPECT_FALSE(label->property("DoubleBuffered").isValid());  // not windowed
  EXPECT_FALSE(speed->property("DoubleBuffered").isValid());
  EXPECT_EQ(button->font(), before);  // no font changes
}

class AppFormsTest : public StylerTest {
 protected:
  void SetUp() override {
    StylerTest::SetUp();
    form_ = new QWidget;
    form_->setObjectName(QStringLiteral("Form"));
    // Registering form_ makes ChangeFont and the activation hook visit it; dialog_ is never
    // registered, so it must keep Tahoma.
    ui::AddApplicationForm(form_);
    auto add = [&](const char* name, const char* family) {
      auto* b = new QPushButton(form_);
      b->setObjectName(QString::fromLatin1(name));
      b->setFont(QFont(QString::fromLatin1(family)));
      return b;
    };
    // courierNew_ matches a preserved family exactly, newFont_'s "New" occurs inside the list
    // text, lower_ differs only in case, and unnamed_ has no object name.
    courierNew_ = add("courierNew", "Courier New");
    newFont_ = add("newFont", "New");
    lower_ = add("lower", "courier new");
    unnamed_ = add("", "Arial");
    about_ = new TQRTAboutPanel(form_);
    about_->setObjectName(QStringLiteral("about"));
    dialog_ = new QWidget;  // no owner: not one of the application's forms
    dialog_->setObjectName(QStringLiteral("CfgForm"));
    dialog_->setFont(QFont(QStringLiteral("Tahoma")));
  }
  // Deleting form_ also frees its child buttons and the about panel; dialog_ has no parent and is
  // freed separately.
  void TearDown() override {
    delete form_;
    delete dialog_;
  }
  QWidget* form_;
  QWidget* dialog_;
  QPushButton *courierNew_, *newFont_, *lower_, *unnamed_;
  TQRTAboutPanel* about_;
};

TEST_F(AppFormsTest, ChangeFontKeepsPreservedFontsAndAddsTheDeltaOnEveryCall) {
  // Starting the panel's own font record at 8 makes the accumulating delta visible: 8, then 10,
  // then 12.
  about_->Font().SetSize(8);
  // Verdana becomes the family, 2 is added to the recorded size, and the comma-separated list
  // names the families that keep their font.
  TkxStyler::ChangeFont(u"Verdana", 2, u"Consolas,Courier,Courier New,Lucida Console");
  EXPECT_EQ(Family(courierNew_), QStringLiteral("Courier New"));
  EXPECT_EQ(Family(newFont_), QStringLiteral("New"));  // "New," occurs in the list + ","
  EXPECT_EQ(Family(lower_), QStringLiteral("Verdana"));  // the search minds case
  EXPECT_EQ(Family(unnamed_), QStringLiteral("Arial"));  // no name: left alone
  EXPECT_EQ(Family(form_), QStringLiteral("Verdana"));
  EXPECT_EQ(about_->Font().Name(), u"Verdana");  // the panel's own font record
  EXPECT_EQ(about_->Font().Size(), 10);
  // A second identical call adds the delta again instead of setting an absolute size.
  TkxStyler::ChangeFont(u"Verdana", 2, u"Consolas,Courier,Courier New,Lucida Console");
  EXPECT_EQ(about_->Font().Size(), 12);
  EXPECT_EQ(Family(dialog_), QStringLiteral("Tahoma"));
}

TEST_F(AppFormsTest, PropertiesAreReportedWithTheirPathsAndKinds) {
  std::map<std::u16string, std::pair<TTypeKind, Variant>> seen;
  std::vector<std::u16string> events;
  // The callback receives the path, a second string ignored here, the type kind and the value;
  // method-kind entries are also collected into events.
  auto record = [&](const UnicodeString& path, const UnicodeString&, TTypeKind kind, const Variant& value) {
    if (kind == tkMethod) events.push_back(path);
    seen[path] = {kind, value};
  };
  about_->SetPictureLeft(40);
  // With the fifth argument false, no method-kind entries are reported; the true call below adds
  // signals such as destroyed.
  TkxStyler::GetProperties(about_, u"", u"", 0, false, record);
  // A path joins the top object's name and the property names with dots; a class-typed property
  // such as Font is reported and then walked into.
  EXPECT_EQ(seen[u"about.PictureLeft"].first, tkInteger);
  EXPECT_EQ(seen[u"about.PictureLeft"].second.ToInteger(), 40);
  EXPECT_EQ(seen[u"about.UnicodeReady"].first, tkEnumeration);
  EXPECT_EQ(seen[u"about.ProductName"].first, tkUString);
  EXPECT_EQ(seen[u"about.Font"].first, tkClass);
  EXPECT_EQ(seen[u"about.Font.Name"].second.ToString(), u"Tahoma");
  EXPECT_EQ(seen[u"about.Font.Size"].second.ToInteger(), 8);
  EXPECT_EQ(seen[u"about.objectName"].second.ToString(), u"about");  // base classes' too
  EXPECT_TRUE(events.empty());
  TkxStyler::GetProperties(about_, u"", u"", 0, true, record);
  EXPECT_NE(std::find(events.begin(), events.end(), u"about.destroyed"), events.end());

  // An object without a name at the top reports nothing.
  seen.clear();
  TkxStyler::GetProperties(unnamed_, u"", u"", 0, false, record);
  EXPECT_TRUE(seen.empty());
}

TEST_F(AppFormsTest, WalksEndAtObjectsThatLeadInACircle) {
  LoopObject a, b, item;
  a.setObjectName(QStringLiteral("a"));
  b.setObjectName(QStringLiteral("b"));
  a.next = &b;
  b.next = &a;
  // The same item appears twice in the collection, so the walk must also cope with duplicates.
  a.items = {&item, &item};
  int reports = 0;
  // Every reported path must stay under 200 characters, so following Next from a to b and back to
  // a has to stop rather than lengthen the path.
  TkxStyler::GetProperties(&a, u"", u"", 0, false,
                           [&](const UnicodeString& path, const UnicodeString&, TTypeKind, const Variant&) {
                             ++reports;
                             EXPECT_LT(path.size(), 200u);
                           });
  EXPECT_GT(reports, 0);
  TkxStyler::ChangeFont(u"Verdana", 0, u"");  // sets the walk's values
  // Applies the font set above to each writable QFont property on the walk, reaching b through
  // Next and item through Collection.
  kxStyler::ApplyFontToObject(&a, u"", 0);
  EXPECT_EQ(a.font.family(), QStringLiteral("Verdana"));
  EXPECT_EQ(b.font.family(), QStringLiteral("Verdana"));
  EXPECT_EQ(item.font.family(), QStringLiteral("Verdana"));
}

TEST_F(AppFormsTest, TheFirstActivationRestylesOnceAndTheDialogKeepsItsFont) {
  FakeInstallation install(InstallKind::Installed);
  // The file names Verdana at size 8 with delta 0 and preserves only Courier New; lower_'s
  // "courier new" is restyled because the match minds case.
  install.WriteFile(install.Root() + "cfg/kxStyle.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kxStyle><FontName>Verdana</FontName>"
                    "<FontSize>8</FontSize><FontSizeDelta>0</FontSizeDelta>"
                    "<PreserveFonts>Courier New</PreserveFonts></kxStyle>");
  auto* pages = new TxpPageControl(form_);
  // Initializing only leaves a pending activation hook; fonts stay unchanged until the application
  // is activated.
  kxStyler::InitializeModule();
  EXPECT_TRUE(ui::ActivationHookPending());
  EXPECT_FALSE(kxStyler::VistaAltFix()->Active());  // inert
  EXPECT_EQ(Family(lower_), QStringLiteral("courier new"));
  // Sending ApplicationActivate to the application runs the hook, which applies the file's font to
  // registered forms and prepares them, as the tab height of 24 shows.
  QEvent activate(QEvent::ApplicationActivate);
  QCoreApplication::sendEvent(qApp, &activate);
  EXPECT_EQ(Family(lower_), QStringLiteral("Verdana"));
  EXPECT_EQ(Family(courierNew_), QStringLiteral("Courier New"));
  EXPECT_EQ(pages->TabHeight(), 24);
  EXPECT_EQ(Family(dialog_), QStringLiteral("Tahoma"));

  // A hand-set font that survives the next activation shows the hook has already been spent.
  lower_->setFont(QFont(QStringLiteral("Arial")));
  QCoreApplication::sendEvent(qApp, &activate);
  EXPECT_EQ(Family(lower_), QStringLiteral("Arial"));  // the second activation restyles nothing

  // Unloading withdraws a hook that has not run.
  kxStyler::FinalizeModule();
  // A fresh initialization pending again shows that finalizing after the hook ran left the module
  // ready to start over.
  kxStyler::InitializeModule();
  EXPECT_TRUE(ui::ActivationHookPending());
  // Finalizing before activation withdraws the hook and leaves VistaAltFix null.
  kxStyler::FinalizeModule();
  EXPECT_FALSE(ui::ActivationHookPending());
  EXPECT_EQ(kxStyler::VistaAltFix(), nullptr);
}

TEST_F(AppFormsTest, WithoutAStyleFileTheActivationOnlyPreparesTheForms) {
  FakeInstallation install(InstallKind::Installed);
  auto* pages = new TxpPageControl(form_);
  kxStyler::InitializeModule();
  QEvent activate(QEvent::ApplicationActivate);
  QCoreApplication::sendEvent(qApp, &activate);
  // Without cfg/kxStyle.xml no font is applied, yet the forms are still prepared.
  EXPECT_EQ(Family(lower_), QStringLiteral("courier new"));
  EXPECT_EQ(pages->TabHeight(), 24);
  kxStyler::FinalizeModule();
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  // Returns false so every event still reaches its widget; only paint events are counted, per
  // watched object.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++counts[watched];
    return false;
  }
  std::map<QObject*, int> counts;
};

TEST_F(StylerTest, TheRepaintFixRepaintsFormsThatReceivedTheKeyboardCues) {
  QWidget form;
  auto* button = new QPushButton(QStringLiteral("Ok"), &form);
  auto* pages = new TxpPageControl(&form);
  pages->setGeometry(0, 40, 200, 150);
  auto* shown = new TxpTabSheet(pages);
  auto* hidden = new TxpTabSheet(pages);
  auto* onShown = new QPushButton(shown);
  auto* onHidden = new QPushButton(hidden);
  pages->SetActivePage(shown);
  form.resize(300, 200);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Flushes the paints from the first show, so they are not counted later.
  QCoreApplication::processEvents();

  // Built before themed mode is forced, this fix reports itself inactive.
  TVistaAltFix inert;
  EXPECT_FALSE(inert.Active());

  // Forcing themed mode makes each TVistaAltFix built in the loop active.
  kxStyler::SetThemedForTesting(true);
  for (bool repaintAll : {true, false}) {
    TVistaAltFix fix;
    ASSERT_TRUE(fix.Active());
    fix.SetRepaintAll(repaintAll);
    fix.VistaAltFixIdle();  // the form joins the list
    // The list holds one entry per top-level widget.
    ASSERT_EQ(fix.List()->size(), QApplication::topLevelWidgets().size());
    PaintCounter counter;
    for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(shown), static_cast<QWidget*>(onShown),
                       static_cast<QWidget*>(onHidden), static_cast<QWidget*>(pages)})
      w->installEventFilter(&counter);
    // An idle call without any keyboard-cues event must paint nothing.
    fix.VistaAltFixIdle();
    EXPECT_TRUE(counter.counts.empty()) << "no keyboard cues, no repaint";
    // The keyboard-cues event marks the form, and the next idle call repaints it.
    QEvent cues(kxStyler::KeyboardCuesEvent());
    QCoreApplication::sendEvent(&form, &cues);
    fix.VistaAltFixIdle();
    if (repaintAll) {  // a repaint takes the children along: at least once each
      EXPECT_GE(counter.counts[button], 1);
      EXPECT_GE(counter.counts[onShown], 1);
      EXPECT_GE(counter.counts[pages], 1);
    } else {
      // Repainting only what is shown gives exactly one paint per visible widget.
      EXPECT_EQ(counter.counts[button], 1);
      EXPECT_EQ(counter.counts[onShown], 1);
      EXPECT_EQ(counter.counts[onHidden], 0);  // on a page that is not shown
    }
    counter.counts.clear();
    fix.VistaAltFixIdle();
    EXPECT_TRUE(counter.counts.empty()) << "once per keyboard-cue event";
    for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(shown), static_cast<QWidget*>(onShown),
                       static_cast<QWidget*>(onHidden), static_cast<QWidget*>(pages)})
      w->removeEventFilter(&counter);
  }
  {
    // A fresh fix lists the extra top-level widget on its first idle call; deleting that widget
    // and idling again shrinks the list by one.
    TVistaAltFix fix;
    auto* extra = new QWidget;
    extra->show();
    fix.VistaAltFixIdle();
    const size_t with = fix.List()->size();
    delete extra;
    fix.VistaAltFixIdle();
    EXPECT_EQ(fix.List()->size(), with - 1);  // a form that left is dropped
  }
  // Resets the override so later tests detect the theme themselves.
  kxStyler::SetThemedForTesting(std::nullopt);
}

}  // namespace

#include "kxStyler_test.moc"
