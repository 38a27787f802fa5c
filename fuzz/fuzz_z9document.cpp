// Export files: whatever the bytes, reading the package information, the
// node list and the import entries of every "Content" ends without a crash,
// and the node list and the entries agree on the nodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/kxConfigManager_Z9File.h"
#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlDocument.h"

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
  kxZ9File::ReadPackageNodes(root, info.FormatVersion, true, nodes);
  size_t entries = 0;
  for (XmlNode n = root.FirstChild(); n; n = n.NextSibling()) {
    if (n.Kind() != XmlNodeKind::Element || n.Name() != u"Content") continue;
    kxZ9File::ImportEntries list;
    UnicodeString text;
    try {
      kxZ9File::ReadImportContent(n.AsElement(), u"k/", info.FormatVersion, list, text);
    } catch (const Exception&) {
      return 0;  // a value in a file of unknown version
    }
    for (const auto& e : list)
      if (e.Key.substr(0, 2) != u"k/") std::abort();
    entries += list.size();
  }
  if (entries != nodes.size()) std::abort();
  return 0;
}
