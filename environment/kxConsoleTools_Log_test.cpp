// The log line, the readers, the writer and its log thread with the file and
// console outputs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "environment/kxConsoleTools.h"
#include "environment/kxConsoleTools_Thread.h"
#include "platform/Console.h"
#include "platform/file/FaultInjection.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberText.h"
#include "platform/db/Connection.h"
#include "platform/db/Odbc.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/DatabaseClient.h"
#include "tests/support/FakeInstallation.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaitUntil.h"

// A child forked while other threads ran holds blocks that only those
// threads reached (their stacks are gone from it): the leak check at its
// exit would count them. It is off in the children of the fork test.
std::atomic<bool> g_forkedChild{false};
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() { return g_forkedChild.load() ? 1 : 0; }
#endif

namespace {

using kx::testing::CapturedOutput;
using kx::testing::FakeInstallation;
using kx::testing::InstallKind;
namespace fs = std::filesystem;

const TDateTime kStamp = EncodeDateTime(2024, 1, 15, 8, 5, 9, 7);

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// How often Part occurs in Text.
size_t Occurrences(const std::string& Text, std::string_view Part) {
  size_t count = 0;
  for (size_t at = 0; (at = Text.find(Part, at)) != std::string::npos; ++at) ++count;
  return count;
}

// The settable clock for one test.
struct FixedClock {
  explicit FixedClock(TDateTime Start) : now(Start.Val) {
    kx::platform::SetClockForTesting([this] { return TDateTime(now.load()); });
  }
  ~FixedClock() { kx::platform::SetClockForTesting(nullptr); }
  void Set(TDateTime T) { now = T.Val; }
  std::atomic<double> now;
};

// ---- The line -------------------------------------------------------------------------

TEST(LogLine, ColumnsKindAddressAndMessage) {
  struct Case {
    std::u16string typ, msg, address;
    bool shorten;
    std::u16string want;
  } cases[] = {
      {u"info", u"up", u"10.0.0.1", false, u"15.01.24 08:05:09-007 10.0.0.1        info......: up"},
      {u"registration", u"x", u"", false, u"15.01.24 08:05:09-007                 registrati: x"},
      {u"error", u"a\r\nb\nc\rd", u"h", false, u"15.01.24 08:05:09-007 h               error.....: a b c\rd"},
      {u"info", u"", u"2001:0db8:85a3:0000:0000:8a2e:0370:7334", false,
       u"15.01.24 08:05:09-007 2001:0db8:85a3:0000:0000:8a2e:0370:7334 info......: "},
      {u"info", u"", u"2001:0db8:85a3:0000:0000:8a2e:0370:7334", true,
       u"15.01.24 08:05:09-007 2001:0db8:85... info......: "},
      {u"info", u"", u"123456789012345", true, u"15.01.24 08:05:09-007 123456789012345 info......: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TkxConsoleTools::CreateLogTextW(c.typ, c.msg, kStamp, c.address, c.shorten), c.want)
        << ToUtf8(c.want);
    EXPECT_EQ(TkxConsoleTools::CreateLogText(c.typ, c.msg, kStamp, c.address, c.shorten), ToUtf8(c.want));
  }
  // Line ends anywhere in a message, also where one pair spans two of the
  // blocks the message is scanned in.
  const std::u16string prefix = u"15.01.24 08:05:09-007                 info......: ";
  const std::pair<std::u16string, std::u16string> messages[] = {
      {u"abc\r\ndefgh", u"abc defgh"},
      {u"a\tbcdefgh\nij", u"a\tbcdefgh ij"},
      {u"abcdefg\r", u"abcdefg\r"},
      {u"\n\n\r\n", u"   "},
      {std::u16string(41, u'x') + u"\r\ny\x0Bz\r", std::u16string(41, u'x') + u" y\x0Bz\r"},
  };
  for (const auto& [msg, want] : messages)
    EXPECT_EQ(TkxConsoleTools::CreateLogTextW(u"info", msg, kStamp, u"", false), prefix + want) << ToUtf8(want);
  // Each kind of unit at every place of the first blocks; units just above
  // and below CR stay as they are.
  const std::pair<std::u16string, std::u16string> units[] = {
      {u"\n", u" "}, {u"\r\n", u" "}, {u"\r", u"\r"}, {u"\t", u"\t"}, {u"\x0E", u"\x0E"}, {u"\x0C", u"\x0C"}};
  for (size_t at = 0; at <= 25; ++at)
    for (const auto& [unit, shown] : units) {
      const std::u16string before(at, u'x'), after(20, u'y');
      EXPECT_EQ(TkxConsoleTools::CreateLogTextW(u"info", before + unit + after, kStamp, u"", false),
                prefix + before + shown + after) << at;
    }
  // The 8-bit line is the UTF-8 form of the UTF-16 line, also where a cut
  // splits a surrogate pair or a text holds lone surrogates.
  const std::u16string pair = u"\U0001F600";
  const std::u16string address = u"host-name-1" + pair + u"x";  // the cut at 12 splits the pair
  const std::u16string kind = u"kindofkin" + pair;                 // so does the cut at 10
  const std::u16string msg = u"a\xDC80" u"b" + pair + u"\r\n\xD800\n" + pair + u"\r";
  for (bool shorten : {false, true})
    EXPECT_EQ(TkxConsoleTools::CreateLogText(kind, msg, kStamp, address, shorten),
              ToUtf8(TkxConsoleTools::CreateLogTextW(kind, msg, kStamp, address, shorten)));
  EXPECT_EQ(TkxConsoleTools::CreateLogText(kxLog_Warning, u"größe \u20AC", kStamp, u"", false),
            "15.01.24 08:05:09-007                 warning...: gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC");
}

TEST(LogLine, TimeStampMatchesTheFormatterUnderAnyTimeSeparator) {
  TFormatSettings& settings = FormatSettings();
  const TFormatSettings saved = settings;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> days(-600000.0, 2900000.0);
  for (char16_t separator : {u':', u'.'}) {
    settings.TimeSeparator = separator;
    for (int i = 0; i < 2000; ++i) {
      const TDateTime t(days(random));
      const UnicodeString line = TkxConsoleTools::CreateLogTextW(u"info", u"", t, u"", false);
      ASSERT_EQ(line.substr(0, 21), FormatDateTime(u"dd.mm.yy hh:nn:ss-zzz", t)) << t.Val;
    }
  }
  settings = saved;
}

TEST(LogLine, EightBitTimeStampIsTheWideOnesBytesUnderAnySeparator) {
  TFormatSettings& settings = FormatSettings();
  const TFormatSettings saved = settings;
  // Each separator twice, at two stamps: once written, once taken again.
  for (char16_t separator : {u':', u'\u00B7', u'\u2236', u'\xDC80', u'\xD800'}) {
    settings.TimeSeparator = separator;
    for (double day : {45000.25, 45000.25, 45001.5}) {
      const TDateTime t(day);
      EXPECT_EQ(TkxConsoleTools::CreateLogText(u"info", u"m", t, u"", false),
                ToUtf8(TkxConsoleTools::CreateLogTextW(u"info", u"m", t, u"", false)))
          << static_cast<int>(separator);
    }
  }
  settings = saved;
}

// ---- Reading lines back -----------------------------------------------------------------

TEST(ParseLogLine, PaddedAndBracketForms) {
  TkxConsoleTools tools;
  tools.AsService = true;
  const UnicodeString padded = TkxConsoleTools::CreateLogTextW(u"Warning", u" disk  ", kStamp, u"", false);
  struct Case {
    std::u16string line;
    TDateTime stamp;
    std::u16string address, type, text;
    TkxLogInfoType kind;
  } cases[] = {
      {padded, kStamp, u"", u"warning", u"disk", kxLog_Warning},
      {TkxConsoleTools::CreateLogTextW(u"info", u"a: b", kStamp, u"10.1.1.1", false), kStamp,
       u"10.1.1.1", u"info", u"a: b", kxLog_Info},
      {u"15.01.2024 08:05:09-007 <host1> Error.: broken ", kStamp, u"host1", u"error", u"broken",
       kxLog_Error},
      {u"15.01.24  <h> custom.: x", EncodeDate(2024, 1, 15), u"h", u"custom", u"x", kxLog_Unknown},
  };
  for (const auto& c : cases) {
    const TkxLogRecord r = tools.ParseLogLineW(c.line);
    EXPECT_EQ(r.TimeStamp, c.stamp) << ToUtf8(c.line);
    EXPECT_EQ(r.Address, c.address) << ToUtf8(c.line);
    EXPECT_EQ(r.LogType, c.type) << ToUtf8(c.line);
    EXPECT_EQ(r.Text, c.text) << ToUtf8(c.line);
    EXPECT_EQ(r.LogInfoType, c.kind) << ToUtf8(c.line);
  }
  EXPECT_EQ(tools.ParseLogLine(TkxConsoleTools::CreateLogText(u"info", u"\u00E4\u20AC", kStamp, u"", false)).Text,
            u"\u00E4\u20AC");
  EXPECT_THROW(tools.ParseLogLineW(u"15.01.24 08:xx:09-007 h info: x"), EConvertError);
}

// The file size limit of the process lowered to Bytes while it lives; a
// write past it fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t Bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered{Bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*handler_)(int) = SIG_DFL;
};

// A writer whose entries reach their outputs only when the test flushes
// them, on the test's own thread: the writer's thread is stopped and a log
// thread object of the test's does the work.
struct ManualWriter {
  explicit ManualWriter(const UnicodeString& LogFile) {
    tools.AsService = true;
    tools.LogFile = LogFile;
    TkxConsoleTools::FinalizeLogWriters();
  }
  void Log(const char16_t* Msg, int Times = 1) {
    for (int i = 0; i < Times; ++i) tools.Log(kxLog_Info, Msg, u"", TDateTime(0), kxLOT_System);
  }
  void Flush() { flusher.FlushLogQueue(); }

