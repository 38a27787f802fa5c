// tools/kxhost/kxHost.h — drives the plug-in from a script, the way a host
// application does: loads it with dlopen, calls kxWideExport and kxBuildTest
// and checks the call contract on every answer.
//
// Script, one call per line (UTF-8; a leading byte-order mark is skipped);
// blank lines and lines starting with "#" are skipped:
//   NNN              kxWideExport(NNN) with an empty Data
//   NNN<TAB>text     Data holds text, verbatim but for the escapes \\ \t \n
//                    \r \uXXXX (any UTF-16 unit, lone surrogates included),
//                    \$ and ${NAME} (the environment variable; unset is an error)
//   NNN<TAB>@PATH    Data holds the UTF-8 file PATH (escapes apply to PATH)
//   buildtest N      kxBuildTest(N)
//   reload           dlclose, then dlopen again (a fresh plug-in state)
//
// Output, one UTF-8 line per call: the number, " -> ", the result; then
// data="..." for 101, 105, 850 and any command that changed Data, and
// error="..." on -1, written with the same escapes (a quote as \u0022, other
// control characters and lone surrogates as \uXXXX) so that output compares
// exactly.
//
// Contract checks: each buffer ends at an inaccessible page, so a write past
// it faults; ErrorText holds a sentinel that must survive every answer 0;
// every answer must end in a zero inside its buffer.
//
// Reading is bounded by what Data can hold, whatever a script or a file
// feeds: a line at most 6 bytes for each unit of DataUnits (a \uXXXX escape
// is one unit) and 32 + PATH_MAX for the command and a path; an @PATH file
// at most 3 bytes a unit (the longest UTF-8 form of one unit). A script is
// read line by line and has no bound of its own. Past a bound the script
// stops with "cannot read SCRIPT (too large)" or "line N: cannot read PATH
// (too large)"; memory that cannot be had for a read is "(out of memory)"
// there. Diagnostics show a script's text and every path (the script's, an
// @PATH file's, the plug-in's, the sandbox folder's, and each time the
// system's own text names one) escaped as the output is, and a text longer
// than 256 bytes cut to its first 256 bytes and its length ("... (N
// bytes)").
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace kx::host {

enum ExitCode : int {
  kAllSucceeded = 0,
  kSomeFailed = 1,   // at least one call (buildtest included) answered -1
  kUsageError = 2,   // usage, script or load errors
  kContractViolation = 3,
};

struct HostOptions {
  std::string PluginPath;
  size_t DataUnits = 1 << 20;   // UTF-16 units of Data, terminator included
  size_t ErrorUnits = 1 << 16;  // UTF-16 units of ErrorText
  // False leaves the plug-in loaded after the script, the way a host that
  // simply exits does: its unloading then happens at the process's exit.
  bool UnloadAtEnd = true;
};

// How a read ended.
enum class ReadOutcome { kRead, kEnd, kUnreadable, kTooLarge, kOutOfMemory };

// The lines of a script, one at a time: from a file descriptor, read as the
// lines are asked for, or from a text in memory.
class ScriptLines {
 public:
  explicit ScriptLines(int Fd) : fd_(Fd) {}  // Fd stays open
  explicit ScriptLines(std::string Text) : buffer_(std::move(Text)) {}

  // The next line without its LF: kRead, kEnd after the last line, or a
  // failure. A line longer than Limit bytes is kTooLarge, found without
  // reading more than Limit bytes of it.
  ReadOutcome Next(size_t Limit, std::string& Line);

 private:
  int fd_ = -1;
  bool ended_ = false;
  std::string buffer_;  // read but not yet handed out from pos_ on
  size_t pos_ = 0;
};

// Runs Script against the plug-in; output lines go to Out, diagnostics to
// Err; ScriptName names the script in them. Answers one of ExitCode.
int RunScript(const HostOptions& Options, ScriptLines& Script, const std::string& ScriptName,
              std::ostream& Out, std::ostream& Err);
// The same for a whole script in memory, named "the script".
int RunScript(const HostOptions& Options, const std::string& Script, std::ostream& Out,
              std::ostream& Err);

// Texts in the output are written by EscapedText (platform/rtl/Text.h):
// "\\", "\t", "\n", "\r", "\u0022" for a quote, "\uXXXX" for other control
// characters (U+0000 to U+001F, U+007F to U+009F) and lone surrogates; the
// rest as UTF-8.

// Any bytes (a script's text, a path) as a diagnostic shows them: escaped
// as the output is (bytes that are no UTF-8 as \uDCxx), and past 256 bytes
// cut at a character's start, followed by "... (N bytes)" (ShownBytes).
std::string ShownInDiagnostic(std::string_view Bytes);

// The text of a script line's argument with its escapes and variables
// resolved; false with Error set for a bad escape or an unset variable.
bool UnescapeScriptText(const std::string& Text, std::u16string& Result, std::string& Error);

// The whole content of the file at Path (a pipe too), read up to Limit
// bytes: kRead, kTooLarge for more, kUnreadable when it cannot be opened or
// read (a folder, say), kOutOfMemory when its bytes cannot be held.
ReadOutcome ReadFileUpTo(const std::string& Path, size_t Limit, std::string& Bytes);

// Creates Dir (and parents) and points VANTOSYS, VANTO_REGISTRY_DIR and
// TMPDIR into it, SANDBOX at it; false with Error set when it cannot.
bool PrepareSandbox(const std::string& Dir, std::string& Error);

}  // namespace kx::host
