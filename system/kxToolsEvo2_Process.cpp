/*
 * Carries out program, process, service, system-file and session requests on a system run by
 * systemd and D-Bus. Programs start through kx::platform::StartProcess with a ProcessStart that
 * StartOf builds. Processes are found by comparing upper-cased file names against a process
 * snapshot. Services are read and driven over the system bus as units. ReadSystemFile reads the
 * services and hosts files whole, and LinesOf splits them with their line ends kept, so a rewrite
 * changes only the one entry. Service polling pauses through PollSleep, a static hook that tests
 * can replace.
 */
#include "system/kxToolsEvo2_Process.h"

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dbus/SystemBus.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/Opener.h"
#include "platform/file/AtomicReplace.h"
#include "platform/file/FileSystem.h"
#include "platform/file/Path.h"
#include "platform/os/System.h"
#include "platform/os/SystemFiles.h"
#include "platform/process/Arguments.h"
#include "platform/process/Process.h"
#include "platform/process/ProcessList.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Trim.h"
#include "system/kxToolsEvo2_Identity.h"

namespace TkxTools {
namespace {

using kx::platform::ProcessStart;

// ---- Programs ------------------------------------------------------------------------

int32_t NiceOfPriorityClass(uint32_t Priority) {
  // Five priority class values map onto nice values from 19 down to -20. Any other value gives
  // nice 0, kNormalPriority included.
  switch (Priority) {
    case 0x40: return 19;
    case 0x4000: return 10;
    case 0x8000: return -5;
    case 0x80: return -10;
    case 0x100: return -20;
    default: return 0;
  }
}

// This is the priority the callers without a Priority argument pass. NiceOfPriorityClass has no
// case for it, so those programs run at nice 0.
constexpr uint32_t kNormalPriority = 0x20;

ProcessStart StartOf(const UnicodeString& CommandLine, const UnicodeString& WorkDirectory,
                     uint32_t Priority, bool Detached) {
  // Splitting the command line here means its quoting decides where arguments begin and end.
  // ExecAndWait passes Detached false because it waits on the handle; the ExecProcess forms pass
  // true.
  ProcessStart start;
  start.Arguments = kx::platform::SplitArguments(CommandLine);
  start.WorkDirectory = WorkDirectory;
  start.Nice = NiceOfPriorityClass(Priority);
  start.Detached = Detached;
  return start;
}

UnicodeString CommandLineOf(const UnicodeString& Filename, const UnicodeString& Params) {
  // Quoting Filename keeps a path with blanks as one argument for SplitArguments, while Params go
  // through unchanged. For example, sh and -c "exit 3" give "sh" -c "exit 3".
  return u"\"" + Filename + u"\" " + Params;
}

// ---- Process names -------------------------------------------------------------------

UnicodeString WithoutExe(UnicodeString UpperName) {
  // The size check keeps a name that is only ".EXE" whole instead of emptying it. SLEEP.EXE
  // becomes SLEEP.
  if (UpperName.size() > 4 && UpperName.ends_with(u".EXE")) UpperName.resize(UpperName.size() - 4);
  return UpperName;
}

// Whether a process's name matches the name asked for, both already in the
// same upper case: equal, or equal to the asked name without ".EXE".
bool NameMatches(const UnicodeString& ProcessUpper, const UnicodeString& WantedUpper) {
  return ProcessUpper == WantedUpper || ProcessUpper == WithoutExe(WantedUpper);
}

// ---- Services ------------------------------------------------------------------------

std::function<void(uint32_t)>& PollSleep() {
  // The static is local to the function, so it exists before its first use. It stays empty until
  // detail::SetServicePollSleepForTesting fills it.
  static std::function<void(uint32_t)> sleep;
  return sleep;
}

// PollPause runs between service status readings. When a test has installed a hook, the pause is
// handed to it instead of being slept.
void PollPause(uint32_t Milliseconds) {
  if (PollSleep())
    PollSleep()(Milliseconds);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

bool IsThisComputer(const UnicodeString& Machine) {
  // A blank name, or one made only of backslashes, means this computer. Otherwise the leading
  // backslashes are dropped and the rest is compared in upper case with both the computer name and
  // the host name, so \\mypc matches MYPC.
  std::u16string_view name = TrimBlanks(Machine);
  while (!name.empty() && name.front() == u'\\') name.remove_prefix(1);
  if (name.empty()) return true;
  const UnicodeString upper = UpperText(UnicodeString(name));
  return upper == UpperText(GetComputerName()) ||
         upper == UpperText(ToUtf16(kx::platform::HostName()));
}

std::string UnitOf(const UnicodeString& Service) {
  // The suffix is added only when missing, so kxsrv and kxsrv.service name the same unit.
  std::string unit = ToUtf8(Service);
  if (!unit.ends_with(".service")) unit += ".service";
  return unit;
}

uint32_t StateOf(const kx::platform::dbus::UnitStates& States) {
  // The order of the checks matters. A load state of not-found or error gives 0 whatever the other
  // states are. A thawing, freezing or frozen freezer state then wins over the active state. An
  // active state not listed here, such as maintenance, also gives 0, and ControlService stops
  // polling on 0.
  if (States.LoadState == "not-found" || States.LoadState == "error") return 0;
  if (States.FreezerState == "thawing") return 5;
  if (States.FreezerState == "freezing") return 6;
  if (States.FreezerState == "frozen") return 7;
  const std::string& active = States.ActiveState;
  if (active == "inactive" || active == "failed") return 1;
  if (active == "activating") return 2;
  if (active == "deactivating") return 3;
  if (active == "active" || active == "reloading") return 4;
  return 0;
}

bool ControlService(const UnicodeString& Service, bool Start) {
  // A unit that reads 0 (not loaded, no bus, or another machine) is never asked to start or stop.
  if (GetServiceStatus(UnicodeString(), Service) == 0) return false;
  const std::string unit = UnitOf(Service);
  if (Start)
    kx::platform::dbus::StartUnit(unit);
  else
    kx::platform::dbus::StopUnit(unit);
  // StateOf gives 4 for active or reloading and 1 for inactive or failed.
  const uint32_t awaited = Start ? 4 : 1;
  uint32_t state = 0;
  // The loop takes up to 120 readings with 500 ms pauses between them, about a minute in all. It
  // stops early when the awaited state is reached or the unit falls to 0. The 120th reading skips
  // its pause, so a unit that never arrives costs 119 pauses.
  for (int reading = 1; reading <= 120; ++reading) {
    state = GetServiceStatus(UnicodeString(), Service);
    if (state == 0 || state == awaited || reading == 120) break;
    PollPause(500);
  }
  // Only the last reading counts. A unit still activating after reading 120 therefore answers
  // false.
  return state == awaited;
}

// ---- System files --------------------------------------------------------------------

// The whole of a system file; EInOutError with the system's error when it
// cannot be read.
std::string ReadSystemFile(const UnicodeString& Path) {
  // Any stream error while opening or reading becomes EInOutError with the same error code, for
  // example ENOENT for a missing file.
  try {
    FileStream file(Path, fmOpenRead | fmShareDenyNone);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    // The buffer is sized from the file length and then cut to what Read returned. A file that
    // shrank in between leaves no zero bytes at the end.
    bytes.resize(static_cast<size_t>(file.Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
    return bytes;
  } catch (const EStreamError& e) {
    throw EInOutError(e.ErrorCode);
  }
}

// The file's lines, each with its line end ("\n" or "\r\n"; the last one
// may have none).
struct Line {
  // Both views point into the buffer handed to LinesOf, so that buffer must outlive the lines.
  // Text never includes the line end.
  std::string_view Text;
  std::string_view End;
};
// Lines are split at each LF, and a CR just before the LF goes into End. For example, "a\r\nb"
// gives {a, \r\n} and {b, empty}. Empty input gives no lines, and a final line end adds no empty
// line, so joining every Text and End gives back the exact bytes.
std::vector<Line> LinesOf(std::string_view Bytes) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < Bytes.size()) {
    size_t lf = Bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back({Bytes.substr(start), {}});
      break;
    }
    // The lf > start test keeps the CR check inside this line. It also avoids index -1 when the
    // bytes begin with LF.
    const size_t end = lf > start && Bytes[lf - 1] == '\r' ? lf - 1 : lf;
    lines.push_back({Bytes.substr(start, end - start), Bytes.substr(end, lf + 1 - end)});
    start = lf + 1;
  }
  return lines;
}

// The file's own line end: that of its first line, "\n" when it has none.
std::string_view LineEndOf(std::string_view Bytes) {
  const size_t lf = Bytes.find('\n');
  // Bytes without any LF, an empty file included, count as "\n" files. The lf > 0 test keeps the
  // index in range when the first byte is LF.
  return lf != std::string_view::npos && lf > 0 && Bytes[lf - 1] == '\r' ? "\r\n" : "\n";
}

UnicodeString PadRight(const UnicodeString& Text, size_t Width) {
  // Text is never cut. Text already as long as Width, or longer, comes back unchanged.
  return Text.size() >= Width ? Text : Text + UnicodeString(Width - Text.size(), u' ');
}

size_t FirstBlankOrTab(std::u16string_view Text) { return Text.find_first_of(u" \t"); }

// Writes Bytes over the file Path: atomically when the system lets us
// rename over it, else (a bind-mounted file: EBUSY) in place.
bool RewriteSystemFile(const UnicodeString& Path, std::string_view Bytes) {
  std::string name;
  // A path that cannot be turned into a system path fails before the file is touched.
  if (!kx::platform::ToSystemPath(Path, name)) return false;
  const kx::platform::FileResult replaced = kx::platform::ReplaceFileAtomically(name, Bytes, 0644);
  if (replaced) return true;
  // Only a busy failure falls back to the in-place write; any other failure answers false.
  if (!replaced.Busy()) return false;
  FileStream file(Path, fmOpenWrite | fmShareDenyNone);
  file.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  // The new bytes overwrite the old ones from the start. SetSize then cuts off whatever old bytes
  // lie past them when the content got shorter.
  file.SetSize(static_cast<int64_t>(Bytes.size()));
  return true;
}

}  // namespace

// ---- Programs ------------------------------------------------------------------------

bool ExecAndWait(const UnicodeString& Filename, const UnicodeString& Params, uint16_t,
                 uint32_t& ExitCode, const UnicodeString& WorkDirectory) {
  // ExitCode is cleared first, so a program that fails to start leaves it at 0.
  ExitCode = 0;
  uintptr_t handle = 0;
  if (!kx::platform::StartProcess(
          StartOf(CommandLineOf(Filename, Params), WorkDirectory, kNormalPriority, false), &handle))
    return false;
  // Desktop events keep being pumped while the process runs. The handle is closed once the exit
  // code is in, so none is left behind.
  kx::platform::WaitForProcess(handle, [] { kx::platform::Desktop().PumpEvents(); }, ExitCode);
  kx::platform::CloseProcessHandle(handle);
  return true;
}

bool ExecAndWait(const UnicodeString& Filename, const UnicodeString& Params, uint16_t WindowState,
                 const UnicodeString& WorkDirectory) {
  uint32_t exitCode;
  // The exit code is dropped; the window state is passed along but the other overload ignores it.
  return ExecAndWait(Filename, Params, WindowState, exitCode, WorkDirectory);
}

bool ExecProcess(const UnicodeString& Filename, const UnicodeString& Params, uint16_t,
                 const UnicodeString& WorkDirectory) {
  // No handle is requested, so the result only says whether the start succeeded.
  return kx::platform::StartProcess(
      StartOf(CommandLineOf(Filename, Params), WorkDirectory, kNormalPriority, true), nullptr);
}

bool ExecProcess(const UnicodeString& Filename, const UnicodeString& Params, uint32_t Priority, uint16_t,
                 uintptr_t& ProcessHandle, const UnicodeString& WorkDirectory) {
  // A failed start leaves the handle at 0. A started one stays open until the caller closes it;
  // the tests use CloseProcessHandle.
  ProcessHandle = 0;
  return kx::platform::StartProcess(
      StartOf(CommandLineOf(Filename, Params), WorkDirectory, Priority, true), &ProcessHandle);
}

bool ExecProcess(const UnicodeString& CmdLine, uint16_t) {
  // CmdLine is split as it stands, without the quoting CommandLineOf adds. An empty line gives no
  // program and fails.
  return kx::platform::StartProcess(StartOf(CmdLine, UnicodeString(), kNormalPriority, true), nullptr);
}

bool ShellExecute(const UnicodeString& ShellCommand, uint16_t, bool IsUrl, bool Check) {
  const UnicodeString text(TrimBlanks(ShellCommand));
  if (text.empty()) return false;
  UnicodeString file = text;
  UnicodeString params;
  const size_t blank = text.find(u' ');
  // With Check, the text is split at its first blank into a file and its parameters. Without
  // Check, the whole trimmed text is one name, blanks included.
  if (Check && blank != UnicodeString::npos) {
    file = text.substr(0, blank);
    params = text.substr(blank + 1);
  }
  if (IsUrl) {
    params.clear();
    const UnicodeString lower = LowerText(file);
    if (lower.find(u"http://") == UnicodeString::npos && lower.find(u"https://") == UnicodeString::npos)
      throw Exception(u"invalid url");
  }
  // A URL: a scheme of two or more letters before ":" (one letter is a drive).
  const size_t colon = file.find(u':');
  bool url = colon != UnicodeString::npos && colon >= 2;
  for (size_t i = 0; url && i < colon; ++i) {
    const char16_t c = file[i];
    url = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
          (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
  }
  if (url) return kx::platform::OpenWithDesktop(file);

  // A file in the current folder goes before one of the same name in PATH.
  const bool named = file.find_first_of(u"/\\") == UnicodeString::npos;
  const UnicodeString path = named ? u"./" + file : file;
  ProcessStart start;
  // An existing folder, or an existing entry that ResolveProgram does not resolve, goes to the
  // desktop opener under its unprefixed name. An existing program is started through its ./ path.
  if (kx::platform::EntryExists(path)) {
    if (kx::platform::DirectoryExists(path) || kx::platform::ResolveProgram(path).empty())
      return kx::platform::OpenWithDesktop(file);  // a folder or a document
    start.Arguments.push_back(path);
  } else if (named) {
    start.Arguments.push_back(file);  // looked up in PATH
  } else {
    // A missing path that has a folder part fails without opening anything.
    return false;
  }
  // Parameters are split like a command line, so a "b c" gives the two arguments a and b c.
  for (UnicodeString& argument : kx::platform::SplitArguments(params))
    start.Arguments.push_back(std::move(argument));
  start.Detached = true;
  return kx::platform::StartProcess(start, nullptr);
}

bool ShowFileInExplorer(const UnicodeString& FileName) {
  // An empty URI fails at once. The file manager is asked over D-Bus to show the item. Only when
  // that fails does the containing folder go to the desktop opener, with "." standing in for a
  // bare file name.
  const std::string uri = kx::platform::FileUri(FileName);
  if (uri.empty()) return false;
  if (kx::platform::dbus::ShowItemInFileManager(uri)) return true;
  UnicodeString folder = kx::platform::ExtractFilePath(FileName);
  if (folder.empty()) folder = u".";
  return kx::platform::OpenWithDesktop(folder);
}

// ---- Processes -----------------------------------------------------------------------

bool KillProcess(const UnicodeString& ExeFileName) {
  // Every matching process is killed in snapshot order. The result is that of the last kill, so a
  // later success hides an earlier failure, and no match answers false. Names are compared in
  // ASCII upper case.
  const UnicodeString wanted = AsciiUpper(kx::platform::ExtractFileName(ExeFileName));
  bool last = false;
  for (const kx::platform::ProcessEntry& process : kx::platform::ProcessSnapshot())
    if (NameMatches(AsciiUpper(process.Name), wanted)) last = kx::platform::KillProcessId(process.Pid);
  return last;
}

bool KillProcess(uintptr_t ProcessHandle) { return kx::platform::KillProcessHandle(ProcessHandle); }

bool ProcessExists(const UnicodeString& ExeFileName) {
  // Only the file name part of ExeFileName counts, so C:\bin\x.EXE matches a process named x.
  const UnicodeString wanted = UpperText(kx::platform::ExtractFileName(ExeFileName));
  for (const kx::platform::ProcessEntry& process : kx::platform::ProcessSnapshot())
    if (NameMatches(UpperText(process.Name), wanted)) return true;
  return false;
}

bool ProcessExists(uint32_t PID) { return kx::platform::FindProcess(PID).has_value(); }

bool ProcessExists(uint32_t PID, const UnicodeString& ExeFileName) {
  // The PID must exist, and its process name must match the file name part of ExeFileName.
  const auto process = kx::platform::FindProcess(PID);
  return process && NameMatches(UpperText(process->Name),
                                UpperText(kx::platform::ExtractFileName(ExeFileName)));
}

// Answers false whatever it is given.
bool RemoteCloseApplication(const UnicodeString&) { return false; }

// ---- Services ------------------------------------------------------------------------

uint32_t GetServiceStatus(const UnicodeString& Machine, const UnicodeString& Service) {
  // A machine other than this one answers 0 without any bus call.
  if (!IsThisComputer(Machine)) return 0;
  // ReadUnitStates gives no value when the bus or the unit cannot be read, and that also maps to
  // 0.
  const auto states = kx::platform::dbus::ReadUnitStates(UnitOf(Service));
  return states ? StateOf(*states) : 0;
}

bool StartService(const UnicodeString& Service) { return ControlService(Service, true); }
bool StopService(const UnicodeString& Service) { return ControlService(Service, false); }

// ---- The services and hosts files ----------------------------------------------------

int32_t GetServicesPort(const UnicodeString& Typ) {
  // The first line ServicesLinePort accepts decides, so ftp 21/tcp listed before ftp 2121/udp
  // gives 21. A file that cannot be read throws EInOutError instead of answering -1.
  const std::string bytes = ReadSystemFile(kx::platform::ServicesFilePath());
  for (const Line& line : LinesOf(bytes))
    if (auto port = detail::ServicesLinePort(ToUtf16(line.Text), Typ)) return *port;
  return -1;
}

bool SetServiceSettings(const UnicodeString& Name, const UnicodeString& Port,
                        const UnicodeString& ConnectionType, const UnicodeString& Comment) {
  try {
    const UnicodeString path = kx::platform::ServicesFilePath();
    const std::string bytes = ReadSystemFile(path);
    // At least one blank after the name: a name of 18 units or more glued
    // to its port would make the line unreadable.
    const std::string entry = ToUtf8(PadRight(Name, Name.size() < 18 ? 18 : Name.size() + 1) + Port +
                                     u"/" + PadRight(ConnectionType, 27) + u"#" + Comment);
    // Only the first line whose name matches in upper case is replaced. Later duplicates stay, and
    // every other line keeps its bytes and its line end.
    const UnicodeString wanted = UpperText(Name);
    std::string out;
    out.reserve(bytes.size() + entry.size() + 2);
    bool replaced = false;
    const std::vector<Line> lines = LinesOf(bytes);
    for (const Line& line : lines) {
      // Empty lines are never taken as a match, even when Name is empty.
      if (!replaced && !line.Text.empty() &&
          UpperText(detail::ServicesLineName(ToUtf16(line.Text))) == wanted) {
        out += entry;
        replaced = true;
      } else {
        out += line.Text;
      }
      out += line.End;
    }
    if (!replaced) {
      const std::string_view end = LineEndOf(bytes);
      // An unfinished last line first gets the file's own line end, so the entry starts a line of
      // its own. The entry then ends with that same CRLF or LF.
      if (!lines.empty() && lines.back().End.empty()) out += end;
      out += entry;
      out += end;
    }
    return RewriteSystemFile(path, out);
  } catch (...) {
    return false;
  }
}

bool SetHostSettings(const UnicodeString& Address, const UnicodeString& Host) {
  try {
    // Appending means a missing file fails the open and is never created. Reading first tells
    // which line end the file uses.
    FileStream file(kx::platform::HostsFilePath(), fmOpenReadWrite | fmAppend | fmShareDenyNone);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    bytes.resize(static_cast<size_t>(file.Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
    const std::string_view end = LineEndOf(bytes);
    std::string line;
    // A break goes in first when the file does not end with LF, so the entry never joins an
    // unfinished last line.
    if (!bytes.empty() && bytes.back() != '\n') line += end;
    line += ToUtf8(Address + u"  " + Host);
    line += end;
    file.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    return true;
  } catch (...) {
    return false;
  }
}

bool GetHostSettings(const UnicodeString& Host, UnicodeString& Address) {
  // A read failure throws EInOutError. Address is set only from the first accepted line and is
  // left untouched when nothing matches.
  const std::string bytes = ReadSystemFile(kx::platform::HostsFilePath());
  const UnicodeString wanted = UpperText(Host);
  for (const Line& line : LinesOf(bytes)) {
    if (auto address = detail::HostsLineAddress(ToUtf16(line.Text), wanted)) {
      Address = std::move(*address);
      return true;
    }
  }
  return false;
}

bool InstallINF(const UnicodeString&, uintptr_t) { return false; }

// ---- Session -------------------------------------------------------------------------

bool SystemShutDown(bool, bool Reboot, bool PowerOff, bool LogOff) {
  using kx::platform::dbus::PowerAction;
  // LogOff wins over the other flags, and Reboot wins over PowerOff; with none of them set, the
  // system is halted. The first parameter is ignored.
  if (LogOff) return kx::platform::dbus::TerminateOwnSession();
  if (Reboot) return kx::platform::dbus::RequestPowerAction(PowerAction::Reboot);
  return kx::platform::dbus::RequestPowerAction(PowerOff ? PowerAction::PowerOff : PowerAction::Halt);
}

namespace detail {

std::optional<int32_t> ServicesLinePort(const UnicodeString& Line, const UnicodeString& Typ) {
  UnicodeString text = Line;
  // Tabs become blanks so that either one separates fields. The name is whatever precedes the
  // first blank of the trimmed line, so a line without a blank has an empty name. Names compare
  // with ASCII upper case, so café matches only in its own case.
  for (char16_t& c : text)
    if (c == u'\t') c = u' ';
  const std::u16string_view trimmed = TrimBlanks(text);
  const size_t blank = trimmed.find(u' ');
  const std::u16string_view name =
      blank == std::u16string_view::npos ? std::u16string_view() : trimmed.substr(0, blank);
  if (AsciiUpper(name) != AsciiUpper(Typ)) return std::nullopt;
  // What follows the name is trimmed, and the port is the part before the first slash with every %
  // dropped. For example, odd 1%2%3/tcp gives 123.
  const std::u16string_view rest =
      TrimBlanks(trimmed.substr(Typ.size() < trimmed.size() ? Typ.size() : trimmed.size()));
  const size_t slash = rest.find(u'/');
  UnicodeString port;
  for (const char16_t c : TrimBlanks(slash == std::u16string_view::npos ? std::u16string_view()
                                                                         : rest.substr(0, slash)))
    if (c != u'%') port.push_back(c);
  // A line with no slash, or nothing before it, gives 0. Text that is not a whole number, such as
  // 1a, gives -1 through StrToIntDef.
  if (port.empty()) return 0;
  return StrToIntDef(port, -1);
}

UnicodeString ServicesLineName(const UnicodeString& Line) {
  // The name is whatever precedes the first blank or tab. A line with neither has no name, so it
  // never matches a non-empty name in SetServiceSettings.
  const size_t blank = FirstBlankOrTab(Line);
  return blank == UnicodeString::npos ? UnicodeString() : UnicodeString(TrimBlanks(Line.substr(0, blank)));
}

std::optional<UnicodeString> HostsLineAddress(const UnicodeString& Line, const UnicodeString& HostUpper) {
  // Lines starting with # never match, and neither does an empty host. The match is a substring
  // search over the whole upper-cased line, so LOCAL finds localhost. The address is the line's
  // first field.
  if (Line.empty() || Line[0] == u'#' || HostUpper.empty()) return std::nullopt;
  if (UpperText(Line).find(HostUpper) == UnicodeString::npos) return std::nullopt;
  const size_t blank = FirstBlankOrTab(Line);
  return blank == UnicodeString::npos ? UnicodeString() : UnicodeString(TrimBlanks(Line.substr(0, blank)));
}

// Passing nullptr empties the hook, so PollPause sleeps for real again.
void SetServicePollSleepForTesting(std::function<void(uint32_t)> Sleep) { PollSleep() = std::move(Sleep); }

}  // namespace detail

}  // namespace TkxTools
