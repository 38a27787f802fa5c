// Log lines read back into records: any bytes, as 8-bit and as UTF-16 text;
// only the conversion error of a time field that is no number may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "environment/kxConsoleTools.h"
#include "platform/rtl/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TkxConsoleTools* tools = [] {
    auto* t = new TkxConsoleTools();
    t->AsService = true;
    t->LogToFile = false;
    return t;
  }();
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  try {
    tools->ParseLogLine(bytes);
  } catch (const EConvertError&) {
  }
  std::u16string wide(Size / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(Data[2 * i] | Data[2 * i + 1] << 8);
  try {
    tools->ParseLogLineW(wide);
  } catch (const EConvertError&) {
  }
  return 0;
}
