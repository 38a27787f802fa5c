/*
 * Tests the process, service, system-file and session functions against real child processes, a
 * private D-Bus daemon and scratch copies of the services and hosts files. ProgramTest starts
 * shell scripts that record their arguments in a file, then polls for that file. BusTest runs over
 * a FakeSystemBus, with the service poll sleep replaced by a recorder of each pause.
 * SystemFileTest points the system file paths at the scratch folder. Each fixture's TearDown
 * restores the hooks its tests replaced, so later tests see the real opener, sleep and system
 * folder.
 */
#include "system/kxToolsEvo2_Process.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/desktop/Opener.h"
#include "platform/os/SystemFiles.h"
#include "platform/process/Process.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "system/kxToolsEvo2_Identity.h"
#include "tests/support/FakeSystemBus.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaitUntil.h"

namespace {

using kx::testing::FakeSystemBus;
using kx::testing::RunBounded;

// Drops trailing LF and blanks and leading blanks, which is enough for the one-line outputs of ps
// and pgrep.
std::string Trimmed(std::string Text) {
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.pop_back();
  while (!Text.empty() && Text.front() == ' ') Text.erase(0, 1);
  return Text;
}

// pgrep -x for processes that run: zombies (which an init that does not reap
// may keep for long) are no processes here.
kx::testing::BoundedResult Pgrep(const std::string& Name) {
  // RunBounded ends pgrep after kChildTimeoutMs, so a hung pgrep cannot stall the test.
  return RunBounded({"pgrep", "-r", "D,I,R,S,T,t", "-x", Name}, kx::testing::kChildTimeoutMs);
}

// The nice value a program asked to run at Nice gets: lowering it below
// ours needs a privilege.
int ExpectedNice(int Nice) {
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  // The result is Nice when running as root or when Nice is not below our own value; otherwise it
  // is our own value. At nice 0 unprivileged, asking for 10 gives 10 and asking for -5 gives 0.
  return ::geteuid() == 0 || Nice >= own ? Nice : own;
}

// ---- Programs ------------------------------------------------------------------------

class ProgramTest : public kx::testing::ScratchFolderTest {
 protected:
  void TearDown() override {
    // The desktop opener is restored because ShellExecute tests set it to a recorder script.
    kx::platform::SetOpenerForTesting(std::nullopt);
    ScratchFolderTest::TearDown();
  }
  // Waits up to 120 s for a file a started program writes.
  std::string Await(const std::string& Name) {
    // 12000 polls of 10 ms make up the 120 s. Once the file exists, a further 20 ms passes before
    // it is read.
    for (int i = 0; i < 12000; ++i) {
      if (std::filesystem::exists(P(Name))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Read(Name);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<not written>";
  }
  // A script that records its arguments, one per line, in the file "ran".
  UnicodeString Recorder(const std::string& Name) {
    // The script writes ran.tmp and renames it to ran, so ran appears only once it is complete.
    // With no arguments, ran is created empty.
    Write(Name, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" + P("ran.tmp") + "\"; mv \"" +
                    P("ran.tmp") + "\" \"" + P("ran") + "\"\n");
    // owner_all makes the script executable for the test's user.
    std::filesystem::permissions(P(Name), std::filesystem::perms::owner_all);
    return U(Name);
  }
};

TEST_F(ProgramTest, ExecAndWaitAnswersWhetherItStartedAndTheExitCode) {
  // 77 is a marker value: a run must overwrite it with 3, and a failed start must reset it to 0.
  uint32_t code = 77;
  EXPECT_TRUE(TkxTools::ExecAndWait(u"sh", u"-c \"exit 3\"", 0, code, u""));
  EXPECT_EQ(code, 3u);
  code = 77;
  EXPECT_FALSE(TkxTools::ExecAndWait(u"kx-no-such-program", u"", 5, code, u""));
  EXPECT_EQ(code, 0u);
  // The parameters follow the quoted file name; the work folder applies.
  std::filesystem::create_directories(P("w"));
  // pwd writes the path of its working directory, which must be the folder w.
  EXPECT_TRUE(TkxTools::ExecAndWait(u"sh", u"-c \"pwd > '" + U("w/out") + u"'\"", 1, U("w")));
  EXPECT_EQ(Read("w/out"), P("w") + "\n");
}

TEST_F(ProgramTest, ExecProcessStartsWithoutWaiting) {
  // The quoted group reaches the script as one argument.
  EXPECT_TRUE(TkxTools::ExecProcess(Recorder("rec"), u"one \"two three\"", 1, u""));
  EXPECT_EQ(Await("ran"), "one\ntwo three\n");
  std::filesystem::remove(P("ran"));
  // An empty quoted argument survives the split, so ran starts with an empty line.
  EXPECT_TRUE(TkxTools::ExecProcess(u"\"" + U("rec") + u"\" \"\" x", 0));  // the command line as it stands
  EXPECT_EQ(Await("ran"), "\nx\n");
  EXPECT_FALSE(TkxTools::ExecProcess(u"kx-no-such-program", u"", 0, u""));
  // An empty command line has no program to start and answers false.
  EXPECT_FALSE(TkxTools::ExecProcess(u"", 0));
}

TEST_F(ProgramTest, APriorityClassBecomesANiceValueAndTheHandleEndsTheProgram) {
  // 0x20 and 0x1234 have no mapping and run at nice 0. Each expectation goes through ExpectedNice.
  const std::pair<uint32_t, int> cases[] = {{0x40, 19}, {0x4000, 10}, {0x20, 0}, {0x1234, 0}};
  for (const auto& [priority, niceValue] : cases) {
    const std::string nice = std::to_string(ExpectedNice(niceValue));
    // 99 shows whether the handle was overwritten.
    uintptr_t handle = 99;
    ASSERT_TRUE(TkxTools::ExecProcess(u"sleep", u"30", priority, 0, handle, u""));
    ASSERT_NE(handle, 0u);
    // ni= makes ps print only the nice value, without a header line.
    const auto ps = RunBounded({"ps", "-o", "ni=", "-p", std::to_string(kx::testing::PidOfHandle(handle))},
                                kx::testing::kChildTimeoutMs);
    EXPECT_EQ(Trimmed(ps.Output), nice) << priority;
    EXPECT_TRUE(TkxTools::KillProcess(handle));
    EXPECT_TRUE(kx::testing::HandleEnds(handle));
    kx::platform::CloseProcessHandle(handle);
  }
  uintptr_t handle = 99;
  // A failed start must put the handle back to 0, and killing handle 0 must fail.
  EXPECT_FALSE(TkxTools::ExecProcess(u"kx-no-such-program", u"", 0x40, 0, handle, u""));
  EXPECT_EQ(handle, 0u);
  EXPECT_FALSE(TkxTools::KillProcess(uintptr_t{0}));
}

TEST_F(ProgramTest, ProcessesAreFoundAndEndedByName) {
  // A uniquely named copy of sleep (pgrep -x sees at most 15 characters).
  const std::string name = "kxs" + std::to_string(::getpid() % 1000000);
  // Copying the file, rather than linking it, gives the process snapshot this unique name.
  std::filesystem::copy_file("/bin/sleep", P(name));
  const UnicodeString uname = ToUtf16(name);
  uintptr_t handle = 0;
  ASSERT_TRUE(TkxTools::ExecProcess(U(name), u"30", 0x20, 0, handle, u""));
  const uint32_t pid = kx::testing::PidOfHandle(handle);
  EXPECT_EQ(Trimmed(Pgrep(name).Output), std::to_string(pid));

  EXPECT_TRUE(TkxTools::ProcessExists(uname));
  // U(name) is a full path, and only its file name part is matched.
  EXPECT_TRUE(TkxTools::ProcessExists(U(name)));  // the file name part counts
  // .EXE and .exe are both stripped from the asked name, whichever path separators it uses.
  EXPECT_TRUE(TkxTools::ProcessExists(ToUtf16("C:\\bin\\" + name + ".EXE")));
  EXPECT_TRUE(TkxTools::ProcessExists(pid));
  EXPECT_TRUE(TkxTools::ProcessExists(pid, ToUtf16("/x/" + name + ".exe")));
  // The PID is right but the name is wrong, so the answer is false.
  EXPECT_FALSE(TkxTools::ProcessExists(pid, u"sleep"));
  EXPECT_FALSE(TkxTools::ProcessExists(uint32_t{0}));
  EXPECT_FALSE(TkxTools::ProcessExists(uint32_t{0}, uname));
  EXPECT_FALSE(TkxTools::KillProcess(uname + u"x"));  // no such process

  // Killing by the name with .exe must find the running copy.
  EXPECT_TRUE(TkxTools::KillProcess(ToUtf16(name + ".exe")));
  EXPECT_TRUE(kx::testing::HandleEnds(handle));
  kx::platform::CloseProcessHandle(handle);
  // Waits up to 120 s for the name to leave the process snapshot before the checks that follow.
  kx::testing::WaitUntil([&] { return !TkxTools::ProcessExists(uname); }, 120000);
  EXPECT_FALSE(TkxTools::ProcessExists(uname));
  EXPECT_FALSE(TkxTools::ProcessExists(pid));
  // pgrep exits nonzero when no running process has the name.
  EXPECT_NE(Pgrep(name).ExitCode, 0);
  // With nothing left to kill, KillProcess answers false.
  EXPECT_FALSE(TkxTools::KillProcess(uname));
}

TEST_F(ProgramTest, ProcessExistsAgreesWithPgrep) {
  // Names whose programs are no links: pgrep sees the name a program was
  // started under, the snapshot the name of its file.
  if (!kx::testing::ToolInstalled("pgrep")) GTEST_SKIP() << "pgrep is not there";
  uintptr_t handle = 0;
  ASSERT_TRUE(TkxTools::ExecProcess(u"sleep", u"30", 0x20, 0, handle, u""));
  // kxnosuchprog should be absent, and sleep present because of this test's own sleep. Both
  // answers must agree with pgrep's exit code.
  for (const char* name : {"kxnosuchprog", "sleep"}) {
    const auto pgrep = Pgrep(name);
    EXPECT_FALSE(pgrep.TimedOut);
    EXPECT_EQ(TkxTools::ProcessExists(ToUtf16(name)), pgrep.ExitCode == 0) << name;
  }
  TkxTools::KillProcess(handle);
  kx::platform::CloseProcessHandle(handle);
  // The test's own process is always found by its PID.
  EXPECT_TRUE(TkxTools::ProcessExists(static_cast<uint32_t>(::getpid())));
}

TEST_F(ProgramTest, ShellExecuteOpensDocumentsAndUrlsAndStartsPrograms) {
  // The desktop opener becomes a recorder script, so whatever gets opened lands in ran as a single
  // line.
  const UnicodeString opener = Recorder("opener");
  kx::platform::SetOpenerForTesting(std::vector<UnicodeString>{opener});
  Write("doc.txt", "text");
  // prog is a second recorder, one that is started as a program rather than opened.
  Recorder("prog");

  struct Case {
    std::u16string command;
    bool isUrl, check;
    std::string ran;  // what the recorder saw
  };
  // Without Check, a URL with a blank is opened whole. doc.txt is opened by its path, prog
  // receives its split parameters, and the scratch folder itself goes to the opener.
  const Case cases[] = {
      {u"  https://example.org/?a=1 b", false, false, "https://example.org/?a=1 b\n"},
      {u"https://example.org/ x", true, true, "https://example.org/\n"},  // a URL drops its parameters
      {u"mailto:ann@example.org", false, true, "mailto:ann@example.org\n"},
      {U("doc.txt") + u" ignored", false, true, P("doc.txt") + "\n"},
      {U("prog") + u" a \"b c\"", false, true, "a\nb c\n"},
      {U("prog"), false, false, ""},
      {U(""), false, false, P("") + "\n"},  // a folder
  };
  for (const auto& c : cases) {
    std::filesystem::remove(P("ran"));
    EXPECT_TRUE(TkxTools::ShellExecute(c.command, 5, c.isUrl, c.check)) << ToUtf8(c.command);
    EXPECT_EQ(Await("ran"), c.ran) << ToUtf8(c.command);
  }
  // Only blanks and a tab: there is nothing to run.
  EXPECT_FALSE(TkxTools::ShellExecute(u" \t ", 5, false, false));
  // A missing file with a folder part fails without opening anything.
  EXPECT_FALSE(TkxTools::ShellExecute(U("missing.txt"), 5, false, false));
  EXPECT_FALSE(TkxTools::ShellExecute(U("prog") + u" a", 5, false, false));  // without Check, all one name
  // A bare name goes to a PATH lookup, and starting it fails when no such program exists.
  EXPECT_FALSE(TkxTools::ShellExecute(u"kx-no-such-program", 5, false, false));
  try {
    TkxTools::ShellExecute(u"ftp://example.org", 5, true, false);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), u"Exception");
    EXPECT_EQ(e.Message, u"invalid url");
  }
  EXPECT_TRUE(TkxTools::ShellExecute(u"HTTPS://EXAMPLE.ORG", 5, true, false));  // LowerText first
}

TEST(Process, WindowsOnlyOperationsAnswerTheirFailure) {
  // Both answer false whatever they are given.
  EXPECT_FALSE(TkxTools::RemoteCloseApplication(u"Untitled - Notepad"));
  EXPECT_FALSE(TkxTools::InstallINF(u"/tmp/driver.inf", 0));
}

// ---- Services and the session, over a private bus ----------------------------------------

class BusTest : public kx::testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // Without dbus-daemon, the whole fixture is skipped.
    if (!FakeSystemBus::Available()) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_ = std::make_unique<FakeSystemBus>();
    // Aborts when the bus variables point anywhere but the fake daemon, so no test reaches the
    // real system bus.
    bus_->CheckBusIsPrivate();
    // Pauses are recorded in sleeps_ instead of slept. Polling tests therefore finish at once and
    // can count the pauses.
    TkxTools::detail::SetServicePollSleepForTesting([this](uint32_t ms) { sleeps_.push_back(ms); });
  }
  void TearDown() override {
    // The sleep hook is cleared before the bus goes away, so later tests sleep for real.
    TkxTools::detail::SetServicePollSleepForTesting(nullptr);
    kx::platform::SetOpenerForTesting(std::nullopt);
    bus_.reset();
    ScratchFolderTest::TearDown();
  }
  std::unique_ptr<FakeSystemBus> bus_;
  std::vector<uint32_t> sleeps_;
};

