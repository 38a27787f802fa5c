// TkxConfigManager: reading export files (alone or inside a ".zip" archive)
// back into the tree, and the books of imported packages.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/kxConfigManager.h"
#include "config/kxConfigManager_Internal.h"
#include "config/kxConfigManager_Z9File.h"
#include "environment/kxVanto_Identity.h"
#include "platform/file/ErrorText.h"
#include "platform/file/FileSystem.h"
#include "platform/file/Path.h"
#include "platform/file/PrivateFolder.h"
#include "platform/file/Remove.h"
#include "platform/file/StagedFile.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Stream.h"
#include "platform/xml/XmlPullReader.h"
#include "platform/zip/ZipArchive.h"
#include "system/kxBase64.h"
#include "system/kxFiles_Contents.h"
#include "system/kxFiles_Delete.h"
#include "system/kxFiles_Paths.h"
#include "system/kxFiles_Zip.h"
#include "system/kxToolsEvo2_Identity.h"
#include "system/kxVersionTools.h"
#include "text/kxStrings_PlaceHolders.h"

using namespace kxConfigDetail;

namespace {

constexpr char16_t kDetailsKey[] = u"/vanto/Classes/Packages/Details";
constexpr char16_t kSummaryKey[] = u"/vanto/Classes/Packages/Summary";
constexpr char16_t kCustomerHelpKey[] = u"/vanto/Classes/Help/Context/Customer";

// TrackChanges on and no user name while an import runs; both come back
// whatever happens.
class ImportSettings {
 public:
  explicit ImportSettings(TkxConfigManager& Store)
      : store_(Store), track_(Store.TrackChanges), user_(Store.Username) {
    Store.TrackChanges = true;
    Store.Username.clear();
  }
  ~ImportSettings() {
    store_.TrackChanges = track_;
    store_.Username = user_;
  }
  ImportSettings(const ImportSettings&) = delete;
  ImportSettings& operator=(const ImportSettings&) = delete;

 private:
  TkxConfigManager& store_;
  bool track_;
  UnicodeString user_;
};

// What unpacking one archive may write: the members together at most what
// its compressed data may inflate to (TkxStrings::InflateLimit of its
// size, or the count of TkxStrings::TrustedInflateLimit when that is more),
// and never more than kUnpackLimit, whatever the setting. The compressed
// values inside the members are charged apart, to one budget of the
// archive's size with the same setting.
constexpr uint64_t kUnpackLimit = uint64_t{1} << 30;

// A member's bytes on their way into its staged file, counted against what
// the archive may still unpack to. Beyond it the write raises, which ends
// the member's extraction.
class UnpackSink : public Stream {
 public:
  UnpackSink(kx::platform::StagedFile& File, uint64_t& Left) : file_(File), left_(Left) {}

  bool OverLimit = false;

  int64_t Write(const void* Buffer, int64_t Count) override {
    if (static_cast<uint64_t>(Count) > left_) {
      OverLimit = true;
      throw Exception(u"the unpacking limit is reached");
    }
    const kx::platform::FileResult written =
        file_.Write(std::string_view(static_cast<const char*>(Buffer), static_cast<size_t>(Count)));
    if (!written) throw Exception(kx::platform::OSErrorMessage(written.Error));
    left_ -= static_cast<uint64_t>(Count);
    position_ += Count;
    return Count;
  }
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return position_; }
  void SetSize(int64_t) override { throw Exception(u"an unpacked member cannot be cut"); }

 private:
  kx::platform::StagedFile& file_;
  uint64_t& left_;
  int64_t position_ = 0;
};

// The files of a ".zip" archive, unpacked into a folder of this user's own
// inside the temporary folder, which goes with everything in it when the
// import ends, however it ends. Members are streamed to their files, never
// held in memory.
class UnpackedArchive {
 public:
  ~UnpackedArchive() { Remove(); }

