// Message box, credentials, clipboard and screen shots over the desktop's Qt
// form and the GUI host, offscreen, on every way of hosting the GUI. Each
// group of tests runs in a process of its own (one Qt application per
// process): CTest runs this binary once per group, selecting it with
// GTEST_FILTER.
#include "system/kxToolsEvo2_Shell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/desktop/Desktop.h"
#include "platform/desktop_qt/QtDesktop.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/GuiHost.h"
#include "system/kxToolsEvo2_DataLink.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaitUntil.h"

namespace {

namespace ui = kx::platform::ui;

// QApplication keeps a reference to argc and reads argv for its whole life, so both live for the
// whole process and not on the stack of the test that builds the application; argv ends with a
// null entry.
int g_argc = 1;
char g_name[] = "kxToolsEvo2_QtDesktop_test";
char* g_argv[] = {g_name, nullptr};

// On the GUI thread, waits for the next modal dialog and hands it to Act.
void WhenADialogShows(std::function<void(QWidget*)> Act) {
  // The timer is made inside a GUI-thread job, so it belongs to that thread and fires in its event
  // loop. The dialog opens only once the caller goes on to its blocking call, so the timer polls
  // every 20 ms.
  ui::RunOnGuiThread([Act] {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, Act] {
      // activeModalWidget stays null until the dialog's modal loop runs. The timer stops and is
      // freed with deleteLater, not delete, because it is the sender of the signal being handled,
      // and Act runs just once.
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        timer->stop();
        timer->deleteLater();
        // Act runs inside the dialog's modal loop and must end the dialog with accept or reject,
        // or the blocking call in the test never returns.
        Act(dialog);
      }
    });
    timer->start();
  });
}

