// The settings dialog, offscreen: its controls, its lists from the store
// (a fake store stands in for the configuration database), its handlers,
// and command 800 driving it on every way of hosting the GUI. Each group of
// tests runs in a process of its own (one Qt application per process):
// CTest runs this binary once per group, selecting it with GTEST_FILTER.
#include "config/dialog/ConfigUnit.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "config/dialog/ConfigUnit_SettingsForm.h"
#include "config/dialog/QRTAboutPanel.h"
#include "config/dialog/QRTInfoPanel.h"
#include "config/dialog/xpPages.h"
#include "config/kxVCLTools.h"
#include "export/kxExport.h"
#include "export/kxPluginState.h"
#include "export/kxSettingsForm.h"
#include "platform/ui/GuiHost.h"
#include "platform/ui/Panel.h"
#include "platform/ui/QtText.h"
#include "tests/support/CommandEntry.h"
#include "tests/support/ConfigStoreFixture.h"
#include "tests/support/FakeInstallation.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/PixelBlocks.h"

namespace {

namespace ui = kx::platform::ui;
using ui::FromQString;
using ui::ToQString;

int g_argc = 1;
char g_name[] = "ConfigUnit_test";
char* g_argv[] = {g_name, nullptr};

// ---- A store of the test's own ---------------------------------------------------------

struct FakeTree {
  bool connected = true;
  // Key -> sub-nodes in the store's order, for GetChildNodes.
  std::map<UnicodeString, std::vector<TCfgStoreNode>> children;
  std::vector<TCfgStoreNode> engines;  // the export engines' sub-tree
  std::vector<UnicodeString> parents;  // keys of engines that have sub-nodes
  std::vector<UnicodeString> failing;  // GetChildNodes answers false
  UnicodeString throwing;              // GetChildNodes raises
  UnicodeString serviceUrl = u"http://queue:4420/";
  bool serviceUrlThrows = false;
  int serviceUrlCalls = 0;
  int live = 0;  // stores not freed
  std::vector<bool> forLists;
};

class FakeStore : public TCfgStore {
 public:
  explicit FakeStore(FakeTree& T) : t_(T) { ++t_.live; }
  ~FakeStore() override { --t_.live; }
  bool IsConnected() override { return t_.connected; }
  bool GetChildNodes(const UnicodeString& Key, std::vector<TCfgStoreNode>& NodeList, bool Create) override {
    EXPECT_FALSE(Create);
    NodeList.clear();
    if (Key == t_.throwing) throw Exception(u"broken");
    if (std::find(t_.failing.begin(), t_.failing.end(), Key) != t_.failing.end()) return false;
    NodeList = t_.children[Key];
    return true;
  }
  bool GetRecursiveChildNodes(const UnicodeString& RootKey, std::vector<TCfgStoreNode>& NodeList,
                              bool AddParentNodes, bool AddRootNodes, bool AddRootKey) override {
    EXPECT_EQ(RootKey, u"/vanto/Engines/Export");
    EXPECT_TRUE(AddParentNodes && AddRootNodes && !AddRootKey);
    NodeList = t_.engines;
    return true;
  }
  bool ChildNodesExists(const UnicodeString& Key) override {
    return std::find(t_.parents.begin(), t_.parents.end(), Key) != t_.parents.end();
  }
  UnicodeString GetServiceUrl(TkxEnterpriseService Service, int32_t ClusterNode, int32_t InstanceId) override {
    EXPECT_EQ(Service, kxESVC_DRAV);
    EXPECT_EQ(ClusterNode + InstanceId, 0);
    ++t_.serviceUrlCalls;
    if (t_.serviceUrlThrows) throw Exception(u"broken");
    return t_.serviceUrl;
  }

 private:
  FakeTree& t_;
};

TCfgStoreNode Node(const UnicodeString& Key, const UnicodeString& RelKey) {
  const size_t slash = RelKey.rfind(u'/');
  return {slash == UnicodeString::npos ? RelKey : RelKey.substr(slash + 1), Key, RelKey};
}

// The tree of the dialog's examples.
FakeTree ExampleTree() {
  FakeTree t;
  const UnicodeString e = u"vanto/Engines/Export/";
  t.engines = {Node(e + u"Mail/", u"Mail"), Node(e + u"PDF/", u"PDF"),
               Node(e + u"PDF/Viewer/", u"PDF/Viewer"), Node(e + u"PDF/Writer/", u"PDF/Writer")};
  t.parents = {e + u"PDF/"};
  t.children[u"/vanto/Schemes/Conversion"] = {Node(u"k/", u"A%2FB"), Node(u"k/", u"Tiff")};
  t.children[u"/vanto/Schemes/Export"] = {Node(u"k/", u"Archive")};
  t.children[u"/vanto/Schemes/Scripting"] = {Node(u"k/", u"Check"), Node(u"k/", u"Stamp")};
  t.children[u"/vanto/Software/vanto Plumo/Projects"] = {Node(u"k/", u"Invoices")};
  return t;
}

void UseStore(FakeTree& T) {
  SetCfgStoreFactoryForTesting([&T](bool ForLists) {
    T.forLists.push_back(ForLists);
    return std::make_unique<FakeStore>(T);
  });
}

std::vector<std::u16string> Entries(QComboBox* Box) {
  std::vector<std::u16string> list;
  for (int i = 0; i < Box->count(); ++i) list.push_back(FromQString(Box->itemText(i)));
  return list;
}

// Makes a dialog on the GUI thread, runs Check there with it, frees it.
void WithForm(const std::function<void(TCfgForm&)>& Check) {
  ui::RunOnGuiThread([&] {
    TCfgForm form;
    Check(form);
  });
}

// Shows the dialog as the active window, so focus moves as a user's would.
void Activate(TCfgForm& F) {
  F.show();
  QApplication::setActiveWindow(&F);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&F));
}

// The control that has the focus; a combo box for its edit field.
QWidget* Focused() {
  QWidget* w = QApplication::focusWidget();
  if (w != nullptr && qobject_cast<QComboBox*>(w->parentWidget()) != nullptr) return w->parentWidget();
  return w;
}

class CfgForm : public ::testing::Test {
 protected:
  void SetUp() override { UseStore(tree_); }
  void TearDown() override { SetCfgStoreFactoryForTesting(nullptr); }
  FakeTree tree_ = ExampleTree();
};

// ---- Command 800 through the plug-in's command entry -------------------------------------

using Call = kx::testing::CommandCall;

Call Command(int32_t command, const std::u16string& input = u"") { return kx::testing::CallCommand(command, input); }