  // Checks every entry name, then saves the entries (folder entries passed
  // over) in archive order. Unpacking stops with a failure at the limits
  // above; Trusted is the setting's count.
  void Unpack(const UnicodeString& ZipFile, uint64_t Trusted) {
    kx::platform::ZipArchive zip;
    if (!zip.OpenForReading(ZipFile))
      throw Exception(u"cannot open " + ZipFile + u" (" + ToUtf16(zip.ErrorText()) + u")");
    const int64_t count = zip.Count();
    std::vector<UnicodeString> names(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
      if (!zip.Name(i, names[i]) || !TkxFiles::ZipEntryStaysInside(names[i]))
        throw Exception(u"the zip entry \"" + names[i] + u"\" would be unpacked outside its folder");
    }

    folder_ = TkxFiles::GetTempPath() + u"z9import-" + ToUtf16(TkxTools::CreateId().View());
    if (kx::platform::MakePrivateFolder(folder_) != kx::platform::PrivateFolderState::Ready)
      throw Exception(u"cannot create the folder " + folder_);
    made_ = true;
    folder_ += u"/";

    const uint64_t archiveSize = static_cast<uint64_t>(std::max<int64_t>(TkxFiles::GetFileSizeEx(ZipFile), 0));
    const uint64_t byRatio = TkxStrings::InflateLimit(archiveSize);
    const uint64_t raised = std::max(byRatio, Trusted);
    const uint64_t cap = UnpackLimit(kUnpackLimit);
    const uint64_t limit = std::min(raised, cap);
    uint64_t left = limit;
    // Named by the archive and the member, never by its unpacked copy.
    auto failed = [&](int64_t At, const UnicodeString& Why) {
      return Exception(u"cannot unpack \"" + names[At] + u"\" from " + ZipFile + u" (" + Why + u")");
    };
    for (int64_t i = 0; i < count; ++i) {
      UnicodeString name = names[i];
      if (kx::platform::IsPathDelimiter(name.back())) continue;  // a folder entry
      std::replace(name.begin(), name.end(), u'\\', u'/');
      if (const UnicodeString missing = MakeFolders(name); !missing.empty())
        throw failed(i, u"its folder \"" + missing + u"\" cannot be made");
      const UnicodeString file = TkxFiles::GetFreeFileName(folder_ + name, 99999999, u"-", false, false);
      kx::platform::StagedFile staged(file);
      UnpackSink sink(staged, left);
      if (!zip.Extract(i, sink)) {
        if (!sink.OverLimit) throw failed(i, ToUtf16(zip.ErrorText()));
        const UnicodeString stopped = u"unpacking " + ZipFile + u" stopped: its members hold more than ";
        // No setting passes the fixed limit, the setting at it included.
        if (limit == cap) throw Exception(stopped + UIntToStr(limit) + u" bytes");
        const UnicodeString met = limit > byRatio ? UIntToStr(limit) + u" bytes"
                                                  : UIntToStr(TkxStrings::kInflateRatio) +
                                                        u" times the archive's size";
        throw Exception(stopped + met + WayThrough(zip, limit, cap));
      }
      if (const auto published = staged.Publish(file, false); !published)
        throw failed(i, kx::platform::OSErrorMessage(published.Error));
      Files.push_back(file);
      Members.push_back(names[i]);
    }
    Size = archiveSize;
  }

  std::vector<UnicodeString> Files;
  std::vector<UnicodeString> Members;  // the names of Files in the archive
  uint64_t Size = 0;                   // of the archive, in bytes

 private:
  // How an archive stopped at Limit (below Cap) unpacks whole: with the
  // setting at the sizes that its members declare together, when that is
  // more than Limit; else (its members say less than they hold) at more
  // than Limit. Members that declare more than Cap together do not unpack
  // with any setting.
  static UnicodeString WayThrough(kx::platform::ZipArchive& Zip, uint64_t Limit, uint64_t Cap) {
    uint64_t declared = 0;
    for (int64_t i = 0, n = Zip.Count(); i < n; ++i) {
      uint64_t size = 0;
      if (!Zip.Size(i, size)) continue;
      declared = size > UINT64_MAX - declared ? UINT64_MAX : declared + size;
    }
    if (declared > Cap)
      return u"; its members declare " + UIntToStr(declared) + u" bytes, more than any archive may unpack to (" +
             UIntToStr(Cap) + u" bytes)";
    if (declared > Limit) return TkxStrings::InflateWayThrough(UIntToStr(declared), u"what its members declare in all");
    return TkxStrings::InflateWayThrough(u"more than " + UIntToStr(Limit), {});
  }

  // Makes the folders of a relative entry name inside the folder; answers
  // the first that cannot be made (its relative name), "" when all are there.
  UnicodeString MakeFolders(const UnicodeString& Name) {
    for (size_t slash = Name.find(u'/'); slash != UnicodeString::npos; slash = Name.find(u'/', slash + 1)) {
      const UnicodeString sub = folder_ + Name.substr(0, slash);
      if (folders_.contains(sub)) continue;
      if (!kx::platform::CreateDirectory(sub) && !kx::platform::DirectoryExists(sub)) return Name.substr(0, slash);
      folders_.insert(sub);
    }
    return {};
  }

