// The log thread's network outputs against real peers: rsyslogd parses our
// syslog frames, snmptrapd parses our traps, snmptrap builds the same trap
// bytes as ours.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "environment/kxConsoleTools.h"
#include "platform/net/SnmpTrap.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberText.h"
#include "platform/syslog/SysLogClient.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as raw bytes. A missing or unreadable file gives an empty string, so the
// callers' polling loops simply see nothing yet.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A UDP socket on 127.0.0.1 and a free port.
struct UdpPeer {
  // Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one it
  // chose.
  UdpPeer() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    // A 5 s receive timeout makes Receive return an empty string instead of blocking forever when
    // nothing arrives.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~UdpPeer() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // The 64 KiB buffer holds any UDP datagram whole. A timeout or an error (n <= 0) gives an empty
  // string.
  std::string Receive() {
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, n) : std::string();
  }
  int fd;
  int port;
};

// A peer daemon run in the foreground on a free UDP port, writing what it
// receives to a file of its own; stopped when the object goes.
class FileWritingDaemon {
 public:
  // Only a daemon that was forked is stopped; pid_ stays -1 when the binary is missing. waitpid
  // reaps the child, so no zombie is left.
  ~FileWritingDaemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  FileWritingDaemon(const FileWritingDaemon&) = delete;
  FileWritingDaemon& operator=(const FileWritingDaemon&) = delete;
  int Port() const { return port_; }

 protected:
  explicit FileWritingDaemon(std::string Out) : out_(std::move(Out)) {}
  // The probe socket closes when it goes out of scope, leaving its port unbound for the daemon to
  // take.
  static int FreeUdpPort() {
    UdpPeer probe;
    return probe.port;
  }
  // The lines of the file that Keep takes, once Count of them arrived (5 s at
  // most).
  template <class Filter>
  std::vector<std::string> KeptLines(size_t Count, Filter&& Keep) const {
    std::vector<std::string> lines;
    // Up to 100 tries of 50 ms each, about 5 s. Each try rereads the whole file and filters it
    // again, so a short result means the lines never came.
    for (int i = 0; i < 100; ++i) {
      lines.clear();
      std::istringstream in(ReadFile(out_));
      for (std::string line; std::getline(in, line);)
        if (Keep(line)) lines.push_back(line);
      if (lines.size() >= Count) break;
      std::this_thread::sleep_for(50ms);
    }
    return lines;
  }

