// Command sequences fed to the command entry in-process: each input line is
// "number<TAB>text". No command may crash, answer anything but 0 or -1,
// or write ErrorText on 0, and an error text never passes 1,023 units.
//
// The export run (600) writes into a sandbox made once per process
// (FuzzScratch.h): before the run the file destination becomes
// a name inside the sandbox's "out" folder (the text of the settings with
// its separators replaced, so "%docid", the place-holders and the free-name
// search still act on it), the server destination is dropped, and blob
// files named by 500 are looked for in the sandbox's "in" folder, which
// holds a.pdf and b.txt. A run that would write outside the sandbox aborts.
// The "out" folder is emptied after each input that ran an export.
//
// An export whose table names rows beyond kMaxExportedRows is skipped: the
// document holds every row up to the highest one named (up to the row limit
// of a million), so one such input writes tens of megabytes through the same
// code as a small table and took most of the run's time. Large tables are
// checked by the tests and the host checks instead.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/kxExport.h"
#include "export/kxExportRun.h"
#include "export/kxPluginState.h"
#include "fuzz/FuzzScratch.h"
#include "platform/rtl/Text.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxExportedRows = 4096;

fs::path& Sandbox() {
  static fs::path sandbox;
  return sandbox;
}

void RemoveSandbox() {
  std::error_code ignored;
  fs::remove_all(Sandbox(), ignored);
}

UnicodeString WithoutSeparators(UnicodeString Text) {
  for (char16_t& c : Text)
    if (c == u'/' || c == u'\\' || c == 0) c = u'_';
  return Text;
}

bool Inside(const UnicodeString& FileName) {
  const std::string name = ToUtf8(FileName);
  const std::string root = Sandbox().string() + "/";
  return name.compare(0, root.size(), root) == 0 && name.find("/../") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Sandbox() = kx::fuzz::NewScratchFolder("kx_fuzz_plugin");
  for (const char* folder : {"in", "out", "registry", "vanto", "tmp"})
    fs::create_directories(Sandbox() / folder);
  std::ofstream(Sandbox() / "in/a.pdf") << "%PDF-1.4 fuzz";
  std::ofstream(Sandbox() / "in/b.txt") << "text blob";
  // The settings and folders the run reads stay inside the sandbox too.
  ::setenv("VANTO_REGISTRY_DIR", (Sandbox() / "registry").c_str(), 1);
  ::setenv("VANTOSYS", (Sandbox() / "vanto").c_str(), 1);
  ::setenv("TMPDIR", (Sandbox() / "tmp").c_str(), 1);
  std::atexit(RemoveSandbox);
  kxExport::SetExportNameHookForTesting([](const UnicodeString& FileName) {
    if (!Inside(FileName)) std::abort();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kxExport::ResetPluginState();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const UnicodeString out = ToUtf16((Sandbox() / "out").string()) + u"/";
  const UnicodeString in = ToUtf16((Sandbox() / "in").string()) + u"/";
  bool exported = false;
  size_t start = 0;
  int calls = 0;
  while (start <= input.size() && calls++ < 64) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    const size_t tab = line.find('\t');
    int32_t command = 0;
    // Kept below 1000 digit by digit: a long run of digits must not overflow.
    for (char c : line.substr(0, tab)) command = (command * 10 + (c & 0x0F) % 10) % 1000;
    UnicodeString text = tab == std::string::npos ? UnicodeString() : ToUtf16(line.substr(tab + 1));
    if (command == 500) text = in + WithoutSeparators(text);
    if (command == 600) {
      kxExport::TkxPluginState& s = kxExport::PluginState();
      if (s.PluginTools != nullptr &&
          kxPluginTools::DocumentRowCount(s.PluginTools->Table) > kMaxExportedRows)
        continue;
      s.Importfile = out + WithoutSeparators(s.Importfile.empty() ? s.ExportTarget : s.Importfile);
      s.ExportTarget.clear();
      s.ServerName.clear();
      s.DocId = ToUtf8(WithoutSeparators(ToUtf16(s.DocId)));
      exported = true;
    }
    // Room for the longest answer (the configuration string, no longer than
    // an input); made once, not per command: filling fresh buffers cost more
    // than the commands.
    static std::vector<char16_t> buffer;
    static std::vector<char16_t> error(4096);
    if (buffer.size() < text.size() + size + 65536) buffer.resize(text.size() + size + 65536);
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = 0;
    error[0] = u'S';
    error[1] = 0;
    const int32_t rc = kxExport::WideExport(command, buffer.data(), 0, error.data());
    if (rc != 0 && rc != -1) std::abort();
    if (rc == 0 && (error[0] != u'S' || error[1] != 0)) std::abort();
    if (rc == -1 && std::char_traits<char16_t>::length(error.data()) > 1023) std::abort();
  }
  kxExport::ResetPluginState();
  if (exported) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Sandbox() / "out", ignored))
      fs::remove_all(entry.path(), ignored);
  }
  return 0;
}