  void Remove() {
    if (!made_) return;
    for (const UnicodeString& f : Files) kx::platform::DeleteFile(f);
    // Deepest first: a longer name never holds a shorter one.
    std::vector<UnicodeString> deepest(folders_.begin(), folders_.end());
    std::sort(deepest.begin(), deepest.end(),
              [](const UnicodeString& a, const UnicodeString& b) { return a.size() > b.size(); });
    for (const UnicodeString& f : deepest) kx::platform::RemoveDirectory(f);
    kx::platform::RemoveDirectory(folder_);
  }

  UnicodeString folder_;
  bool made_ = false;
  std::unordered_set<UnicodeString> folders_;  // made for the members
};

}  // namespace

// The node ids of the keys on an import's path (prepared form): the entries
// come parents first, so an entry's parent is among them. A key leaves when
// one comes that does not lie below it.
class TkxConfigManager::ImportKeys {
 public:
  const TIdType* Find(const UnicodeString& Key) const {
    for (auto k = path_.rbegin(); k != path_.rend(); ++k)
      if (k->first == Key) return &k->second;
    return nullptr;
  }
  void Add(const UnicodeString& Key, const TIdType& Id) {
    while (!path_.empty() && !Key.starts_with(path_.back().first)) path_.pop_back();
    path_.emplace_back(Key, Id);
  }

 private:
  std::vector<std::pair<UnicodeString, TIdType>> path_;
};

TIdType TkxConfigManager::ImportNode(const UnicodeString& Key, ImportKeys& Resolved) {
  const UnicodeString pk = PrepareKey(Key);
  TIdType id;
  // Mostly the parent is known and only the last level is looked for. A
  // failure there leaves it to the walk, which tries again as it does.
  const size_t cut = pk.size() >= 2 ? pk.rfind(u'/', pk.size() - 2) : UnicodeString::npos;
  if (cut != UnicodeString::npos) {
    if (const TIdType* parent = Resolved.Find(pk.substr(0, cut + 1)); parent != nullptr) {
      try {
        UnicodeString name = pk.substr(cut + 1, pk.size() - cut - 2);
        name = DecodeKeyPart(name.empty() ? UnicodeString(u"Unnamed") : name);
        DbGuard lock(*this);
        if (batch_ == nullptr || !batch_->KnownAbsent(*parent, name)) {
          id = FindNode(name, *parent, false);
          if (!IsTIdStringEmpty(id) && batch_ != nullptr) batch_->Found(id);
        }
        // Empty when the parent is gone (another writer deleted it).
        if (IsTIdStringEmpty(id)) id = AppendNode(name, *parent, TkxTools::CreateId());
      } catch (const Exception&) {
        id = TIdType();
      }
    }
  }
  if (IsTIdStringEmpty(id)) id = GetParentTreeId(Key, true, false);
  if (!IsTIdStringEmpty(id)) Resolved.Add(pk, id);
  return id;
}

// One import: the call's options, its write batch and the node ids of the
// keys it made or found.
class TkxConfigManager::ImportRun {
 public:
  TkxConfigManager& Store;
  WriteBatch& Batch;
  const UnicodeString RootKey;  // prepared; empty for none
  UnicodeString& InfoText;
  const TProgressCallBackProc& CallBack;
  const bool Overwrite;
  const bool UploadPackageData;
  const bool OnlyNodeCallback;
  const bool KeepUserContent;
  const bool IgnoreReleaseWarning;
  const uint64_t Trusted;  // the count of TkxStrings::TrustedInflateLimit
  ImportKeys Resolved;

  // Reads one export file into the tree: its "Content" elements in order,
  // then, for a package, its books. The file is read whole before anything
  // is written, and streamed: what the import holds of it is its names and
  // texts. Source says whose file it is; without a budget it has one of its
  // own size.
  void ImportFile(const UnicodeString& File, const kxZ9File::ImportSource& Source) {
    kxZ9File::ImportFile file;
    ReadFile(File, Source, file);
    const Tz9PackageInformation& info = file.Info;
    Store.ReportPackageState(file.State, info);
    if (!IgnoreReleaseWarning &&
        TkxVersionTools::CompareVersions(TkxVanto::GetProductTkxVersion(), info.ReleaseRequired) == kxVC_Older)
      throw Exception(u"importing this package requires release " +
                      TkxVersionTools::GetVersionStr(info.ReleaseRequired) + u" or higher!");

    UnicodeString lastStartKey;
    for (kxZ9File::ImportContent& content : file.Contents) {
      if (content.HasInfo) InfoText = content.InfoText;
      if (file.Failure && &content == &file.Contents.back()) std::rethrow_exception(file.Failure);
      lastStartKey = content.StartKey;
      content.TakeEntries([&](kxZ9File::ImportEntry& Entry) { ImportEntry(Entry, info.IsPackage); });
    }
    if (info.IsPackage) RecordPackage(File, Shown(Source), info, lastStartKey);
  }

