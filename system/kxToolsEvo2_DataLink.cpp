/*
 * Writes and reads data link files, and builds HTML clipboard text. A data link file holds an
 * [oledb] header, a comment line and one connection string, written as UTF-16LE with a byte-order
 * mark. EditConnectionString writes such a file under a fresh temporary name, reads it back
 * through EditUDLFile and deletes it. CopyHTMLToClipBoard hands the desktop layer the plain text,
 * the UTF-8 HTML and the framed form from detail::HtmlClipboardText.
 */
#include "system/kxToolsEvo2_DataLink.h"

#include <string>

#include "platform/db/Connection.h"
#include "platform/desktop/Desktop.h"
#include "platform/resources/Resources.h"
#include "platform/rtl/Stream.h"
#include "system/kxFiles_Contents.h"
#include "system/kxFiles_Delete.h"
#include "system/kxFiles_Paths.h"
#include "system/kxToolsEvo2_Identity.h"

namespace TkxTools {

// Any exception from the reader is swallowed and gives empty text.
UnicodeString GetConnectionstringFromUdlFile(const UnicodeString& FileName) {
  try {
    return kx::platform::db::ReadDataLinkFile(FileName);
  } catch (...) {
    return UnicodeString();
  }
}

// fmCreate replaces an existing file. If the file cannot be opened, the exception propagates, so
// true is returned only after the bytes are written.
bool CreateUDLFile(const UnicodeString& FileName, const UnicodeString& ConStr) {
  const UnicodeString text =
      u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + ConStr + u"\r\n";
  const std::string bytes = "\xFF\xFE" + Utf16LeBytes(text);
  FileStream file(FileName, fmCreate);
  file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return true;
}

// A missing file is created blank first so the reader has something to open. With Temp, the file
// is deleted after its content is held in connection.
UnicodeString EditUDLFile(const UnicodeString& FileName, bool Temp) {
  if (!TkxFiles::FileExists(FileName)) TkxFiles::CreateBlankFile(FileName);
  UnicodeString connection = GetConnectionstringFromUdlFile(FileName);
  if (Temp) TkxFiles::ForceDeleteFile(FileName);
  return connection;
}

UnicodeString EditConnectionString(const UnicodeString& ConnectionString) {
  // CreateId makes each temporary name unique. The tests count files with the kxconstr- prefix to
  // confirm none are left behind.
  const UnicodeString file = TkxFiles::GetTempPath() + u"kxconstr-" + ToUtf16(CreateId().View()) + u"~~~.udl";
  CreateUDLFile(file, ConnectionString);
  return EditUDLFile(file, true);
}

UnicodeString GetResource(const UnicodeString& Name, const UnicodeString& DType) {
  return ToUtf16(kx::platform::FindResource(Name, DType));
}

bool CopyHTMLToClipBoard(const UnicodeString& PlainStr, const UnicodeString& HtmlStr) {
  kx::platform::ClipboardContent content;
  content.PlainText = PlainStr;
  content.HtmlUtf8 = ToUtf8(HtmlStr);
  content.HtmlFormat = detail::HtmlClipboardText(HtmlStr);
  kx::platform::Desktop().CopyToClipboard(content);
  return true;
}

namespace detail {

std::string HtmlClipboardText(const UnicodeString& Html) {
  static constexpr std::string_view kHead =
      "Version:0.9\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:000081\r\nEndFragment:";
  const std::string html = ToUtf8(Html);
  // The count includes its own digits: six, or more for a text of a
  // million bytes and more.
  size_t width = 6;
  std::string digits;
  while (true) {
    // The total counts its own digits. For 999917 bytes: 73+6+2+999917+2 = 1000000 has seven
    // digits, so width becomes 7 and the recount gives 1000001, which fits.
    digits = std::to_string(kHead.size() + width + 2 + html.size() + 2);
    if (digits.size() <= width) break;
    width = digits.size();
  }
  // Zero-pads to the width, so empty HTML's 83 becomes 000083.
  digits.insert(0, width - digits.size(), '0');
  std::string text(kHead);
  text += digits;
  text += "\r\n";
  text += html;
  text += "\r\n";
  return text;
}

}  // namespace detail

}  // namespace TkxTools
