/*
 * Loads an export plug-in with dlopen and runs a line-based script against its two entry points,
 * checking after each call that the plug-in kept its side of the answer contract. RunScript pulls
 * lines through ScriptLines::Next and skips blanks and comments. It handles "reload" and
 * "buildtest" itself; any other line is a command number with optional TAB-separated text, which
 * UnescapeScriptText and ReadFileUpTo turn into UTF-16. That text goes into a GuardedBuffer ending
 * at an inaccessible page, and the error buffer gets a sentinel. After the call both buffers must
 * still hold a zero, and the sentinel must be unchanged when the answer is 0.
 */
#include "tools/kxhost/kxHost.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/rtl/NumberText.h"
#include "platform/rtl/Text.h"

namespace kx::host {
namespace {

using WideExportFn = int32_t (*)(int32_t, char16_t*, int32_t, char16_t*);
using BuildTestFn = int32_t (*)(int32_t);

// Filler of the unused part of a buffer: a missing terminator shows as no
// zero before the guard page.
constexpr char16_t kFiller = u'\xA5A5';
// RunScript refuses an error buffer that cannot hold this text plus its zero, and after an answer
// of 0 the error buffer must read back exactly this text.
const std::u16string kSentinel = u"kxhost sentinel \xFFFF";

// Units ending exactly at an inaccessible page.
class GuardedBuffer {
 public:
  // Rounds the byte size up to whole pages and adds one page, then places start_ so the last unit
  // ends where that extra page begins. Example with 4096-byte pages and 100 units: bytes 200,
  // total 8192, start_ at base+3896. Zero units become one so data() always has a writable unit.
  explicit GuardedBuffer(size_t units) : units_(std::max<size_t>(units, 1)) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = units_ * sizeof(char16_t);
    total_ = (bytes + page - 1) / page * page + page;
    void* base = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<char*>(base);
    // Reaching past the last unit now faults at once instead of touching neighbouring memory.
    mprotect(base_ + total_ - page, page, PROT_NONE);
    start_ = reinterpret_cast<char16_t*>(base_ + total_ - page - bytes);
  }
  ~GuardedBuffer() { munmap(base_, total_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  char16_t* data() { return start_; }
  size_t units() const { return units_; }
  // Text, its zero, then filler; false when it does not fit.
  bool Fill(const std::u16string& text) {
    // Room is needed for the zero too: with 4 units at most 3 units of text fit.
    if (text.size() + 1 > units_) return false;
    // The whole buffer is refilled on each call, so a zero left by an earlier call cannot pass for
    // a terminator.
    std::fill(start_, start_ + units_, kFiller);
    std::copy(text.begin(), text.end(), start_);
    start_[text.size()] = u'\0';
    return true;
  }
  // The text up to its zero; false when no zero lies inside the buffer.
  bool Read(std::u16string& text) const {
    // The search is bounded by units_, so Read itself never touches the guard page.
    const char16_t* end = std::find(start_, start_ + units_, u'\0');
    if (end == start_ + units_) return false;
    text.assign(static_cast<const char16_t*>(start_), end);
    return true;
  }

 private:
  size_t units_;
  size_t total_ = 0;
  char* base_ = nullptr;
  char16_t* start_ = nullptr;
};

class Plugin {
 public:
  ~Plugin() { Unload(); }
  bool Load(const std::string& path, std::string& error) {
    // RTLD_NOW resolves every symbol while loading, so a broken library fails here rather than
    // partway through the script.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      error = dlerror();
      return false;
    }
    wide_ = reinterpret_cast<WideExportFn>(dlsym(handle_, "kxWideExport"));
    build_ = reinterpret_cast<BuildTestFn>(dlsym(handle_, "kxBuildTest"));
    if (wide_ == nullptr || build_ == nullptr) {
      error = path + ": kxWideExport or kxBuildTest missing";
      // A library lacking either entry point is closed again, leaving the Plugin empty.
      Unload();
      return false;
    }
    return true;
  }
  void Unload() {
    if (handle_ != nullptr) dlclose(handle_);
    Forget();
  }
  // Keeps the library loaded until the process ends.
  void Forget() {
    handle_ = nullptr;
    wide_ = nullptr;
    build_ = nullptr;
  }
  int32_t WideExport(int32_t command, char16_t* data, char16_t* error) {
    // The third argument is always passed as 0.
    return wide_(command, data, 0, error);
  }
  int32_t BuildTest(int32_t value) { return build_(value); }

 private:
  void* handle_ = nullptr;
  WideExportFn wide_ = nullptr;
  BuildTestFn build_ = nullptr;
};

bool ParseInt(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && ptr == last;
}


// For these three command numbers the result line shows the data even when it equals the input.
bool AlwaysShowsData(int32_t command) {
  return command == 101 || command == 105 || command == 850;
}

// The bounds of one read (see the top of kxHost.h): a line has room for the
// command and for a path of any length, which Data never holds.
size_t LineLimit(const HostOptions& options) { return 6 * options.DataUnits + 32 + PATH_MAX; }
size_t FileLimit(const HostOptions& options) { return 3 * options.DataUnits; }

// What a diagnostic says after "cannot read NAME" for Outcome.
const char* ReadFailure(ReadOutcome outcome) {
  switch (outcome) {
    case ReadOutcome::kTooLarge: return " (too large)";
    case ReadOutcome::kOutOfMemory: return " (out of memory)";
    default: return "";
  }
}

// The system's text on a library that cannot be loaded names it as it was
// given, once or more: each time it is shown as kxhost shows a path.
std::string ShownLoadError(const std::string& path, const std::string& error) {
  std::string shown;
  size_t at = 0;
  // Each occurrence of the path splits the error: the text before it and the path are shown
  // separately, and at moves past the path. An empty path skips the loop, so the whole error is
  // shown once. Example: error "x: no x" with path "x" gives pieces "", "x", ": no ", "x", then
  // "".
  for (size_t found; !path.empty() && (found = error.find(path, at)) != std::string::npos; at = found + path.size())
    shown += ShownInDiagnostic(std::string_view(error).substr(at, found - at)) + ShownInDiagnostic(path);
  return shown + ShownInDiagnostic(std::string_view(error).substr(at));
}

// Read(fd, buffer, size) with EINTR retried.
ssize_t ReadSome(int fd, char* buffer, size_t size) {
  ssize_t n;
  do {
    // A read interrupted by a signal is retried rather than reported as a failure.
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

// The returned line excludes its LF. A last line without an LF is still kRead, and kEnd comes only
// when no byte of a new line was seen. Without a descriptor only bytes already in buffer_ are
// read.
ReadOutcome ScriptLines::Next(size_t limit, std::string& line) {
  line.clear();
  bool any = false;  // a line has begun, if only with its LF
  try {
    for (;;) {
      if (pos_ == buffer_.size()) {
        if (fd_ < 0 || ended_) return any ? ReadOutcome::kRead : ReadOutcome::kEnd;
        buffer_.resize(1 << 16);
        pos_ = 0;
        const ssize_t n = ReadSome(fd_, buffer_.data(), buffer_.size());
        // The buffer is shrunk before n is checked, so after an error or the end pos_ equals its
        // size.
        buffer_.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (n < 0) return ReadOutcome::kUnreadable;
        // After a zero-byte read the descriptor is never read again; later calls return kEnd.
        ended_ = n == 0;
        continue;
      }
      any = true;
      const char* start = buffer_.data() + pos_;
      const size_t available = buffer_.size() - pos_;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
      const size_t take = lf != nullptr ? static_cast<size_t>(lf - start) : available;
      if (take > limit - line.size()) return ReadOutcome::kTooLarge;
      line.append(start, take);
      pos_ += take;
      if (lf != nullptr) {
        // Steps over the LF so the next call starts after it; a CR before the LF stays in the
        // line.
        ++pos_;
        return ReadOutcome::kRead;
      }
    }
  } catch (const std::bad_alloc&) {
    return ReadOutcome::kOutOfMemory;
  }
}

ReadOutcome ReadFileUpTo(const std::string& path, size_t limit, std::string& bytes) {
  bytes.clear();
  // A zero ends the name for open, which would read another file.
  if (path.find('\0') != std::string::npos) return ReadOutcome::kUnreadable;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadOutcome::kUnreadable;
  ReadOutcome outcome = ReadOutcome::kRead;
  try {
    char buffer[1 << 16];
    for (ssize_t n; (n = ReadSome(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        outcome = ReadOutcome::kUnreadable;
        break;
      }
      // Same subtraction form as in Next, so bytes never exceeds limit.
      if (static_cast<size_t>(n) > limit - bytes.size()) {
        outcome = ReadOutcome::kTooLarge;
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    outcome = ReadOutcome::kOutOfMemory;
  }
  ::close(fd);
  // Swapping with an empty string also frees the memory of a partial read.
  if (outcome != ReadOutcome::kRead) std::string().swap(bytes);
  return outcome;
}

std::string ShownInDiagnostic(std::string_view bytes) { return ShownBytes(bytes, 256); }

bool UnescapeScriptText(const std::string& text, std::u16string& result, std::string& error) {
  result.clear();
  std::string pending;  // UTF-8 bytes waiting for the codec
  auto flush = [&] {
    result += ToUtf16(pending);
    pending.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only "${" starts a variable; a lone "$" is kept as it is, and the variable's value is not
    // unescaped again.
    if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
      const size_t close = text.find('}', i + 2);
      if (close == std::string::npos) {
        error = "unterminated ${";
        return false;
      }
      const std::string name = text.substr(i + 2, close - i - 2);
      const char* value = std::getenv(name.c_str());
      if (value == nullptr) {
        error = "environment variable " + ShownInDiagnostic(name) + " is not set";
        return false;
      }
      pending += value;
      i = close;
      continue;
    }
    if (c != '\\') {
      pending += c;
      continue;
    }
    if (i + 1 >= text.size()) {
      error = "a lone \\ at the end of the line";
      return false;
    }
    const char e = text[++i];
    switch (e) {
      case '\\': pending += '\\'; break;
      case 't': pending += '\t'; break;
      case 'n': pending += '\n'; break;
      case 'r': pending += '\r'; break;
      case '$': pending += '$'; break;
      case 'u': {
        // Four characters must follow the u, so i+4 must be a valid index.
        if (i + 4 >= text.size()) {
          error = "\\u needs four hexadecimal digits";
          return false;
        }
        char16_t unit = 0;
        for (size_t k = 1; k <= 4; ++k) {
          const int d = HexDigitValue(text[i + k]);
          if (d < 0) {
            error = "\\u needs four hexadecimal digits";
            return false;
          }
          unit = static_cast<char16_t>(unit * 16 + d);
        }
        // Flushing first keeps the bytes before the escape ahead of the unit in result.
        flush();
        result += unit;
        i += 4;
        break;
      }
      default:
        error = "unknown escape \\" + ShownInDiagnostic(std::string_view(&e, 1));
        return false;
    }
  }
  flush();
  return true;
}

// Turns dir into an absolute path and creates three folders under it, pointing an environment
// variable at each (existing values are overwritten), then sets SANDBOX to the root. main calls it
// before RunScript loads the plug-in.
bool PrepareSandbox(const std::string& dir, std::string& error) {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::absolute(dir, ec);
  if (ec) {
    error = ShownInDiagnostic(dir) + ": " + ec.message();
    return false;
  }
  const std::pair<const char*, const char*> folders[] = {
      {"VANTOSYS", "vanto"}, {"VANTO_REGISTRY_DIR", "registry"}, {"TMPDIR", "tmp"}};
  for (const auto& [variable, name] : folders) {
    const std::filesystem::path folder = root / name;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      error = ShownInDiagnostic(folder.string()) + ": " + ec.message();
      return false;
    }
    setenv(variable, folder.c_str(), 1);
  }
  setenv("SANDBOX", root.c_str(), 1);
  return true;
}

int RunScript(const HostOptions& options, const std::string& script, std::ostream& out,
              std::ostream& err) {
  // Wraps a script held in memory so both overloads share one loop.
  ScriptLines lines(script);
  return RunScript(options, lines, "the script", out, err);
}

int RunScript(const HostOptions& options, ScriptLines& script, const std::string& scriptName,
              std::ostream& out, std::ostream& err) {
  Plugin plugin;
  std::string loadError;
  const auto cannotLoad = [&] {
    err << "kxhost: cannot load " << ShownInDiagnostic(options.PluginPath) << ": "
        << ShownLoadError(options.PluginPath, loadError) << "\n";
    return kUsageError;
  };
  if (!plugin.Load(options.PluginPath, loadError)) return cannotLoad();
  GuardedBuffer data(options.DataUnits);
  GuardedBuffer error(options.ErrorUnits);
  // Checked after loading, so a too-small error buffer is reported even though the plug-in loaded.
  if (kSentinel.size() + 1 > error.units()) {
    err << "kxhost: --error-units is too small for the sentinel\n";
    return kUsageError;
  }
  bool anyFailed = false;
  std::string line;
  size_t lineNumber = 0;
  auto scriptError = [&](const std::string& what) {
    err << "kxhost: line " << lineNumber << ": " << what << "\n";
    return kUsageError;
  };
  for (;;) {
    const ReadOutcome read = script.Next(LineLimit(options), line);
    if (read == ReadOutcome::kEnd) break;
    if (read != ReadOutcome::kRead) {
      err << "kxhost: cannot read " << ShownInDiagnostic(scriptName) << ReadFailure(read) << "\n";
      return kUsageError;
    }
    ++lineNumber;
    // A byte-order mark, as some editors save UTF-8, is no part of the first line.
    if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    // Dropping a trailing CR lets scripts saved with CR LF line ends run unchanged.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a # in the first column marks a comment; an indented # line is parsed as a command.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;

    if (line == "reload") {
      plugin.Unload();
      if (!plugin.Load(options.PluginPath, loadError)) return cannotLoad();
      out << "reload" << std::endl;
      continue;
    }
    if (line.rfind("buildtest ", 0) == 0) {
      int32_t value = 0;
      // The number starts right after "buildtest " and must fill the rest of the line.
      if (!ParseInt(std::string_view(line).substr(10), value))
        return scriptError("buildtest needs a whole number");
      const int32_t rc = plugin.BuildTest(value);
      out << "buildtest " << value << " -> " << rc << std::endl;
      if (rc != 0 && rc != -1) {
        err << "kxhost: kxBuildTest answered " << rc << ", neither 0 nor -1\n";
        return kContractViolation;
      }
      if (rc == -1) anyFailed = true;
      continue;
    }

    // Without a TAB the whole line is the command number and the input is empty.
    const size_t tab = line.find('\t');
    const std::string head = line.substr(0, tab);
    int32_t command = 0;
    if (!ParseInt(head, command)) {
      const size_t digits = head.find_first_not_of("0123456789");
      // Example: head "12 abc" has its first non-digit at 2, a blank, so the TAB hint is added.
      const bool spaced = digits != 0 && digits != std::string::npos && head[digits] == ' ';
      return scriptError("not a command number: " + ShownInDiagnostic(head) +
                         (spaced ? " (a TAB, not spaces, must separate the command number from its text)" : ""));
    }
    std::u16string input;
    if (tab != std::string::npos) {
      std::string argument = line.substr(tab + 1);
      // After @ the escapes and variables apply to the path, and the file's bytes are then
      // converted from UTF-8.
      const bool fromFile = !argument.empty() && argument[0] == '@';
      std::string problem;
      if (!UnescapeScriptText(fromFile ? argument.substr(1) : argument, input, problem))
        return scriptError(problem);
      if (fromFile) {
        std::string bytes;
        const std::string path = ToUtf8(input);
        ReadOutcome read = ReadFileUpTo(path, FileLimit(options), bytes);
        if (read == ReadOutcome::kRead) {
          try {
            input = ToUtf16(bytes);
          } catch (const std::bad_alloc&) {
            read = ReadOutcome::kOutOfMemory;
          }
        }
        if (read != ReadOutcome::kRead)
          return scriptError("cannot read " + ShownInDiagnostic(path) + ReadFailure(read));
      }
    }
    if (!data.Fill(input)) return scriptError("the text does not fit --data-units");
    // The sentinel is rewritten before every call, so each call's check sees only that call's
    // writes.
    error.Fill(kSentinel);

    const int32_t rc = plugin.WideExport(command, data.data(), error.data());

    std::u16string answer, errorText;
    // Both buffers are read back before anything is printed, since a missing zero makes the answer
    // unusable.
    if (!data.Read(answer)) {
      err << "kxhost: line " << lineNumber << ": Data holds no terminating zero\n";
      return kContractViolation;
    }
    if (!error.Read(errorText)) {
      err << "kxhost: line " << lineNumber << ": ErrorText holds no terminating zero\n";
      return kContractViolation;
    }
    out << command << " -> " << rc;
    if (AlwaysShowsData(command) || answer != input) out << " data=\"" << EscapedText(answer) << '"';
    if (rc == -1) out << " error=\"" << EscapedText(errorText) << '"';
    out << std::endl;
    // The result line is printed before these checks, so the offending call shows in the output.
    if (rc == 0 && errorText != kSentinel) {
      err << "kxhost: line " << lineNumber << ": ErrorText changed on answer 0\n";
      return kContractViolation;
    }
    if (rc != 0 && rc != -1) {
      err << "kxhost: line " << lineNumber << ": answer " << rc << " is neither 0 nor -1\n";
      return kContractViolation;
    }
    if (rc == -1) anyFailed = true;
  }
  // With --no-unload the handle is dropped, so the destructor leaves the library loaded.
  if (!options.UnloadAtEnd) plugin.Forget();
  return anyFailed ? kSomeFailed : kAllSucceeded;
}

}  // namespace kx::host
