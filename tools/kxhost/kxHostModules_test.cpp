// The plug-in's modules as a host meets them. A whole export (to a file and
// to the fake queue server) and the commands around it leave the GUI and
// the ODBC modules, Qt, X11, OpenGL and unixODBC out of the process; the
// settings dialog then loads the GUI module in the same process and comes up
// on the virtual X server this test runs under (xvfb-run; xdotool presses
// Return on it). With the GUI module hidden (the plug-in copied into a folder
// without it) the export still answers 0 and 800 answers -1 with a text
// that names the module and its Debian package. Each group runs in a process
// of its own (GTEST_FILTER).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FakeQueueServer.h"
#include "tests/support/Process.h"
#include "tools/kxhost/kxHost.h"

namespace {

namespace fs = std::filesystem;

// What would show a module or the stack below it in the process.
const char* const kGuiAndOdbc[] = {"libkxexport_gui.so", "libkx_odbc.so", "libQt6", "libX11", "libxcb",
                                   "libGL", "libEGL", "libodbc"};

// The files of the process's mappings that hold one of Names.
std::set<std::string> MappedOf(const char* const* Names, size_t Count) {
  std::set<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    for (size_t i = 0; i < Count; ++i)
      if (line.find(Names[i]) != std::string::npos && line.find(".so") != std::string::npos) {
        found.insert(line.substr(line.rfind(' ') + 1));
        break;
      }
  return found;
}

class HostModules : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    sandbox_ = fs::path(tmp != nullptr ? tmp : "/tmp") / "modules-sandbox";
    fs::remove_all(sandbox_);
    std::string error;
    ASSERT_TRUE(kx::host::PrepareSandbox(sandbox_.string(), error)) << error;
    fs::create_directories(sandbox_ / "out");
    std::ofstream(sandbox_ / "scan.pdf", std::ios::binary) << "%PDF-1.4 a scan";
  }

  std::string Run(const std::string& Plugin, const std::string& Script, bool Unload = true) {
    kx::host::HostOptions options;
    options.PluginPath = Plugin;
    options.UnloadAtEnd = Unload;
    std::ostringstream out, err;
    kx::host::RunScript(options, Script, out, err);
    return out.str() + err.str();
  }

  // A document with a field, a table cell and a blob, exported to Target
  // (a configuration string's destination element).
  std::string Export(const std::string& Destination) {
    return "110\t<kxConfig>" + Destination + "<CreateNewDocId>true</CreateNewDocId></kxConfig>\n" +
           "100\n400\tAmount[DOUBLE]=12.5\n450\tPosition,0=Paper\n500\t" + (sandbox_ / "scan.pdf").string() +
           "\n600\n850\n900\n";
  }

  // A folder with copies of the plug-in and the ODBC module, without the GUI
  // module.
  fs::path PluginWithoutGuiModule() {
    const fs::path folder = sandbox_ / "plugin";
    fs::create_directories(folder);
    const fs::path built = fs::path(KX_PLUGIN_PATH).parent_path();
    for (const char* file : {"libkxexport.so", "libkx_odbc.so"}) fs::copy_file(built / file, folder / file);
    return folder;
  }

  fs::path sandbox_;
};

