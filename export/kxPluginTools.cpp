/*
 * Parses the host's text forms for fields, table cells and rows into the hand-over object, and
 * stores its blobs. Each text adder splits at the first "=", reads an optional bracket through
 * CommaItems and ReadNumbers, and turns the value text into a Variant of the named type with
 * TkxTypes. Every adding operation runs inside GuardedAdd, so a platform error or memory
 * exhaustion becomes a false answer with the reason in Message, while success clears Message.
 * Removals only deactivate slots; only the Clear operations empty Fields, Table and Blobs, and
 * nothing here shrinks TableRows. Cells are grouped by exact column name into records whose row
 * arrays grow to the highest row set.
 */
#include "export/kxPluginTools.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "export/kxQueueManager_Failure.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Trim.h"
#include "system/kxFiles_Contents.h"
#include "system/kxTypes_Variant.h"
#include "text/kxConversion.h"
#include "text/kxStrings_Search.h"

namespace {

constexpr size_t npos = UnicodeString::npos;

// The seven bracket items: type name, Page, Left, Top, Width, Height, Confidence.
struct BracketItems {
  UnicodeString TypeName;
  int32_t Page = 0;
  TRelRect Zone;
  // Stays 100 only when no bracket is read, because ReadSevenItems always overwrites it, with 0
  // for a missing item.
  double Confidence = 100.0;
};

// Clamps rather than wraps: 3000000000 becomes 2147483647.
int32_t ToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int64_t WholeNumber(const UnicodeString& text) { return TkxConversion::StrToInt(text, 0); }

// Splits Text at ","; Text is expected to end with "," so the last item counts.
std::vector<UnicodeString> CommaItems(const UnicodeString& text) {
  std::vector<UnicodeString> items;
  size_t start = 0;
  // An item counts only when a comma follows it, so "a,b" yields just "a". That is why every
  // caller appends ",". An empty text yields no items and "," yields one empty item.
  for (size_t comma = text.find(u','); comma != npos; comma = text.find(u',', start)) {
    items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// Reads Page, Left, Top, Width, Height, Confidence from Items starting at First.
void ReadNumbers(const std::vector<UnicodeString>& items, size_t first, int32_t& page,
                 TRelRect& zone, double& confidence) {
  // Positions past the end of Items read as 0, which gives short brackets their zero Page, zone
  // and Confidence.
  auto item = [&](size_t i) -> int64_t {
    return first + i < items.size() ? WholeNumber(items[first + i]) : 0;
  };
  page = ToInt32(item(0));
  zone.Left = static_cast<double>(item(1));
  zone.Top = static_cast<double>(item(2));
  zone.Width = static_cast<double>(item(3));
  zone.Height = static_cast<double>(item(4));
  // Derived, not read: Left 10 and Width 5 give Right 15.
  zone.Right = zone.Left + zone.Width;
  zone.Bottom = zone.Top + zone.Height;
  const int64_t c = item(5);
  // Only the upper end is capped: 150 becomes 100, -5 stays -5, and a missing item gives 0.
  confidence = c < 100 ? static_cast<double>(c) : 100.0;
}

// Bracket text with one "," appended: all seven items.
BracketItems ReadSevenItems(const UnicodeString& bracketWithComma) {
  BracketItems out;
  const std::vector<UnicodeString> items = CommaItems(bracketWithComma);
  out.TypeName = items.empty() ? UnicodeString() : items[0];
  ReadNumbers(items, 1, out.Page, out.Zone, out.Confidence);
  return out;
}

// The head (before the first "=") and the value text of a field or cell text.
void SplitAtEquals(const UnicodeString& data, UnicodeString& head, UnicodeString& value) {
  // Only the first "=" splits, so "a=b=c" gives head "a" and value "b=c".
  const size_t eq = data.find(u'=');
  if (eq == npos) {
    head.clear();
    value = data;
  } else {
    head = data.substr(0, eq);
    value = data.substr(eq + 1);
  }
}

// The row number of a cell text, or -1 when the text is no whole number in
// range. StrToInt reads an unreadable text holding "." as 0, so such a text
// must first read as a number with a zero fraction.
int64_t CellRow(const UnicodeString& rowText) {
  // A text such as "2.0" must read as a real with a zero fraction before StrToInt is trusted.
  // "2.5" or an unreadable "x.y" returns -1 and so refuses the cell.
  if (rowText.find(u'.') != npos) {
    const double real =
        TkxConversion::StrToReal(rowText, false, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(real) || real != std::trunc(real)) return -1;
  }
  const int64_t row = TkxConversion::StrToInt(rowText, -1);
  // Rows above MaxTableRow are refused like negative ones, which bounds how far a column can grow.
  return row > TkxPluginTools::MaxTableRow ? -1 : row;
}

bool SameName(const UnicodeString& upperName, const UnicodeString& name) {
  // The caller upper-cases the wanted name once, so each comparison maps only the stored name.
  return UpperText(name) == upperName;
}

// Runs Add, an adding operation: a platform error or a full memory becomes
// Prefix, its text and ")" in Message, and the answer false. Anything else
// goes on to the command's own handler.
template <class F>
bool GuardedAdd(const char16_t* Prefix, UnicodeString& Message, F&& Add) {
  try {
    return Add();
  } catch (const Exception&) {
    kxQueueManager::SetFailureMessage(Prefix, Message);
  } catch (const std::bad_alloc&) {
    kxQueueManager::SetFailureMessage(Prefix, Message);
  }
  // Reached only after a caught error. The answer is false, and Message keeps the text
  // SetFailureMessage wrote. Any other exception passes on to the caller.
  return false;
}

}  // namespace

TkxPluginTools::TkxPluginTools() = default;

TkxPluginTools::~TkxPluginTools() = default;

bool TkxPluginTools::AddField(const UnicodeString& Name, const UnicodeString& Value) {
  return AddField(Name, Variant::FromOleStr(Value));
}

bool TkxPluginTools::AddField(const UnicodeString& Name, const Variant& Value) {
  return GuardedAdd(u"add field exception (", Message, [&] {
    TkxPluginField field;
    field.Active = true;
    field.Name = Name;
    field.Value = Value;
    field.DataType = Value.VarType();
    field.Confidence = 100.0;
    Fields.push_back(std::move(field));
    // Cleared only after the push succeeds, so a failed push leaves the failure text in Message.
    Message.clear();
    return true;
  });
}

bool TkxPluginTools::AddField(const UnicodeString& Data) {
  return GuardedAdd(u"add field exception (", Message, [&] {
    UnicodeString head, valueText;
    SplitAtEquals(Data, head, valueText);
    TkxPluginField field;
    field.Confidence = 100.0;
    UnicodeString typeName;
    // Only the head is searched, so a "[" inside the value text is not mistaken for a bracket.
    const size_t bracket = head.find(u'[');
    if (bracket != npos) {
      const size_t close = head.find(u']', bracket + 1);
      const UnicodeString inner =
          close == npos ? UnicodeString() : head.substr(bracket + 1, close - bracket - 1);
      field.Name = UnicodeString(TrimBlanks(head.substr(0, bracket)));
      // With no comma the bracket names only the type, and Confidence stays 100 with Page 0 and a
      // zero zone.
      if (inner.find(u',') == npos) {
        typeName = inner;
      } else {
        const BracketItems items = ReadSevenItems(inner + u",");
        typeName = items.TypeName;
        field.Page = items.Page;
        field.Zone = items.Zone;
        field.Confidence = items.Confidence;
      }
    } else {
      // Without a bracket the name is kept untrimmed, blanks included.
      field.Name = head;
    }
    field.DataType = TkxTypes::GetVarTypeFromStr(typeName, varOleStr);
    field.Value = TkxTypes::StrToVarExt(valueText, field.DataType);
    field.Active = true;
    Fields.push_back(std::move(field));
    Message.clear();
    return true;
  });
}

UnicodeString TkxPluginTools::GetFieldName(const UnicodeString& Data) {
  try {
    const size_t eq = Data.find(u'=');
    if (eq == npos) return UnicodeString();
    const UnicodeString head = Data.substr(0, eq);
    const size_t bracket = head.find(u'[');
    if (bracket == npos) return head;
    return UnicodeString(TrimBlanks(head.substr(0, bracket)));
  } catch (...) {
    return UnicodeString();
  }
}

UnicodeString TkxPluginTools::GetFieldValueStr(const UnicodeString& Data) {
  const size_t eq = Data.find(u'=');
  return eq == npos ? Data : Data.substr(eq + 1);
}

bool TkxPluginTools::ClearFields() {
  Fields.clear();
  Message.clear();
  return true;
}

int32_t TkxPluginTools::GetFieldCount() {
  Message.clear();
  return static_cast<int32_t>(Fields.size());
}

UnicodeString TkxPluginTools::GetFieldValueByName(const UnicodeString& FieldName,
                                                  const UnicodeString& Default) {
  Message.clear();
  const UnicodeString wanted = UpperText(FieldName);
  for (const TkxPluginField& field : Fields)
    if (field.Active && SameName(wanted, field.Name)) return VarToStr(field.Value);
  return Default;
}

bool TkxPluginTools::RemoveFieldByName(const UnicodeString& FieldName) {
  Message.clear();
  const UnicodeString wanted = UpperText(FieldName);
  for (TkxPluginField& field : Fields) {
    if (field.Active && SameName(wanted, field.Name)) {
      // The slot stays in the vector so that field indexes and GetFieldCount do not change.
      field.Active = false;
      field.Name.clear();
      field.Value = Variant::FromOleStr(UnicodeString());
      return true;
    }
  }
  return false;
}

bool TkxPluginTools::AddBlob(const UnicodeString& FileName, const RawByteString& BlobData,
                             bool Reference) {
  return AddBlob(FileName, BlobData, UnicodeString(), UnicodeString(), Reference);
}

bool TkxPluginTools::AddBlob(const UnicodeString& FileName, const RawByteString& BlobData,
                             const UnicodeString& BlobName, bool Reference) {
  return AddBlob(FileName, BlobData, BlobName, UnicodeString(), Reference);
}

bool TkxPluginTools::AddBlob(const UnicodeString& FileName, const RawByteString& BlobData,
                             const UnicodeString& BlobName, const UnicodeString& DocType,
                             bool Reference) {
  return GuardedAdd(u"add blob exception (", Message, [&] {
    TkxPluginBlob blob;
    blob.FileName = FileName;
    blob.BlobData = BlobData;
    blob.BlobName = BlobName;
    blob.Reference = Reference;
    blob.DocType = DocType;
    // In-memory data wins. The file is consulted only when BlobData is empty.
    blob.Size = !BlobData.empty() ? static_cast<int64_t>(BlobData.size())
                                  : TkxFiles::GetSizeOfFile(FileName);
    blob.Active = true;
    Blobs.push_back(std::move(blob));
    Message.clear();
    return true;
  });
}

bool TkxPluginTools::SetBlobName(const UnicodeString& BlobName, int32_t BlobId) {
  if (Blobs.empty()) return false;
  // Any negative id names the last blob, e.g. -1 after three AddBlob calls renames blob 2.
  if (BlobId < 0) {
    Blobs.back().BlobName = BlobName;
    return true;
  }
  if (static_cast<size_t>(BlobId) >= Blobs.size()) return false;
  Blobs[static_cast<size_t>(BlobId)].BlobName = BlobName;
  return true;
}

bool TkxPluginTools::RemoveBlobById(int32_t BlobId) {
  Message.clear();
  // Ids outside 0 to size-1 are refused without touching any slot.
  if (BlobId < 0 || static_cast<size_t>(BlobId) >= Blobs.size()) return false;
  TkxPluginBlob& blob = Blobs[static_cast<size_t>(BlobId)];
  blob.Active = false;
  blob.FileName.clear();
  blob.BlobData.clear();
  blob.Reference = false;
  return true;
}

bool TkxPluginTools::ClearBlobs() {
  Blobs.clear();
  Message.clear();
  return true;
}

int32_t TkxPluginTools::GetBlobCount() {
  Message.clear();
  return static_cast<int32_t>(Blobs.size());
}

bool TkxPluginTools::ClearTable() {
  Table.clear();
  Message.clear();
  return true;
}

bool TkxPluginTools::AddTableField(const UnicodeString& Data) {
  return GuardedAdd(u"add table field exception (", Message, [&] {
    UnicodeString head, valueText;
    SplitAtEquals(Data, head, valueText);
    UnicodeString column, rowText;
    BracketItems items;
    const size_t bracket = head.find(u'[');
    if (bracket != npos) {
      column = head.substr(0, bracket);
      const UnicodeString rest = head.substr(bracket + 1);
      const size_t rowMark = rest.find(u"],");
      // For "Total[INT],2" the rest is "INT],2", the "]," mark is at 3 and the row text is "2".
      rowText = rowMark != npos ? rest.substr(rowMark + 2) : (rest.empty() ? rest : rest.substr(1));
      const size_t close = rest.find(u']');
      // The bracket is always read as seven items: "INT" plus "," gives type INT, with Page, zone
      // and Confidence all 0.
      items = ReadSevenItems((close == npos ? UnicodeString() : rest.substr(0, close)) + u",");
    } else {
      const size_t comma = head.find(u',');
      column = comma == npos ? UnicodeString() : head.substr(0, comma);
      // "Total,2" gives column "Total" and row "2". A head without a comma leaves the column empty
      // and makes the whole head the row text.
      rowText = comma == npos ? head : head.substr(comma + 1);
      items.TypeName = u"UCS2STR";
    }
    const int64_t row = CellRow(rowText);
    // Checked before any column is created, so a refused cell leaves the table unchanged.
    if (row < 0) {
      Message = u"add table field exception (invalid row number \"" + rowText + u"\")";
      return false;
    }
    const TVarType dataType = TkxTypes::GetVarTypeFromStr(items.TypeName, varOleStr);
    Variant value = TkxTypes::StrToVarExt(valueText, dataType);

    TkxTableRecord* record = nullptr;
    // Column names match exactly, case included, by a linear search over the columns.
    for (TkxTableRecord& r : Table)
      if (r.Column == column) {
        record = &r;
        break;
      }
    if (record == nullptr) {
      TkxTableRecord fresh;
      fresh.Column = column;
      fresh.DataType = varNull;
      Table.push_back(std::move(fresh));
      // The pointer is taken after the push_back, and nothing else is added to Table before it is
      // last used.
      record = &Table.back();
    }
    const size_t index = static_cast<size_t>(row);
    // An empty or null cell type never overwrites the column's type, so a varNull column keeps
    // varNull until a typed cell arrives.
    if (dataType != varEmpty && dataType != varNull) record->DataType = dataType;
    // Values and Cells are set at the same index, which keeps their lengths equal.
    record->Values.Set(index) = std::move(value);
    record->Cells.Set(index) = TkxCellRecord{items.Confidence, items.Zone, items.Page};
    Message.clear();
    return true;
  });
}

bool TkxPluginTools::AddTableRow(const UnicodeString& Data) {
  return GuardedAdd(u"add table row exception (", Message, [&] {
    const size_t bracket = Data.find(u'[');
    // The Exception thrown here is caught by GuardedAdd and lands in Message behind the "add table
    // row exception (" prefix.
    if (bracket == npos) throw Exception(u"invalid row data");
    // The row number is the text before the first "=", empty when there is none.
    const size_t eq = Data.find(u'=');
    // Unlike cells, the row number is read strictly. "5=[...]" gives row 5, and a missing "="
    // reads the empty text.
    const int64_t row = StrToInt64(eq == npos ? UnicodeString() : Data.substr(0, eq));
    if (row < 0 || row > MaxTableRow)
      throw Exception(u"invalid row number " + IntToStr(row));
    const size_t close = Data.find(u']', bracket + 1);
    // An unclosed bracket is read to the end of the text.
    const UnicodeString inner =
        close == npos ? Data.substr(bracket + 1) : Data.substr(bracket + 1, close - bracket - 1);
    const std::vector<UnicodeString> items = CommaItems(inner + u",");
    TkxTableRow entry;
    entry.Row = static_cast<int32_t>(row);
    // Row brackets carry no type, so the numbers start at item 0.
    ReadNumbers(items, 0, entry.Page, entry.Zone, entry.Confidence);
    const size_t index = static_cast<size_t>(row);
    // TableRows is a plain vector, so row 7 on an empty list makes eight entries, with rows 0 to 6
    // zeroed. MaxTableRow bounds this growth.
    if (index >= TableRows.size()) TableRows.resize(index + 1);
    TableRows[index] = entry;
    Message.clear();
    return true;
  });
}

namespace kxPluginTools {

size_t DocumentRowCount(const TkxPluginTable& Table) {
  size_t rows = 0;
  // The longest column decides: columns of lengths 3 and 5 give 5.
  for (const TkxTableRecord& column : Table) rows = std::max(rows, column.Values.size());
  return rows;
}

}  // namespace kxPluginTools

int32_t TkxPluginTools::GetTableRowCount() {
  // Counts only the first column, so it can differ from DocumentRowCount.
  return Table.empty() ? 0 : static_cast<int32_t>(Table.front().Values.size());
}

bool TkxPluginTools::Clear() {
  // TableRows is not among the things emptied here.
  ClearFields();
  ClearTable();
  ClearBlobs();
  Title.clear();
  AppName.clear();
  return true;
}