  TkxConsoleTools tools;
  TkxConsoleTools::TkxLogThread flusher{tools};
};

class LogFiles : public kx::testing::ScratchFolderTest {
 protected:
  // A service logs two entries to LogFile (relative to the scratch folder);
  // answers what the writer reported on standard output.
  std::string LogTwoEntries(const std::string& LogFile) {
    CapturedOutput out;
    {
      TkxConsoleTools tools;
      tools.AsService = true;
      tools.LogFile = U(LogFile);
      tools.Log(kxLog_Info, u"a", u"", TDateTime(0), kxLOT_System);
      tools.Log(kxLog_Info, u"b", u"", TDateTime(0), kxLOT_System);
    }
    return out.Take();
  }
};

TEST_F(LogFiles, NamesNumbersAndTheFileReader) {
  FixedClock clock(kStamp);
  TkxConsoleTools tools;
  tools.AsService = true;
  tools.LogFile = U("log/svc");
  EXPECT_EQ(tools.GetLogFileName(), U("log/svc-20240115.txt"));
  EXPECT_EQ(tools.FindNextLogFileNumber(), 0);
  Write("log/svc-20240115.txt", "");
  Write("log/svc-20240115-2.txt", "");
  EXPECT_EQ(tools.FindNextLogFileNumber(), 0);  // 1 is missing: the series ends at 0
  Write("log/svc-20240115-1.txt", "");
  EXPECT_EQ(tools.FindNextLogFileNumber(), 2);
  tools.LogFileNumber = 2;
  EXPECT_EQ(tools.GetLogFileName(), U("log/svc-20240115-2.txt"));

  std::string file;
  for (auto [typ, msg] : {std::pair{u"info", u"i1"}, {u"error", u"e1"}, {u"critical", u"c1"},
                          {u"error", u"e2"}, {u"warning", u"w1"}})
    file += TkxConsoleTools::CreateLogText(typ, msg, kStamp, u"h", false) + "\r\n";
  Write("f.txt", file);
  TStringList list;
  EXPECT_TRUE(tools.ParseLogFile(U("f.txt"), list, 2, 1));
  EXPECT_EQ(list.Text(), u"e1\r\nc1\r\n");
  list.Clear();
  EXPECT_TRUE(tools.ParseLogFile(U("f.txt"), list, 0, 2));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_FALSE(tools.ParseLogFile(U("missing.txt"), list, 0, 5));
  Write("bad.txt", "15.01.24 0x:05:09-007 h info: x\r\n");
  EXPECT_THROW(tools.ParseLogFile(U("bad.txt"), list, 0, 5), EConvertError);
}

// ---- The writer ------------------------------------------------------------------------

TEST(LogWriter, LevelsCountersPromotionAndInMemoryLogs) {
  TkxConsoleTools tools;
  tools.AsService = true;
  tools.LogToFile = false;
  tools.LogLevel = 2;
  EXPECT_EQ(tools.Log(u"info", u"skipped", u"", kStamp, kxLOT_System), u"");
  EXPECT_EQ(tools.Log(u"WARNING", u"kept", u"", kStamp, kxLOT_System),
            TkxConsoleTools::CreateLogTextW(u"warning", u"kept", kStamp, u"", false));
  tools.LogLevel = 0;
  EXPECT_EQ(tools.Log(u"error", u"counted", u"", kStamp, kxLOT_System), u"");
  tools.LogLevel = 4;
  const UnicodeString critical =
      tools.Log(u"ERROR", u"an Access violation at 0", u"2001:0db8:85a3:0000:0000:8a2e:0370:7334", kStamp,
                kxLOT_System);
  EXPECT_NE(critical.find(u" critical..: "), UnicodeString::npos);
  EXPECT_NE(critical.find(u"7334"), UnicodeString::npos);  // the result is not shortened
  EXPECT_EQ(tools.SysErrors(), 1u);
  EXPECT_EQ(tools.SysWarnings(), 1u);
  EXPECT_EQ(tools.SysCriticals(), 1u);
  EXPECT_EQ(tools.GetIntErrorLog(), std::vector<UnicodeString>{critical});
  EXPECT_EQ(tools.LogCount, 4u);

  tools.ClearIntLog();
  for (int i = 0; i <= 500; ++i) tools.Log(kxLog_Info, IntToStr(i), u"", kStamp, kxLOT_System);
  const auto lines = tools.GetIntLog();
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_TRUE(lines.front().ends_with(u": 1"));  // the 501st line pushed the first out

  // "status" is no known kind: unknown, level 4.
  tools.WStringStatusCallbackProc(u"node");
  EXPECT_TRUE(tools.GetIntLog().back().ends_with(u"status....: node"));
  EXPECT_NE(tools.GetIntLog().back().find(u"localhost"), UnicodeString::npos);
}

TEST(LogWriter, LevelTable) {
  struct Case { TkxLogInfoType kind; int32_t lowest; } cases[] = {
      {kxLog_Error, 1}, {kxLog_Critical, 1}, {kxLog_Warning, 2}, {kxLog_Note, 2},
      {kxLog_Info, 3},  {kxLog_Export, 3},   {kxLog_Debug, 4},   {kxLog_Unknown, 4},
      {kxLog_Subject, 4}, {kxLog_Trace, 5},
  };
  for (const auto& c : cases)
    for (int32_t level = -1; level <= 6; ++level)
      EXPECT_EQ(TkxConsoleTools::IsLogTypeEnabled(level, c.kind), level >= c.lowest)
          << int(c.kind) << " at " << level;
  EXPECT_EQ(TkxConsoleTools::LogTypeToSysLogSeverity(kxLog_Critical), 2);
  EXPECT_EQ(TkxConsoleTools::LogTypeToSysLogSeverity(kxLog_Info), 6);
}

TEST(LogWriter, DayCountersResetAtTheFirstQueryOfANewDay) {
  FixedClock clock(EncodeDateTime(2024, 1, 15, 23, 59, 59, 900));
  TkxConsoleTools tools;
  tools.AsService = true;
  tools.LogToFile = false;
  tools.Log(kxLog_Error, u"e", u"", TDateTime(0), kxLOT_System);
  tools.Log(kxLog_Warning, u"w", u"", TDateTime(0), kxLOT_System);
  EXPECT_EQ(tools.SysErrorsToday(), 1u);
  EXPECT_EQ(tools.GetServiceUpTime(), 1u);  // at least 1
  clock.Set(EncodeDateTime(2024, 1, 16, 0, 0, 5, 0));
  EXPECT_TRUE(tools.CheckErrWarnReset());
  EXPECT_EQ(tools.SysErrorsToday(), 0u);
  EXPECT_EQ(tools.SysWarningsToday(), 0u);
  EXPECT_EQ(tools.SysErrors(), 1u);
  EXPECT_EQ(tools.GetServiceUpTime(), 5u);
}

// What Log queues comes back whole from TakeQueuedLogRecords, in order,
// with the fields every Log entry has.
TEST_F(LogFiles, QueuedEntriesComeBackAsRecords) {
  const TDateTime now = EncodeDateTime(2024, 1, 15, 12, 0, 0, 0);
  FixedClock clock(now);
  ManualWriter w(U("log/svc"));
  constexpr char16_t kOdd[] = u"zero \0 lone \xD800 end";
  const UnicodeString odd(kOdd, std::size(kOdd) - 1);
  w.tools.Log(u"INFO", u"first", u"10.0.0.1", kStamp, kxLOT_System);
  w.tools.Log(kxLog_Error, u"an access violation", u"", TDateTime(0), kxLOT_System);
  w.tools.Log(u"", odd, u"2001:0db8:85a3:0000:0000:8a2e:0370:7334", kStamp, kxLOT_System);
  EXPECT_EQ(w.tools.GetQueuedLogCount(), 3u);
  TkxLogRecords records(1);  // appended to what the list holds
  w.tools.TakeQueuedLogRecords(records);
  EXPECT_EQ(w.tools.GetQueuedLogCount(), 0u);
  ASSERT_EQ(records.size(), 4u);
  struct Want { TDateTime stamp; TkxLogInfoType kind; UnicodeString type, text, address; };
  const Want want[] = {
      {kStamp, kxLog_Info, u"info", u"first", u"10.0.0.1"},
      {now, kxLog_Critical, u"critical", u"an access violation", u""},
      {kStamp, kxLog_Unknown, u"", odd, u"2001:0db8:85a3:0000:0000:8a2e:0370:7334"},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    const TkxLogRecord& r = records[i + 1];
    EXPECT_EQ(r.TimeStamp.Val, want[i].stamp.Val) << i;
    EXPECT_EQ(r.LogInfoType, want[i].kind) << i;
    EXPECT_EQ(r.LogType, want[i].type) << i;
    EXPECT_EQ(r.Text, want[i].text) << i;
    EXPECT_EQ(r.Address, want[i].address) << i;
    EXPECT_EQ(r.User, u"SYSTEM") << i;
    EXPECT_TRUE(r.Application.empty() && r.DocId.IsEmpty() && r.StackId.IsEmpty() && !r.MetaData) << i;
  }
  records.clear();
  w.tools.TakeQueuedLogRecords(records);
  EXPECT_TRUE(records.empty());
}

// Many threads log while others change the settings the log thread reads.
TEST_F(LogFiles, ThreadsLogWhileSettingsChange) {
  // Console lines go to /dev/null, not into the test's output.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  kx::platform::console::SetDescriptorsForTesting(std::pair(0, null));
  {
    TkxConsoleTools tools;
    tools.LogFile = U("race/svc");
    std::atomic<bool> stop{false};
    std::thread changer([&] {
      for (int i = 0; !stop; ++i) {
        tools.LogLevel = 3 + i % 3;
        tools.AsService = i % 2 == 0;
        tools.ServerTechName = i % 2 ? u"a" : u"bb";
        tools.LogFile = i % 2 ? U("race/svc") : U("race/other");
      }
    });
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t)
      loggers.emplace_back([&tools] {
        for (int i = 0; i < 2000; ++i) tools.Log(kxLog_Error, u"x", u"", TDateTime(0), kxLOT_System);
      });
    for (auto& l : loggers) l.join();
    stop = true;
    changer.join();
    EXPECT_EQ(tools.SysErrors(), 8000u);
  }
  kx::platform::console::SetDescriptorsForTesting(std::nullopt);
  ::close(null);
  size_t lines = 0;
  for (const auto& e : fs::directory_iterator(P("race"))) {
    const std::string text = ReadFile(e.path());
    lines += std::count(text.begin(), text.end(), '\n');
  }
  EXPECT_EQ(lines, 8000u);
}

