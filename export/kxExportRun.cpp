// export/kxExportRun.cpp — command 600: one document queue record from the
// plug-in state and the hand-over object, saved as a document file or
// uploaded to a queue server.
#include "export/kxExportRun.h"

#include <utility>

#include "export/kxPluginState.h"
#include "export/kxQueueManager_Record.h"
#include "export/kxQueueManager_Tools.h"
#include "platform/file/FileSystem.h"
#include "platform/file/Path.h"
#include "platform/rtl/Exceptions.h"
#include "system/kxFiles_Paths.h"
#include "system/kxToolsEvo2_Identity.h"
#include "text/kxStrings_PlaceHolders.h"
#include "text/kxStrings_Replace.h"
#include "text/kxStrings_Search.h"

namespace kxExport {
namespace {

std::function<void(const UnicodeString&)>& NameHook() {
  static std::function<void(const UnicodeString&)> hook;
  return hook;
}

// The first free name for Wanted: Wanted itself, else "-2", "-3", ...
// before the extension. Any entry holds a name, a dot-named document too.
UnicodeString FreeName(const UnicodeString& Wanted) { return kx::platform::FreeFileName(Wanted); }

// A target names a file when it starts with a drive (":\" at the second
// place), a network share ("\\") or the Linux root ("/").
bool IsFileTarget(const UnicodeString& Target) {
  return TkxStrings::PosW(Target, u":\\", 1, false) == 2 || Target.starts_with(u"\\\\") ||
         Target.starts_with(u"/");
}

void FillSettings(TDocumentQueueRecord& q, const TkxPluginState& s) {
  q.Id = TIdType(s.DocId);
  q.State = kxQueueManager::StrToQueueState(s.State, kxQS_Unknown);
  q.Task = kxQueueManager::StrToQueueTask(s.Task, kxQT_Unknown);
  q.Priority = s.Priority;
  q.UserName = TkxTools::GetUserName();
  q.Client = TkxTools::GetComputerName();
  q.Application = s.Application;
  q.Project = s.Project;
  q.Destination = s.Destination;
  q.ExportTitle = s.ExportTitle;
  q.ExportService = s.ExportService;
  q.ConvertScheme = s.ConvertScheme;
  q.ScriptScheme = s.ScriptScheme;
  q.ExportScheme = s.ExportScheme;
  q.PostScriptScheme = s.PostScheme;
}

// The record's table has as many rows as the longest hand-over column, so no
// cell is dropped when a later column is longer than the first. Every row
// has a slot per column up to its last filled one; a slot no column fills
// stays empty and is not written. The rows' own confidence, zone and page stay 0.
void FillTable(TDocumentQueueRecord& q, const TkxPluginTable& table) {
  if (table.empty()) return;
  for (const TkxTableRecord& column : table)
    q.MetaTableData.Header.push_back({column.Column, column.Column, column.DataType});
  // A row holds slots up to its last set cell only; the writer skips empty
  // slots, so the document is the same as with a slot for every column, and
  // the memory grows with the cells, not with rows times columns.
  q.MetaTableData.Rows.resize(kxPluginTools::DocumentRowCount(table));
  for (size_t i = 0; i < table.size(); ++i) {
    const TkxTableRecord& column = table[i];
    for (const auto& [r, value] : column.Values.SetRows()) {
      TkxMetaTableDataColumn& columns = q.MetaTableData.Rows[r].Columns;
      if (columns.size() <= i) columns.resize(i + 1);
      TkxMetaTableDataColumnField& cell = columns[i];
      cell.Value = value;
      const TkxCellRecord& cellRecord = column.Cells[r];
      cell.Confidence = cellRecord.Confidence;
      cell.Zone = cellRecord.Zone;
      cell.Page = cellRecord.Page;
    }
  }
}

// Every slot, active or not: a removed field has an empty name and adds
// nothing.
void FillFields(TDocumentQueueRecord& q, const TkxPluginFields& fields) {
  for (const TkxPluginField& f : fields)
    kxQueueManager::AddMetaField(q, f.Name, f.Value, f.DataType, false, f.Confidence, f.Zone,
                                 f.Page);
}

// Every slot, active or not: a removed blob has neither file nor data, and
// AddQueueBlob refuses it, which fails the run. With Store each file is
// copied into StorePath as Id-1, Id-2, ... and referenced by that name.
void FillBlobs(TDocumentQueueRecord& q, const TkxPluginBlobs& blobs, bool Store,
               const UnicodeString& StorePath) {
  for (const TkxPluginBlob& b : blobs)
    kxQueueManager::AddQueueBlob(q, b.FileName, b.BlobName, ByteBuffer(), UnicodeString(),
                                 UnicodeString(), Store, StorePath, b.DocType, AnsiString(), -1, -1,
                                 kxCM_None);
}

// Saves the document under FileName without replacing any file: when the
// name was taken since it was chosen (another export into the same folder),
// the next free name for Wanted is taken instead.
void Publish(TkxQueueTools& tools, TDocumentQueueRecord& q, const UnicodeString& Wanted,
             UnicodeString FileName, bool IncludeOptions) {
  if (NameHook()) NameHook()(FileName);
  UnicodeString last = FileName;
  auto next = [&]() {
    UnicodeString name = FreeName(Wanted);
    // The search counts every entry, so it offers a new name each time;
    // should it not, the save stops instead of trying forever.
    if (name == last) throw Exception(u"streaming to file " + name + u" failed");
    last = name;
    if (NameHook()) NameHook()(name);
    return name;
  };
  if (!tools.SaveDocumentXML(FileName, false, q, IncludeOptions, next)) throw Exception(tools.Message);
}

}  // namespace

void SetExportNameHookForTesting(std::function<void(const UnicodeString& FileName)> Hook) {
  NameHook() = std::move(Hook);
}

bool RunExport(UnicodeString& ErrorText) {
  ErrorText.clear();
  TkxPluginState& s = PluginState();
  if (s.Importfile.empty() && s.ServerName.empty() && s.ExportTarget.empty()) {
    ErrorText = u"empty export destination - processing cancelled";
    return false;
  }
  // A URL needs "HTTP" in exactly this case; a target that is neither a URL
  // nor a file path is ignored.
  const UnicodeString& url =
      s.ExportTarget.starts_with(u"HTTP") ? s.ExportTarget : s.ServerName;
  const UnicodeString& path = IsFileTarget(s.ExportTarget) ? s.ExportTarget : s.Importfile;

  try {
    if (!s.PluginTools) throw Exception(u"no document open (command 100 missing)");
    const TkxPluginTools& handOver = *s.PluginTools;
    TkxQueueTools tools;
    TDocumentQueueRecord q;
    // Gives the record an id, a user and a machine that FillSettings then
    // replaces: the run starts from a fresh record as every export does.
    kxQueueManager::InitQueueRecord(q);
    // Kept whatever the outcome: the next run without CreateNewDocId reuses it.
    if (s.DocId.empty() || s.CreateNewDocId) s.DocId = TkxTools::CreateId().ToString();

    UnicodeString wanted, fileName;
    if (!path.empty()) {
      // "%docid" first, so that its "%d" is never taken for the day.
      // The id comes from the host: in the file name it takes the safe form,
      // so it never leads out of the folder (the document keeps it as given).
      wanted = TkxStrings::ReplaceW(path, u"%docid",
                                    kxQueueManager::FileNameSafeId(ToUtf16(s.DocId)), true);
      wanted = TkxStrings::CheckDefaultPlaceHolders(wanted, UnicodeString(), UnicodeString());
      fileName = FreeName(wanted);
    }

    FillSettings(q, s);
    FillTable(q, handOver.Table);
    FillFields(q, handOver.Fields);
    const bool store = s.ByRef && !fileName.empty();
    FillBlobs(q, handOver.Blobs, store,
              store ? kx::platform::ExtractFilePath(fileName) : UnicodeString());

    if (!fileName.empty()) {
      Publish(tools, q, wanted, fileName, s.Include);
    } else if (url.empty()) {
      throw Exception(u"no export destination specified");
    } else if (!tools.UploadDocumentXML(q, url, true, s.DocId, AnsiString())) {
      throw Exception(tools.Message);
    }
  } catch (const Exception& e) {
    ErrorText = u"create document exception (" + e.ClassName() + u" - " + e.Message + u")";
    return false;
  }
  return true;
}

}  // namespace kxExport