  // Charges the compressed values of an archive's members to Budget, member
  // by member, inflating nothing: raises when they pass it, naming the value
  // that passed it and, counted through the members after it, what they all
  // declare. Charging ends at a member that fails otherwise, where the
  // import ends too; a member beyond the budget that is not well-formed
  // raises its fault.
  void ChargeMembers(const UnpackedArchive& Archive, const UnicodeString& ZipFile,
                     TkxStrings::InflateBudget& Budget) {
    UnicodeString refusal;
    for (size_t i = 0; i < Archive.Files.size(); ++i) {
      kxZ9File::ImportFile file;
      try {
        ReadFile(Archive.Files[i], {ZipFile, Archive.Members[i], &Budget, true}, file);
      } catch (...) {
        if (file.OverInflateLimit) throw;
        break;
      }
      if (file.OverInflateLimit) refusal = file.Refusal;
      if (file.Failure) break;
    }
    if (!refusal.empty()) throw Exception(refusal + Budget.WayThrough());
  }

 private:
  // An entry's node, made when missing, and the values that the options
  // let be written.
  void ImportEntry(kxZ9File::ImportEntry& Entry, bool Package) {
    const UnicodeString visKey = Convert2VisKey(Entry.Key);
    const bool scripts = IsScriptKey(Entry.Key);
    if (OnlyNodeCallback && CallBack) CallBack(visKey);
    if (Package && scripts) Store.DeleteConfigValue(Entry.Key, u"Include", true);
    const TIdType nodeId = Store.RunGuarded(
        TIdType(), [&] { return Store.ImportNode(Entry.Key, Resolved); }, kKeepMessage | kAlwaysRaise);
    Batch.Written();
    // The value operations take a key without "/" as the node's id.
    UnicodeString at = IdText(nodeId);
    if (at.find(u'/') != UnicodeString::npos) at = Entry.Key;
    for (kxZ9File::ImportValue& value : Entry.Values) {
      if (scripts && value.Name == u"Redirect") continue;
      if (Kept(nodeId, at, value.Name)) continue;
      if (!OnlyNodeCallback && CallBack) CallBack(visKey + u"/" + value.Name);
      Check(Store.WriteValue(Entry.Key, value.Name, value.Value, &value.DataType, value.User, value.Changed,
                             true, false, &nodeId));
      if (value.Name == u"Description") {
        const UnicodeString text = VarToStr(value.Value);
        if (!text.empty()) Check(Store.SetConfigValue(kCustomerHelpKey, visKey + u"/", TextValue(text)));
      }
      value.Value = Variant();  // a long text goes once it is written
    }
  }

  // Whether the value Name of the node NodeId (At for the value operations)
  // stays as the tree has it: without Overwrite any value there does, with
  // KeepUserContent one a user changed. None is there below a node this
  // import's batch made when no row it wrote there has the name.
  bool Kept(const TIdType& NodeId, const UnicodeString& At, const UnicodeString& Name) {
    if (Overwrite && !KeepUserContent) return false;
    {
      DbGuard lock(Store);
      if (Batch.KnownAbsent(NodeId, Name)) return false;
    }
    if (!Overwrite) return Store.ConfigValueExists(At, Name);
    return Store.ConfigValueChangedByUser(At, Name);
  }

  // The file that Source names in texts: the user's file, or the archive
  // and the member.
  static UnicodeString Shown(const kxZ9File::ImportSource& Source) {
    return Source.Member.empty() ? Source.FileName : Source.FileName + u" (member \"" + Source.Member + u"\")";
  }

  // Reads File for an import into Out.
  void ReadFile(const UnicodeString& File, kxZ9File::ImportSource Source, kxZ9File::ImportFile& Out) {
    std::unique_ptr<FileStream> stream;
    try {
      stream = std::make_unique<FileStream>(File, fmOpenRead | fmShareDenyWrite);
    } catch (const EStreamError& e) {
      throw Exception(u"cannot read " + Shown(Source) + u" (" + kx::platform::OSErrorMessage(e.ErrorCode) + u")");
    }
    const size_t size = static_cast<size_t>(std::max<int64_t>(stream->Size(), 0));
    TkxStrings::InflateBudget own(size, Trusted);
    if (Source.Inflate == nullptr) Source.Inflate = &own;
    // The seams hear what was declared however the reading ends.
    struct Report {
      const TkxStrings::InflateBudget& Budget;
      ~Report() { ReportImportDeclared(Budget.Taken(), Budget.Limit()); }
    } report{*Source.Inflate};
    kx::platform::XmlPullReader reader(*stream);
    kxZ9File::ReadImportFile(
        reader, Source, size,
        [&](const UnicodeString& StartKey, const Tz9PackageInformation& Info) {
          return !RootKey.empty() && Info.Name.empty() ? RootKey : StartKey;
        },
        Out);
  }