// ---- The log thread ------------------------------------------------------------------------

TEST_F(LogFiles, FileLinesRestartAndMidnight) {
  FixedClock clock(EncodeDateTime(2024, 1, 15, 23, 0, 0, 0));
  CapturedOutput out;
  {
    TkxConsoleTools tools;
    tools.AsService = true;
    tools.LogFile = U("log/svc");
    tools.Log(kxLog_Info, u"first", u"2001:0db8:85a3:0000:0000:8a2e:0370:7334", TDateTime(0), kxLOT_System);
  }
  Write("log/svc-20240115-1.txt", "");  // a second file of the day exists
  {
    TkxConsoleTools tools;  // a restart goes on in the day's last file
    tools.AsService = true;
    tools.LogFile = U("log/svc");
    tools.Log(kxLog_Info, u"second", u"", TDateTime(0), kxLOT_System);
    while (tools.GetQueuedLogCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    clock.Set(EncodeDateTime(2024, 1, 16, 0, 0, 1, 0));
    tools.Log(kxLog_Info, u"third", u"", TDateTime(0), kxLOT_System);
  }
  const std::string first = ReadFile(P("log/svc-20240115.txt"));
  EXPECT_EQ(first, "15.01.24 23:00:00-000 2001:0db8:85... info......: first\r\n");
  EXPECT_EQ(ReadFile(P("log/svc-20240115-1.txt")).find("second\r\n") != std::string::npos, true);
  EXPECT_EQ(ReadFile(P("log/svc-20240116.txt")).find("third\r\n") != std::string::npos, true);
  EXPECT_EQ(out.Take(), "");  // no reports
}

TEST_F(LogFiles, RollOverAtOneHundredMebibytes) {
  FixedClock clock(EncodeDateTime(2024, 1, 15, 12, 0, 0, 0));
  for (int64_t size : {int64_t{104857600}, int64_t{104857599}}) {
    const bool rolls = size == 104857600;
    fs::remove_all(P("log"));
    Write("log/svc-20240115.txt", "");
    fs::resize_file(P("log/svc-20240115.txt"), size - 2);  // sparse
    std::ofstream(P("log/svc-20240115.txt"), std::ios::binary | std::ios::app) << "\r\n";
    {
      TkxConsoleTools tools;
      tools.AsService = true;
      tools.LogFile = U("log/svc");
      tools.Log(kxLog_Info, u"x", u"", TDateTime(0), kxLOT_System);
    }
    EXPECT_EQ(fs::exists(P("log/svc-20240115-1.txt")), rolls) << size;
    EXPECT_EQ(fs::file_size(P("log/svc-20240115.txt")), rolls ? size : size + 53) << size;
  }
}

// The size is looked at once the count of entries has passed a multiple of
// 1,000 since the last look, whatever count a flush starts at; a busy
// service rarely starts a flush at an exact multiple.
TEST_F(LogFiles, TheSizeIsLookedAtOnceTheCountHasPassedAThousand) {
  const TDateTime now = EncodeDateTime(2024, 1, 15, 12, 0, 0, 0);
  FixedClock clock(now);
  const std::string second = TkxConsoleTools::CreateLogText(u"info", u"second", now, u"", true) + "\r\n";
  ManualWriter w(U("log/svc"));
  w.Log(u"a", 700);
  w.Flush();  // the first flush looks: a small file
  fs::resize_file(P("log/svc-20240115.txt"), 104857600);
  w.Log(u"b", 700);
  w.Flush();  // starts at 700: no multiple passed
  EXPECT_FALSE(fs::exists(P("log/svc-20240115-1.txt")));
  w.Log(u"second");
  w.Flush();  // starts at 1,400: 1,000 passed, so the next file
  ASSERT_EQ(Read("log/svc-20240115-1.txt"), second);
  fs::resize_file(P("log/svc-20240115-1.txt"), 104857600);
  w.Log(u"second");
  w.Flush();  // starts at 1,401: nothing passed since the look at 1,400
  EXPECT_FALSE(fs::exists(P("log/svc-20240115-2.txt")));
  EXPECT_EQ(fs::file_size(P("log/svc-20240115-1.txt")), 104857600u + second.size());
}

// A write that fails part of the way (a full disk) leaves a torn line; the
// next line starts on a line of its own rather than glued to it. A write
// that fails whole leaves no empty line behind. Each failed entry is
// reported.
TEST_F(LogFiles, AfterAFailedWriteTheNextLineStartsOnALineOfItsOwn) {
  const TDateTime now = EncodeDateTime(2024, 1, 15, 12, 0, 0, 0);
  FixedClock clock(now);
  auto line = [&](const char16_t* Msg) {
    return TkxConsoleTools::CreateLogText(u"info", Msg, now, u"", true) + "\r\n";
  };
  const std::u16string longer(300, u'y');
  ManualWriter w(U("log/svc"));
  CapturedOutput out;
  w.Log(u"first");
  w.Flush();
  const uint64_t size = fs::file_size(P("log/svc-20240115.txt"));
  {
    FileSizeLimit limit(size + 100);  // the file may grow by 100 bytes
    w.Log(longer.c_str(), 2);
    w.Flush();
  }
  w.Log(u"third");
  w.Flush();
  kx::platform::InjectFileFaultForTesting(kx::platform::FileCall::Write, 1, ENOSPC);
  w.Log(u"lost");
  w.Flush();
  kx::platform::ClearFileFaultsForTesting();
  w.Log(u"fifth");
  w.Flush();
  EXPECT_EQ(Read("log/svc-20240115.txt"),
            line(u"first") + line(longer.c_str()).substr(0, 100) + "\r\n" + line(u"third") + line(u"fifth"));
  const std::string reports = out.Take();
  EXPECT_EQ(Occurrences(reports, "EXCEPTION: writing logfile exception ("), 3u) << reports;
}

// A file that an earlier process left with a torn last line (a full disk, a
// crash) gets the line end it lacks before the first new line.
TEST_F(LogFiles, AFileLeftWithATornLastLineIsContinuedOnANewLine) {
  const TDateTime now = EncodeDateTime(2024, 1, 15, 12, 0, 0, 0);
  FixedClock clock(now);
  const std::string next = TkxConsoleTools::CreateLogText(u"info", u"next", now, u"", true) + "\r\n";
  struct Case { std::string left, want; };
  const Case cases[] = {
      {"", next},
      {"whole\r\n", "whole\r\n" + next},
      {"whole\r\ntorn", "whole\r\ntorn\r\n" + next},
      {"whole\r\ntorn\r", "whole\r\ntorn\r\n" + next},  // only the line feed is missing
  };
  for (const Case& c : cases) {
    Write("log/svc-20240115.txt", c.left);
    {
      ManualWriter w(U("log/svc"));  // a process of its own: nothing written yet
      w.Log(u"next");
      w.Flush();
    }
    EXPECT_EQ(Read("log/svc-20240115.txt"), c.want) << c.left;
  }
}

// A close that reports a failure (a late write error of a network file
// system, a quota) is reported; the lines written stay.
TEST_F(LogFiles, AFailedCloseIsReported) {
  const TDateTime now = EncodeDateTime(2024, 1, 15, 12, 0, 0, 0);
  FixedClock clock(now);
  ManualWriter w(U("log/svc"));
  CapturedOutput out;
  w.Log(u"kept");
  kx::platform::InjectFileFaultForTesting(kx::platform::FileCall::Close, 1, EDQUOT);
  w.Flush();
  kx::platform::ClearFileFaultsForTesting();
  EXPECT_EQ(out.Take(), "EXCEPTION: closefile exception (ioresult " + std::to_string(EDQUOT) + ")\r\n");
  EXPECT_EQ(Read("log/svc-20240115.txt"),
            TkxConsoleTools::CreateLogText(u"info", u"kept", now, u"", true) + "\r\n");
}

// The queue is bounded. A caller that finds it full waits while the log
// thread moves, so a busy writer loses nothing; once the thread has not moved
// for about a second (an output that hangs), calls return at once and their
// entries are counted, and when it moves again one line in the file and on
// the console says how many were lost. The log thread itself never waits (an
// output's failure that it logs from inside a flush), nor does a caller while
// the writer's thread does not run.
TEST_F(LogFiles, AFullQueueHoldsTheCallerOnlyWhileTheLogThreadMoves) {
  const TDateTime now = EncodeDateTime(2024, 1, 15, 12, 0, 0, 0);
  std::mutex m;
  std::condition_variable cv;
  bool hold = false, holding = false, released = false;
  std::optional<TkxConsoleTools> tools;
  // Once the test asks for it, the log thread stops at its next read of the
  // clock, right after it took the queue: there it logs entries of its own,
  // far more than the queue holds, and then stays until the test lets it go.
  kx::platform::SetClockForTesting([&]() -> TDateTime {
    if (!TkxConsoleTools::TkxLogThread::OnLogThread()) return now;
    {
      std::lock_guard<std::mutex> lock(m);
      if (!hold || holding) return now;
      holding = true;
    }
    for (int i = 0; i < 100; ++i) tools->Log(kxLog_Error, u"own " + IntToStr(i), u"", now, kxLOT_System);
    std::unique_lock<std::mutex> lock(m);
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
    return now;
  });
  CapturedOutput out;
  tools.emplace();
  tools->AsService = true;
  tools->LogFile = U("full/svc");
  tools->SetQueueLimitForTesting(512);  // about ten entries
  std::atomic<int> logged{0};
  auto produce = [&](const char16_t* Prefix) {
    logged = 0;
    return std::thread([&tools, &logged, Prefix, now] {
      for (int i = 0; i < 1000; ++i) {
        tools->Log(kxLog_Info, Prefix + IntToStr(i), u"", now, kxLOT_System);
        ++logged;
      }
    });
  };
  produce(u"a ").join();  // a log thread that moves: waits, nothing lost
  {
    std::lock_guard<std::mutex> lock(m);
    hold = true;
  }
  std::thread producer = produce(u"p ");
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return holding; }));
  }
  // The log thread's own entries returned at once although the queue is
  // full; the producer's calls return while the thread stays where it is.
  for (int i = 0; i < 200 && logged < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(logged, 1000) << "callers wait for a log thread that does not move";
  EXPECT_LE(tools->GetQueuedLogCount(), 100u + 20u);
  {
    std::lock_guard<std::mutex> lock(m);
    released = true;
  }
  cv.notify_all();
  producer.join();
  tools.reset();
  kx::platform::SetClockForTesting(nullptr);

  std::istringstream in(Read("full/svc-20240115.txt"));
  int a = 0, p = 0, own = 0;
  std::string lost;
  for (std::string line; std::getline(in, line);) {
    const std::string message = line.substr(line.find(": ") + 2);
    ASSERT_TRUE(lost.empty()) << "a line after the count of lost entries: " << line;
    if (message.rfind("a ", 0) == 0)
      EXPECT_EQ(message, "a " + std::to_string(a++) + "\r");
    else if (message.rfind("own ", 0) == 0)
      EXPECT_EQ(message, "own " + std::to_string(own++) + "\r");
    else if (message.rfind("p ", 0) == 0)
      EXPECT_EQ(message, "p " + std::to_string(p++) + "\r");  // those queued before it was full
    else
      lost = line;
  }
  EXPECT_EQ(a, 1000);
  EXPECT_EQ(own, 100);
  const std::string text =
      "EXCEPTION: " + std::to_string(1000 - p) + " log entries lost while the log output did not move";
  EXPECT_EQ(lost, TkxConsoleTools::CreateLogText(u"error", ToUtf16(text), now, u"", true) + "\r");
  EXPECT_EQ(out.Take(), text + "\r\n");

  // With the writer's thread stopped, nobody would take the queue: it grows.
  ManualWriter w(U("manual/svc"));
  w.tools.SetQueueLimitForTesting(1024);
  w.Log(u"m", 200);
  EXPECT_EQ(w.tools.GetQueuedLogCount(), 200u);
  w.Flush();
}