// Ok, 850, 110 back; Cancel leaves the string; what the dialog shows is what
// 110 set.
void SettingsRoundTrip() {
  FakeTree tree = ExampleTree();
  UseStore(tree);
  kxExport::ResetPluginState();
  kxExport::SetSettingsFormFactory(&CreateCfgSettingsForm);
  ASSERT_EQ(Command(110, u"<kxConfig><Importfile>in.txt</Importfile><Priority>9</Priority>"
                         u"<ExportService>/Mail</ExportService><ExportScheme>/Archive</ExportScheme>"
                         u"<State>SOMETHING</State><CreateNewDocId>false</CreateNewDocId></kxConfig>")
                .rc,
            0);
  const std::u16string before = Command(850).data;

  std::map<std::u16string, std::u16string> shown;
  int shownPriority = -2;
  SetCfgFormShownHookForTesting([&](TCfgForm& f) {
    EXPECT_TRUE(f.isVisible());
    for (const char16_t* name : {u"edt_Importfile", u"cb_ExportService", u"cb_EScheme", u"cb_State"}) {
      QWidget* w = f.findChild<QWidget*>(ToQString(name));
      if (auto* box = qobject_cast<QComboBox*>(w)) shown[name] = FromQString(box->currentText());
      if (auto* edit = qobject_cast<QLineEdit*>(w)) shown[name] = FromQString(edit->text());
    }
    shownPriority = f.cb_Priority->currentIndex();
    QTest::mouseClick(f.btn_Cancel, Qt::LeftButton);
  });
  ASSERT_EQ(Command(800).rc, 0);
  EXPECT_EQ(Command(850).data, before);
  EXPECT_EQ(shown[u"edt_Importfile"], u"in.txt");
  EXPECT_EQ(shown[u"cb_ExportService"], u"/Mail");  // both shown: the sets fire no handler
  EXPECT_EQ(shown[u"cb_EScheme"], u"/Archive");
  EXPECT_EQ(shown[u"cb_State"], u"SOMETHING");      // not in the list, kept
  EXPECT_EQ(shownPriority, -1);                      // 9 selects nothing

  // Ok on what 110 set: the priority that selected nothing comes back as -1.
  SetCfgFormShownHookForTesting([](TCfgForm& f) { QTest::mouseClick(f.btn_OK, Qt::LeftButton); });
  ASSERT_EQ(Command(800).rc, 0);
  ASSERT_EQ(Command(110, Command(850).data).rc, 0);
  EXPECT_EQ(kxExport::PluginState().Priority, -1);
  EXPECT_EQ(kxExport::PluginState().State, u"SOMETHING");

  SetCfgFormShownHookForTesting([](TCfgForm& f) {
    f.edt_Application->setText(QStringLiteral("app \u00e4 <&>"));
    f.cb_ByRef->setChecked(true);
    f.cb_Priority->setCurrentIndex(4);
    f.edt_Server->setEditText(QStringLiteral("http://other/"));
    QTest::keyClick(f.btn_OK, Qt::Key_Space);
  });
  ASSERT_EQ(Command(800).rc, 0);
  const std::u16string built = Command(850).data;
  EXPECT_NE(built, before);
  ASSERT_EQ(Command(110, built).rc, 0);
  auto& s = kxExport::PluginState();
  EXPECT_EQ(s.Application, u"app \u00e4 <&>");
  EXPECT_TRUE(s.ByRef);
  EXPECT_EQ(s.Priority, 4);
  EXPECT_EQ(s.ServerName, u"http://other/");
  EXPECT_EQ(s.Importfile, u"in.txt");  // focus never left the box
  EXPECT_EQ(s.ExportService, u"/Mail");

  // The close button is Cancel.
  SetCfgFormShownHookForTesting([](TCfgForm& f) { f.close(); });
  ASSERT_EQ(Command(800).rc, 0);
  EXPECT_EQ(Command(850).data, built);

  SetCfgFormShownHookForTesting(nullptr);
  kxExport::SetSettingsFormFactory(nullptr);
  kxExport::ResetPluginState();
  SetCfgStoreFactoryForTesting(nullptr);
  EXPECT_EQ(tree.live, 0);
}

// The four pages, in order.
std::vector<std::pair<TxpTabSheet*, const char*>> Pages(TCfgForm& F) {
  return {{F.ts_Process, "process"}, {F.ts_z9, "drav"}, {F.ts_File, "file"}, {F.ts_About, "about"}};
}

// The window's picture at the screen's scale with Page shown.
QImage PagePicture(TCfgForm& F, TxpTabSheet* Page) {
  F.pc_Exportservice->SetActivePage(Page);
  QApplication::processEvents();
  return F.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels that differ by more than a little in some channel (glyph edges
// rasterise a shade apart from one FreeType to the next).
int DifferingPixels(const QImage& A, const QImage& B) {
  int count = 0;
  for (int y = 0; y < A.height(); ++y) {
    for (int x = 0; x < A.width(); ++x) {
      const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) > 48 || std::abs(qGreen(a) - qGreen(b)) > 48 ||
          std::abs(qBlue(a) - qBlue(b)) > 48)
        ++count;
    }
  }
  return count;
}

// ---- The library's own GUI thread ----------------------------------------------------------

