/*
 * Implements the TkxTools shell operations. CreateLinkFile builds a desktop entry as text,
 * escaping each value with EntryValue and quoting the command with detail::ExecLine, and writes it
 * in one atomic replace with mode 0755. RegisterFileType writes a file-type table under
 * HKEY_CLASSES_ROOT through TkxRegistry and stops at the first write that fails. The dialogs, the
 * window raise and the screen grab go to the current Desktop(); ShowMessage and
 * PushApplicationToFront answer true whatever it returns. qdl appends time-stamped UTF-8 lines to
 * a log file.
 */
#include "system/kxToolsEvo2_Shell.h"

#include <string>
#include <vector>

#include "platform/desktop/Desktop.h"
#include "platform/desktop/Opener.h"
#include "platform/file/AtomicReplace.h"
#include "platform/file/FileSystem.h"
#include "platform/file/Path.h"
#include "platform/file/Remove.h"
#include "platform/os/HostProgram.h"
#include "platform/process/Arguments.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Stream.h"
#include "system/kxFiles_Paths.h"
#include "system/kxRegistry.h"

namespace TkxTools {
namespace {

// A string value of a desktop entry: backslash, line ends and tabs escaped,
// a leading blank written as "\s".
UnicodeString EntryValue(std::u16string_view Text) {
  // Only the first character may become "\s"; later blanks stay. For example " a\tb" becomes
  // "\sa\tb", with the tab written as backslash-t.
  UnicodeString value;
  for (size_t i = 0; i < Text.size(); ++i) {
    switch (const char16_t c = Text[i]) {
      case u'\\': value += u"\\\\"; break;
      case u'\n': value += u"\\n"; break;
      case u'\t': value += u"\\t"; break;
      case u'\r': value += u"\\r"; break;
      case u' ':
        value += i == 0 ? u"\\s" : u" ";
        break;
      default: value.push_back(c);
    }
  }
  return value;
}

bool IsReserved(char16_t C) {
  // Every control character, the blank, and the listed shell characters make ExecLine quote the
  // argument.
  return C <= u' ' || UnicodeString(u"\"'\\><~|&;$*?#()`").find(C) != UnicodeString::npos;
}

bool LooksLikeUrl(const UnicodeString& Text) {
  const size_t colon = Text.find(u"://");
  if (colon == UnicodeString::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char16_t c = Text[i];
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
          (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))))
      return false;
  }
  return true;
}

bool SetDefault(const UnicodeString& Key, const UnicodeString& Name, const UnicodeString& Value) {
  return TkxRegistry::SetValue(HKEY_CLASSES_ROOT, Key, Name, Variant::FromOleStr(Value),
                               false);
}

}  // namespace

bool CreateLinkFile(const UnicodeString& FileName, const UnicodeString& Parameter,
                    const UnicodeString& Description, const UnicodeString& LinkFile,
                    const UnicodeString& IconFile, int32_t) {
  UnicodeString entry = u"[Desktop Entry]\n";
  // A URL, or a name ResolveProgram cannot find, gives a Type=Link entry instead of an
  // Application.
  const bool program = !LooksLikeUrl(FileName) && !kx::platform::ResolveProgram(FileName).empty();
  entry += program ? u"Type=Application\n" : u"Type=Link\n";
  // The name shown is the link file's name without folder or extension: "Run Tool.desktop" gives
  // "Run Tool".
  entry += u"Name=" + EntryValue(TkxFiles::ExtractPureFileName(LinkFile)) + u"\n";
  entry += u"Comment=" + EntryValue(Description) + u"\n";
  if (program) {
    std::vector<UnicodeString> arguments{FileName};
    for (UnicodeString& argument : kx::platform::SplitArguments(Parameter))
      arguments.push_back(std::move(argument));
    // Escaping happens at two levels. The argument $x becomes "\$x" in ExecLine, and EntryValue
    // then doubles the backslash, giving "\\$x" in the file.
    entry += u"Exec=" + EntryValue(detail::ExecLine(arguments)) + u"\n";
    const UnicodeString folder = kx::platform::ExtractFilePath(FileName);
    // Path is written only when FileName has a folder part.
    if (!folder.empty()) entry += u"Path=" + EntryValue(folder) + u"\n";
  } else {
    // A file that is no program is linked through its file URI, so "doc 1.pdf" is written with
    // "%20" for the blank.
    const UnicodeString url = LooksLikeUrl(FileName) ? FileName : ToUtf16(kx::platform::FileUri(FileName));
    entry += u"URL=" + EntryValue(url) + u"\n";
  }
  if (!IconFile.empty()) entry += u"Icon=" + EntryValue(IconFile) + u"\n";

  std::string name;
  if (!kx::platform::ToSystemPath(LinkFile, name)) return false;
  // If LinkFile exists and cannot be deleted as a file, as with a folder of that name, nothing is
  // written and the answer is false.
  if (kx::platform::EntryExists(LinkFile) && !kx::platform::DeleteFile(LinkFile)) return false;
  return static_cast<bool>(kx::platform::ReplaceFileAtomically(name, ToUtf8(entry), 0755));
}