TEST_F(BusTest, ATestThatWouldReachAnotherBusAborts) {
  // The default death-test style forks without starting the program again,
  // so no second bus daemon is made.
  EXPECT_DEATH(
      {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket", 1);
        bus_->CheckBusIsPrivate();
      },
      "not the private test bus");
}

TEST_F(BusTest, ServiceStatesMapOntoTheServiceManagersNumbers) {
  struct Case {
    std::string load, active, freezer;
    uint32_t want;
  };
  // masked with an empty freezer state still reads 1, because only not-found and error load states
  // give 0.
  const Case cases[] = {
      {"loaded", "inactive", "running", 1},   {"loaded", "failed", "running", 1},
      {"loaded", "activating", "running", 2}, {"loaded", "deactivating", "running", 3},
      {"loaded", "active", "running", 4},     {"loaded", "reloading", "running", 4},
      {"loaded", "active", "thawing", 5},     {"loaded", "active", "freezing", 6},
      {"loaded", "active", "frozen", 7},      {"not-found", "inactive", "running", 0},
      {"error", "inactive", "running", 0},    {"loaded", "maintenance", "running", 0},
      {"masked", "inactive", "", 1},
  };
  for (const auto& c : cases) {
    FakeSystemBus::Unit unit;
    unit.LoadState = c.load;
    unit.ActiveStates = {c.active};
    unit.FreezerState = c.freezer;
    bus_->SetUnit("kxsrv.service", unit);
    EXPECT_EQ(TkxTools::GetServiceStatus(u"", u"kxsrv"), c.want) << c.load << " " << c.active << " " << c.freezer;
  }
  bus_->ClearCalls();
  // kxsrv.service gets no second suffix, and the recorded calls show one LoadUnit per query.
  EXPECT_EQ(TkxTools::GetServiceStatus(u"", u"kxsrv.service"), 1u);  // ".service" only once
  EXPECT_EQ(TkxTools::GetServiceStatus(u"", u"unknown"), 0u);         // loads as "not-found"
  EXPECT_EQ(bus_->Calls(), (std::vector<std::string>{"LoadUnit kxsrv.service", "LoadUnit unknown.service"}));
}

