/*
 * Reads start parameters from the process's command line, waits on and titles the terminal, and
 * wraps named mutexes. Every parameter lookup goes through the anonymous helpers. Params rebuilds
 * the argument list with quotes dropped and slot 0 set to the host program's path. MatchParam
 * splits one argument at its first separator and compares the upper-cased key, and lookups scan
 * from index 1 onward. GetStartParameter adds an INI fallback and reports errors through Message,
 * and each mutex wrapper turns any exception into false.
 */
#include "environment/kxConsoleTools.h"

#include <chrono>
#include <optional>
#include <thread>

#include "environment/kxVanto_Identity.h"
#include "platform/Console.h"
#include "platform/NamedMutex.h"
#include "platform/file/FileSystem.h"
#include "platform/os/CommandLine.h"
#include "platform/os/HostProgram.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Trim.h"
#include "system/kxToolsEvo2_Identity.h"
#include "system/kxTypes_Variant.h"
#include "text/kxStrings.h"

namespace {

// ParamStrW(0) ... ParamStrW(ParamCount), read once.
std::vector<UnicodeString> Params() {
  std::vector<UnicodeString> params = kx::platform::CommandLineArguments();
  for (UnicodeString& p : params) std::erase(p, u'"');
  // With no arguments at all an empty slot is added so that index 0 exists for the host path. The
  // loops from index 1 then find nothing.
  if (params.empty()) params.emplace_back();
  params[0] = ToUtf16(kx::platform::HostProgramFileName());
  return params;
}

// The value of Param when its part before the first Separator, upper-cased,
// is Key; nullopt otherwise (also without a Separator).
std::optional<UnicodeString> MatchParam(const UnicodeString& Param, const UnicodeString& Key,
                                        const UnicodeString& Separator) {
  // An empty separator is refused outright, because find would otherwise report it at position 0.
  if (Separator.empty()) return std::nullopt;
  const size_t at = Param.find(Separator);
  if (at == UnicodeString::npos || UpperText(Param.substr(0, at)) != Key) return std::nullopt;
  // Splits at the first separator: "--x=a=b" with key "--X" compares "--X" and returns "a=b".
  return Param.substr(at + Separator.size());
}

// The first matching value of a "--name=value" argument.
std::optional<UnicodeString> FirstParam(const UnicodeString& Name, const AnsiString& Prefix) {
  const UnicodeString key = ToUtf16(Prefix) + UpperText(Name);
  const std::vector<UnicodeString> params = Params();
  // Index 1 onward, so the program path in slot 0 is never taken for a parameter.
  for (size_t i = 1; i < params.size(); ++i)
    if (auto value = MatchParam(params[i], key, u"=")) return value;
  return std::nullopt;
}

}  // namespace


// ---- Command line ------------------------------------------------------------------

UnicodeString TkxConsoleTools::ParamStrW(int32_t Index) {
  if (Index == 0) return ToUtf16(kx::platform::HostProgramFileName());
  std::vector<UnicodeString> arguments = kx::platform::CommandLineArguments();
  // -1 becomes 0, which is argument 0 as written rather than the resolved host path. -2 becomes -1
  // and is rejected below.
  if (Index < 0) ++Index;  // -1 is argument 0 as it was written
  if (Index < 0 || static_cast<size_t>(Index) >= arguments.size()) return UnicodeString();
  std::erase(arguments[Index], u'"');
  return arguments[Index];
}

int32_t TkxConsoleTools::ParamCount() {
  const size_t n = kx::platform::CommandLineArguments().size();
  // Argument 0 is the program, so a list of one entry or none both give 0.
  return n == 0 ? 0 : static_cast<int32_t>(n - 1);
}

bool TkxConsoleTools::GetStartParams(const UnicodeString& Name, TStringList*& Values,
                                     const AnsiString& Prefix) {
  // A null Values receives a new list that the caller then owns, while an existing list is reused
  // after Clear.
  if (Values == nullptr) Values = new TStringList();
  Values->Clear();
  const UnicodeString key = ToUtf16(Prefix) + UpperText(Name);
  const std::vector<UnicodeString> params = Params();
  for (size_t i = 1; i < params.size(); ++i)
    if (const auto value = MatchParam(params[i], key, u"=")) Values->Add(*value);
  // True even when nothing matched, so callers must look at the list's contents.
  return true;
}

Variant TkxConsoleTools::GetStartParam(const UnicodeString& Name, const Variant& Default,
                                       const AnsiString& Prefix) {
  const std::optional<UnicodeString> value = FirstParam(Name, Prefix);
  return value ? Variant::FromUString(*value) : Default;
}

Variant TkxConsoleTools::GetStartParamEx(const UnicodeString& Name, const Variant& Default,
                                         const AnsiString& Prefix, uint16_t ResultType) {
  const std::optional<UnicodeString> value = FirstParam(Name, Prefix);
  if (!value) return Default;
  // A ResultType of varNull means the value is read as Default's own type.
  return TkxTypes::StrToVarExt(*value,
                               ResultType == varNull ? TkxTypes::GetVarType(Default) : ResultType);
}

UnicodeString TkxConsoleTools::BuildParamString(const std::vector<UnicodeString>& Params,
                                                const AnsiString& Prefix) {
  const UnicodeString prefix = ToUtf16(Prefix);
  UnicodeString line;
  // Each element gets a trailing blank, and TrimBlanks removes the last one: {"a=1"} with "--"
  // becomes "\"--a=1\"".
  for (const UnicodeString& p : Params) line += u"\"" + prefix + p + u"\" ";
  return UnicodeString(TrimBlanks(line));
}