bool RegisterFileType(const UnicodeString& ExeFile, const UnicodeString& FileType,
                      const UnicodeString& Extension, const UnicodeString& IconFile, int32_t IconId,
                      bool EnableNewFile) {
  const UnicodeString type = Extension + u"_file";
  const UnicodeString key = u"." + Extension;
  // Each write returns false on failure, so the keys after it are never written. For "abc", ".abc"
  // gets "abc_file" as its default value.
  if (!SetDefault(key, u"", type)) return false;
  if (EnableNewFile && (!SetDefault(key + u"\\shellnew", u"FileName", u"unnamed." + Extension) ||
                        !SetDefault(key + u"\\shellnew", u"NullFile", u"")))
    return false;
  if (!SetDefault(type, u"", FileType)) return false;
  // An IconId of -1 leaves the icon file as it is. Any other id is appended, so "i.png" with 2
  // gives "i.png,2".
  const UnicodeString icon = IconId == -1 ? IconFile : IconFile + u"," + ToUtf16(std::to_string(IconId));
  if (!SetDefault(type + u"\\DefaultIcon", u"", icon)) return false;
  // The command quotes both the program and "%1", e.g. "\"v\" \"%1\"".
  return SetDefault(type + u"\\shell\\open\\command", u"", u"\"" + ExeFile + u"\" \"%1\"");
}

bool PromptForCredentials(const UnicodeString& Caption, const UnicodeString& MessageText,
                          UnicodeString& UserName, UnicodeString& Password) {
  return kx::platform::Desktop().PromptForCredentials(Caption, MessageText, UserName, Password);
}

bool ShowMessage(const Variant& MessageText) {
  // What the desktop answers is not used; the result is always true.
  kx::platform::Desktop().ShowMessage(VarToStr(MessageText));
  return true;
}

bool PushApplicationToFront() {
  kx::platform::Desktop().RaiseMainWindow();
  return true;
}

UnicodeString GetActiveWindowTitle() { return UnicodeString(); }

// The JPEG is grabbed into memory first, so a failed grab creates no file. Any exception, such as
// FileStream failing on a missing folder, turns into false.
bool TakeScreenShot(const UnicodeString& JpegFileName, bool ActiveWindow, int32_t JpegQuality) {
  try {
    std::string jpeg;
    if (!kx::platform::Desktop().GrabScreenJpeg(ActiveWindow, JpegQuality, jpeg)) return false;
    FileStream file(JpegFileName, fmCreate);
    file.WriteBuffer(jpeg.data(), static_cast<int64_t>(jpeg.size()));
    return true;
  } catch (...) {
    return false;
  }
}

int32_t ClearKeyboardBuffer() { return 0; }

bool qdl(const Variant& Data, const UnicodeString& OtherLogFile) {
  try {
    UnicodeString file = OtherLogFile;
    if (file.empty()) {
      // Without a log file, "qdl.log" goes beside the host program. If the host program's name is
      // empty, the answer is false.
      const UnicodeString host = ToUtf16(kx::platform::HostProgramFileName());
      if (host.empty()) return false;
      file = kx::platform::ExtractFilePath(host) + u"qdl.log";
    }
    const std::string line =
        ToUtf8(u"[" + FormatDateTime(u"dd.mm.yyyy hh:nn:ss-zzz", Now()) + u"] " + VarToStr(Data) + u"\r\n");
    FileStream log(file, fmOpenWrite | fmAppend | fmOpenCreate | fmShareDenyNone);
    log.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    return true;
  } catch (...) {
    return false;
  }
}

namespace detail {

UnicodeString ExecLine(const std::vector<UnicodeString>& Arguments) {
  UnicodeString line;
  for (size_t i = 0; i < Arguments.size(); ++i) {
    const UnicodeString& argument = Arguments[i];
    if (i > 0) line.push_back(u' ');
    bool quote = i == 0 || argument.empty();
    for (const char16_t c : argument) quote = quote || IsReserved(c);
    if (quote) line.push_back(u'"');
    for (const char16_t c : argument) {
      if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) line.push_back(u'\\');
      line.push_back(c);
      if (c == u'%') line.push_back(u'%');
    }
    if (quote) line.push_back(u'"');
  }
  return line;
}

}  // namespace detail

}  // namespace TkxTools
