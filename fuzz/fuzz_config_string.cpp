// The configuration-string reader on arbitrary bytes, then every lookup on
// what it read and the writer on that list. Reading may fail (false and a
// reason), writing may refuse a name XML cannot take (an exception and the
// same reason in Message, and so may a string its reader would refuse);
// nothing may crash, and what the writer wrote must read again, with change
// protection when it was written with it. The first byte picks the flags.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "system/kxConfigTools.h"

// Deep nesting needs long inputs: 256 levels of the shortest element take
// 1,792 bytes, and the name-length bound bites only far beyond. Unless the
// command line says otherwise, inputs may grow to 256 KiB.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  for (int i = 0; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
    args.push_back((*argv)[i]);
  }
  static char maxLen[] = "-max_len=262144";
  args.push_back(maxLen);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string config(reinterpret_cast<const char*>(data + 1), size - 1);

  TkxConfigTools tools;
  tools.ChangeProtection = (flags & 1) != 0;
  tools.AllowMultiParams = (flags & 2) != 0;
  if (!tools.ParseConfigString(config) && tools.Message.empty()) std::abort();

  // Lookups on the parameters read. Each lookup goes over the whole list,
  // so looking up every parameter costs the list's size squared: a string
  // nesting 256 levels (1.8 KB) holds 256 names of up to 511 characters,
  // and looking up all of them took seconds. The parameters looked up are
  // spread evenly over the list, as many as keep the names gone over near
  // kLookupChars; a list of short names has all of them looked up.
  constexpr size_t kLookupChars = size_t{1} << 19;
  const TkxConfigList read = tools.ConfigList;
  size_t chars = 0;
  for (const TkxConfigPart& part : read) chars += part.Param.size() + 1;
  const size_t lookups = std::max<size_t>(1, kLookupChars / std::max<size_t>(chars, 1));
  const size_t step = (read.size() + lookups - 1) / lookups;
  for (size_t i = 0; i < read.size(); i += std::max<size_t>(step, 1)) {
    const TkxConfigPart& part = read[i];
    if (!part.Active) continue;
    if (!tools.ConfigParamExists(part.Param)) std::abort();
    tools.GetConfigParam(part.Param);
    tools.GetConfigParam(part.Param, Variant::FromInteger(1));
    tools.GetConfigParamListId(part.Param);
    for (const TkxAttribute& a : part.Attributes)
      tools.GetAttribute(static_cast<int32_t>(i), a.Name, Variant(), (flags & 4) != 0);
    TkxConfigList below;
    tools.GetConfigList(part.Param, below, (flags & 8) != 0);
    TStringList names;
    tools.GetNodeElements(part.Param, names, (flags & 16) != 0);
  }
  TStringList top;
  tools.GetNodeElements(u"", top, false);

  // The writer on what was read; its output reads again, its change
  // protection included.
  std::string written;
  try {
    written = tools.BuiltConfigString(tools.RootNodeName.empty() ? u"kxConfig" : tools.RootNodeName,
                                      (flags & 32) != 0, (flags & 64) != 0, (flags & 128) != 0);
  } catch (const Exception& e) {
    if (tools.Message != e.Message) std::abort();
    return 0;
  }
  TkxConfigTools again;
  again.ChangeProtection = tools.ChangeProtection;
  UnicodeString root;
  if (!again.ParseConfigString(written, root, false)) std::abort();
  return 0;
}