TEST_F(CfgForm, WindowAndControls) {
  struct Ctl {
    const char* name;
    const char* cls;
    const char16_t* caption;  // nullptr: none to check
    int x, y, w, h;
    const char* parent;
    bool bold;
  };
  // Labels sit 3 pixels below their control; widths of labels follow their text.
  const Ctl controls[] = {
      {"QRTInfoPanel1", "TQRTInfoPanel", nullptr, 0, 0, 546, 64, "CfgForm", false},
      {"pc_Exportservice", "TxpPageControl", nullptr, 8, 71, 529, 424, "CfgForm", false},
      {"btn_OK", "QPushButton", u"Ok", 383, 501, 75, 25, "CfgForm", true},
      {"btn_Cancel", "QPushButton", u"Cancel", 463, 501, 75, 25, "CfgForm", false},
      {"cb_State", "QComboBox", nullptr, 128, 16, 153, 21, "Panel2", false},
      {"cb_Task", "QComboBox", nullptr, 128, 40, 153, 21, "Panel2", false},
      {"cb_Priority", "QComboBox", nullptr, 128, 64, 153, 21, "Panel2", false},
      {"edt_Application", "QLineEdit", nullptr, 128, 97, 377, 21, "Panel2", false},
      {"edt_project", "QComboBox", nullptr, 128, 121, 377, 21, "Panel2", false},
      {"cb_Convert", "QComboBox", nullptr, 128, 153, 377, 21, "Panel2", false},
      {"cb_Script", "QComboBox", nullptr, 128, 186, 377, 21, "Panel2", false},
      {"cb_Post", "QComboBox", nullptr, 128, 210, 377, 21, "Panel2", false},
      {"edt_ExportTitle", "QLineEdit", nullptr, 128, 243, 377, 21, "Panel2", false},
      {"cb_ExportService", "QComboBox", nullptr, 128, 267, 377, 21, "Panel2", false},
      {"cb_EScheme", "QComboBox", nullptr, 128, 291, 377, 21, "Panel2", false},
      {"edt_Destination", "QLineEdit", nullptr, 128, 324, 377, 21, "Panel2", false},
      {"cb_newdocid", "QCheckBox", u"Generate new document id", 128, 359, 217, 17, "Panel2", false},
      {"lbl_State", "QLabel", u"State", 16, 19, -1, 13, "Panel2", true},
      {"lbl_Task", "QLabel", u"Task", 16, 43, -1, 13, "Panel2", true},
      {"lbl_Priority", "QLabel", u"Priority", 16, 67, -1, 13, "Panel2", true},
      {"lbl_Application", "QLabel", u"Application", 16, 100, -1, 13, "Panel2", false},
      {"lbl_Project", "QLabel", u"Project", 16, 124, -1, 13, "Panel2", false},
      {"lbl_Convert", "QLabel", u"Conversion scheme", 16, 156, -1, 13, "Panel2", false},
      {"lbl_Script", "QLabel", u"Script scheme", 16, 189, -1, 13, "Panel2", false},
      {"lbl_Post", "QLabel", u"Post script scheme", 16, 213, -1, 13, "Panel2", false},
      {"lbl_ExportTitle", "QLabel", u"Export title", 16, 246, -1, 13, "Panel2", false},
      {"lbl_ExportService", "QLabel", u"Export service", 16, 270, -1, 13, "Panel2", false},
      {"lbl_EScheme", "QLabel", u"Export scheme", 16, 294, -1, 13, "Panel2", false},
      {"lbl_Destination", "QLabel", u"Destination", 16, 327, -1, 13, "Panel2", false},
      {"edt_Server", "QComboBox", nullptr, 96, 16, 417, 21, "Panel3", false},
      {"lbl_Server", "QLabel", u"Server url", 16, 19, -1, 13, "Panel3", true},
      {"edt_Importfile", "QLineEdit", nullptr, 96, 16, 417, 21, "Panel1", false},
      {"lbl_Importfile", "QLabel", u"Import file ", 16, 19, -1, 13, "Panel1", true},
      {"cb_Include", "QCheckBox", u"Include advanced options (XML)", 96, 43, 217, 17, "Panel1", false},
      {"cb_ByRef", "QCheckBox", u"Blobs by reference", 96, 59, 217, 17, "Panel1", false},
      {"Label1", "QLabel", u"Use default placeholders and %docid in path.", 96, 96, -1, 13, "Panel1", false},
      {"QRTAboutPanel1", "TQRTAboutPanel", nullptr, 0, 0, 527, 399, "ts_About", false},
  };
  WithForm([&](TCfgForm& f) {
    EXPECT_EQ(f.objectName(), QStringLiteral("CfgForm"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Exportservice"));
    EXPECT_EQ(f.size(), QSize(546, 535));
    EXPECT_EQ(f.minimumSize(), f.maximumSize());  // not resizable
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f.parent(), nullptr);
    EXPECT_EQ(f.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(f.font().pixelSize(), 11);
    EXPECT_EQ(QFontInfo(f.font()).family(), QStringLiteral("Tahoma"));  // the font is there

    for (const Ctl& c : controls) {
      SCOPED_TRACE(c.name);
      QWidget* w = f.findChild<QWidget*>(QString::fromLatin1(c.name));
      ASSERT_NE(w, nullptr);
      EXPECT_STREQ(w->metaObject()->className(), c.cls);
      EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(c.parent));
      const QRect g = w->geometry();
      EXPECT_EQ(g.topLeft(), QPoint(c.x, c.y));
      EXPECT_EQ(g.height(), c.h);
      if (c.w >= 0) {
        EXPECT_EQ(g.width(), c.w);
      }
      EXPECT_EQ(w->font().bold(), c.bold);
      EXPECT_EQ(w->isEnabled(), std::string_view(c.name) != "Label1");
      if (c.caption != nullptr) {
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w)) {
          text = l->text();
          EXPECT_EQ(l->textFormat(), Qt::PlainText);
          EXPECT_GE(g.width(), l->sizeHint().width());
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        EXPECT_EQ(FromQString(text), c.caption);
      }
    }
    EXPECT_EQ(f.pc_Exportservice->ActivePage(), f.ts_Process);
    // The panels: client-aligned, their own colour.
    Activate(f);
    const std::pair<const char*, TxpTabSheet*> panels[] = {
        {"Panel2", f.ts_Process}, {"Panel3", f.ts_z9}, {"Panel1", f.ts_File}};
    for (const auto& [name, page] : panels) {
      auto* panel = f.findChild<ui::TkxPanel*>(QString::fromLatin1(name));
      ASSERT_NE(panel, nullptr) << name;
      EXPECT_EQ(panel->parentWidget(), page) << name;
      EXPECT_FALSE(panel->ParentBackground()) << name;
      EXPECT_EQ(panel->Color(), 15724527) << name;
      EXPECT_EQ(panel->BevelOuter(), ui::TBevelCut::bvNone) << name;
      f.pc_Exportservice->SetActivePage(page);
      QApplication::processEvents();
      EXPECT_EQ(panel->geometry(), page->rect()) << name;
    }
    EXPECT_EQ(f.findChildren<ui::TkxPanel*>().size(), 3);

    // Pages, in order; the page control takes no focus.
    const std::pair<TxpTabSheet*, const char16_t*> pages[] = {
        {f.ts_Process, u"Process"}, {f.ts_z9, u"DRAV"}, {f.ts_File, u"File"}, {f.ts_About, u"About"}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(f.pc_Exportservice->Pages(i), pages[i].first);
      EXPECT_EQ(f.pc_Exportservice->Pages(i)->Caption(), pages[i].second);
    }
    EXPECT_EQ(f.pc_Exportservice->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(f.pc_Exportservice->findChild<QTabBar*>()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(f.btn_OK->isDefault());

    // Tab order 0 to 12.
    const QWidget* order[] = {f.cb_State,        f.cb_Task,    f.cb_Priority,     f.edt_Application,
                              f.edt_project,     f.cb_Convert, f.cb_Script,       f.cb_Post,
                              f.edt_ExportTitle, f.cb_ExportService, f.cb_EScheme, f.edt_Destination,
                              f.cb_newdocid};
    f.pc_Exportservice->SetActivePage(f.ts_Process);
    const_cast<QWidget*>(order[0])->setFocus();
    for (size_t i = 1; i < std::size(order); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(Focused(), order[i]) << i;
    }
    f.hide();

    // Combo boxes: free text but cb_Priority; no insert; nothing chosen.
    for (QComboBox* box : f.findChildren<QComboBox*>()) {
      SCOPED_TRACE(box->objectName().toStdString());
      EXPECT_EQ(box->isEditable(), box != f.cb_Priority);
      EXPECT_EQ(box->insertPolicy(), QComboBox::NoInsert);
      EXPECT_EQ(box->currentIndex(), -1);
      EXPECT_TRUE(box->currentText().isEmpty());
    }
    EXPECT_EQ(Entries(f.cb_State), (std::vector<std::u16string>{u"IDLE", u"ONHOLD", u"ERROR"}));
    EXPECT_EQ(Entries(f.cb_Task), (std::vector<std::u16string>{u"EXPORT", u"PLUMO"}));
    EXPECT_EQ(Entries(f.cb_Priority),
              (std::vector<std::u16string>{u"Idle", u"Lowest", u"Lower", u"Normal", u"Higher", u"Highest",
                                           u"Timecritical"}));
    // A long text is kept whole.
    const QString longText(70000, QChar(u'x'));
    f.edt_Application->setText(longText);
    f.cb_Convert->setEditText(longText);
    EXPECT_EQ(f.edt_Application->text(), longText);
    EXPECT_EQ(f.cb_Convert->currentText(), longText);
  });
}

TEST_F(CfgForm, ColoursOfFormAndPanelsArePainted) {
  WithForm([&](TCfgForm& f) {
    f.show();
    const QImage image = f.grab().toImage();
    EXPECT_EQ(image.pixelColor(540, 530), QColor(0xE6, 0xE6, 0xE6));  // below the buttons
    const QPoint inPanel = f.Panel2->mapTo(&f, QPoint(10, 380));
    EXPECT_EQ(image.pixelColor(inPanel), QColor(0xEF, 0xEF, 0xEF));
    f.hide();
  });
}

TEST_F(CfgForm, PageControlAndPanelsCarryTheFormsValuesAndPaintThem) {
  WithForm([&](TCfgForm& f) {
    TxpPageControl* pc = f.pc_Exportservice;
    EXPECT_EQ(pc->TabHeight(), 24);  // the styler's, over the form's 22
    EXPECT_EQ(pc->Style(), pcsVANTO);
    EXPECT_EQ(pc->TabPosition(), tpTop);
    EXPECT_EQ(pc->TabTextAlignment(), taCenter);
    EXPECT_EQ(pc->BackgroundColor(), 15132390);
    EXPECT_EQ(pc->BorderColor(), clNone);
    EXPECT_FALSE(pc->OwnerDraw());
    for (TxpTabSheet* page : {f.ts_Process, f.ts_z9, f.ts_File, f.ts_About}) {
      SCOPED_TRACE(page->objectName().toStdString());
      EXPECT_EQ(page->geometry(), QRect(1, 24, 527, 399));
      EXPECT_EQ(page->Color(), clWhite);
      EXPECT_EQ(page->TabColor(), clNone);
      EXPECT_EQ(page->BGStyle(), bgsNone);
      EXPECT_EQ(page->GradientStartColor(), clWhite);
      EXPECT_EQ(page->GradientEndColor(), clSilver);
      EXPECT_EQ(page->GradientFillDir(), fdTopToBottom);
    }
    TQRTInfoPanel* info = f.QRTInfoPanel1;
    EXPECT_EQ(info->Title(), u"Configure exportservice");
    EXPECT_EQ(info->Subject(), kxVCLTools::GetModuleDescription());
    EXPECT_EQ(info->StartColor(), clWhite);
    EXPECT_EQ(info->EndeColor(), 15724527);
    EXPECT_EQ(info->GradientOrientation(), goLeft2Right);
    EXPECT_FALSE(info->Scroll());
    EXPECT_EQ(info->Font().Name(), u"Tahoma");
    TQRTAboutPanel* about = f.QRTAboutPanel1;
    EXPECT_EQ(about->ProgramVersion(), u"Version 1.0.6129.40144 (rel. 1.0.0.0)");  // until the first paint
    EXPECT_TRUE(about->UnicodeReady());
    EXPECT_TRUE(about->Picture().Empty());

    f.show();
    const QImage image = f.grab().toImage();
    const auto at = [&](QWidget* w, int x, int y) { return image.pixelColor(w->mapTo(&f, QPoint(x, y))); };
    // The info panel: white, its gradient from x = 64 to the right, the frame.
    EXPECT_EQ(image.pixelColor(60, 40), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(64 + 241, 60), QColor(247, 247, 247));
    EXPECT_EQ(image.pixelColor(544, 60), QColor(239, 239, 239));
    EXPECT_EQ(image.pixelColor(8, 30), QColor(255, 255, 255));
    // The tab row: the selected tab, an unselected one (E6 darkened by 15),
    // the control's background beside them.
    const TRect selected = pc->TabRect(0), other = pc->TabRect(1);
    EXPECT_EQ(at(pc, selected.Left, selected.Top - 1), QColor(63, 109, 186));
    EXPECT_EQ(at(pc, other.Left, other.Top - 1), QColor(0xD7, 0xD7, 0xD7));
    EXPECT_EQ(at(pc, 500, 5), QColor(0xE6, 0xE6, 0xE6));
    EXPECT_EQ(at(pc, 0, 200), QColor(0xE6, 0xE6, 0xE6));  // left of the page
    // The about page: the library's texts, on its own grey.
    pc->SetActivePage(f.ts_About);
    const QImage aboutImage = f.grab().toImage();
    EXPECT_EQ(aboutImage.pixelColor(about->mapTo(&f, QPoint(300, 300))), QColor(239, 239, 239));
    EXPECT_EQ(about->ProgramVersion(), u"Version " + kxVCLTools::GetModuleVersionText());
    f.hide();
  });
}

// Each page as a picture at the screen's scale, against
// testdata/settingsdialog/cfgform-<page>.png (cfgform-<page>@2x.png at
// scale 2). CTest runs it at scale 1 and, with QT_SCALE_FACTOR=2, at 2, and
// writes the pictures it takes into KX_SCREENSHOT_DIR (the build folder's
// screenshots/settingsdialog/) for a look by eye. After a deliberate change
// of the form, refresh the pictures with
//   KX_UPDATE_PICTURES=1 ctest --preset default -R '^ConfigUnit_(Scale2_)?test$'
// and look at them before committing.
TEST_F(CfgForm, PagesLookAsTheirPictures) {
  const QString folder = QString::fromLocal8Bit(std::getenv("KX_SOURCE_DIR")) + "/testdata/settingsdialog/";
  const char* shots = std::getenv("KX_SCREENSHOT_DIR");
  const bool update = std::getenv("KX_UPDATE_PICTURES") != nullptr;
  WithForm([&](TCfgForm& f) {
    f.show();
    const qreal ratio = f.devicePixelRatioF();
    const QString suffix = ratio == 1 ? QStringLiteral(".png") : QStringLiteral("@%1x.png").arg(ratio);
    for (const auto& [page, name] : Pages(f)) {
      SCOPED_TRACE(name);
      const QImage image = PagePicture(f, page);
      EXPECT_EQ(image.size(), QSize(546, 535) * ratio);
      const QString file = QStringLiteral("cfgform-") + name + suffix;
      if (shots != nullptr) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        EXPECT_TRUE(image.save(QString::fromLocal8Bit(shots) + "/" + file));
      }
      if (update) {
        QDir().mkpath(folder);
        ASSERT_TRUE(image.save(folder + file));
        continue;
      }
      const QImage golden = QImage(folder + file).convertToFormat(QImage::Format_RGB32);
      if (golden.size() != image.size()) {
        ADD_FAILURE() << (folder + file).toStdString() << " is missing or of another size";
        continue;
      }
      EXPECT_LE(DifferingPixels(golden, image), 40 * ratio * ratio);
    }
    f.hide();
  });
}

// ---- Screen scales (CTest runs CfgFormAtAnyScale at scale 1 and 2, ScaledCfgForm at 2) ----------

using kx::testing::InkOf;
using kx::testing::MixedBlocks;
using kx::testing::TextInk;

using CfgFormAtAnyScale = CfgForm;
using ScaledCfgForm = CfgForm;  // run at scale 2 only

// The owner-drawn texts (header title and subject, tab captions, about
// texts) are painted at the screen's resolution: at scale 2 their pictures
// are no 1x pictures enlarged.
TEST_F(ScaledCfgForm, OwnerDrawnTextsPaintAtTheScreensResolution) {
  WithForm([&](TCfgForm& f) {
    f.show();
    const int ratio = int(f.devicePixelRatioF());
    ASSERT_GE(ratio, 2) << "run with QT_SCALE_FACTOR=2";
    const QImage window = PagePicture(f, f.ts_About);
    const std::pair<const char*, QRect> texts[] = {
        {"header", QRect(70, 14, 200, 34)},      // title and subject
        {"tab captions", QRect(10, 73, 180, 20)},
        {"about texts", QRect(20, 110, 200, 48)},
    };
    for (const auto& [what, area] : texts) {
      const QImage part = window.copy(QRect(area.topLeft() * ratio, area.size() * ratio));
      EXPECT_GT(MixedBlocks(part, ratio), 50) << what;
    }
    f.hide();
  });
}

// Bold captions show bold at scale 2, with their letters as close as at
// scale 1 (the bold Tahoma the form uses is bold in its 1x bitmaps only):
// the about page's product name is as heavy as in the 1x picture, and each
// bold label and the Ok button are heavier than with their font made
// regular.
TEST_F(ScaledCfgForm, BoldCaptionsShowBold) {
  const QString folder = QString::fromLocal8Bit(std::getenv("KX_SOURCE_DIR")) + "/testdata/settingsdialog/";
  const QImage picture1x = QImage(folder + "cfgform-about.png").convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(picture1x.isNull());
  const QRgb panelGrey = qRgb(239, 239, 239);
  WithForm([&](TCfgForm& f) {
    f.show();
    const int ratio = int(f.devicePixelRatioF());
    ASSERT_GE(ratio, 2) << "run with QT_SCALE_FACTOR=2";
    const QImage window = PagePicture(f, f.ts_About);
    const QRect name(f.QRTAboutPanel1->mapTo(&f, QPoint(16, 16)), QSize(120, 14));
    const TextInk at1 = InkOf(picture1x.copy(name), panelGrey);
    const TextInk at2 = InkOf(window.copy(QRect(name.topLeft() * ratio, name.size() * ratio)), panelGrey);
    EXPECT_GT(at2.darkness, 0.8 * ratio * ratio * at1.darkness) << "the product name lost its bold";
    EXPECT_LE(at2.widestGap, ratio * at1.widestGap) << "the product name's letters stand apart";

    f.pc_Exportservice->SetActivePage(f.ts_Process);
    QApplication::processEvents();
    // The button's caption within its face, measured against the face's
    // colour beside it.
    const QRect buttonCaption(f.btn_OK->width() / 2 - 12, 6, 24, f.btn_OK->height() - 12);
    const std::pair<QWidget*, QRect> captions[] = {{f.lbl_State, f.lbl_State->rect()},
                                                   {f.lbl_Task, f.lbl_Task->rect()},
                                                   {f.lbl_Priority, f.lbl_Priority->rect()},
                                                   {f.btn_OK, buttonCaption}};
    for (const auto& [caption, area] : captions) {
      auto darkness = [&, area = area, caption = caption] {
        const QImage image = caption->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        return InkOf(image, image.pixel(0, image.height() / 2)).darkness;
      };
      const double bold = darkness();
      QFont font = caption->font();
      font.setBold(false);
      caption->setFont(font);
      EXPECT_GT(bold, 1.4 * darkness()) << caption->objectName().toStdString();
    }
    f.hide();
  });
}

// Shown, the dialog keeps its logical size and lies inside the screen's
// available area as far as it fits, never above its top.
TEST_F(CfgFormAtAnyScale, TheDialogKeepsItsSizeAndStaysOnTheScreen) {
  WithForm([&](TCfgForm& f) {
    f.show();
    QApplication::processEvents();
    const QRect area = f.screen()->availableGeometry();
    const QRect frame = f.frameGeometry();
    EXPECT_EQ(f.size(), QSize(546, 535));
    EXPECT_GE(frame.top(), area.top());
    EXPECT_GE(frame.left(), area.left());
    if (frame.height() <= area.height()) { EXPECT_LE(frame.bottom(), area.bottom()); }
    if (frame.width() <= area.width()) { EXPECT_LE(frame.right(), area.right()); }
    f.hide();
  });
}

TEST(CfgFormPlacement, CentredThenInsideTheAreaAndNeverAboveIt) {
  struct Case {
    QRect frame, area;
    QPoint want;
    const char* what;
  };
  const Case cases[] = {
      {QRect(0, 0, 546, 535), QRect(0, 0, 1280, 1024), QPoint(367, 244), "fits: centred"},
      {QRect(0, 0, 546, 535), QRect(100, 30, 1180, 994), QPoint(417, 259), "an area that starts lower"},
      {QRect(0, 0, 546, 535), QRect(0, 0, 640, 512), QPoint(47, 0), "taller: from the top"},
      {QRect(0, 0, 546, 535), QRect(0, 28, 400, 300), QPoint(0, 28), "larger: from the top left"},
      {QRect(0, 0, 546, 535), QRect(-1280, 0, 1280, 1024), QPoint(-912, 244), "a screen left of the first"},
  };
  for (const Case& c : cases) EXPECT_EQ(DialogPosition(c.frame, c.area), c.want) << c.what;
}

// Pictures of the four pages as a window system shows them, for a look by
// eye; CTest does not run this group. Run it under a virtual X server with
// the folder to write to, e.g.
//   KX_SCREENSHOT_DIR=/tmp/shots GTEST_FILTER='Screenshots.*'
//   xvfb-run -a env QT_QPA_PLATFORM=xcb build/default/config/dialog/ConfigUnit_test
using Screenshots = CfgForm;

TEST_F(Screenshots, OfThePages) {
  const char* folder = std::getenv("KX_SCREENSHOT_DIR");
  if (folder == nullptr) GTEST_SKIP() << "KX_SCREENSHOT_DIR is not set";
  WithForm([&](TCfgForm& f) {
    f.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));  // no window manager activates it
    for (const auto& [page, name] : Pages(f)) {
      f.pc_Exportservice->SetActivePage(page);
      QTest::qWait(200);
      const QPixmap shot = f.screen()->grabWindow(f.winId());
      EXPECT_TRUE(shot.save(QString::fromLocal8Bit(folder) + "/cfgform-" + name + ".png")) << name;
    }
    f.hide();
  });
}

