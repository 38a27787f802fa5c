// kxbenchtool: our side of the text benchmarks that compare with a whole
// tool process. Each command is one whole run, as the peer's is: start, read
// the file, do the work through the toolkit, write the result to standard
// output, end.
//   kxbenchtool regex PATTERN FILE  every match, one a line (GetAllRegExResults)
//   kxbenchtool stem LANG FILE      every stem, one a line (StemStringW)
// Exit code 0 on success, 1 on a failure (with a line on standard error), 2
// on a wrong command line.
#include <cstdio>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "system/kxFiles_Contents.h"
#include "text/kxStrings_RegEx.h"
#include "text/kxStrings_Stem.h"

namespace {

bool Write(const std::string& Bytes) {
  return std::fwrite(Bytes.data(), 1, Bytes.size(), stdout) == Bytes.size();
}

UnicodeString LoadText(const char* Path) {
  AnsiString bytes;
  if (!TkxFiles::LoadFileToString(ToUtf16(Path), bytes))
    throw Exception("cannot read " + std::string(Path));
  return ToUtf16(bytes);
}

// Writes the entries of List, each followed by a line feed, as UTF-8, in
// blocks of about 64 KiB.
bool WriteLines(const TStringList& List) {
  std::string block;
  for (int32_t i = 0; i < List.Count(); ++i) {
    AppendToUtf8(block, List.Strings(i));
    block += '\n';
    if (block.size() >= 65536) {
      if (!Write(block)) return false;
      block.clear();
    }
  }
  return Write(block) && std::fflush(stdout) == 0;
}

int Run(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "regex" && argc == 4) {
    TStringList matches;
    TkxStrings::GetAllRegExResults(LoadText(argv[3]), ToUtf16(argv[2]), matches);
    return WriteLines(matches) ? 0 : 1;
  }
  if (command == "stem" && argc == 4) {
    TStringList stems;
    TkxStrings::StemStringW(LoadText(argv[3]), u"", ToUtf16(argv[2]), false, false, 0, stems, false);
    return WriteLines(stems) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: kxbenchtool regex PATTERN FILE | stem LANG FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxbenchtool: %s\n", e.what());
    return 1;
  }
}