  // The books of an imported package: its details, with UploadPackageData
  // the file itself, and the version in the summary.
  void RecordPackage(const UnicodeString& File, const UnicodeString& ShownFile, const Tz9PackageInformation& Info,
                     const UnicodeString& LastStartKey) {
    AnsiString bytes;
    if (!TkxFiles::LoadFileToString(File, bytes)) throw Exception(u"streaming file " + ShownFile + u" failed!");
    const UnicodeString version = TkxVersionTools::GetVersionStr(Info.Version);
    const UnicodeString details = kDetailsKey + Convert2VisKey(PrepareKey(Info.Name)) + u"/" + version;
    Check(Store.SetConfigValue(details, u"PackageName", TextValue(Info.Name)));
    Check(Store.SetConfigValue(details, u"PackageVersion", TextValue(version)));
    Check(Store.SetConfigValue(details, u"PackageId", TextValue(ToUtf16(Info.Id.View()))));
    Check(Store.SetConfigValue(details, u"RootNode", TextValue(Convert2VisKey(LastStartKey))));
    Check(Store.SetConfigValue(details, u"ImportDate", Variant::FromDate(NowTime())));
    if (UploadPackageData)
      Check(Store.SetConfigValue(details, u"PackageData",
                                 TextValue(ToUtf16(TkxBase64::StrToBase64(bytes, false))), TDataTypeStr("BINARY")));
    Check(Store.SetConfigValue(kSummaryKey, Info.Name, TextValue(version)));
  }

  // A write that failed ends the import with the store's Message; one that
  // went well counts towards the batch's commit.
  void Check(bool Written) {
    if (!Written) throw Exception(Store.Message.Get());
    Batch.Written();
  }
};

bool TkxConfigManager::Import(const UnicodeString& RootKey, const UnicodeString& FileName, UnicodeString& InfoText,
                              const TProgressCallBackProc& CallBack, bool Overwrite, bool UploadPackageData,
                              bool OnlyNodeCallback, bool KeepUserContent, bool IgnoreReleaseWarning) {
  if (!kx::platform::RegularFileExists(FileName)) return false;
  return RunGuarded(false, [&] {
    InfoText.clear();
    // Read once for the whole input: the unpacking and both passes over an
    // archive's members use the same limit.
    const uint64_t trusted = TkxStrings::TrustedInflateLimit();
    ImportSettings settings(*this);
    UnpackedArchive archive;
    WriteBatch batch(*this);
    const bool zipped = UpperText(kx::platform::ExtractFileExt(FileName)) == u".ZIP";
    if (zipped) archive.Unpack(FileName, trusted);
    ImportRun run{*this,
                  batch,
                  RootKey.empty() ? UnicodeString() : PrepareKey(RootKey),
                  InfoText,
                  CallBack,
                  Overwrite,
                  UploadPackageData,
                  OnlyNodeCallback,
                  KeepUserContent,
                  IgnoreReleaseWarning,
                  trusted,
                  {}};
    // Rows whose commit failed are reported after whatever ended the import
    // (a failed commit's own text when nothing else did).
    try {
      if (zipped) {
        // The members' compressed values declare together no more than the
        // archive may inflate to: all are charged before the first member
        // is written.
        TkxStrings::InflateBudget charged(archive.Size, trusted);
        run.ChargeMembers(archive, FileName, charged);
        batch.Open();
        TkxStrings::InflateBudget inflate(archive.Size, trusted);
        for (size_t i = 0; i < archive.Files.size(); ++i)
          run.ImportFile(archive.Files[i], {FileName, archive.Members[i], &inflate, false});
      } else {
        batch.Open();
        run.ImportFile(FileName, {FileName, {}, nullptr, false});
      }
      batch.Commit();
    } catch (...) {
      batch.CommitQuietly();
      if (batch.Lost() != 0) throw Exception(batch.LossText(CurrentExceptionText()));
      throw;
    }
    if (batch.Lost() != 0) throw Exception(batch.LossText({}));
    return true;
  }, kNoConnectionCheck);
}