TEST_F(CfgForm, ListsComeFromTheTree) {
  WithForm([&](TCfgForm& f) {
    EXPECT_EQ(Entries(f.cb_ExportService),
              (std::vector<std::u16string>{u"/Mail", u"/PDF/Viewer", u"/PDF/Writer"}));  // no /PDF
    EXPECT_EQ(Entries(f.cb_Convert), (std::vector<std::u16string>{u"/A%2FB", u"/Tiff"}));
    EXPECT_EQ(Entries(f.cb_EScheme), (std::vector<std::u16string>{u"/Archive"}));
    EXPECT_EQ(Entries(f.cb_Script), (std::vector<std::u16string>{u"/Check", u"/Stamp"}));
    EXPECT_EQ(Entries(f.cb_Post), Entries(f.cb_Script));
    EXPECT_EQ(Entries(f.edt_project), (std::vector<std::u16string>{u"/Invoices"}));
    EXPECT_EQ(Entries(f.edt_Server), (std::vector<std::u16string>{u"http://queue:4420/"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(tree_.live, 0);  // both stores freed before the dialog shows
  });
  EXPECT_EQ(tree_.forLists, (std::vector<bool>{true, false}));
}

TEST_F(CfgForm, FillingStopsSilentlyAtAnErrorAndGoesOnAfterAFalseAnswer) {
  tree_.failing = {u"/vanto/Schemes/Conversion"};  // false: the next lists still come
  tree_.throwing = u"/vanto/Schemes/Scripting";     // raises: the filling ends here
  WithForm([&](TCfgForm& f) {
    EXPECT_EQ(f.cb_ExportService->count(), 3);
    EXPECT_EQ(f.cb_Convert->count(), 0);
    EXPECT_EQ(f.cb_EScheme->count(), 1);
    EXPECT_EQ(f.cb_Script->count() + f.cb_Post->count() + f.edt_project->count(), 0);
    EXPECT_EQ(f.cb_State->count(), 3);  // fixed entries stay
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  });
  EXPECT_EQ(tree_.live, 0);
}

TEST_F(CfgForm, ServerAddress) {
  struct Case {
    bool connected, throws;
    std::u16string want;
    int calls;
    std::vector<bool> stores;  // made, by ForLists
  };
  const Case cases[] = {
      {true, false, u"http://queue:4420/", 1, {true, false}},
      // Unreachable: the default at once, without a second store.
      {false, false, u"http://localhost:4420/", 0, {true}},
      {true, true, u"", 1, {true, false}},  // an error escapes: one empty entry
  };
  for (const Case& c : cases) {
    tree_.connected = c.connected;
    tree_.serviceUrlThrows = c.throws;
    tree_.serviceUrlCalls = 0;
    tree_.forLists.clear();
    WithForm([&](TCfgForm& f) {
      EXPECT_EQ(Entries(f.edt_Server), std::vector<std::u16string>{c.want});
      EXPECT_TRUE(f.edt_Server->currentText().isEmpty());
      if (!c.connected) {
        EXPECT_EQ(f.cb_Convert->count() + f.cb_ExportService->count(), 0);
      }
    });
    EXPECT_EQ(tree_.serviceUrlCalls, c.calls) << c.connected << c.throws;
    EXPECT_EQ(tree_.forLists, c.stores) << c.connected << c.throws;
  }
  EXPECT_EQ(DefaultServiceUrl(kxESVC_Enterprise, true), u"https://localhost:4040/");
}

// A nothing-listening loopback port (bound, then closed again).
int ClosedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The dialog's own stores over an installation whose database cannot be
// reached: the tree lists stay empty and the queue server's default address
// comes at once. The lists' store tries to connect once, waiting at most the
// connection time-out ("DbConTimeout", 1 s here) for a server that accepts
// and never answers; no second store tries again.
TEST(CfgFormRealStore, UnreachableDatabase) {
  kx::platform::db::EnableOdbc();
  const std::string odbc = "/usr/lib/" KX_MULTIARCH "/odbc/";
  for (const char* driver : {"psqlodbcw.so", "libmaodbc.so"})
    ASSERT_TRUE(std::filesystem::exists(odbc + driver))
        << "the ODBC driver " << driver << " is missing (scripts/setup)";
  int silentPort = 0;
  const int silent = kx::testing::BindLoopback(16, silentPort);  // never accepts
  // A data link file's string: ODBC's provider and the driver's own string.
  auto odbcString = [&](const char* Driver, int Port) {
    return ToUtf16("Provider=MSDASQL.1;Extended Properties=\"Driver=" + odbc + Driver +
                   ";Server=127.0.0.1;Port=" + std::to_string(Port) + ";Database=cfg;UID=u;PWD=p\"");
  };
  const struct {
    const char* name;
    std::u16string connection;  // empty: the data link file's, a SQLite file that is not there
  } cases[] = {
      {"SQLite file missing", u""},
      {"PostgreSQL on a closed port", odbcString("psqlodbcw.so", ClosedLoopbackPort())},
      {"PostgreSQL that never answers", odbcString("psqlodbcw.so", silentPort)},
      {"MariaDB that never answers", odbcString("libmaodbc.so", silentPort)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kx::testing::FakeInstallation installation(kx::testing::InstallKind::Installed);
    installation.SetDword(HKEY_LOCAL_MACHINE, u"DbConTimeout", 1);
    if (!c.connection.empty())
      installation.WriteFile("vanto/cfg/kxsyscfg.udl", kx::testing::FakeInstallation::DataLinkFileBytes(c.connection));
    std::atomic<int> opens{0}, sleeps{0};
    kxConfigSeams::Seams seams;
    seams.OpenConnection = [&](const UnicodeString& Cs, const kx::platform::db::ConnectionOptions& Options) {
      ++opens;
      return kx::platform::db::Connection::Open(Cs, u"", Options);
    };
    seams.Sleep = [&](uint32_t) { ++sleeps; };
    kxConfigSeams::SetSeamsForTesting(seams);
    const auto opening = std::chrono::steady_clock::now();
    WithForm([&](TCfgForm& f) {
      const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opening);
      std::printf("[ %s ] dialog opened in %.1f ms\n", c.name, ms.count());
      EXPECT_EQ(Entries(f.edt_Server), std::vector<std::u16string>{u"http://localhost:4420/"});
      for (QComboBox* box : {f.cb_ExportService, f.cb_Convert, f.cb_EScheme, f.cb_Script, f.cb_Post,
                             f.edt_project})
        EXPECT_EQ(box->count(), 0) << box->objectName().toStdString();
      EXPECT_EQ(f.cb_State->count(), 3);
      EXPECT_EQ(f.cb_Priority->count(), 7);
      EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    });
    kxConfigSeams::SetSeamsForTesting({});
    EXPECT_EQ(opens.load(), 1);  // one attempt of one store, no connection rebuilt
    EXPECT_EQ(sleeps.load(), 0);
  }
  ::close(silent);
}

// The dialog over the real store (one fresh table per engine).
class CfgFormOnStore : public kx::testing::ConfigStoreFixture {
 protected:
  void SetUp() override {
    ConfigStoreFixture::SetUp();
    SetCfgStoreFactoryForTesting(
        [this](bool ForLists) { return NewConfigManagerStore(ForLists, cs_, table_); });
  }
  void TearDown() override {
    SetCfgStoreFactoryForTesting(nullptr);
    ConfigStoreFixture::TearDown();
  }
  // The table's nodes as full keys ("vanto/Engines/"), read past the store.
  std::set<std::u16string> TreeKeys() {
    kx::testing::db::DataSet q(*peer_, u"SELECT ID, PARENTID, KEYNAME FROM " + table_ +
                                           u" WHERE DATATYPE = 'TREE'");
    q.Open();
    std::map<std::u16string, std::pair<std::u16string, std::u16string>> rows;  // id -> parent, name
    for (; !q.Eof(); q.Next())
      rows[q.Fields(0).AsString()] = {q.Fields(1).IsNull() ? u"" : q.Fields(1).AsString(),
                                      q.Fields(2).AsString()};
    std::set<std::u16string> keys;
    for (const auto& [id, row] : rows) {
      std::u16string key = row.second + u"/";
      for (auto up = rows.find(row.first); up != rows.end(); up = rows.find(up->second.first))
        key = up->second.second + u"/" + key;
      keys.insert(key);
    }
    return keys;
  }
};

TEST_P(CfgFormOnStore, ListsAndServerComeFromTheStore) {
  using Lines = std::vector<std::u16string>;
  auto lists = [](TCfgForm& f) {
    return std::vector<Lines>{Entries(f.cb_ExportService), Entries(f.cb_Convert), Entries(f.cb_EScheme),
                              Entries(f.cb_Script),        Entries(f.cb_Post),    Entries(f.edt_project)};
  };
  // An empty tree: opening creates the export engines' start node, the
  // store's class nodes and the service list's node; no scheme or project
  // node.
  ASSERT_EQ(Count(), 0);
  WithForm([&](TCfgForm& f) {
    EXPECT_EQ(lists(f), std::vector<Lines>(6));
    EXPECT_EQ(Entries(f.edt_Server), Lines{u"http://localhost:4420/"});
  });
  EXPECT_EQ(TreeKeys(), (std::set<std::u16string>{
                            u"vanto/",
                            u"vanto/Classes/",
                            u"vanto/Classes/Behaviour/",
                            u"vanto/Classes/Behaviour/Local/",
                            u"vanto/Classes/Help/",
                            u"vanto/Classes/Help/Context/",
                            u"vanto/Classes/Help/Context/Customer/",
                            u"vanto/Classes/Help/Context/System/",
                            u"vanto/Classes/Statuses/",
                            u"vanto/Classes/Style/",
                            u"vanto/Classes/Style/Icons/",
                            u"vanto/Engines/",
                            u"vanto/Engines/Export/",
                            u"vanto/Software/",
                            u"vanto/Software/vanto enterprise daemon/",
                            u"vanto/Software/vanto enterprise daemon/Services/",
                        }));
  EXPECT_EQ(Duplicates(), 0);
  EXPECT_EQ(Orphans(), 0);

  {
    auto store = NewStore();
    const char16_t* keys[] = {
        u"/vanto/Engines/Export/Mail",       u"/vanto/Engines/Export/PDF/Viewer",
        u"/vanto/Engines/Export/PDF/Writer", u"/vanto/Schemes/Conversion/A%2FB",
        u"/vanto/Schemes/Conversion/Tiff",   u"/vanto/Schemes/Export/Archive",
        u"/vanto/Schemes/Scripting/Check",   u"/vanto/Schemes/Scripting/Stamp",
        u"/vanto/Software/vanto Plumo/Projects/Invoices"};
    for (const char16_t* key : keys) ASSERT_TRUE(store->SetConfigValue(key, u"Active", kx::testing::Int(1)));
    // A published secure setting shows the address came through the store.
    ASSERT_TRUE(store->SetConfigValue(u"/vanto/Software/Basics/HTTP/SSL", u"Active", Variant::FromBoolean(true)));
  }
  const auto opening = std::chrono::steady_clock::now();
  WithForm([&](TCfgForm& f) {
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opening);
    RecordProperty("OpeningMs", std::to_string(ms.count()));
    std::printf("[ %s ] dialog opened in %.1f ms\n", GetParam().Name, ms.count());
    EXPECT_EQ(lists(f), (std::vector<Lines>{{u"/Mail", u"/PDF/Viewer", u"/PDF/Writer"},  // no /PDF
                                            {u"/A%2FB", u"/Tiff"},
                                            {u"/Archive"},
                                            {u"/Check", u"/Stamp"},
                                            {u"/Check", u"/Stamp"},
                                            {u"/Invoices"}}));
    EXPECT_EQ(Entries(f.edt_Server), Lines{u"https://localhost:4420/"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  });
}

INSTANTIATE_TEST_SUITE_P(Engines, CfgFormOnStore, ::testing::ValuesIn(kx::testing::kEngines),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CfgForm, PickingOneExportChoiceEmptiesTheOther) {
  WithForm([&](TCfgForm& f) {
    Activate(f);
    auto reset = [&] {
      f.cb_ExportService->setEditText(QStringLiteral("/Mail"));
      f.cb_EScheme->setEditText(QStringLiteral("/x"));
    };
    // Arrow key in the scheme box: a pick.
    reset();
    f.cb_EScheme->setFocus();
    QTest::keyClick(f.cb_EScheme, Qt::Key_Down);
    EXPECT_EQ(f.cb_EScheme->currentText(), QStringLiteral("/Archive"));
    EXPECT_TRUE(f.cb_ExportService->currentText().isEmpty());
    // Arrow key in the service box empties the scheme.
    reset();
    f.cb_ExportService->setFocus();
    QTest::keyClick(f.cb_ExportService, Qt::Key_Down);
    EXPECT_FALSE(f.cb_ExportService->currentText().isEmpty());
    EXPECT_TRUE(f.cb_EScheme->currentText().isEmpty());
    // Typing an entry's text and Return, or leaving the box: no pick.
    reset();
    f.cb_EScheme->setFocus();
    f.cb_EScheme->lineEdit()->selectAll();
    QTest::keyClicks(f.cb_EScheme, QStringLiteral("/Archive"));
    QTest::keyClick(f.cb_EScheme, Qt::Key_Return);
    f.edt_Destination->setFocus();
    EXPECT_EQ(f.cb_EScheme->currentText(), QStringLiteral("/Archive"));
    EXPECT_EQ(f.cb_ExportService->currentText(), QStringLiteral("/Mail"));
    // A click into the popup's list.
    reset();
    f.cb_EScheme->showPopup();
    QAbstractItemView* view = f.cb_EScheme->view();
    const QRect item = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(f.cb_EScheme->currentText(), QStringLiteral("/Archive"));
    EXPECT_TRUE(f.cb_ExportService->currentText().isEmpty());
    f.hide();
  });
}

// Ok on a dialog nobody changed hands back the texts that 110 gave, in their
// own case, whether Ok comes at once (Return in the first box) or after the
// keyboard went through every box; leaving a box must not take the spelling
// of an entry that matches in another case.
TEST_F(CfgForm, OkKeepsTheTextsNobodyChanged) {
  kxExport::ResetPluginState();
  kxExport::SetSettingsFormFactory(&CreateCfgSettingsForm);
  const std::pair<const char16_t*, std::u16string kxExport::TkxPluginState::*> texts[] = {
      {u"State", &kxExport::TkxPluginState::State},
      {u"Task", &kxExport::TkxPluginState::Task},
      {u"Project", &kxExport::TkxPluginState::Project},
      {u"ConvertScheme", &kxExport::TkxPluginState::ConvertScheme},
      {u"ScriptScheme", &kxExport::TkxPluginState::ScriptScheme},
      {u"PostScheme", &kxExport::TkxPluginState::PostScheme},
      {u"ExportService", &kxExport::TkxPluginState::ExportService},
      {u"ExportScheme", &kxExport::TkxPluginState::ExportScheme},
  };
  const std::u16string values[] = {u"idle", u"export", u"/invoices", u"/tiff", u"/check", u"/stamp", u"/mail",
                                   u"/archive"};
  std::u16string config = u"<kxConfig>";
  for (size_t i = 0; i < std::size(texts); ++i)
    config += u"<" + std::u16string(texts[i].first) + u">" + values[i] + u"</" + texts[i].first + u">";
  config += u"</kxConfig>";
  for (const bool tabThrough : {false, true}) {
    SCOPED_TRACE(tabThrough ? "tabbed through" : "Ok at once");
    ASSERT_EQ(Command(110, config).rc, 0);
    SetCfgFormShownHookForTesting([&](TCfgForm& f) {
      Activate(f);
      EXPECT_EQ(Focused(), f.cb_State);
      for (int i = 0; i < (tabThrough ? 12 : 0); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(Focused(), tabThrough ? static_cast<QWidget*>(f.cb_newdocid) : f.cb_State);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the default button: Ok
    });
    ASSERT_EQ(Command(800).rc, 0);
    ASSERT_EQ(Command(110, Command(850).data).rc, 0);
    for (size_t i = 0; i < std::size(texts); ++i)
      EXPECT_EQ(kxExport::PluginState().*texts[i].second, values[i]) << ToUtf8(texts[i].first);
  }
  SetCfgFormShownHookForTesting(nullptr);
  kxExport::SetSettingsFormFactory(nullptr);
  kxExport::ResetPluginState();
}

// The keyboard alone reaches every control of every page: Ctrl+Tab and
// Ctrl+PageDown go to the next page, Ctrl+Shift+Tab and Ctrl+PageUp back,
// wrapping at both ends, and the focus goes to the page's first control;
// Tab then walks the page's controls and Ok and Cancel.
TEST_F(CfgForm, KeyboardReachesEveryPageAndControl) {
  WithForm([&](TCfgForm& f) {
    Activate(f);
    EXPECT_EQ(Focused(), f.cb_State);
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, back = Qt::ControlModifier | Qt::ShiftModifier;
    struct Step {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      TxpTabSheet* page;
      QWidget* focus;  // nullptr: not looked at
    };
    const Step steps[] = {
        {Qt::Key_Tab, ctrl, f.ts_z9, f.edt_Server},
        {Qt::Key_Tab, {}, f.ts_z9, f.btn_OK},
        {Qt::Key_Tab, {}, f.ts_z9, f.btn_Cancel},
        {Qt::Key_Tab, ctrl, f.ts_File, f.edt_Importfile},
        {Qt::Key_Tab, {}, f.ts_File, f.cb_Include},
        {Qt::Key_Tab, {}, f.ts_File, f.cb_ByRef},
        {Qt::Key_Tab, {}, f.ts_File, f.btn_OK},
        {Qt::Key_PageDown, ctrl, f.ts_About, nullptr},  // no control of its own
        {Qt::Key_Tab, ctrl, f.ts_Process, f.cb_State},   // round to the first page
        {Qt::Key_Backtab, back, f.ts_About, nullptr},    // and back to the last
        {Qt::Key_PageUp, ctrl, f.ts_File, f.edt_Importfile},
        {Qt::Key_Backtab, back, f.ts_z9, f.edt_Server},
        {Qt::Key_PageUp, ctrl, f.ts_Process, f.cb_State},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
      const Step& s = steps[i];
      QTest::keyClick(QApplication::focusWidget(), s.key, s.modifiers);
      EXPECT_EQ(f.pc_Exportservice->ActivePage(), s.page) << i;
      if (s.focus != nullptr) { EXPECT_EQ(Focused(), s.focus) << i; }
    }
    // Tab through the first page's controls reaches Ok and Cancel.
    for (int i = 0; i < 12; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), f.cb_newdocid);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), f.btn_OK);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), f.btn_Cancel);
    f.hide();
  });
}