bool TkxConsoleTools::GetHelpStartParamState() {
  const std::vector<UnicodeString> params = Params();
  // Size 2 means the program plus exactly one argument, so any extra argument turns help off.
  return params.size() == 2 && (params[1] == u"/?" || params[1] == u"-?" || params[1] == u"--?");
}

UnicodeString TkxConsoleTools::GetOwnCommandLine() {
  UnicodeString line;
  // Params has dropped every double quote, so an argument containing blanks cannot be told apart
  // from several arguments in this line.
  for (const UnicodeString& p : Params()) line += p + u" ";
  return UnicodeString(TrimBlanks(line));
}

// ---- Start parameters with defaults ------------------------------------------------------

Variant TkxConsoleTools::GetStartParameter(const UnicodeString& Name, const Variant& Default,
                                           const AnsiString& ParamPrefix,
                                           const AnsiString& ParamValueSeparator) {
  Variant result = Default;
  // Cleared first, so afterwards Message holds only this call's error.
  Message.Clear();
  try {
    const UnicodeString key = ToUtf16(ParamPrefix) + UpperText(Name);
    const UnicodeString separator = ToUtf16(ParamValueSeparator);
    const std::vector<UnicodeString> params = Params();
    for (size_t i = 1; i < params.size(); ++i) {
      if (const auto value = MatchParam(params[i], key, separator)) {
        // A command-line match returns at once and skips the INI file. If the conversion raises,
        // the catch below leaves Default as the answer.
        return TkxTypes::StrToVarExt(*value, TkxTypes::GetVarType(Default));
      }
    }
    // The INI fallback needs a path that exists and is not a directory. Otherwise Default stands.
    if (DefaultStartParamIni.empty() || !kx::platform::EntryExists(DefaultStartParamIni) ||
        kx::platform::DirectoryExists(DefaultStartParamIni))
      return result;
    const TMemIniFile ini(DefaultStartParamIni);
    // A missing key keeps Default itself, including its Variant type, instead of a value rebuilt
    // by the typed readers.
    if (!ini.ValueExists(u"Parameters", Name)) return result;
    // The reader follows Default's type. A Boolean Default reads through ReadBool, and any
    // non-integer, non-Boolean Default reads the raw text.
    switch (VarType(Default)) {
      case varSmallint:
      case varInteger:
      case varByte:
      case varWord:
      case varLongWord:
      case varInt64:
        result = Variant::FromInteger(ini.ReadInteger(u"Parameters", Name, Default.ToInteger()));
        break;
      case varBoolean:
        result = Variant::FromBoolean(ini.ReadBool(u"Parameters", Name, Default.ToBoolean()));
        break;
      default:
        result = Variant::FromUString(ini.ReadString(u"Parameters", Name, VarToStr(Default)));
        break;
    }
  } catch (const Exception& e) {
    // Only Exception is caught, and result is assigned last, so an error here leaves Default as
    // the answer. Other exception types propagate.
    Message = e.Message;
  }
  return result;
}

bool TkxConsoleTools::GetStartParameters(const UnicodeString& Name, TStringList*& Values,
                                         const AnsiString& Prefix) {
  try {
    // Any exception is swallowed, so the answer is true even when Values was not filled.
    GetStartParams(Name, Values, Prefix);
  } catch (...) {
  }
  return true;
}

// ---- Console --------------------------------------------------------------------------

bool TkxConsoleTools::KeyPressed() { return kx::platform::console::KeyPressed(); }

bool TkxConsoleTools::WaitForKeypressed(int32_t WaitSeconds) {
  // Counted in half seconds, and the key test comes after each sleep, so at least 0.5 s always
  // passes.
  double counted = 0.0;
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    counted += 0.5;
    if (KeyPressed()) break;
    // The strict > means WaitSeconds 2 stops when counted reaches 2.5, after five sleeps.
    if (WaitSeconds > 0 && counted > WaitSeconds) break;
  }
  return true;
}

bool TkxConsoleTools::ClsConsole() { return kx::platform::console::ClearScreen(); }

bool TkxConsoleTools::SetConsoleTitle() {
  UnicodeString title = ServerName.Get();
  // InstanceId is read once so that the test and the text use the same value while another thread
  // may change it.
  const int32_t instanceId = InstanceId;
  if (instanceId > 0) title += u" (instance id " + IntToStr(instanceId) + u")";
  return kx::platform::console::SetTitle(title);
}

// ---- Mutexes ----------------------------------------------------------------------------

bool TkxConsoleTools::IsMutexActive(const UnicodeString& MutexName) {
  try {
    // An exception gives false, the same answer as for a mutex that does not exist.
    return kx::platform::named_mutex::IsActive(MutexName);
  } catch (...) {
    return false;
  }
}

bool TkxConsoleTools::WaitForMutex(const UnicodeString& MutexName, int32_t Wait) {
  try {
    // A time-out also counts as success here, and only the Failed result gives false.
    return kx::platform::named_mutex::Wait(MutexName, Wait) !=
           kx::platform::named_mutex::WaitResult::Failed;
  } catch (...) {
    return false;
  }
}

bool TkxConsoleTools::RegisterMutex(const UnicodeString& MutexName) {
  try {
    // Any result other than Created gives false, so an existing mutex and an error look the same.
    return kx::platform::named_mutex::Create(MutexName) ==
           kx::platform::named_mutex::CreateResult::Created;
  } catch (...) {
    return false;
  }
}

bool TkxConsoleTools::CloseMutex(const UnicodeString& MutexName) {
  try {
    // Any result other than Released gives false.
    return kx::platform::named_mutex::Release(MutexName) ==
           kx::platform::named_mutex::ReleaseResult::Released;
  } catch (...) {
    return false;
  }
}