TEST_F(BusTest, OnlyThisComputersServicesCanBeRead) {
  bus_->SetUnit("kxsrv.service", {});
  // Both the plain computer name and the \\-prefixed lower-case form count as this computer.
  EXPECT_EQ(TkxTools::GetServiceStatus(TkxTools::GetComputerName(), u"kxsrv"), 1u);
  EXPECT_EQ(TkxTools::GetServiceStatus(u"\\\\" + LowerText(TkxTools::GetComputerName()), u"kxsrv"), 1u);
  bus_->ClearCalls();
  EXPECT_EQ(TkxTools::GetServiceStatus(u"some-other-host-kx", u"kxsrv"), 0u);
  // Another host answers 0 without any bus call.
  EXPECT_TRUE(bus_->Calls().empty());  // never asked
}

TEST_F(BusTest, StartAndStopAskTheManagerAndPollUntilTheStateIsReached) {
  FakeSystemBus::Unit unit;
  unit.ActiveStates = {"inactive"};
  // After StartUnit the unit reads activating, activating, active, which means two pauses. After
  // StopUnit it reads deactivating, inactive, which means one pause.
  unit.AfterStart = {"activating", "activating", "active"};
  unit.AfterStop = {"deactivating", "inactive"};
  bus_->SetUnit("kxsrv.service", unit);
  EXPECT_TRUE(TkxTools::StartService(u"kxsrv"));
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{500, 500}));
  sleeps_.clear();
  EXPECT_TRUE(TkxTools::StopService(u"kxsrv"));
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{500}));
  const std::vector<std::string> calls = bus_->Calls();
  // The manager must have been asked to start and to stop the unit with job mode replace.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "StartUnit kxsrv.service replace"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "StopUnit kxsrv.service replace"), calls.end());

  // A unit that never gets there: 120 readings, 119 pauses, false.
  unit.AfterStart = {"activating"};
  bus_->SetUnit("slow.service", unit);
  sleeps_.clear();
  EXPECT_FALSE(TkxTools::StartService(u"slow"));
  // This is the 119 pauses between 120 readings.
  EXPECT_EQ(sleeps_.size(), 119u);

  // A unit that falls to 0 (fails to load) ends the polling at once.
  unit.AfterStart = {"maintenance"};
  bus_->SetUnit("broken.service", unit);
  sleeps_.clear();
  EXPECT_FALSE(TkxTools::StartService(u"broken"));
  // A state of 0 stops the loop before any pause.
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(BusTest, StoppingAServiceThatDoesNotExistFailsAtOnce) {
  // A unit that does not load is only looked up, never started or stopped, and nothing is polled.
  bus_->ClearCalls();
  EXPECT_FALSE(TkxTools::StopService(u"kx-no-such-service"));
  EXPECT_FALSE(TkxTools::StartService(u"kx-no-such-service"));
  EXPECT_EQ(bus_->Calls(), (std::vector<std::string>{"LoadUnit kx-no-such-service.service",
                                                     "LoadUnit kx-no-such-service.service"}));
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(BusTest, EveryShutDownFlagCombinationAsksLogindOnce) {
  for (int flags = 0; flags < 16; ++flags) {
    // Bits 0 to 3 cover every combination of the four flags. quick never changes the calls.
    const bool quick = flags & 1, reboot = flags & 2, powerOff = flags & 4, logOff = flags & 8;
    bus_->ClearCalls();
    EXPECT_TRUE(TkxTools::SystemShutDown(quick, reboot, powerOff, logOff)) << flags;
    std::vector<std::string> want;
    if (logOff)
      want = {"GetSessionByPID 0", "TerminateSession c7"};  // whatever Reboot and PowerOff say
    else if (reboot)
      want = {"Reboot false"};
    else if (powerOff)
      want = {"PowerOff false"};
    else
      want = {"Halt false"};
    EXPECT_EQ(bus_->Calls(), want) << flags;
  }
  bus_->SetLogindRefuses(true);  // true once asked, whatever logind answers
  EXPECT_TRUE(TkxTools::SystemShutDown(false, true, false, false));
  EXPECT_TRUE(TkxTools::SystemShutDown(false, false, false, true));
}

TEST_F(BusTest, ShowFileInExplorerAsksTheFileManagerElseOpensTheFolder) {
  Write("a b/c.txt", "x");
  bus_->ClearCalls();
  // The path is sent as a file URI, with the blank percent-encoded.
  EXPECT_TRUE(TkxTools::ShowFileInExplorer(U("a b/c.txt")));
  EXPECT_EQ(bus_->Calls(),
            (std::vector<std::string>{"ShowItems file://" + dir_ + "/a%20b/c.txt"}));

  Write("opener", "#!/bin/sh\necho \"$1\" > \"" + P("opened") + "\"\n");
  std::filesystem::permissions(P("opener"), std::filesystem::perms::owner_all);
  kx::platform::SetOpenerForTesting(std::vector<UnicodeString>{U("opener")});
  // With no file manager on the bus, the file's folder goes to the opener instead, trailing slash
  // included.
  bus_->RemoveFileManager();
  EXPECT_TRUE(TkxTools::ShowFileInExplorer(U("a b/c.txt")));
  kx::testing::WaitUntil([&] { return !Read("opened").empty(); }, 120000);
  EXPECT_EQ(Read("opened"), P("a b/") + "\n");
}

TEST(NoBus, ServicesAndTheSessionAnswerTheirFailure) {
  // CTest points both bus variables at sockets that do not exist.
  EXPECT_EQ(TkxTools::GetServiceStatus(u"", u"ssh"), 0u);
  EXPECT_FALSE(TkxTools::StartService(u"ssh"));
  EXPECT_FALSE(TkxTools::StopService(u"ssh"));
  EXPECT_FALSE(TkxTools::SystemShutDown(false, false, true, false));
  EXPECT_FALSE(TkxTools::SystemShutDown(false, false, false, true));
}

// ---- The services and hosts files ----------------------------------------------------

class SystemFileTest : public kx::testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // The services and hosts paths now resolve inside the scratch folder; TearDown restores the
    // system's folder.
    kx::platform::SetSystemFileFolderForTesting(dir_);
  }
  void TearDown() override {
    kx::platform::SetSystemFileFolderForTesting(std::nullopt);
    ScratchFolderTest::TearDown();
  }
};