// Each test gets the Qt desktop installed over a fresh scratch folder. The shared checks below run
// unchanged under every way of hosting the GUI that the groups set up.
class QtDesktopTest : public kx::testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    kx::platform::InstallQtDesktop();
  }
  void TearDown() override {
    // The hook is cleared before the scratch folder is torn down, the reverse of the order in
    // SetUp.
    kx::platform::SetDesktopHook(nullptr);
    ScratchFolderTest::TearDown();
  }

  // The checks every hosting path must pass.
  void ShowsTheMessageBox() {
    std::u16string seen;
    // The object name and the text are both recorded, so the check fails if some other modal
    // widget turns up first. The non-ASCII character checks the text survives the trip through
    // QString.
    WhenADialogShows([&](QWidget* dialog) {
      seen = dialog->objectName().toStdU16String() + u": " +
             static_cast<QMessageBox*>(dialog)->text().toStdU16String();
      static_cast<QMessageBox*>(dialog)->accept();
    });
    EXPECT_TRUE(TkxTools::ShowMessage(Variant::FromOleStr(u"Hello \u00e4")));
    EXPECT_EQ(seen, u"ShowMessage: Hello \u00e4");
  }

  void AsksForCredentials() {
    // Prefilled (cut to the room of the fields), confirmed with new texts.
    UnicodeString user(600, u'u'), password = u"old";
    // prefilled is only read after PromptForCredentials returns; the lambda sets it inside the
    // modal loop before that.
    bool prefilled = false;
    WhenADialogShows([&](QWidget* dialog) {
      auto* userEdit = dialog->findChild<QLineEdit*>(QStringLiteral("UserName"));
      auto* passwordEdit = dialog->findChild<QLineEdit*>(QStringLiteral("Password"));
      // 600 characters go in and the check expects 511 in the field, which pins the dialog's field
      // length.
      prefilled = userEdit->text().size() == 511 && passwordEdit->text() == QStringLiteral("old");
      userEdit->setText(QStringLiteral("ann"));
      passwordEdit->setText(QStringLiteral("s\u00e9cret"));
      static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_TRUE(TkxTools::PromptForCredentials(u"Log on", u"Who are you?", user, password));
    EXPECT_TRUE(prefilled);
    EXPECT_EQ(user, u"ann");
    EXPECT_EQ(password, u"s\u00e9cret");

    // Cancelled: false, and what the dialog held comes back all the same.
    WhenADialogShows([](QWidget* dialog) {
      dialog->findChild<QLineEdit*>(QStringLiteral("Password"))->setText(QStringLiteral("typed"));
      static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_FALSE(TkxTools::PromptForCredentials(u"Log on", u"Again?", user, password));
    EXPECT_EQ(user, u"ann");
    EXPECT_EQ(password, u"typed");
  }

  void PutsAllThreeFlavoursOnTheClipboard() {
    ASSERT_TRUE(TkxTools::CopyHTMLToClipBoard(u"pl\u00e4in", u"<b>\u00e4</b>"));
    QString text, html;
    QByteArray framed;
    // QClipboard belongs to the GUI thread, so it is read in a job there, and its values are
    // copied out into the locals. An ASSERT_NE failure inside the job only ends the job, which
    // leaves the strings empty so the checks below fail too.
    ui::RunOnGuiThread([&] {
      const QMimeData* data = QGuiApplication::clipboard()->mimeData();
      ASSERT_NE(data, nullptr);
      text = data->text();
      html = QString::fromUtf8(data->data(QStringLiteral("text/html")));
      framed = data->data(QStringLiteral("HTML Format"));
    });
    EXPECT_EQ(text, QStringLiteral("pl\u00e4in"));
    EXPECT_EQ(html, QStringLiteral("<b>\u00e4</b>"));
    // The "HTML Format" flavour must match, byte for byte, what detail::HtmlClipboardText makes of
    // the same HTML.
    EXPECT_EQ(framed.toStdString(), TkxTools::detail::HtmlClipboardText(u"<b>\u00e4</b>"));
  }

  // The size a JPEG file decodes to ("width height"), by djpeg.
  std::string DecodedSize(const std::string& File) {
    const auto djpeg = kx::testing::RunBounded({"djpeg", "-pnm", File}, kx::testing::kChildTimeoutMs);
    // On failure the exit code is returned as text, so the EXPECT_EQ that compares sizes prints
    // it.
    if (djpeg.ExitCode != 0) return "djpeg: " + std::to_string(djpeg.ExitCode);
    // "P6\n<width> <height>\n255\n..."
    const size_t first = djpeg.Output.find('\n') + 1;
    return djpeg.Output.substr(first, djpeg.Output.find('\n', first) - first);
  }

  void GrabsTheScreenAndTheActiveWindow() {
    if (!kx::testing::ToolInstalled("djpeg")) GTEST_SKIP() << "no djpeg";
    QSize screen;
    // The screen size is read on the GUI thread before grabbing. The whole-screen JPEG must decode
    // to exactly that size.
    ui::RunOnGuiThread([&] { screen = QGuiApplication::primaryScreen()->geometry().size(); });
    ASSERT_TRUE(TkxTools::TakeScreenShot(U("screen.jpg"), false, 90));
    EXPECT_EQ(DecodedSize(P("screen.jpg")),
              std::to_string(screen.width()) + " " + std::to_string(screen.height()));

    QWidget* window = nullptr;
    ui::RunOnGuiThread([&] {
      // The window is made and shown on the GUI thread, since its widgets belong there. It is 320
      // by 200 at 40, 30.
      window = new QWidget;
      window->setGeometry(40, 30, 320, 200);
      window->show();
      window->activateWindow();
    });
    // The loop polls until Qt reports this window as active, up to the limit of 60000 passed to
    // WaitUntil.
    EXPECT_TRUE(kx::testing::WaitUntil(
        [&] {
          // With the host application on the test's own thread, nothing else runs its event loop,
          // so each round pumps events before it asks.
          kx::platform::Desktop().PumpEvents();  // a host's thread: events wait for us
          bool active = false;
          ui::RunOnGuiThread([&] { active = QApplication::activeWindow() == window; });
          return active;
        },
        60000));
    // The window is raised before the grab, so the active-window grab finds it in front.
    EXPECT_TRUE(TkxTools::PushApplicationToFront());
    QSize frame;
    ui::RunOnGuiThread([&] { frame = window->frameGeometry().size(); });  // the frame is grabbed too
    // The expected size is the frame's, decorations included, not the 320 by 200 set with
    // setGeometry.
    EXPECT_TRUE(TkxTools::TakeScreenShot(U("window.jpg"), true, 90));
    EXPECT_EQ(DecodedSize(P("window.jpg")), std::to_string(frame.width()) + " " + std::to_string(frame.height()));
    // The window is deleted on the GUI thread that owns it.
    ui::RunOnGuiThread([&] { delete window; });
  }
};

// ---- The library's own GUI thread ---------------------------------------------------------

using OwnGuiThread = QtDesktopTest;

TEST_F(OwnGuiThread, NothingStartsBeforeTheFirstCall) {
  // Installing the desktop alone makes no Qt application. GuiAvailable already answers true, yet
  // the test thread is not the GUI thread.
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_TRUE(ui::GuiAvailable());
  EXPECT_FALSE(ui::IsGuiThread());
}

TEST_F(OwnGuiThread, JobsRunOnTheGuiThreadAndTheirExceptionsComeBack) {
  std::thread::id ran;
  bool gui = false;
  // The outer job runs on the library's thread. The nested call from that thread runs inline
  // instead of being posted to the thread it is blocking, and gui stays true only if both jobs saw
  // the GUI thread.
  ui::RunOnGuiThread([&] {
    ran = std::this_thread::get_id();
    gui = ui::IsGuiThread();
    ui::RunOnGuiThread([&] { gui = gui && ui::IsGuiThread(); });  // nested: runs at once
  });
  EXPECT_NE(ran, std::this_thread::get_id());
  EXPECT_TRUE(gui);
  EXPECT_FALSE(ui::IsGuiThread());
  try {
    // The exception thrown on the GUI thread reaches the caller with its class name and message
    // intact.
    ui::RunOnGuiThread([] { throw EConvertError(u"from the GUI thread"); });
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), u"EConvertError");
    EXPECT_EQ(e.Message, u"from the GUI thread");
  }
}

// These run the shared checks with the library starting its own Qt application on its own thread
// at the first job.
TEST_F(OwnGuiThread, ShowsTheMessageBox) { ShowsTheMessageBox(); }
TEST_F(OwnGuiThread, AsksForCredentials) { AsksForCredentials(); }
TEST_F(OwnGuiThread, PutsAllThreeFlavoursOnTheClipboard) { PutsAllThreeFlavoursOnTheClipboard(); }
TEST_F(OwnGuiThread, GrabsTheScreenAndTheActiveWindow) { GrabsTheScreenAndTheActiveWindow(); }

TEST_F(OwnGuiThread, StopsItsThreadAndStartsAnewWhenAskedAgain) {
  ui::RunOnGuiThread([] {});
  // After StopGuiThread no application is left. The next job starts a new one, and
  // UninstallQtDesktop again leaves none.
  ui::StopGuiThread();
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  bool ran = false;
  ui::RunOnGuiThread([&] { ran = true; });
  EXPECT_TRUE(ran);
  kx::platform::UninstallQtDesktop();
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// ---- A host application on the calling thread ---------------------------------------------

using HostAppOnCallingThread = QtDesktopTest;

TEST_F(HostAppOnCallingThread, JobsRunAtOnceAndDialogsWork) {
  // A QApplication on the test thread makes this thread the GUI thread: jobs run inline, and each
  // dialog runs a nested modal loop here in which the polling timer fires.
  QApplication app(g_argc, g_argv);
  std::thread::id ran;
  ui::RunOnGuiThread([&] { ran = std::this_thread::get_id(); });
  EXPECT_EQ(ran, std::this_thread::get_id());
  EXPECT_TRUE(ui::IsGuiThread());
  ShowsTheMessageBox();
  AsksForCredentials();
  PutsAllThreeFlavoursOnTheClipboard();
  GrabsTheScreenAndTheActiveWindow();
  // The last PumpEvents handles what is still queued on this thread before app goes out of scope.
  kx::platform::Desktop().PumpEvents();
}

// ---- A host application on another thread -------------------------------------------------

class HostAppOnOtherThread : public QtDesktopTest {
 protected:
  void SetUp() override {
    QtDesktopTest::SetUp();
    // The application is built on the host thread so that thread owns it. app_ is set before exec
    // starts, and calls queued before that wait until the loop runs.
    host_ = std::thread([this] {
      QApplication app(g_argc, g_argv);
      QApplication::setQuitOnLastWindowClosed(false);  // a host keeps its main window
      app_ = &app;
      app.exec();
      // app_ goes back to null once exec has returned, while app still exists for the rest of the
      // scope.
      app_ = nullptr;
    });
    while (app_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override {
    // quit is queued onto the host's loop; join then waits until the application is destroyed. The
    // post timeout the test set to 200 is reset afterwards.
    QMetaObject::invokeMethod(app_.load(), &QCoreApplication::quit, Qt::QueuedConnection);
    host_.join();
    ui::SetPostTimeoutForTesting(0);
    QtDesktopTest::TearDown();
  }
  std::thread host_;
  // Atomic, because the host thread writes it while the test thread polls and reads it.
  std::atomic<QApplication*> app_{nullptr};
};

// One test: a second QApplication on a new thread in the same process would
// not get GLib's main context.
TEST_F(HostAppOnOtherThread, JobsArePostedToTheHostsThreadAndWithdrawnWhenNotTaken) {
  std::thread::id ran;
  ui::RunOnGuiThread([&] { ran = std::this_thread::get_id(); });
  // Jobs run on the host's own thread, not on one the library starts.
  EXPECT_EQ(ran, host_.get_id());
  ShowsTheMessageBox();
  AsksForCredentials();
  PutsAllThreeFlavoursOnTheClipboard();
  GrabsTheScreenAndTheActiveWindow();

  std::atomic<bool> release{false};
  std::atomic<bool> blocking{false};
  // This job holds the host's loop in a sleep until release is set; blocking tells the test the
  // loop is inside it.
  QMetaObject::invokeMethod(app_.load(), [&] {
    blocking = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }, Qt::QueuedConnection);
  while (!blocking) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // With the loop held and a post timeout of 200, RunOnGuiThread gives up, throws EGuiUnavailable
  // and withdraws its job.
  ui::SetPostTimeoutForTesting(200);
  std::atomic<bool> withdrawn{false};
  EXPECT_THROW(ui::RunOnGuiThread([&] { withdrawn = true; }), ui::EGuiUnavailable);
  release = true;
  bool next = false;
  ui::RunOnGuiThread([&] { next = true; });  // the host takes jobs again
  EXPECT_TRUE(next);
  // Once next has run, the host has taken jobs after the one that timed out, so withdrawn staying
  // false shows that job was removed rather than delayed.
  EXPECT_FALSE(withdrawn);  // the withdrawn job never ran
}

// ---- A host application without widgets ----------------------------------------------------

using HostWithoutWidgets = QtDesktopTest;

TEST_F(HostWithoutWidgets, TheDesktopAnswersHeadless) {
  // A QCoreApplication alone gives the host no widgets. Each operation then answers as it does
  // headless: messages count as shown, credentials are refused with the values unchanged, the
  // clipboard throws, and grabs fail.
  QCoreApplication app(g_argc, g_argv);
  UnicodeString reason;
  EXPECT_FALSE(ui::GuiAvailable(&reason));
  EXPECT_EQ(reason, u"the host's Qt application cannot show windows");
  EXPECT_THROW(ui::RunOnGuiThread([] {}), ui::EGuiUnavailable);
  EXPECT_TRUE(TkxTools::ShowMessage(Variant::FromOleStr(u"x")));
  UnicodeString user = u"a", password = u"b";
  EXPECT_FALSE(TkxTools::PromptForCredentials(u"c", u"m", user, password));
  EXPECT_EQ(user + password, u"ab");
  EXPECT_THROW(TkxTools::CopyHTMLToClipBoard(u"a", u"<i>a</i>"), EClipboardException);
  EXPECT_FALSE(TkxTools::TakeScreenShot(U("x.jpg"), false, 80));
  EXPECT_TRUE(TkxTools::PushApplicationToFront());
}

// ---- No display --------------------------------------------------------------------------

using NoDisplay = QtDesktopTest;

TEST_F(NoDisplay, TheDesktopAnswersHeadlessInsteadOfAborting) {
  // CTest runs this group with the xcb platform and no DISPLAY; then with a
  // display where no X server listens.
  for (const char* display : {"", ":97"}) {
    ::setenv("DISPLAY", display, 1);
    UnicodeString reason;
    EXPECT_FALSE(ui::GuiAvailable(&reason)) << display;
    // rfind starting at 0 can only match at position 0, so this checks that the reason begins with
    // "no display".
    EXPECT_EQ(reason.rfind(u"no display", 0), 0u) << ToUtf8(reason);
    EXPECT_THROW(ui::RunOnGuiThread([] {}), ui::EGuiUnavailable);
    EXPECT_TRUE(TkxTools::ShowMessage(Variant::FromOleStr(u"x")));
    UnicodeString user = u"a", password = u"b";
    EXPECT_FALSE(TkxTools::PromptForCredentials(u"c", u"m", user, password));
    EXPECT_THROW(TkxTools::CopyHTMLToClipBoard(u"a", u"<i>a</i>"), EClipboardException);
    EXPECT_FALSE(TkxTools::TakeScreenShot(U("x.jpg"), false, 80));
    // A failed probe leaves no Qt application behind, so the next value of DISPLAY starts clean.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
  }
  ::setenv("QT_QPA_PLATFORM", "vnc", 1);
  EXPECT_FALSE(ui::GuiAvailable());
}

}  // namespace
