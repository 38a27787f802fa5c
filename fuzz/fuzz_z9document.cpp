// Export files: whatever the bytes, reading the package information, the
// node list and the import entries of every "Content" ends without a crash;
// both readers take or refuse the same file (the depth and key limits), and
// what they take agrees: one entry per node, every key below its start key,
// no key deeper than the limit, the keys together within the file's budget.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/kxConfigManager_Z9File.h"
#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlDocument.h"
#include "system/kxConfigTools.h"

using kx::platform::XmlDocument;
using kx::platform::XmlNode;
using kx::platform::XmlNodeKind;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  try {
    doc = XmlDocument::Load(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const Exception&) {
    return 0;
  }
  const auto root = doc.DocumentElement();
  Tz9PackageInformation info;
  kxZ9File::ReadPackageInformation(root, info);
  TkxPackageNodes nodes;
  bool nodesRefused = false;
  try {
    kxZ9File::ReadBudget budget(size);
    kxZ9File::ReadPackageNodes(root, info.FormatVersion, true, budget, nodes);
  } catch (const Exception&) {
    nodesRefused = true;
  }

  kxZ9File::ReadBudget budget(size);
  size_t entries = 0, keyChars = 0;
  for (XmlNode n = root.FirstChild(); n; n = n.NextSibling()) {
    if (n.Kind() != XmlNodeKind::Element || n.Name() != u"Content") continue;
    const UnicodeString start = TkxConfigManager::PrepareKey(n.AsElement().GetAttribute(u"RootNode"));
    kxZ9File::ImportEntries list;
    UnicodeString text;
    try {
      kxZ9File::ReadImportContent(n.AsElement(), start, info.FormatVersion, budget, list, text);
    } catch (const Exception& e) {
      // A value that does not read (a file of unknown version) ends the
      // reading; a limit must have refused the node list too.
      if (!nodesRefused && e.Message.starts_with(u"export file ")) std::abort();
      return 0;
    }
    for (const auto& e : list) {
      if (e.Key.substr(0, start.size()) != start) std::abort();
      if (static_cast<size_t>(std::count(e.Key.begin(), e.Key.end(), u'/')) > kxZ9File::kMaxKeyDepth)
        std::abort();
      keyChars += e.Key.size();
    }
    entries += list.size();
  }
  if (nodesRefused) std::abort();
  if (entries != nodes.size()) std::abort();
  if (keyChars > std::max(kMaxConfigNameChars, size * kMaxConfigNameCharsPerByte)) std::abort();
  return 0;
}
