/*
 * Derives the product's folders from one root, GetSysPath. The root comes from the machine
 * registry value Path, then the VANTOSYS environment variable, then the host program's folder.
 * IsVantoInstalled requires the Path value to name an existing folder with marker files in both
 * the configuration and program folders. TempFolder uses that result to choose between the
 * installation's sys\temp and the shared system temporary folder, and in the shared case
 * CreateTempLevels makes each new level private. The remaining functions build OCR, plug-in,
 * style, debug and cluster-node paths, and a few create their folder before returning.
 */
#include "environment/kxVanto_Paths.h"

#include "environment/kxConsoleTools.h"
#include "environment/kxVanto_Identity.h"
#include "platform/file/Path.h"
#include "platform/file/PrivateFolder.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Trim.h"
#include "system/kxFiles.h"
#include "system/kxRegistry.h"
#include "system/kxToolsEvo2_Identity.h"
#include "system/kxToolsEvo2_SystemInfo.h"
#include "system/kxTypes_Variant.h"
#include "text/kxStrings.h"

namespace TkxVanto {
namespace {

using detail::Below;

bool IsBlank(const UnicodeString& Text) { return TrimBlanks(Text).empty(); }

// Only the machine root is consulted; these paths have no per-user override.
bool MachineValueExists(const UnicodeString& Name) {
  return TkxRegistry::ValueExists(HKEY_LOCAL_MACHINE, detail::kSystemKey, Name);
}

// Key is a parameter because the FineReader lookup reads detail::kOCRModuleKey instead of the
// system key.
UnicodeString MachineText(const UnicodeString& Key, const UnicodeString& Name,
                          const UnicodeString& Default) {
  return VarToStr(TkxRegistry::GetValue(HKEY_LOCAL_MACHINE, Key, Name,
                                        Variant::FromUString(Default), false));
}

// The files whose presence makes an installation. Each folder needs one of
// its names; the enterprise daemon's program has its Linux name too.
enum class MarkerFolder { Config, Program };
struct Marker {
  MarkerFolder Folder;
  std::u16string_view Name;
};
// HasMarker needs any one name listed for a folder: the configuration folder needs kxsyscfg.udl,
// the program folder either program name.
constexpr Marker kMarkers[] = {
    {MarkerFolder::Config, u"kxsyscfg.udl"},
    {MarkerFolder::Program, u"kxenterprisesrv.exe"},
    {MarkerFolder::Program, u"kxenterprisesrv"},
};

bool HasMarker(MarkerFolder Folder, const UnicodeString& Path) {
  for (const Marker& m : kMarkers)
    if (m.Folder == Folder && TkxFiles::FileExists(Path + UnicodeString(m.Name))) return true;
  return false;
}

// The folder that GetTempPath starts from, and whether it is the system's
// temporary folder, which every user shares.
struct TempBase {
  UnicodeString Path;
  bool Shared = false;
};

TempBase TempFolder() {
  bool installed = false;
  try {
    // An exception while checking counts as not installed, so the shared temporary folder is used.
    installed = IsVantoInstalled();
  } catch (...) {
  }
  if (installed) return {Below(GetSysPath(), {u"sys", u"temp"}), false};
  return {TkxFiles::GetTempPath(), true};
}

// Creates the missing levels of Path. Below an installation root the
// toolkit's rule applies (a failure is not reported); below the shared
// temporary folder each level is made private, and a level that another
// user could control raises.
void CreateTempLevels(const TempBase& Base, const UnicodeString& Path, bool CheckExistence) {
  if (!Base.Shared) {
    TkxFiles::CreatePath(Path, CheckExistence);
    return;
  }
  // The shared base itself is created by the toolkit's rule; only the levels below it are made
  // private.
  TkxFiles::CreatePath(Base.Path, true);
  // Walks Path one level at a time from the end of the base. For example, base "C:\T\" (5
  // characters) and path "C:\T\abc\" give one level, "C:\T\abc\", including its delimiter.
  size_t pos = Base.Path.size();
  while (pos < Path.size()) {
    size_t end = pos;
    while (end < Path.size() && !kx::platform::IsPathDelimiter(Path[end])) ++end;
    // Each level is the prefix up to and including its delimiter; a last level without a trailing
    // delimiter is the whole path.
    const UnicodeString level = Path.substr(0, end + 1 < Path.size() ? end + 1 : Path.size());
    switch (kx::platform::MakePrivateFolder(level)) {
      case kx::platform::PrivateFolderState::Ready:
        break;
      case kx::platform::PrivateFolderState::Symlink:
        // A symbolic link or a folder owned by another user raises EOSError with the state's error
        // code, so the caller gets no path below it.
        throw EOSError(u"The temporary folder \"" + level + u"\" is a symbolic link",
                       kx::platform::PrivateFolderErrorCode(kx::platform::PrivateFolderState::Symlink));
      case kx::platform::PrivateFolderState::Foreign:
        throw EOSError(u"The temporary folder \"" + level + u"\" belongs to another user",
                       kx::platform::PrivateFolderErrorCode(kx::platform::PrivateFolderState::Foreign));
      case kx::platform::PrivateFolderState::Failed:
        return;  // left missing, as below the root
    }
    pos = end + 1;
  }
}

}  // namespace

// ---- Root and installation --------------------------------------------------

UnicodeString GetSysPath() {
  try {
    UnicodeString root;
    // Each source is tried only when the previous one gave blank text, and CheckPathExt is applied
    // to the registry and environment values.
    if (MachineValueExists(u"Path"))
      root = TkxFiles::CheckPathExt(MachineText(detail::kSystemKey, u"Path", UnicodeString()));
    // A 32-bit host on 64-bit Windows read the value once more from the
    // 64-bit view; the registry store has one view, which was read above.
    if (IsBlank(root)) root = TkxFiles::CheckPathExt(TkxTools::GetEnvironmentString(u"VANTOSYS"));
    if (IsBlank(root)) root = detail::HostProgramFolder();
    return root;
  } catch (...) {
    // Any exception in the lookup falls back to the host program's folder, so GetSysPath does not
    // raise.
    return detail::HostProgramFolder();
  }
}

bool IsVantoInstalled() {
  try {
    // No fallback counts here: without the registry value the product is not installed, even if
    // VANTOSYS is set.
    if (!MachineValueExists(u"Path")) return false;
    if (!TkxFiles::PathExists(MachineText(detail::kSystemKey, u"Path", UnicodeString())))
      return false;
    // Both folders must hold a marker; short-circuiting skips the program folder when the
    // configuration folder has none.
    return HasMarker(MarkerFolder::Config, GetConfigPath()) &&
           HasMarker(MarkerFolder::Program, GetBinaryPath());
  } catch (...) {
    return false;
  }
}

// ---- Fixed folders ---------------------------------------------------------------

UnicodeString GetConfigPath() { return Below(GetSysPath(), {u"cfg"}); }
UnicodeString GetBinaryPath() { return Below(GetSysPath(), {u"sys"}); }
UnicodeString GetPubRootPath() { return Below(GetSysPath(), {u"sys", u"pub"}); }
UnicodeString GetSupplyPath() { return Below(GetSysPath(), {u"sys", u"pub", u"supply"}); }
UnicodeString GetPluginsPath() { return Below(GetSysPath(), {u"sys", u"plugins"}); }

UnicodeString GetBackupPath() {
  // The only fixed folder created on request; the others are returned whether or not they exist.
  const UnicodeString path = Below(GetSysPath(), {u"sys", u"backup"});
  TkxFiles::CreatePath(path, true);
  return path;
}

UnicodeString GetLogPath() { return Below(GetSysPath(), {u"log"}); }
UnicodeString GetBatchLogPath() { return Below(GetSysPath(), {u"log", u"batch"}); }
UnicodeString GetDataPath() { return Below(GetSysPath(), {u"data"}); }
UnicodeString GetBlobPath() { return Below(GetSysPath(), {u"data", u"blobs"}); }
// The root's backup folder, separate from GetBackupPath's sys\backup.
UnicodeString GetDataBackupPath() { return Below(GetSysPath(), {u"backup"}); }
UnicodeString GetDocPath() { return Below(GetSysPath(), {u"doc"}); }
UnicodeString GetPackagesPath() { return Below(GetSysPath(), {u"packages"}); }

UnicodeString GetComponentPath(int32_t Version) {
  const UnicodeString com = Below(GetSysPath(), {u"sys", u"com"});
  // -1 means the com folder itself. Any other number, negatives included, names a subfolder: 3
  // gives the com folder's subfolder "3".
  return Version == -1 ? com : Below(com, {IntToStr(Version)});
}

// ---- Temporary and work folders -----------------------------------------------------

UnicodeString GetTempPath(bool CheckAndCreatePath, bool ServiceSpecific) {
  const TempBase base = TempFolder();
  UnicodeString path = base.Path;
  if (ServiceSpecific) {
    // The instance comes from the "--instanceid" start parameter, 0 when absent. It joins the tech
    // name and "~~~" in the folder name, so each instance of a program gets its own folder.
    const int64_t instance =
        TkxConsoleTools::GetStartParamEx(u"instanceid", Variant::FromInteger(0), "--", varNull)
            .ToInt64();
    path = Below(path, {GetProgramTechName() + u"-" + TkxStrings::FillIntNullW(instance, 3) +
                        u"~~~"});
  }
  // Creation is optional; with CheckAndCreatePath false the returned folder may not exist.
  if (CheckAndCreatePath) CreateTempLevels(base, path, true);
  return path;
}

UnicodeString GetTempWorkPath() {
  const TempBase base = TempFolder();
  const UnicodeString path =
      Below(base.Path, {u"work-" + ToUtf16(TkxTools::CreateId().View()) + u"~~~"});
  CreateTempLevels(base, path, false);
  return path;
}

UnicodeString GetDebugPath() {
  const UnicodeString param = TkxFiles::CheckPathExt(VarToStr(
      TkxConsoleTools::GetStartParam(u"DebugPath", Variant::FromUString(UnicodeString()), "--")));
  // A "--DebugPath" start parameter wins over the registry. The standard log\debug folder serves
  // both as the registry read's default and for a missing value.
  if (!param.empty()) return param;
  const UnicodeString standard = Below(GetSysPath(), {u"log", u"debug"});
  if (MachineValueExists(u"DebugPath"))
    return TkxFiles::CheckPathExt(MachineText(detail::kSystemKey, u"DebugPath", standard));
  return standard;
}

// ---- OCR ----------------------------------------------------------------------------

UnicodeString GetOCRDataPath(TkxOCREngine OCREngine) {
  // Without an installation, the OCR data sits in an "ocr" folder beside the host program.
  const UnicodeString base = IsVantoInstalled() ? Below(GetSysPath(), {u"sys", u"com", u"ocr"})
                                                : Below(detail::HostProgramFolder(), {u"ocr"});
  switch (OCREngine) {
    case kxOCR_FineReader:
      return Below(base, {u"finereader", u"data"});
    case kxOCR_Transym:
      return Below(base, {u"transym"});
    case kxOCR_Tesseract:
      return Below(base, {u"tesseract"});
    case kxOCR_Nicomsoft:
      return Below(base, {u"nicomsoft"});
    default:
      // Engines not listed here get the base OCR folder itself.
      return base;
  }
}

UnicodeString GetFineReaderEnginePath() {
  const UnicodeString installed = Below(GetSysPath(), {u"sys", u"com", u"fr10"}) + u"FREngine.dll";
  if (TkxFiles::FileExists(installed)) return installed;
  // A blank value would make a path relative to the working folder: skipped.
  const UnicodeString module =
      TkxFiles::CheckPathExt(MachineText(detail::kOCRModuleKey, u"Path", UnicodeString()));
  // The installation's fr10 copy is tried first, then the OCR module's registered folder. The host
  // folder comes last and is returned without an existence check.
  if (!module.empty()) {
    const UnicodeString engine = Below(module, {u"ocr", u"finereader", u"10"}) + u"FREngine.dll";
    if (TkxFiles::FileExists(engine)) return engine;
  }
  return detail::HostProgramFolder() + u"FREngine.dll";
}

// ---- Application data and plug-ins ------------------------------------------------

UnicodeString GetAppDataPath(bool Common) {
  // Common picks which special folder, by its number, serves as the base; a "vanto" subfolder is
  // appended either way.
  return Below(TkxTools::GetSpecialFolderPath(Common ? 35 : 28), {u"vanto"});
}

UnicodeString GetPluginsWorkPath(TkxOSPlatform OSPlatform, const UnicodeString& Service,
                                 int32_t InstanceId) {
  const UnicodeString library = TkxTools::GetModuleFileName();
  // Without a service name, this library's own file name without extension names the folder.
  const UnicodeString name = Service.empty() ? TkxFiles::ExtractPureFileName(library) : Service;
  // An unknown platform is taken from this library's processor: x86 gives Win32, x64 gives Win64,
  // and anything else raises.
  if (OSPlatform == kxOSP_Unknown) {
    switch (TkxTools::GetExecutableCPUPlatform(library)) {
      case kxCPU_x86:
        OSPlatform = kxOSP_Win32;
        break;
      case kxCPU_x64:
        OSPlatform = kxOSP_Win64;
        break;
      default:
        throw Exception("unknown cpu platform for runtime application");
    }
  }
  // The lower-cased name, the padded instance and "~~~" form one level, followed by the platform
  // text, all below GetAppDataPath(false)'s plugins\work.
  const UnicodeString path =
      Below(GetAppDataPath(false),
            {u"plugins", u"work",
             LowerText(name) + u"-" + TkxStrings::FillIntNullW(InstanceId, 3) + u"~~~",
             TkxTypes::GetOSPlatformStr(OSPlatform)});
  TkxFiles::CreatePath(path, true);
  return path;
}

UnicodeString GetPluginsUploadPath(TkxOSPlatform OSPlatform) {
  return Below(GetPluginsPath(), {u"upload", TkxTypes::GetOSPlatformStr(OSPlatform)});
}

UnicodeString GetPluginsUpdatePath(TkxOSPlatform OSPlatform) {
  return Below(GetPluginsPath(), {u"updates", TkxTypes::GetOSPlatformStr(OSPlatform)});
}

UnicodeString GetPluginsSupplyPath(TkxOSPlatform OSPlatform, TEngineType EngineType) {
  std::u16string_view engine;
  // Engine types not listed leave engine empty, and that empty name is passed to Below between
  // "supply" and the platform.
  switch (EngineType) {
    case kxET_ExportService:
      engine = u"export";
      break;
    case kxET_ConversionEngine:
      engine = u"conversion";
      break;
    case kxET_UserExit:
      engine = u"userexit";
      break;
    case kxET_RecognitionEngine:
      engine = u"recognition";
      break;
    default:
      break;
  }
  return Below(GetPluginsPath(), {u"supply", engine, TkxTypes::GetOSPlatformStr(OSPlatform)});
}

// ---- Style definition ---------------------------------------------------------------

bool StyleDefinitionExists() {
  // The host program's folder is checked first, in the same order as GetStyleDefinitionPath.
  return TkxFiles::FileExists(detail::HostProgramFolder() + u"kxStyle.xml") ||
         TkxFiles::FileExists(GetConfigPath() + u"kxStyle.xml");
}

UnicodeString GetStyleDefinitionPath() {
  const UnicodeString beside = detail::HostProgramFolder() + u"kxStyle.xml";
  // When neither file exists, the configuration folder's path is still returned.
  return TkxFiles::FileExists(beside) ? beside : GetConfigPath() + u"kxStyle.xml";
}

// ---- Cluster nodes --------------------------------------------------------------------

int32_t GetClusterNode() {
  int32_t node = 0;
  try {
    node = TkxTypes::VarToInteger(TkxRegistry::GetValue(
        HKEY_LOCAL_MACHINE, detail::kSystemKey, u"ClusterNode", Variant::FromInteger(0), false));
  } catch (const Exception&) {
    node = 0;  // beyond the integer range
  }
  // Zero and negative values both give 0, so only positive numbers name a node.
  return node < 1 ? 0 : node;
}

UnicodeString GetZ9ClusterNodePath(int32_t ClusterNode) {
  // The node number is appended as written: node 3 gives ".../Cluster/Node 3".
  return u"/vanto/Software/vanto enterprise daemon/Cluster/Node " + IntToStr(ClusterNode);
}

UnicodeString GetZ9ClusterNodeServicePath(const UnicodeString& Service, int32_t ClusterNode,
                                          int32_t InstanceId) {
  UnicodeString key = u"/vanto/Software/vanto enterprise daemon/Services/" + Service +
                      u"/Cluster/Node " + IntToStr(ClusterNode);
  // A negative instance id leaves out the instance level; 0 and above add "/Instance n".
  if (InstanceId >= 0) key += u"/Instance " + IntToStr(InstanceId);
  return key;
}

}  // namespace TkxVanto