// The button or check box with the focus shows a dotted frame of black
// pixels; without the focus it has none.
TEST_F(CfgForm, TheFocusedButtonAndCheckBoxShowAFocusMark) {
  WithForm([&](TCfgForm& f) {
    Activate(f);
    auto blackPixels = [](QWidget* w) {
      const QImage image = w->grab().toImage();
      int count = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == qRgb(0, 0, 0);
      return count;
    };
    const std::pair<QWidget*, TxpTabSheet*> controls[] = {
        {f.btn_OK, f.ts_Process}, {f.btn_Cancel, f.ts_Process}, {f.cb_newdocid, f.ts_Process},
        {f.cb_Include, f.ts_File}, {f.cb_ByRef, f.ts_File}};
    for (const auto& [control, page] : controls) {
      SCOPED_TRACE(control->objectName().toStdString());
      f.pc_Exportservice->SetActivePage(page);
      f.edt_Application->setFocus();  // Process's, or none on File
      f.edt_Importfile->setFocus();
      const int without = blackPixels(control);
      control->setFocus(Qt::TabFocusReason);
      EXPECT_GE(blackPixels(control) - without, 20);
    }
    f.hide();
  });
}

// The editable boxes' drop-down rows are as high as the fixed list's, which
// pads its rows; a value wider than its box shows its start and, in full,
// the box's tooltip.
TEST_F(CfgForm, ListRowsAndLongValues) {
  WithForm([&](TCfgForm& f) {
    const int fixedRow = f.cb_Priority->view()->sizeHintForRow(0);
    EXPECT_GE(fixedRow, QFontMetrics(f.cb_Priority->font()).height() + 4);
    for (QComboBox* box : {f.cb_State, f.cb_Task, f.edt_project, f.cb_Convert, f.cb_Script, f.cb_Post,
                           f.cb_ExportService, f.cb_EScheme, f.edt_Server}) {
      ASSERT_GT(box->count(), 0) << box->objectName().toStdString();
      EXPECT_EQ(box->view()->sizeHintForRow(0), fixedRow) << box->objectName().toStdString();
    }

    Activate(f);
    const QString path = QStringLiteral("/srv/exports/") + QString(60, QChar(u'd')) + QStringLiteral("/doc_%docid.xml");
    f.edt_Importfile->setText(path);
    f.edt_Server->setEditText(path);
    f.cb_Convert->setEditText(QStringLiteral("/Tiff"));
    for (QLineEdit* edit : {f.edt_Importfile, f.edt_Server->lineEdit()}) {
      EXPECT_EQ(edit->cursorPosition(), 0);  // the start is in view
      EXPECT_EQ(edit->text(), path);
    }
    EXPECT_EQ(f.edt_Importfile->toolTip(), path);
    EXPECT_EQ(f.edt_Server->toolTip(), path);
    EXPECT_TRUE(f.cb_Convert->toolTip().isEmpty());  // it fits
    // Typing is left where the user types.
    f.edt_Application->setFocus();
    QTest::keyClicks(f.edt_Application, QStringLiteral("abc"));
    EXPECT_EQ(f.edt_Application->cursorPosition(), 3);
    f.hide();
  });
}