// The threads of this process.
// Holds the log thread at its first read of the clock after Arm (in the
// middle of a flush: it took the queue and writes nothing yet) until
// Release; every other read of the clock answers Now. The state is shared
// with the clock, which a thread may still read after the test.
class HeldLogThread {
 public:
  explicit HeldLogThread(TDateTime Now) : state_(std::make_shared<State>()) {
    kx::platform::SetClockForTesting([state = state_, Now]() -> TDateTime {
      if (!TkxConsoleTools::TkxLogThread::OnLogThread()) return Now;
      std::unique_lock<std::mutex> lock(state->m);
      if (!state->armed || state->holding) return Now;
      state->holding = true;
      state->cv.notify_all();
      state->cv.wait_for(lock, std::chrono::seconds(60), [&] { return state->released; });
      return Now;
    });
  }
  ~HeldLogThread() {
    Release();
    kx::platform::SetClockForTesting(nullptr);
  }
  HeldLogThread(const HeldLogThread&) = delete;
  HeldLogThread& operator=(const HeldLogThread&) = delete;

  void Arm() {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->armed = true;
  }
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(state_->m);
    return state_->cv.wait_for(lock, std::chrono::seconds(20), [&] { return state_->holding; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(state_->m);
      state_->released = true;
    }
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool armed = false, holding = false, released = false;
  };
  std::shared_ptr<State> state_;
};