  std::string out_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// rsyslogd in the foreground with its own configuration, writing each
// message's parsed fields as one line.
class SysLogDaemon : public FileWritingDaemon {
 public:
  explicit SysLogDaemon(const std::string& Folder) : FileWritingDaemon(Folder + "/out.txt") {
    // Without the binary, pid_ stays -1, Running() is false and the tests skip.
    if (::access("/usr/sbin/rsyslogd", X_OK) != 0) return;
    const int port = FreeUdpPort();
    port_ = port;
    fs::create_directories(Folder + "/work");
    std::ofstream(Folder + "/rsyslog.conf")
        << "global(workDirectory=\"" << Folder << "/work\")\n"
        << "module(load=\"imudp\")\n"
        << "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" << port << "\")\n"
        << "template(name=\"t\" type=\"string\" string=\"%pri%|%syslogfacility%|%syslogseverity%|"
           "%hostname%|%syslogtag%|%msg%\\n\")\n"
        << "*.* action(type=\"omfile\" file=\"" << out_ << "\" template=\"t\")\n";
    // The child replaces itself with rsyslogd in the foreground (-n), using the generated
    // configuration. _exit(127) ends the child without running the parent's atexit handlers if
    // exec fails.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/usr/sbin/rsyslogd", "rsyslogd", "-n", "-f", (Folder + "/rsyslog.conf").c_str(), "-i",
              (Folder + "/rsyslogd.pid").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready when a probe comes out.
    kx::platform::syslog::SysLogClient probe;
    probe.Host = "127.0.0.1";
    probe.Port = port_;
    // Sends a probe every 50 ms until it appears in the output file, for at most about 5 s. Sends
    // that throw while the daemon is not listening yet are ignored.
    for (int i = 0; i < 100 && ReadFile(out_).find("probe") == std::string::npos; ++i) {
      try {
        if (!probe.Active()) probe.SetActive(true);
        // The tag PROBE is what Lines() filters out through the "|PROBE" field.
        probe.SendMessage("PROBE", u"probe", 1, 6);
      } catch (...) {
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  // Running means forked and answering: the probe reached the output file.
  bool Running() const { return pid_ > 0 && ReadFile(out_).find("probe") != std::string::npos; }
  // The lines that are not probes, once Count of them arrived (5 s at most).
  std::vector<std::string> Lines(size_t Count) const {
    // Probes are recognised by their tag field, so "probe" text inside a real message is kept.
    return KeptLines(Count, [](const std::string& line) { return line.find("|PROBE") == std::string::npos; });
  }
};

std::string ShortHost() {
  // Reading one byte less than the buffer keeps the zero terminator even when the name is
  // truncated.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  std::string host(name);
  // Only the part before the first dot is expected in the %hostname% field.
  return host.substr(0, host.find('.'));
}

class SysLogOutput : public kx::testing::ScratchFolderTest {};

TEST_F(SysLogOutput, RsyslogdReadsPriorityTagAndMessage) {
  SysLogDaemon daemon(P("syslog"));
  if (!daemon.Running()) GTEST_SKIP() << "rsyslogd is not available";
  // 1500 copies of U+00E9 are 3000 UTF-8 bytes, well past a 1024-byte frame.
  const std::u16string longText(1500, u'\u00E9');
  // Each server gives three lines (error, debug, long info), so two servers give six.
  for (const char16_t* server : {u"localhost", u"127.0.0.1"}) {
    TkxConsoleTools tools;
    tools.AsService = true;
    tools.LogToFile = false;
    tools.LogLevel = 5;
    tools.SysLogActive = true;
    tools.SysLogServer = server;
    tools.SysLogPort = daemon.Port();
    tools.SysLogLevel = 4;
    tools.ServerTechName = u"kx-srv.test";
    tools.Log(kxLog_Error, u"broken \u00E4", u"", TDateTime(0), kxLOT_System);
    // The worker never sends kxLog_Trace to syslog, whatever SysLogLevel says.
    tools.Log(kxLog_Trace, u"never", u"", TDateTime(0), kxLOT_System);  // never to syslog
    tools.Log(kxLog_Debug, u"debug", u"", TDateTime(0), kxLOT_System);
    tools.Log(kxLog_Info, longText, u"", TDateTime(0), kxLOT_System);
  }
  const auto lines = daemon.Lines(6);
  ASSERT_EQ(lines.size(), 6u);
  const std::string host = ShortHost();
  for (int i = 0; i < 2; ++i) {
    // PRI is facility*8+severity: 16*8+3 = 131 for an error. The tag KX comes from SysLogTag,
    // which stops at the '-' of the upper-cased "kx-srv.test".
    EXPECT_EQ(lines[i * 3], "131|16|3|" + host + "|KX:| broken \xC3\xA4") << i;
    // Debug is severity 7: 128+7 = 135.
    EXPECT_EQ(lines[i * 3 + 1], "135|16|7|" + host + "|KX:| debug") << i;
    // The frame is cut to 1024 bytes at a code point.
    const std::string& info = lines[i * 3 + 2];
    EXPECT_TRUE(info.starts_with("134|16|6|" + host + "|KX:| \xC3\xA9")) << info;
    const std::string text = info.substr(info.find("KX:| ") + 5);
    // Each U+00E9 is two bytes, so an even length shows the cut never splits a code point.
    EXPECT_EQ(text.size() % 2, 0u);
    EXPECT_LT(text.size(), 1024u);
    // 960 to 1024 bytes remain once the frame's header takes its share.
    EXPECT_GT(text.size(), 960u);
  }
}

TEST_F(SysLogOutput, LevelsFilterWhatGoesOut) {
  SysLogDaemon daemon(P("syslog"));
  if (!daemon.Running()) GTEST_SKIP() << "rsyslogd is not available";
  // Level 2 lets through Critical (130), Warning (132) and Note (133). Level 3 also lets through
  // Info and Success, which both map to severity 6 (134). That gives 3+5 = 8 lines.
  for (int level : {2, 3}) {
    TkxConsoleTools tools;
    tools.AsService = true;
    tools.LogToFile = false;
    tools.SysLogActive = true;
    tools.SysLogServer = u"127.0.0.1";
    tools.SysLogPort = daemon.Port();
    tools.SysLogLevel = level;
    tools.ServerTechName = u"lvl";
    for (TkxLogInfoType kind : {kxLog_Critical, kxLog_Warning, kxLog_Note, kxLog_Info, kxLog_Success})
      tools.Log(kind, u"l" + IntToStr(level), u"", TDateTime(0), kxLOT_System);
  }
  const auto lines = daemon.Lines(8);
  ASSERT_EQ(lines.size(), 8u);
  const char* want[] = {"130|", "132|", "133|", "130|", "132|", "133|", "134|", "134|"};
  for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(lines[i].starts_with(want[i])) << lines[i];
}

// Binding and then closing a socket leaves a port with nobody listening.
TEST_F(SysLogOutput, AnUnusedPortGivesReportsAndNeverStallsLog) {
  int port;
  {
    UdpPeer unused;
    port = unused.port;
  }
  kx::testing::CapturedOutput out;
  {
    TkxConsoleTools tools;
    tools.AsService = true;
    tools.LogToFile = false;
    tools.SysLogActive = true;
    tools.SysLogServer = u"127.0.0.1";
    tools.SysLogPort = port;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
      tools.Log(kxLog_Error, u"e", u"", TDateTime(0), kxLOT_System);
      // The 120 ms pauses give the refusal from the previous send time to reach the client's
      // socket before the next send.
      std::this_thread::sleep_for(120ms);
    }
    // Five entries with 600 ms of sleep must stay under 3 s in total: an unanswered syslog must
    // not hold Log up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
  const std::string reports = out.Take();
  EXPECT_NE(reports.find("EXCEPTION: could not contact syslog server (Connection refused)"),
            std::string::npos)
      << reports;
}

// snmptrapd in the foreground with only this configuration (community
// "public", no MIBs, numeric names), writing each version 1 trap as one line:
// community, enterprise, generic and specific trap, agent address, bindings.
class TrapDaemon : public FileWritingDaemon {
 public:
  // Uses the same skip-when-missing pattern as SysLogDaemon.
  explicit TrapDaemon(const std::string& Folder) : FileWritingDaemon(Folder + "/out.txt") {
    if (::access("/usr/sbin/snmptrapd", X_OK) != 0) return;
    port_ = FreeUdpPort();
    fs::create_directories(Folder);
    // authCommunity lets traps with community "public" be logged. format1 writes each v1 trap as
    // one "TRAP|" line.
    std::ofstream(Folder + "/snmptrapd.conf") << "authCommunity log public\n"
                                              << "format1 TRAP|%P|%N|%w|%q|%a|%v\\n\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("SNMP_PERSISTENT_DIR", Folder.c_str(), 1);
      const std::string conf = Folder + "/snmptrapd.conf";
      const std::string address = "udp:127.0.0.1:" + std::to_string(port_);
      ::execl("/usr/sbin/snmptrapd", "snmptrapd", "-f", "-C", "-c", conf.c_str(), "-M", "/dev/null",
              "-m", "", "-On", "-Lf", out_.c_str(), address.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready when a probe comes out.
    kx::platform::net::SnmpTrap probe;
    probe.Values = {"probe"};
    kx::platform::net::SnmpTrapSender sender;
    // A probe trap goes out each 50 ms until its quoted value shows in the output, for at most
    // about 5 s.
    for (int i = 0; i < 100 && !Running(); ++i) {
      try {
        sender.Send("127.0.0.1", port_, probe, 500);
      } catch (...) {
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  // snmptrapd quotes string values, so the probe shows up as "\"probe\"".
  bool Running() const { return pid_ > 0 && ReadFile(out_).find("\"probe\"") != std::string::npos; }
  // The trap lines that are not probes, once Count of them arrived (5 s at most).
  std::vector<std::string> Traps(size_t Count) const {
    return KeptLines(Count, [](const std::string& line) {
      // Only trap lines count; the probe's trap is left out.
      return line.starts_with("TRAP|") && line.find("\"probe\"") == std::string::npos;
    });
  }
};

class SnmpOutput : public kx::testing::ScratchFolderTest {};

TEST_F(SnmpOutput, SnmptrapdReadsCommunityEnterpriseAndTheSixBindings) {
  TrapDaemon daemon(P("snmp"));
  if (!daemon.Running()) GTEST_SKIP() << "snmptrapd is not available";
  UnicodeString started;
  {
    TkxConsoleTools tools;
    tools.AsService = true;
    tools.LogToFile = false;
    tools.SNMPActive = true;
    tools.SNMPServer = u"127.0.0.1";
    tools.SNMPPort = daemon.Port();
    tools.ServerName = u"Server";
    tools.ServerTechName = u"kxsrv";
    // The start date is formatted here the same way SendSnmpTrap formats binding .2.
    started = FormatDateTime(u"yyyy-mm-dd hh\":\"nn\":\"ss", tools.StartDate);
    // Info sends no trap; only Error and Warning here do, so two traps are expected.
    tools.Log(kxLog_Info, u"no trap", u"", TDateTime(0), kxLOT_System);
    tools.Log(kxLog_Error, u"broken \u00E4", u"", TDateTime(0), kxLOT_System);
    tools.Log(kxLog_Warning, u"low", u"", TDateTime(0), kxLOT_System);
  }
  const auto traps = daemon.Traps(2);
  ASSERT_EQ(traps.size(), 2u);
  // The enterprise OID that each binding's name extends; bindings .0 to .5 follow SendSnmpTrap's
  // order of values.
  const std::string e = ".1.3.6.1.4.1.32473";
  const std::string head = "TRAP|TRAP, SNMP v1, community public|" + e + "|6|.1|127.0.0.1|";
  const std::string common = e + ".0 = STRING: \"Server\"\t" + e + ".1 = STRING: \"kxsrv\"\t" + e +
                             ".2 = STRING: \"" + ToUtf8(started) + "\"\t" + e + ".3 = STRING: \"";
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(traps[i].starts_with(head + common)) << traps[i];
    // The uptime in whole seconds, then the kind and the message.
    const std::string rest = traps[i].substr(std::min(traps[i].size(), (head + common).size()));
    // Binding .3 is the uptime in whole seconds, which varies, so only its digits are skipped.
    const size_t digits = rest.find_first_not_of("0123456789");
    EXPECT_GT(digits, 0u) << rest;
    // snmptrapd shows the non-ASCII message as a Hex-STRING and the ASCII "low" as a plain string.
    const std::string tail = i == 0 ? "\"\t" + e + ".4 = STRING: \"error\"\t" + e +
                                          ".5 = Hex-STRING: 62 72 6F 6B 65 6E 20 C3 A4 "
                                    : "\"\t" + e + ".4 = STRING: \"warning\"\t" + e + ".5 = STRING: \"low\"";
    // When no non-digit follows, the empty rest is compared and the test fails with the whole line
    // shown.
    EXPECT_EQ(rest.substr(digits == std::string::npos ? rest.size() : digits), tail) << traps[i];
  }
}

TEST(SnmpTrap, BytesMatchSnmptrap) {
  if (::access("/usr/bin/snmptrap", X_OK) != 0) GTEST_SKIP() << "snmptrap is not available";
  kx::platform::net::SnmpTrap trap;
  // snmptrap gets the same uptime as its argument "123456", so both encodings carry the same
  // value.
  trap.UpTime = 123456;
  trap.Values = {"Server", "kxsrv", "2024-01-15 08:05:09", "42", "error", "gr\xC3\xB6\xC3\x9F" "e"};
  UdpPeer peer;
  std::vector<std::string> argv = {"snmptrap", "-v", "1", "-c", "public", "-M", "/dev/null", "-m", "",
                                   "udp:127.0.0.1:" + std::to_string(peer.port), "1.3.6.1.4.1.32473",
                                   "127.0.0.1", "6", "1", "123456"};
  // Each value becomes an OID, type "s" (string) and text triple, in the same order as
  // trap.Values.
  for (size_t i = 0; i < trap.Values.size(); ++i) {
    argv.push_back("1.3.6.1.4.1.32473." + std::to_string(i));
    argv.push_back("s");
    argv.push_back(trap.Values[i]);
  }
  const auto run = kx::testing::RunBounded(argv, 10000);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_EQ(peer.Receive(), kx::platform::net::EncodeSnmpV1Trap(trap, {127, 0, 0, 1}));

  // Our sender puts the socket's own address in.
  kx::platform::net::SnmpTrapSender sender;
  // The second datagram comes from SnmpTrapSender, whose agent address must equal the loopback
  // address it sends from.
  sender.Send("127.0.0.1", peer.port, trap, 2000);
  EXPECT_EQ(peer.Receive(), kx::platform::net::EncodeSnmpV1Trap(trap, {127, 0, 0, 1}));
}

TEST(SnmpTrap, OnlyErrorsWarningsAndCriticalEntriesSendTraps) {
  UdpPeer peer;
  {
    TkxConsoleTools tools;
    tools.AsService = true;
    tools.LogToFile = false;
    tools.LogLevel = 5;
    tools.SNMPActive = true;
    tools.SNMPServer = u"127.0.0.1";
    tools.SNMPPort = peer.port;
    tools.ServerName = u"Server";
    tools.ServerTechName = u"kxsrv";
    // Of the six kinds, only Error, Warning and Critical pass the worker's trap check, and they
    // arrive in the order they were logged.
    for (TkxLogInfoType kind : {kxLog_Info, kxLog_Error, kxLog_Debug, kxLog_Warning, kxLog_Critical, kxLog_Note})
      tools.Log(kind, u"m", u"", TDateTime(0), kxLOT_System);
  }
  for (const char* kind : {"error", "warning", "critical"}) {
    const std::string trap = peer.Receive();
    // A BER OCTET STRING is tag 0x04, then a one-byte length, then the bytes: "\x04\x05error" for
    // the first trap.
    EXPECT_NE(trap.find(std::string("\x04") + static_cast<char>(strlen(kind)) + kind), std::string::npos) << kind;
    // The server name is binding .0: 0x04, then length 6, then "Server".
    EXPECT_NE(trap.find("\x04\x06Server"), std::string::npos);
  }
  // Shortening the timeout to 200 ms makes the check that nothing more arrives quick.
  timeval tv{0, 200000};
  ::setsockopt(peer.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_EQ(peer.Receive(), "");  // nothing for the other kinds
}

}  // namespace
