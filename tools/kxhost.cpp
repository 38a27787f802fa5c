// kxhost: drives the export plug-in from a script (see tools/kxhost/kxHost.h).
//   kxhost [--sandbox DIR] [--data-units N] [--error-units N] [--no-unload] PLUGIN SCRIPT
// SCRIPT "-" reads standard input. --no-unload exits with the plug-in still
// loaded, as a host that never calls dlclose does. Exit 0 when every call answered 0, 1 when
// one answered -1, 2 for usage, script or load errors, 3 for a contract
// violation.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "tools/kxhost/kxHost.h"

namespace {

int Usage() {
  std::cerr << "usage: kxhost [--sandbox DIR] [--data-units N] [--error-units N] [--no-unload] "
               "PLUGIN SCRIPT\n"
               "       SCRIPT - reads standard input\n";
  return kx::host::kUsageError;
}

bool ParseUnits(const char* text, size_t& value) {
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end && value > 0 && value < (size_t{1} << 30);
}

}  // namespace

int main(int argc, char** argv) {
  kx::host::HostOptions options;
  std::string sandbox;
  std::string scriptPath;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--sandbox" || arg == "--data-units" || arg == "--error-units") && i + 1 < argc) {
      const char* value = argv[++i];
      if (arg == "--sandbox") {
        sandbox = value;
      } else if (!ParseUnits(value, arg == "--data-units" ? options.DataUnits : options.ErrorUnits)) {
        return Usage();
      }
    } else if (arg == "--no-unload") {
      options.UnloadAtEnd = false;
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else if (positional == 0) {
      options.PluginPath = arg;
      ++positional;
    } else if (positional == 1) {
      scriptPath = arg;
      ++positional;
    } else {
      return Usage();
    }
  }
  if (positional != 2) return Usage();

  // The script is read as it runs, a line at a time (a FIFO without a
  // writer waits in the open, as for any reader).
  const bool standardInput = scriptPath == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(scriptPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::cerr << "kxhost: cannot read " << kx::host::ShownInDiagnostic(scriptPath) << "\n";
    return kx::host::kUsageError;
  }
  if (!sandbox.empty()) {
    std::string error;
    if (!kx::host::PrepareSandbox(sandbox, error)) {
      std::cerr << "kxhost: sandbox " << error << "\n";
      return kx::host::kUsageError;
    }
  }
  try {
    kx::host::ScriptLines script(fd);
    return kx::host::RunScript(options, script, standardInput ? "standard input" : scriptPath, std::cout,
                               std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "kxhost: out of memory\n";
    return kx::host::kUsageError;
  }
}