TEST_F(SystemFileTest, GetServicesPortReadsTheFirstLineThatNamesTheService) {
  // The file mixes CRLF and LF lines and has a tab-separated entry, a port with % signs and an
  // unfinished last line.
  Write("services",
        "# comment 21/tcp\r\n"
        "ftp\t\t21/tcp\r\n"
        "ftp\t\t2121/udp\r\n"
        "  http   80/tcp   www  # web\r\n"
        "odd 1%2%3/tcp\n"
        "nothing\n"
        "noport /tcp\n"
        "bad 1a/tcp\n"
        "noslash 99\n"
        "caf\xC3\xA9 5/tcp\n"
        "last 7/udp");
  struct Case {
    std::u16string typ;
    int32_t want;
  };
  // www is an alias written after the port, so it is no name. noport and noslash have a name but
  // no port, which gives 0. bad has a port that is not a number, which gives -1.
  const Case cases[] = {
      {u"ftp", 21},     {u"FTP", 21},  {u"http", 80},  {u"www", -1},    {u"odd", 123},
      {u"nothing", -1},  // a line without a blank has no name
      {u"noport", 0},   {u"bad", -1},  {u"noslash", 0}, {u"caf\u00e9", 5}, {u"CAF\u00c9", -1},  // "a"-"z" only
      {u"last", 7},
      {u"", 0},  // the empty name: the first line without a blank, which has no port
  };
  for (const auto& c : cases) EXPECT_EQ(TkxTools::GetServicesPort(c.typ), c.want) << ToUtf8(c.typ);

  // A missing file throws EInOutError with ENOENT rather than answering -1.
  std::filesystem::remove(P("services"));
  try {
    TkxTools::GetServicesPort(u"ftp");
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
    EXPECT_EQ(e.ClassName(), u"EInOutError");
  }
}