TEST_F(CfgForm, LeavingTheImportFileBoxMakesItAnXmlFile) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"c:\\out\\doc_%docid.txt", u"c:\\out\\doc_%docid.xml"},
      {u"c:\\out\\doc", u"c:\\out\\doc.xml"},
      {u"c:\\out.d\\doc", u"c:\\out.d\\doc.xml"},
      {u"", u""},
  };
  WithForm([&](TCfgForm& f) {
    Activate(f);
    f.pc_Exportservice->SetActivePage(f.ts_File);
    for (const auto& [text, want] : cases) {
      f.edt_Importfile->setFocus();
      f.edt_Importfile->setText(ToQString(text));
      f.edt_Importfile->clearFocus();  // focus going nowhere is no leaving
      EXPECT_EQ(FromQString(f.edt_Importfile->text()), text);
      f.edt_Importfile->setFocus();
      QTest::keyClick(f.edt_Importfile, Qt::Key_Tab);
      EXPECT_EQ(Focused(), f.cb_Include);
      EXPECT_EQ(FromQString(f.edt_Importfile->text()), want);
    }
    // A page switch moves the focus on as well.
    f.edt_Importfile->setFocus();
    f.edt_Importfile->setText(QStringLiteral("/out/a.txt"));
    f.pc_Exportservice->SetActivePage(f.ts_Process);
    EXPECT_EQ(f.edt_Importfile->text(), QStringLiteral("/out/a.xml"));
    f.hide();
  });
}