// The messages of the lines of the log files in Folder, and how often each
// came. A child that finds the file's last line still being appended by
// another process ends it first, so empty lines may come between.
std::map<std::string, int> LoggedMessages(const std::string& Folder) {
  std::map<std::string, int> messages;
  for (const auto& e : fs::directory_iterator(Folder)) {
    std::istringstream in(ReadFile(e.path()));
    for (std::string line; std::getline(in, line);)
      if (line != "\r") ++messages[line.substr(line.find(": ") + 2, line.size() - line.find(": ") - 3)];
  }
  return messages;
}

// Holds every log thread that writes to a log file while armed, inside the
// write (the lines are handed over), until Release; writes pass once it is
// released. The state outlives the object: a thread let go may still be
// held in it after the test.
class HeldFileWrite {
 public:
  HeldFileWrite() {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.m);
    s.armed = false;
    s.released = false;
    s.holding = 0;
    TkxConsoleTools::SetLogFileWriteHookForTesting(&Hold);
  }
  ~HeldFileWrite() {
    Release();
    TkxConsoleTools::SetLogFileWriteHookForTesting(nullptr);
  }
  HeldFileWrite(const HeldFileWrite&) = delete;
  HeldFileWrite& operator=(const HeldFileWrite&) = delete;

  void Arm() {
    std::lock_guard<std::mutex> lock(Shared().m);
    Shared().armed = true;
  }
  bool WaitUntilHeld(int Threads = 1) {
    State& s = Shared();
    std::unique_lock<std::mutex> lock(s.m);
    return s.cv.wait_for(lock, std::chrono::seconds(60), [&] { return s.holding >= Threads; });
  }
  void Release() {
    State& s = Shared();
    {
      std::lock_guard<std::mutex> lock(s.m);
      s.released = true;
    }
    s.cv.notify_all();
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool armed = false, released = false;
    int holding = 0;
  };
  static State& Shared() {
    static State* s = new State;
    return *s;
  }
  static void Hold() {
    State& s = Shared();
    std::unique_lock<std::mutex> lock(s.m);
    if (!s.armed || s.released) return;
    ++s.holding;
    s.cv.notify_all();
    s.cv.wait(lock, [&] { return s.released; });
  }
};

// The wait of a shutdown for a log thread set for one test.
struct ShutdownWait {
  explicit ShutdownWait(std::chrono::milliseconds Wait) { TkxConsoleTools::SetShutdownWaitForTesting(Wait); }
  ~ShutdownWait() { TkxConsoleTools::SetShutdownWaitForTesting(std::chrono::milliseconds(0)); }
  ShutdownWait(const ShutdownWait&) = delete;
  ShutdownWait& operator=(const ShutdownWait&) = delete;
};

// The sum of N over the reports "EXCEPTION: N log entries lost ..." in Output.
uint64_t ReportedLost(const std::string& Output) {
  uint64_t lost = 0;
  std::istringstream in(Output);
  for (std::string line; std::getline(in, line);)
    if (line.find(" log entries lost while the log output did not move") != std::string::npos)
      lost += std::stoull(line.substr(line.find("EXCEPTION: ") + 11));
  return lost;
}

// Destroying a writer whose output does not move waits for it as long as a
// shutdown of the process does (5 s), no longer: the entries not written by
// then are reported as lost. The log thread, held here in the middle of a
// flush, is let go; released after the destructor has returned, it touches
// neither the writer nor its own object again and writes nothing more.
TEST_F(LogFiles, DestroyingAWriterWaitsForAStalledOutputNoLongerThanAShutdown) {
  const TDateTime now = EncodeDateTime(2024, 1, 15, 12, 0, 0, 0);
  HeldLogThread held(now);
  const int threadsBefore = kx::testing::OwnThreads();
  CapturedOutput out;
  auto tools = std::make_unique<TkxConsoleTools>();
  tools->AsService = true;
  tools->LogFile = U("stall/svc");
  const std::string written = TkxConsoleTools::CreateLogText(u"info", u"written", now, u"", true) + "\r\n";
  tools->Log(kxLog_Info, u"written", u"", TDateTime(0), kxLOT_System);
  kx::testing::WaitUntil([&] { return Read("stall/svc-20240115.txt") == written; }, 20000);
  held.Arm();
  for (int i = 0; i < 10; ++i) tools->Log(kxLog_Info, u"taken", u"", TDateTime(0), kxLOT_System);
  ASSERT_TRUE(held.WaitUntilHeld());
  for (int i = 0; i < 5; ++i) tools->Log(kxLog_Info, u"queued", u"", TDateTime(0), kxLOT_System);

  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    tools.reset();
    destroyed = true;
  });
  EXPECT_TRUE(kx::testing::WaitUntil([&] { return destroyed.load(); }, 20000))
      << "the destructor still waits for the stalled output after 20 s";
  held.Release();
  destroyer.join();
  kx::testing::WaitUntil([&] { return kx::testing::OwnThreads() <= threadsBefore; }, 20000);
  EXPECT_EQ(kx::testing::OwnThreads(), threadsBefore) << "the log thread did not leave";
  EXPECT_EQ(out.Take(), "EXCEPTION: 15 log entries lost while the log output did not move\r\n");
  EXPECT_EQ(Read("stall/svc-20240115.txt"), written);
}

// A thread let go while its write is under way: the lines handed to that
// write are written once the file system answers again, and are not among
// those reported lost; should that write fail then (a full disk), the
// thread reports them lost itself. What it had not handed over is reported
// lost and never written. Every entry logged is written or reported lost,
// once.
TEST_F(LogFiles, AfterALetGoEveryEntryIsWrittenOrReportedLostOnce) {
  constexpr int kProducers = 4, kEach = 3000;
  const ShutdownWait wait(std::chrono::milliseconds(200));
  for (const bool writeFails : {false, true}) {
    SCOPED_TRACE(writeFails ? "the held write fails" : "the held write is written");
    const std::string folder = writeFails ? "letgo-failed" : "letgo";
    HeldFileWrite held;
    const int threadsBefore = kx::testing::OwnThreads();
    CapturedOutput out;
    auto tools = std::make_unique<TkxConsoleTools>();
    tools->AsService = true;
    tools->LogFile = U(folder + "/svc");
    tools->SetQueueLimitForTesting(4096);
    held.Arm();
    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t)
      producers.emplace_back([&tools, t] {
        for (int i = 0; i < kEach; ++i)
          tools->Log(kxLog_Info, u"e " + IntToStr(t) + u" " + IntToStr(i), u"", TDateTime(0), kxLOT_System);
      });
    ASSERT_TRUE(held.WaitUntilHeld());
    for (auto& p : producers) p.join();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
      tools.reset();
      destroyed = true;
    });
    EXPECT_TRUE(kx::testing::WaitUntil([&] { return destroyed.load(); }, 60000));
    if (writeFails) kx::platform::InjectFileFaultForTesting(kx::platform::FileCall::Write, 1, ENOSPC);
    held.Release();
    destroyer.join();
    EXPECT_TRUE(kx::testing::WaitUntil([&] { return kx::testing::OwnThreads() <= threadsBefore; }, 60000))
        << "the log thread did not leave";
    kx::platform::ClearFileFaultsForTesting();

    uint64_t written = 0;
    for (const auto& [message, times] : LoggedMessages(P(folder))) {
      ASSERT_TRUE(message.starts_with("e ")) << message;
      EXPECT_EQ(times, 1) << message;
      written += static_cast<uint64_t>(times);
    }
    const uint64_t lost = ReportedLost(out.Take());
    EXPECT_EQ(written > 0, !writeFails) << written << " written";
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(written + lost, uint64_t{kProducers} * kEach) << written << " written, " << lost << " reported lost";
  }
}

