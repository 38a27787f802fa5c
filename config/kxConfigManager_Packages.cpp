// TkxConfigManager: what an export file says about itself, and the nodes it
// holds.
#include "config/kxConfigManager.h"
#include "config/kxConfigManager_Internal.h"
#include "config/kxConfigManager_Z9File.h"
#include "platform/file/ErrorText.h"
#include "platform/file/FileSystem.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Stream.h"
#include "platform/xml/XmlDocument.h"
#include "system/kxVersionTools.h"

using kx::platform::XmlDocument;

namespace kxConfigDetail {

// Reads the whole file into memory and parses it as XML. A read failure throws an Exception naming
// the file and carrying the OS error text. When Size is given, it receives the file's byte count
// before parsing, so parse errors do not affect it.
XmlDocument LoadExportFile(const UnicodeString& FileName, size_t* Size) {
  AnsiString bytes;
  if (const auto loaded = kx::platform::LoadFile(FileName, fmOpenRead | fmShareDenyWrite, -1, bytes); !loaded)
    throw Exception(u"cannot read " + FileName + u" (" + kx::platform::OSErrorMessage(loaded.Error) + u")");
  if (Size != nullptr) *Size = bytes.size();
  return XmlDocument::Load(bytes);
}

}  // namespace kxConfigDetail

// Read passes silently. An unknown file type or a hash mismatch puts its text into Message and
// raises it through RaiseException. A state the switch does not list raises nothing.
void TkxConfigManager::ReportPackageState(kxZ9File::InformationState State, const Tz9PackageInformation& Info) {
  switch (State) {
    case kxZ9File::InformationState::Read:
      break;
    case kxZ9File::InformationState::UnknownFileType:
      Message = u"Unknown XML filetype!";
      RaiseException(Message.Get());
      break;
    case kxZ9File::InformationState::HashMismatch:
      Message = u"Package hash mismatch (" + ToUtf16(Info.Hash.View()) + u")!";
      RaiseException(Message.Get());
      break;
  }
}

Tz9PackageInformation TkxConfigManager::GetPackageInformation(const XmlDocument& Document) {
  Tz9PackageInformation info;
  // The state is judged only after ReadPackageInformation has filled info, so the hash-mismatch
  // text can quote the hash that was read.
  ReportPackageState(kxZ9File::ReadPackageInformation(Document.DocumentElement(), info), info);
  return info;
}

Tz9PackageInformation TkxConfigManager::GetPackageInformation(const UnicodeString& FileName) {
  Tz9PackageInformation info;
  // A missing or non-regular file answers a default-constructed info and sets no Message.
  if (!kx::platform::RegularFileExists(FileName)) return info;
  // A failure answers what was read before it.
  RunGuarded(false, [&] {
    info = GetPackageInformation(kxConfigDetail::LoadExportFile(FileName));
    // FileName is set only once parsing has succeeded, so a failed read leaves it empty.
    info.FileName = FileName;
    return true;
  }, kKeepMessage | kNoConnectionCheck);
  return info;
}

// Reads the header as GetPackageInformation does, then the node list, with IncludeProperties
// passed on to ReadPackageNodes. Unlike that method, its guard flags leave out kKeepMessage.
Tz9PackageInformation TkxConfigManager::GetPackageDetails(const UnicodeString& FileName, bool IncludeProperties) {
  Tz9PackageInformation info;
  if (!kx::platform::RegularFileExists(FileName)) return info;
  RunGuarded(false, [&] {
    size_t size = 0;
    const XmlDocument document = kxConfigDetail::LoadExportFile(FileName, &size);
    info = GetPackageInformation(document);
    info.FileName = FileName;
    // The node reader's budget is sized from the raw byte count of the file.
    kxZ9File::ReadBudget budget(size);
    kxZ9File::ReadPackageNodes(document.DocumentElement(), info.FormatVersion, IncludeProperties, budget,
                               info.NodeList);
    return true;
  }, kNoConnectionCheck);
  return info;
}

// Answers true on every path. A missing or unreadable file shows only as IsPackage and the fields
// of a default info.
bool TkxConfigManager::GetPackageDetails(const UnicodeString& FileName, bool& IsPackage, UnicodeString& InfoText,
                                         UnicodeString& InfoTextType, UnicodeString& PackageName,
                                         UnicodeString& PackageVersion, UnicodeString& PackageId,
                                         TkxPackageNodes& NodeList) {
  Tz9PackageInformation info = GetPackageDetails(FileName, true);
  IsPackage = info.IsPackage;
  PackageName = info.Name;
  PackageVersion = TkxVersionTools::GetVersionStr(info.Version);
  PackageId = ToUtf16(info.Id.View());
  InfoText = info.Description;
  InfoTextType = GetPackageDescriptionTypeStr(info.DescriptionType);
  NodeList = std::move(info.NodeList);
  return true;
}