TEST(CfgFormOwnThread, SettingsDialogRoundTrip) {
  SettingsRoundTrip();
  // The dialog ran on the library's own thread.
  bool own = false;
  ui::RunOnGuiThread([&] { own = ui::IsGuiThread(); });
  EXPECT_TRUE(own);
  ui::StopGuiThread();
}

// ---- A host application on the calling thread ----------------------------------------------

TEST(HostAppOnCallingThread, SettingsDialogRoundTrip) {
  QApplication app(g_argc, g_argv);
  SettingsRoundTrip();
}

// ---- A host application on another thread -------------------------------------------------

TEST(HostAppOnOtherThread, SettingsDialogRoundTripAndAHostThatTakesNoJobs) {
  std::atomic<QApplication*> appPtr{nullptr};
  std::atomic<bool> run{true};
  std::atomic<bool> looping{true};
  std::thread host([&] {
    QApplication app(g_argc, g_argv);
    QApplication::setQuitOnLastWindowClosed(false);
    appPtr = &app;
    app.exec();
    looping = false;
    // A host thread that runs no event loop any more.
    while (run) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    appPtr = nullptr;
  });
  while (appPtr == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  SettingsRoundTrip();

  QMetaObject::invokeMethod(appPtr.load(), &QCoreApplication::quit, Qt::QueuedConnection);
  while (looping) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ui::SetPostTimeoutForTesting(200);
  kxExport::SetSettingsFormFactory(&CreateCfgSettingsForm);
  FakeTree tree = ExampleTree();
  UseStore(tree);
  const Call c = Command(800);
  EXPECT_EQ(c.rc, -1);
  EXPECT_NE(c.error.find(u"the GUI thread did not start the job in time"), std::u16string::npos)
      << ToUtf8(c.error);
  kxExport::SetSettingsFormFactory(nullptr);
  SetCfgStoreFactoryForTesting(nullptr);
  ui::SetPostTimeoutForTesting(0);
  run = false;
  host.join();
}

// ---- No dialog: a host application without widgets, no display --------------------------------

TEST(HostWithoutWidgets, CommandAnswersThatItNeedsADisplay) {
  QCoreApplication app(g_argc, g_argv);
  kxExport::SetSettingsFormFactory(&CreateCfgSettingsForm);
  const Call c = Command(800);
  EXPECT_EQ(c.rc, -1);
  EXPECT_EQ(c.error, u"unexpected process exception (the settings dialog needs a display)");
  EXPECT_EQ(Command(101).rc, 0);  // the next command still answers
  kxExport::SetSettingsFormFactory(nullptr);
}

TEST(NoDisplay, CommandAnswersThatItNeedsADisplay) {
  // CTest runs this group with the xcb platform.
  kxExport::SetSettingsFormFactory(&CreateCfgSettingsForm);
  for (const char* display : {"", ":97"}) {
    ::setenv("DISPLAY", display, 1);
    const Call c = Command(800);
    EXPECT_EQ(c.rc, -1) << display;
    EXPECT_EQ(c.error, u"unexpected process exception (the settings dialog needs a display)");
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
  }
  kxExport::SetSettingsFormFactory(nullptr);
}

}  // namespace
