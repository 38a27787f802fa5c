// The settings dialog of command 800 through the loaded plug-in: without a
// display it answers -1 and the plug-in goes on; offscreen the dialog shows
// on the plug-in's own GUI thread, which pins the plug-in in memory; on a
// virtual X server that resets whenever its last client leaves, no opening
// aborts the host. Each group runs in a process of its own (CTest selects it
// with GTEST_FILTER).
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/support/Process.h"
#include "tools/kxhost/kxHost.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunHost(const std::string& script) {
  kx::host::HostOptions options;
  options.PluginPath = KX_PLUGIN_PATH;
  std::ostringstream out, err;
  kx::host::RunScript(options, script, out, err);
  return out.str();
}

TEST(NoDisplay, TheDialogAnswersMinusOneAndTheHostGoesOn) {
  // CTest runs this group with the xcb platform.
  const fs::path source = fs::path(std::getenv("KX_SOURCE_DIR")) / "testdata/kxhost";
  const std::string script = ReadText(source / "dialog-nodisplay.kxs");
  const std::string expected = ReadText(source / "dialog-nodisplay.out");
  for (const char* display : {"", ":97"}) {  // none; one where no X server listens
    ::setenv("DISPLAY", display, 1);
    EXPECT_EQ(RunHost(script), expected) << display;
  }
}

// Presses the button named Button of the next modal dialog, on the GUI
// thread of whichever Qt application runs it.
void PressWhenShown(const char* Button, std::atomic<bool>& Pressed) {
  while (!Pressed) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(app, [&Pressed, Button] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || Pressed) return;
        if (auto* b = dialog->findChild<QAbstractButton*>(QString::fromLatin1(Button))) {
          Pressed = true;
          b->click();
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(Offscreen, TheDialogPinsThePluginAndShowsAgainAfterAnUnload) {
  const std::string script = "110\t<kxConfig><Task>t</Task></kxConfig>\n800\n850\n";
  std::atomic<bool> pressed{false};
  std::thread ok([&] { PressWhenShown("btn_OK", pressed); });
  const std::string first = RunHost(script);  // loads, runs and unloads the plug-in
  ok.join();
  EXPECT_NE(first.find("800 -> 0\n"), std::string::npos) << first;
  EXPECT_NE(first.find("<CreateNewDocId>true</CreateNewDocId>"), std::string::npos) << first;

  void* handle = dlopen(KX_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(handle, nullptr);  // pinned
  if (handle != nullptr) dlclose(handle);

  pressed = false;
  std::thread cancel([&] { PressWhenShown("btn_Cancel", pressed); });
  const std::string again = RunHost(script);
  cancel.join();
  EXPECT_EQ(again, "110 -> 0\n800 -> 0\n850 -> 0 data=\"<kxConfig><Task>t</Task></kxConfig>\"\n");
}

// A host with a QApplication of its own on another thread: the plug-in,
// loaded into a process that runs Qt, loads its GUI module with itself (so
// the styler's hook sees the application's first activation), and the
// dialog runs on the host's application (posted to its thread).
TEST(HostAppOnOtherThread, TheDialogRunsOnTheHostsApplication) {
  std::atomic<QApplication*> app{nullptr};
  std::thread gui([&app] {
    int argc = 1;
    char name[] = "host";
    char* argv[] = {name, nullptr};
    QApplication a(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    app = &a;
    a.exec();
    app = nullptr;
  });
  while (app == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // Qt runs in the process: the GUI module comes with the plug-in's load.
  {
    kx::host::HostOptions options;
    options.PluginPath = KX_PLUGIN_PATH;
    options.UnloadAtEnd = false;
    std::ostringstream out, err;
    EXPECT_EQ(kx::host::RunScript(options, "101\n", out, err), kx::host::kAllSucceeded) << err.str();
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    EXPECT_NE(mapped.find("/libkxexport_gui.so"), std::string::npos);
  }

  std::atomic<bool> pressed{false};
  std::thread ok([&] { PressWhenShown("btn_OK", pressed); });
  const std::string out = RunHost("110\t<kxConfig><Task>t</Task></kxConfig>\n800\n850\n");
  ok.join();
  EXPECT_NE(out.find("800 -> 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("<CreateNewDocId>true</CreateNewDocId>"), std::string::npos) << out;
  EXPECT_EQ(QCoreApplication::instance(), app.load());  // no application of the plug-in's own

  QMetaObject::invokeMethod(app.load(), &QCoreApplication::quit, Qt::QueuedConnection);
  gui.join();
}

// A virtual X server of the test's own with the default reset: whenever its
// last client leaves it resets, and a client that connects meanwhile is
// refused. Each run is a new host process (a host connects to the display
// once) that opens the dialog with no other client on the server; a thread
// of the host presses Ok through Qt, not through the X server. Every run
// must answer 0 or -1 and end normally: a check of the display that leaves
// the server without a client just before Qt connects makes Qt abort the
// host now and then (a few runs in forty).
TEST(ResettingDisplay, NoOpeningAbortsTheHost) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/setup)";
  kx::testing::BackgroundProgram server(
      {"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
  // The display number comes on a line of its own; the server may first
  // say why it passed over numbers that other servers hold.
  const std::regex numberLine("(^|\n)([0-9]+)\n");
  const std::string said = server.WaitForOutput(
      [&](const std::string& Seen) { return std::regex_search(Seen, numberLine); }, 20000);
  std::smatch number;
  ASSERT_TRUE(std::regex_search(said, number, numberLine)) << said;
  ::setenv("DISPLAY", (":" + number[2].str()).c_str(), 1);
  ::setenv("KX_RESETTING_DISPLAY_RUN", "1", 1);

  const std::regex answer("800 -> (0|-1 error=\"unexpected process exception \\(.+\\)\")\n");
  int shown = 0;
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  for (int run = 0; run < 60; ++run) {
    const auto r = kx::testing::RunBounded({self, "--gtest_filter=ResettingDisplayRun.*"}, 30000);
    ASSERT_EQ(r.ExitCode, 0) << "run " << run << ":\n" << r.Output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.Output, m, answer)) << "run " << run << ":\n" << r.Output;
    if (m[1] == "0") ++shown;
  }
  EXPECT_GT(shown, 0);
}

// One run of the test above, in a process of its own.
TEST(ResettingDisplayRun, OpenAndOk) {
  if (std::getenv("KX_RESETTING_DISPLAY_RUN") == nullptr) GTEST_SKIP() << "run by ResettingDisplay";
  std::atomic<bool> pressed{false};
  std::thread ok([&] { PressWhenShown("btn_OK", pressed); });
  const std::string out = RunHost("800\n");
  pressed = true;
  ok.join();
  std::printf("%s", out.c_str());
}

}  // namespace