// Anything but a regular file in place of the day's log file fails to open
// at once: a FIFO that nobody reads or a device as a file that cannot be
// appended to, a folder as no file, which cannot be made. Each entry is
// reported and no caller waits for it.
TEST_F(LogFiles, AnythingButARegularFileFailsToOpenAndHoldsNoCaller) {
  FixedClock clock(EncodeDateTime(2024, 1, 15, 12, 0, 0, 0));
  const std::string file = P("log/svc-20240115.txt");
  fs::create_directories(P("log"));
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string report;
  };
  const Case cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "could not append file for write operation (" + std::to_string(ENXIO) + ")\r\n"},  // no reader
      {"device", [&] { fs::create_symlink("/dev/null", file); },
       "could not append file for write operation (" + std::to_string(EINVAL) + ")\r\n"},
      {"folder", [&] { fs::create_directory(file); }, "rewrite file exception (" + std::to_string(EISDIR) + ")\r\n"},
  };
  for (const auto& [what, make, report] : cases) {
    fs::remove(file);
    make();
    CapturedOutput out;
    auto tools = std::make_unique<TkxConsoleTools>();
    tools->AsService = true;
    tools->LogFile = U("log/svc");
    tools->SetQueueLimitForTesting(512);  // about ten entries
    std::atomic<int> logged{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
      producers.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
          tools->Log(kxLog_Info, u"x", u"", TDateTime(0), kxLOT_System);
          ++logged;
        }
      });
    for (int i = 0; i < 200 && logged < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(logged, 200) << what << ": callers wait for a log file that blocks";
    // A writer that waits for a reader of the FIFO is freed by one, so the
    // test ends either way (the lines fit into the FIFO).
    const int reader = logged < 200 ? ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    for (auto& t : producers) t.join();
    tools.reset();
    if (reader >= 0) ::close(reader);
    const std::string reports = out.Take();
    EXPECT_TRUE(reports.starts_with(report)) << what << ": " << reports.substr(0, 100);
    EXPECT_EQ(Occurrences(reports, "EXCEPTION: writing logfile exception ("), 200u) << what;
  }
}

TEST(LogThread, AThreadNeverStartedStopsAtOnce) {
  TkxConsoleTools tools;
  TkxConsoleTools::TkxLogThread thread(tools);  // a flush of its own, never started
  EXPECT_TRUE(thread.Stop(std::chrono::steady_clock::now()));
}  // and its destructor returns

TEST_F(LogFiles, AFullDiskCostsReportsNotTheCaller) {
  FixedClock clock(EncodeDateTime(2024, 1, 15, 12, 0, 0, 0));
  kx::platform::InjectFileFaultForTesting(kx::platform::FileCall::Write, 1, ENOSPC);
  const std::string reports = LogTwoEntries("log/svc");
  kx::platform::ClearFileFaultsForTesting();
  EXPECT_NE(reports.find("EXCEPTION: writing logfile exception ("), std::string::npos) << reports;
}

// A link in place of the day's file whose target is not there yet (a file
// kept elsewhere, rotated away) is followed: the file is made where it points.
TEST_F(LogFiles, ALinkToAMissingFileMakesTheFileItNames) {
  const TDateTime now = EncodeDateTime(2024, 1, 15, 12, 0, 0, 0);
  FixedClock clock(now);
  fs::create_directories(P("log"));
  fs::create_directories(P("kept"));
  fs::create_symlink(P("kept/svc.txt"), P("log/svc-20240115.txt"));
  EXPECT_EQ(LogTwoEntries("log/svc"), "");
  EXPECT_EQ(Read("kept/svc.txt"), TkxConsoleTools::CreateLogText(u"info", u"a", now, u"", true) + "\r\n" +
                                      TkxConsoleTools::CreateLogText(u"info", u"b", now, u"", true) + "\r\n");
}

TEST_F(LogFiles, AFolderBelowARegularFileIsReportedPerEntry) {
  Write("plain", "x");
  const std::string reports = LogTwoEntries("plain/log/svc");
  EXPECT_NE(reports.find("rewrite file exception ("), std::string::npos) << reports;
  EXPECT_EQ(Occurrences(reports, "EXCEPTION: writing logfile exception"), 2u) << reports;
  EXPECT_NE(reports.find("EXCEPTION: closefile exception (ioresult "), std::string::npos) << reports;
}

TEST_F(LogFiles, NoLineIsLostWhenTheProcessExitsWithTheWriterAlive) {
  const std::string folder = P("exit");
  EXPECT_EXIT(
      {
        auto* tools = new TkxConsoleTools();  // never destroyed
        tools->AsService = true;
        tools->LogFile = ToUtf16(folder + "/svc");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
          threads.emplace_back([tools, t] {
            for (int i = 0; i < 5000; ++i)
              tools->Log(kxLog_Info, IntToStr(t) + u" " + IntToStr(i), u"", TDateTime(0), kxLOT_System);
          });
        for (auto& th : threads) th.join();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::vector<int> next(4, 0);
  size_t lines = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::istringstream in(ReadFile(e.path()));
    for (std::string line; std::getline(in, line); ++lines) {
      const size_t colon = line.find(": ");
      const int t = std::stoi(line.substr(colon + 2));
      const int i = std::stoi(line.substr(line.find(' ', colon + 2) + 1));
      EXPECT_EQ(i, next[t]) << line;  // each thread's lines in order
      next[t] = i + 1;
    }
  }
  EXPECT_EQ(lines, 20000u);
}

// A child of the fork tests logs Msg and exits with exit(0), first
// destroying the writer when asked to.
[[noreturn]] void LogInChildAndExit(std::unique_ptr<TkxConsoleTools>& Tools, const UnicodeString& Msg,
                                    bool Destroy) {
  g_forkedChild = true;
  Tools->Log(kxLog_Info, Msg, u"", TDateTime(0), kxLOT_System);
  if (Destroy) Tools.reset();
  std::exit(0);
}

enum class ChildEnd { Exited, Failed, Hung };

// Waits for a child of a fork until Deadline; one still running then is
// killed.
ChildEnd WaitForChild(pid_t Pid, std::chrono::steady_clock::time_point Deadline) {
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(Pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, &status, 0);
    return ChildEnd::Hung;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Exited : ChildEnd::Failed;
}

// A child forked while the writer's thread is in the middle of a flush and
// more entries wait in the queue: the child leaves them to its parent, its
// own entry is written, and it exits at once, also after destroying the
// writer. Nothing else runs at the fork, so this holds under the
// sanitizers too.
TEST_F(LogFiles, AChildLeavesItsParentsEntriesToTheParentAndExitsAtOnce) {
  // Raised to a minute, so that a child that waits for its parent's thread shows.
  const ShutdownWait raised(std::chrono::seconds(60));
  HeldLogThread held(EncodeDateTime(2024, 1, 15, 12, 0, 0, 0));
  auto tools = std::make_unique<TkxConsoleTools>();
  tools->AsService = true;
  tools->LogFile = U("fork/svc");
  held.Arm();
  tools->Log(kxLog_Info, u"parent 0", u"", TDateTime(0), kxLOT_System);
  ASSERT_TRUE(held.WaitUntilHeld());
  for (int i = 1; i < 4; ++i) tools->Log(kxLog_Info, u"parent " + IntToStr(i), u"", TDateTime(0), kxLOT_System);
  std::fflush(nullptr);  // a child's exit writes no buffered output twice
  for (bool destroy : {false, true}) {
    const pid_t pid = ::fork();
    if (pid == 0) LogInChildAndExit(tools, destroy ? u"child destroying" : u"child", destroy);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForChild(pid, std::chrono::steady_clock::now() + std::chrono::seconds(20)), ChildEnd::Exited)
        << (destroy ? "the child that destroyed the writer" : "the child");
  }
  held.Release();
  tools.reset();
  EXPECT_EQ(LoggedMessages(P("fork")), (std::map<std::string, int>{{"child", 1}, {"child destroying", 1},
                                                                    {"parent 0", 1}, {"parent 1", 1},
                                                                    {"parent 2", 1}, {"parent 3", 1}}));
}

