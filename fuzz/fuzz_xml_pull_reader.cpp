// The pull reader against the document model on arbitrary bytes: both
// accept or both refuse, and on a document both accept they give the same
// nodes in document order (elements with their attributes, texts, CDATA,
// comments and processing instructions; blank texts left out, which the
// model drops beside child elements). Every few inputs the reader is driven
// by NextChild, Skip and ReadText instead, which must get through as well.
//
// The first byte chooses how: its low two bits the form of the rest (the
// bytes as they are, or read as UTF-8 and written as UTF-16: little-endian
// with or without a byte-order mark, big-endian with one), the others the
// size of the slices the reader hands the parser (the reader's own, or 1 to
// 31 bytes, or 64 to 2048), which must not change what it gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Text.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlPullReader.h"
#include "platform/xml/XmlTraceForTesting.h"

namespace {

using kx::platform::XmlPullNode;
using kx::platform::XmlPullReader;

std::string InForm(std::string_view bytes, unsigned form) {
  if (form == 0) return std::string(bytes);
  const std::string le = Utf16LeBytes(ToUtf16(bytes));
  if (form == 1) return "\xFF\xFE" + le;
  if (form == 2) return le;
  std::string be = "\xFE\xFF";
  for (size_t i = 0; i + 1 < le.size(); i += 2) {
    be.push_back(le[i + 1]);
    be.push_back(le[i]);
  }
  return be;
}

size_t SliceSize(unsigned choice) {
  if (choice == 0) return 0;  // the reader's own
  return choice < 32 ? choice : (choice - 31) * 64;
}

// Walks the document element's children with the passing-over calls.
void Drive(std::string_view bytes) {
  XmlPullReader r(bytes);
  while (r.Read() && r.Kind() != XmlPullNode::StartElement) {
  }
  if (r.Kind() != XmlPullNode::StartElement) return;
  int turn = 0;
  while (r.NextChild(0)) {
    switch (turn++ % 3) {
      case 0: r.Skip(); break;
      case 1: r.ReadText([](std::string_view) {}); break;
      default: r.Read(); break;  // one step into the child; NextChild goes on from there
    }
  }
  while (r.Read()) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes =
      InForm(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), data[0] & 3u);
  kx::platform::SetXmlPullSliceForTesting(SliceSize(data[0] >> 2));
  bool domAccepts = true;
  std::vector<std::string> dom;
  try {
    dom = kx::platform::ModelTrace(bytes);
  } catch (const EDOMParseError&) {
    domAccepts = false;
  }
  bool pullAccepts = true;
  std::vector<std::string> pull;
  try {
    pull = kx::platform::PullTrace(bytes);
    if (size % 4 == 0) Drive(bytes);
  } catch (const EDOMParseError&) {
    pullAccepts = false;
  }
  if (domAccepts != pullAccepts) std::abort();
  if (domAccepts && dom != pull) std::abort();
  return 0;
}