TEST_F(SystemFileTest, SetServiceSettingsReplacesTheFirstMatchKeepingEveryOtherByte) {
  const std::string head = "# services\r\n\r\nftp\t\t21/tcp\r\n";
  // Kxsrv matches kxsrv whatever the case and is replaced. The later kxsrv line stays, and last
  // has no line end.
  const std::string tail = "Kxsrv\t4420/tcp\t# old\r\nkxsrv 1/tcp\r\nlast\t9/tcp";
  Write("services", head + tail);
  ASSERT_TRUE(TkxTools::SetServiceSettings(u"kxsrv", u"4421", u"tcp", u"Our server"));
  // The name field is 18 columns (5 letters plus 13 blanks) and the protocol field 27 (3 letters
  // plus 24 blanks).
  const std::string entry = "kxsrv" + std::string(13, ' ') + "4421/tcp" + std::string(24, ' ') + "#Our server";
  EXPECT_EQ(Read("services"), head + entry + "\r\nkxsrv 1/tcp\r\nlast\t9/tcp");

  // A name not there is appended, after a break for the unfinished last line;
  // an over-long name is not cut, and a blank still parts it from the port.
  ASSERT_TRUE(TkxTools::SetServiceSettings(u"a-very-long-service-name", u"1", u"udp", u""));
  EXPECT_EQ(Read("services"), head + entry + "\r\nkxsrv 1/tcp\r\nlast\t9/tcp\r\n" +
                                  "a-very-long-service-name 1/udp" + std::string(24, ' ') + "#\r\n");
  // The appended entry reads back through GetServicesPort.
  EXPECT_EQ(TkxTools::GetServicesPort(u"a-very-long-service-name"), 1);
  // Calling again replaces, it does not add a duplicate.
  ASSERT_TRUE(TkxTools::SetServiceSettings(u"A-VERY-LONG-SERVICE-NAME", u"2", u"udp", u""));
  const std::string text = Read("services");
  // The lower-case name is gone, because the matched line is replaced whole and takes the new
  // case.
  EXPECT_EQ(text.find("a-very-long"), std::string::npos);
  EXPECT_NE(text.find("A-VERY-LONG-SERVICE-NAME 2/udp"), std::string::npos);

  // A file with LF lines gets LF lines; its mode stays.
  Write("services", "ftp\t21/tcp\n");
  // The 0640 mode must survive the rewrite.
  std::filesystem::permissions(P("services"), std::filesystem::perms(0640));
  ASSERT_TRUE(TkxTools::SetServiceSettings(u"new", u"3", u"tcp", u"c"));
  EXPECT_EQ(Read("services"),
            "ftp\t21/tcp\nnew" + std::string(15, ' ') + "3/tcp" + std::string(24, ' ') + "#c\n");
  EXPECT_EQ(std::filesystem::status(P("services")).permissions(), std::filesystem::perms(0640));

  std::filesystem::remove(P("services"));
  // A missing services file answers false instead of throwing.
  EXPECT_FALSE(TkxTools::SetServiceSettings(u"x", u"1", u"tcp", u""));
}