// At a normal end of the process the shutdown waits for stalled log outputs
// once, not once per writer: eight writers alive at exit(0) whose files do
// not answer cost one wait of the shutdown's length together, and each
// reports the entries it lost (those queued behind the held write).
TEST_F(LogFiles, AtExitStalledWritersCostOneWaitTogether) {
  constexpr int kWriters = 8, kQueued = 5;
  constexpr auto kWait = std::chrono::seconds(3);
  const std::string reports = P("reports.txt");
  int exiting[2];
  ASSERT_EQ(::pipe(exiting), 0);
  std::fflush(nullptr);  // a child's exit writes no buffered output twice
  const pid_t pid = ::fork();
  if (pid == 0) {
    g_forkedChild = true;
    ::close(exiting[0]);
    const int out = ::open(reports.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(3);
    TkxConsoleTools::SetShutdownWaitForTesting(kWait);
    HeldFileWrite* held = new HeldFileWrite;  // held to the end
    held->Arm();
    std::vector<TkxConsoleTools*> writers;
    for (int k = 0; k < kWriters; ++k) {
      writers.push_back(new TkxConsoleTools());  // alive at exit
      writers.back()->AsService = true;
      writers.back()->LogFile = ToUtf16(P("exit/svc" + std::to_string(k)));
      writers.back()->Log(kxLog_Info, u"held", u"", TDateTime(0), kxLOT_System);
    }
    if (!held->WaitUntilHeld(kWriters)) ::_exit(4);
    for (TkxConsoleTools* tools : writers)  // queued behind the held write
      for (int i = 0; i < kQueued; ++i) tools->Log(kxLog_Info, u"queued", u"", TDateTime(0), kxLOT_System);
    ::write(exiting[1], "x", 1);
    std::exit(0);
  }
  ASSERT_GT(pid, 0);
  ::close(exiting[1]);
  char x = 0;
  const bool reached = ::read(exiting[0], &x, 1) == 1;
  ::close(exiting[0]);
  const ChildEnd end = WaitForChild(pid, std::chrono::steady_clock::now() + kWait + std::chrono::seconds(10));
  ASSERT_TRUE(reached) << "the child did not reach its exit";
  EXPECT_EQ(end, ChildEnd::Exited) << "still running 13 s after exit(0): a wait of 3 s for each stalled writer";
  EXPECT_EQ(ReadFile(reports), [&] {
    std::string each;
    for (int k = 0; k < kWriters; ++k)
      each += "EXCEPTION: " + std::to_string(kQueued) + " log entries lost while the log output did not move\r\n";
    return each;
  }());
}

// The sanitizers' allocator stays locked in a child forked while another
// thread was in it: the plain build alone runs this test (the one above
// forks under the sanitizers).
#if !defined(__SANITIZE_ADDRESS__)
// A host that forks helpers while its threads log (a Python host with the
// fork start method): each child logs once and exits, every other one after
// it destroyed the writer. A child finds the writer's locks free, leaves the
// entries it inherited to its parent, writes its own, and has no thread of
// its parent's to wait for at exit or in the destructor.
TEST_F(LogFiles, AChildForkedWhileThreadsLogLogsAndExitsAtOnce) {
  constexpr int kLoggers = 4, kChildren = 50;
  // Raised to a minute, so that a child that waits for its parent's thread shows.
  const ShutdownWait raised(std::chrono::seconds(60));
  auto tools = std::make_unique<TkxConsoleTools>();
  tools->AsService = true;
  tools->LogFile = U("fork/svc");
  std::atomic<bool> stop{false};
  std::vector<int> logged(kLoggers, 0);
  std::vector<std::thread> loggers;
  for (int t = 0; t < kLoggers; ++t)
    loggers.emplace_back([&, t] {
      int i = 0;
      for (; !stop; ++i) {
        tools->Log(kxLog_Info, u"p " + IntToStr(t) + u" " + IntToStr(i), u"", TDateTime(0), kxLOT_System);
        if (i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      logged[t] = i;
    });
  std::fflush(nullptr);  // a child's exit writes no buffered output twice
  std::vector<std::pair<pid_t, std::chrono::steady_clock::time_point>> children;
  for (int k = 0; k < kChildren; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t pid = ::fork();
    if (pid == 0) LogInChildAndExit(tools, u"child " + IntToStr(k), k % 2 == 1);
    ASSERT_GT(pid, 0);
    children.emplace_back(pid, std::chrono::steady_clock::now());
  }
  stop = true;
  for (auto& l : loggers) l.join();
  int hung = 0, failed = 0;
  std::vector<bool> exited(kChildren, false);
  for (int k = 0; k < kChildren; ++k) {
    const ChildEnd end = WaitForChild(children[k].first, children[k].second + std::chrono::seconds(20));
    hung += end == ChildEnd::Hung;
    failed += end == ChildEnd::Failed;
    exited[k] = end == ChildEnd::Exited;
  }
  tools.reset();
  EXPECT_EQ(hung, 0) << "of " << kChildren << " children, still running 20 s after the fork";
  EXPECT_EQ(failed, 0) << "of " << kChildren << " children, ended otherwise than with exit(0)";

  // Each entry once: every one of the parent's, and each child's own.
  std::vector<int> parentLines(kLoggers, 0);
  std::vector<int> childLines(kChildren, 0);
  for (const auto& [message, times] : LoggedMessages(P("fork"))) {
    std::istringstream in(message);
    std::string who;
    int a = -1, b = -1;
    in >> who >> a >> b;
    if (who == "child") {
      ASSERT_TRUE(a >= 0 && a < kChildren) << message;
      childLines[a] += times;
    } else {
      ASSERT_TRUE(who == "p" && a >= 0 && a < kLoggers && b >= 0 && b < logged[a]) << message;
      EXPECT_EQ(times, 1) << message;
      ++parentLines[a];
    }
  }
  EXPECT_EQ(parentLines, logged);
  for (int k = 0; k < kChildren; ++k) {
    if (exited[k]) {
      EXPECT_EQ(childLines[k], 1) << "child " << k;
    }
  }
}
#endif

TEST(LogConsole, ColoursOnATerminalPlainOnAPipeMutedAsService) {
  kx::testing::PseudoTerminal terminal;
  {
    TkxConsoleTools tools;
    tools.LogToFile = false;
    tools.Log(kxLog_Error, u"bad", u"", kStamp, kxLOT_System);
    tools.Log(kxLog_Info, std::u16string(200, u'x'), u"", kStamp, kxLOT_System);
  }
  std::string screen = terminal.Screen();
  // The terminal's own output processing turns "\n" into "\r\n".
  for (size_t at; (at = screen.find("\r\r\n")) != std::string::npos;) screen.erase(at, 1);
  EXPECT_NE(screen.find("\x1b[91m15.01.24 08:05:09-007                 error.....: bad\r\n"), std::string::npos)
      << screen;
  const std::string cut = std::string("\x1b[36m") +
      ToUtf8(TkxConsoleTools::CreateLogTextW(u"info", std::u16string(200, u'x'), kStamp, u"", true).substr(0, 146)) +
      "...\r\n";
  EXPECT_NE(screen.find(cut), std::string::npos) << screen;

  CapturedOutput out;
  {
    TkxConsoleTools tools;
    tools.LogToFile = false;
    tools.Log(kxLog_Warning, u"plain", u"", kStamp, kxLOT_System);
  }
  {
    TkxConsoleTools tools;
    tools.LogToFile = false;
    tools.AsService = true;
    tools.Log(kxLog_Warning, u"muted", u"", kStamp, kxLOT_System);
  }
  EXPECT_EQ(out.Take(), "15.01.24 08:05:09-007                 warning...: plain\r\n");
}

TEST_F(LogFiles, AStandardOutputNobodyReadsHoldsNeitherTheThreadNorTheDestructor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  kx::platform::console::SetDescriptorsForTesting(std::pair(0, fds[1]));
  std::atomic<bool> destroyed{false};
  // Far more console lines than the pipe holds.
  std::thread service([&] {
    {
      TkxConsoleTools tools;
      tools.LogFile = U("stall/svc");
      for (int i = 0; i < 3000; ++i)
        tools.Log(kxLog_Info, u"line " + IntToStr(i), u"", TDateTime(0), kxLOT_System);
    }
    destroyed = true;
  });
  for (int i = 0; i < 600 && !destroyed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(destroyed) << "the writer's destructor waits for a standard output nobody reads";
  // Reading the pipe frees a stuck thread, so the test ends either way.
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  std::string console;
  char chunk[4096];
  while (!destroyed) {
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n > 0) console.append(chunk, static_cast<size_t>(n));
  }
  service.join();
  kx::platform::console::SetDescriptorsForTesting(std::nullopt);
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) console.append(chunk, static_cast<size_t>(n));
  ::close(fds[0]);
  ::close(fds[1]);
  // The pipe took whole lines from the first on; the file has every line.
  EXPECT_EQ(console.find("info......: line 0\r\n"), 38u) << console.substr(0, 100);
  EXPECT_EQ(console.substr(console.size() - 2), "\r\n");
  size_t lines = 0;
  for (const auto& e : fs::directory_iterator(P("stall"))) {
    const std::string text = ReadFile(e.path());
    lines += std::count(text.begin(), text.end(), '\n');
  }
  EXPECT_EQ(lines, 3000u);
}

}  // namespace

// ---- The document log ----------------------------------------------------------------------

namespace {

// A document log database: a new SQLite file, or a schema of this process on
// the PostgreSQL test server (dropped at the end), with the two tables, a
// "kx_log" row from 2000 and two "META_" columns.
class DocLogDatabase {
 public:
  DocLogDatabase(const std::string& Engine, const std::string& File) : engine_(Engine) {
    std::string timestamp = "DATETIME";
    if (Engine == "SQLite") {
      file_ = File;
      kx::platform::db::CreateDatabase(ToUtf16(file_));
      connectionString_ = u"Provider=SQLite;Data Source=" + ToUtf16(file_);
    } else {
      const std::string server = kx::testing::DatabaseServer("KX_TEST_POSTGRESQL");
      if (server.empty()) return;
      kx::platform::db::EnableOdbc();
      schema_ = ToUtf8(kx::testing::ScratchTable("doclog"));
      Client("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; CREATE SCHEMA " + schema_);
      connectionString_ = ToUtf16(server + ";ConnSettings={SET search_path TO " + schema_ + "}");
      timestamp = "TIMESTAMP";
    }
    Client("CREATE TABLE kx_log (DOCID VARCHAR(32), STACKID VARCHAR(32), CREATIONDATE " + timestamp +
           ", USERNAME VARCHAR(50), SERVICE VARCHAR(50), APPLICATION VARCHAR(50), HOST VARCHAR(50), "
           "LOGTYPE VARCHAR(20), LOGTEXT TEXT, META_AMOUNT VARCHAR(20), Meta_Name VARCHAR(20));"
           "CREATE TABLE kx_meta (DOCID VARCHAR(32), FIELDNAME VARCHAR(50), FIELDVALUE TEXT);"
           "INSERT INTO kx_log (DOCID, CREATIONDATE, LOGTEXT) VALUES ('OLD', '2000-01-01 00:00:00', 'old');");
  }
  ~DocLogDatabase() {
    if (!schema_.empty()) Client("DROP SCHEMA " + schema_ + " CASCADE");
  }
  bool Available() const { return !connectionString_.empty(); }
  const UnicodeString& ConnectionString() const { return connectionString_; }
  // Runs Sql with the engine's own client; rows as lines of "|"-joined fields.
  std::string Client(const std::string& Sql) {
    const std::string sql = schema_.empty() ? Sql : "SET search_path TO " + schema_ + "; " + Sql;
    return kx::testing::RunDatabaseClient(engine_, file_, sql).Output;
  }

 private:
  std::string engine_, file_, schema_;
  UnicodeString connectionString_;
};

class DocLogOnEngines : public kx::testing::ScratchFolderTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(DocLogOnEngines, RowsMetaColumnsAndRetention) {
  DocLogDatabase db(GetParam(), P("doclog.db"));
  if (!db.Available()) KX_SKIP_WITHOUT_SERVER(std::string(), "PostgreSQL");
  TkxConsoleTools tools;
  tools.AsService = true;
  tools.LogToFile = false;
  tools.ConnectionString = db.ConnectionString();
  tools.ServerTechName = u"KxSrv";
  TkxMetaData meta(3);
  meta[0].IntField = u"amount";
  meta[0].ExtField = u"Amount";
  meta[0].Value = u"12.50";
  meta[0].VarValue = Variant::FromUString(u"12.50");
  meta[1].IntField = u"name";
  meta[1].ExtField = u"name";
  meta[1].Value = u"ACME";
  meta[1].VarValue = Variant::FromUString(u"ACME");
  meta[2].IntField = u"x";
  meta[2].ExtField = u"x; DROP TABLE kx_log";  // no such column: dropped, never built into SQL
  meta[2].VarValue = Variant::FromUString(u"evil");
  EXPECT_TRUE(tools.DocLog(u"Create", u"stored", TIdType("DOC1"), TIdType("ST1"), u"", u"", u"App", meta,
                           kxLog_Create));
  EXPECT_EQ(tools.DocLogCount, 1u);
  // The first row ran the retention delete: the old row is gone.
  EXPECT_EQ(db.Client("SELECT DOCID, STACKID, USERNAME, SERVICE, APPLICATION, HOST, LOGTYPE, LOGTEXT, "
                      "META_AMOUNT, Meta_Name FROM kx_log"),
            "DOC1|ST1|system|kxsrv|app|localhost|create|stored|12.50|ACME\n");
  // The table's own names, as the database spells them.
  std::vector<UnicodeString> metaFields = tools.GetDocLogMetaFields();
  for (UnicodeString& name : metaFields) name = UpperText(name);
  EXPECT_EQ(metaFields, (std::vector<UnicodeString>{u"META_AMOUNT", u"META_NAME"}));

  // Meta rows: create writes them, modify replaces them.
  tools.WriteDocMetaDatabase = true;
  EXPECT_TRUE(tools.DocLog(kxLog_Create, u"c", TIdType("DOC2"), TIdType(), u"h", u"U", u"", meta));
  meta.resize(1);
  meta[0].Value = u"99";
  EXPECT_TRUE(tools.DocLog(kxLog_Modify, u"m", TIdType("DOC2"), TIdType(), u"h", u"U", u"", meta));
  EXPECT_EQ(db.Client("SELECT DOCID, FIELDNAME, FIELDVALUE FROM kx_meta"), "DOC2|amount|99\n");

  // Filtered by DocLogLevel: true, nothing written.
  tools.DocLogLevel = 1;
  EXPECT_TRUE(tools.DocLog(kxLog_Info, u"skipped", TIdType("DOC3"), TIdType(), u"", u"", u"", {}));
  EXPECT_EQ(db.Client("SELECT COUNT(*) FROM kx_log"), "3\n");

  // A database error is a false result.
  tools.ConnectionString = u"Provider=SQLite;Data Source=" + U("missing/none.db");
  EXPECT_FALSE(tools.DocLog(u"info", u"x", TIdType(), TIdType(), u"", u"", u"", {}, kxLog_Info));
}

INSTANTIATE_TEST_SUITE_P(Engines, DocLogOnEngines, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