TEST_F(HostModules, TheMainRoadLoadsNoModuleAndTheDialogLoadsTheGuiModule) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs the virtual X server (xvfb-run)";
  ASSERT_EQ(MappedOf(kGuiAndOdbc, std::size(kGuiAndOdbc)), std::set<std::string>{});

  kx::test::FakeQueueServer server;
  const std::string script = "101\n105\nbuildtest 100\n" +
                             Export("<Importfile>" + (sandbox_ / "out/doc_%docid.xml").string() + "</Importfile>") +
                             Export("<ServerName>" + server.Url() + "</ServerName>");
  // Left loaded, as a host keeps it between documents.
  const std::string out = Run(KX_PLUGIN_PATH, script, false);
  EXPECT_EQ(out.find("-> -1"), std::string::npos) << out;
  EXPECT_EQ(std::distance(fs::directory_iterator(sandbox_ / "out"), fs::directory_iterator()), 1);
  EXPECT_TRUE(server.WaitForRequests(2));  // the blob and the document
  EXPECT_EQ(MappedOf(kGuiAndOdbc, std::size(kGuiAndOdbc)), std::set<std::string>{}) << out;

  // The dialog, on the X server: Return is Ok.
  std::thread press([] {
    kx::testing::RunBounded({"sh", "-c",
                             "win=$(xdotool search --sync --name '^Exportservice$' | head -n 1) && sleep 0.3 && "
                             "xdotool key --window \"$win\" Return"},
                            60000);
  });
  const std::string dialog = Run(KX_PLUGIN_PATH, "110\t<kxConfig><Task>t</Task></kxConfig>\n800\n850\n");
  press.join();
  EXPECT_NE(dialog.find("800 -> 0\n"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("<Task>t</Task>"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("<CreateNewDocId>true</CreateNewDocId>"), std::string::npos) << dialog;  // the dialog's string
  const char* const gui[] = {"libkxexport_gui.so", "libQt6Widgets"};
  EXPECT_EQ(MappedOf(gui, std::size(gui)).size(), 2u);
}

TEST_F(HostModules, WithoutTheGuiModuleTheExportWorksAndTheDialogSaysWhatIsMissing) {
  const fs::path folder = PluginWithoutGuiModule();
  const std::string plugin = (folder / "libkxexport.so").string();

  const std::string out =
      Run(plugin, Export("<Importfile>" + (sandbox_ / "out/doc.xml").string() + "</Importfile>") + "800\n");
  EXPECT_NE(out.find("600 -> 0\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(sandbox_ / "out/doc.xml"));
  const std::string error = "800 -> -1 error=\"unexpected process exception (the GUI module libkxexport_gui.so "
                            "cannot be loaded (" + (folder / "libkxexport_gui.so").string() +
                            ": cannot open shared object file: No such file or directory); it belongs beside "
                            "libkxexport.so and needs the Debian package libqt6widgets6)\"";
  EXPECT_NE(out.find(error), std::string::npos) << out;
}

// A module cut short (an interrupted copy, a full disk at install) or made
// for another machine is refused before it is loaded: mapping a cut file
// kills the process with SIGBUS when the loader touches the missing pages.
// Each copy runs in a kxhost of its own.
TEST_F(HostModules, ACutOrForeignGuiModuleIsRefusedAndTheHostGoesOn) {
  const fs::path folder = PluginWithoutGuiModule();
  const fs::path gui = folder / "libkxexport_gui.so";
  std::ifstream in(fs::path(KX_PLUGIN_PATH).parent_path() / "libkxexport_gui.so", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string otherMachine = whole;
  otherMachine[18] = static_cast<char>(183);  // e_machine: AArch64
  otherMachine[19] = 0;

  struct Case {
    std::string bytes;
    std::string damage;
  };
  const Case cases[] = {
      {whole.substr(0, 100000), "cut short, 100000 bytes where its segments need "},
      {whole.substr(0, 1000000), "cut short, 1000000 bytes where its segments need "},
      {whole.substr(0, 2800000), "cut short, 2800000 bytes where its segments need "},
      {whole.substr(0, 40), "not an ELF object"},  // not even a whole header
      {otherMachine, "not a shared object of this machine"},
  };
  for (const Case& c : cases) {
    std::ofstream(gui, std::ios::binary | std::ios::trunc) << c.bytes;
    const auto r = kx::testing::RunBounded({KX_HOST_PATH, (folder / "libkxexport.so").string(), "-"},
                                           kx::testing::kChildTimeoutMs, "800\n101\n");
    SCOPED_TRACE(c.damage);
    EXPECT_EQ(r.ExitCode, 1) << r.Output;  // 800 answered -1, nothing died
    const std::string error = "800 -> -1 error=\"unexpected process exception (the GUI module libkxexport_gui.so "
                              "cannot be loaded (damaged (" + gui.string() + ": " + c.damage;
    EXPECT_NE(r.Output.find(error), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(")); it belongs beside libkxexport.so and needs the Debian package libqt6widgets6)\"\n"
                            "101 -> 0 data=\"3\"\n"),
              std::string::npos)
        << r.Output;
  }
}

// Anything but a regular file in place of the module is refused at once: a
// FIFO that nobody writes would otherwise hold the host in the check's open
// for ever, and a folder or a device holds no module either. Each runs in a
// kxhost of its own, bounded far above its normal time.
TEST_F(HostModules, AFifoOrFolderAsGuiModuleIsRefusedAtOnce) {
  const fs::path folder = PluginWithoutGuiModule();
  const fs::path gui = folder / "libkxexport_gui.so";
  const std::function<void()> makers[] = {
      [&] { ASSERT_EQ(::mkfifo(gui.c_str(), 0600), 0); },
      [&] { fs::create_directory(gui); },
      [&] { fs::create_symlink("/dev/zero", gui); },
  };
  for (const auto& make : makers) {
    fs::remove_all(gui);
    make();
    SCOPED_TRACE(fs::symlink_status(gui).type() == fs::file_type::symlink ? "a device"
                 : fs::is_fifo(gui)                                       ? "a FIFO"
                                                                          : "a folder");
    const auto r = kx::testing::RunBounded({KX_HOST_PATH, (folder / "libkxexport.so").string(), "-"},
                                           kx::testing::kChildTimeoutMs, "800\n101\n");
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find("800 -> -1 error=\"unexpected process exception (the GUI module libkxexport_gui.so "
                            "cannot be loaded (damaged (" + gui.string() + ": not a regular file)); it belongs "
                            "beside libkxexport.so and needs the Debian package libqt6widgets6)\"\n"
                            "101 -> 0 data=\"3\"\n"),
              std::string::npos)
        << r.Output;
  }
}

}  // namespace