TEST_F(SystemFileTest, HostsEntriesAreAppendedAndFound) {
  // CRLF lines and an unfinished last line, so the new entry must follow an added CRLF.
  Write("hosts", "# hosts\r\n127.0.0.1\tlocalhost\r\n\r\n::1     ip6-localhost ip6-loopback");
  ASSERT_TRUE(TkxTools::SetHostSettings(u"10.0.0.5", u"kxserver"));
  EXPECT_EQ(Read("hosts"),
            "# hosts\r\n127.0.0.1\tlocalhost\r\n\r\n::1     ip6-localhost ip6-loopback\r\n10.0.0.5  kxserver\r\n");
  ASSERT_TRUE(TkxTools::SetHostSettings(u"10.0.0.6", u"second"));
  // The last 18 bytes are exactly the second entry: 16 characters plus CRLF.
  EXPECT_EQ(Read("hosts").substr(Read("hosts").size() - 18), "10.0.0.6  second\r\n");

  struct Case {
    std::u16string host;
    bool found;
    std::u16string address;
  };
  const Case cases[] = {
      {u"localhost", true, u"127.0.0.1"},  // tab-separated
      {u"local", true, u"127.0.0.1"},      // a part of a name matches
      {u"LOOPBACK", true, u"::1"},
      {u"kxserver", true, u"10.0.0.5"},
      {u"hosts", false, u"unchanged"},     // only in a comment
      {u"nowhere", false, u"unchanged"},
      {u"", false, u"unchanged"},
  };
  for (const auto& c : cases) {
    // Address must keep this value whenever nothing is found.
    UnicodeString address = u"unchanged";
    EXPECT_EQ(TkxTools::GetHostSettings(c.host, address), c.found) << ToUtf8(c.host);
    EXPECT_EQ(address, c.address) << ToUtf8(c.host);
  }

  // An LF file gets LF lines.
  Write("hosts", "1.2.3.4 a\n");
  ASSERT_TRUE(TkxTools::SetHostSettings(u"5.6.7.8", u"b"));
  EXPECT_EQ(Read("hosts"), "1.2.3.4 a\n5.6.7.8  b\n");  // the file's own line end

  std::filesystem::remove(P("hosts"));
  // Appending to a missing hosts file fails and does not create it, while reading it throws.
  EXPECT_FALSE(TkxTools::SetHostSettings(u"1.1.1.1", u"x"));
  EXPECT_FALSE(std::filesystem::exists(P("hosts")));  // never created
  UnicodeString address;
  EXPECT_THROW(TkxTools::GetHostSettings(u"x", address), EInOutError);
}

TEST(SystemFiles, GetServicesPortAgreesWithGetentOnTheSystemsFile) {
  // The test is skipped when either the system's services file or getent is missing.
  if (!std::filesystem::exists("/etc/services")) GTEST_SKIP() << "no /etc/services";
  if (!kx::testing::ToolInstalled("getent")) GTEST_SKIP() << "getent is not there";
  for (const char* name : {"ftp", "ssh", "smtp", "domain", "http", "https", "imaps", "postgresql"}) {
    const auto getent = RunBounded({"getent", "services", name}, kx::testing::kChildTimeoutMs);
    ASSERT_FALSE(getent.TimedOut) << name;
    int32_t want = -1;
    if (getent.ExitCode == 0) {
      // "ftp                   21/tcp"
      const size_t slash = getent.Output.find('/');
      const size_t start = getent.Output.find_last_of(" \t", slash) + 1;
      want = std::stoi(getent.Output.substr(start, slash - start));
    }
    // A name getent does not know must give -1.
    EXPECT_EQ(TkxTools::GetServicesPort(ToUtf16(name)), want) << name;
  }
}

}  // namespace
