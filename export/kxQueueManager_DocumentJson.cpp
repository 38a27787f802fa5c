/*
 * Serializes a queue record as one JSON object through a JsonWriter over a byte sink. The output
 * starts with the identity and the short option set, adds the full set on request, and ends with
 * the named fields, the table rows and the blobs. DocumentJsonWriter holds the writer and the
 * blob-data flag and turns each record part into members. WriteOptions walks kDocumentOptionFields
 * and dispatches on each member's C++ type to an Option overload. CreateDocumentJson first
 * completes the record, then writes it into a string; on any failure it empties that string, sets
 * Message and rethrows.
 */
#include "export/kxQueueManager_DocumentJson.h"

#include <cmath>
#include <string_view>
#include <variant>

#include "export/kxQueueManager_DocumentXml.h"
#include "export/kxQueueManager_Failure.h"
#include "platform/json/JsonWriter.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumberText.h"
#include "system/kxDateTime.h"
#include "system/kxTypes_Enums.h"
#include "system/kxTypes_Variant.h"

namespace kxQueueManager {

namespace {

using kx::platform::JsonWriter;

// The nearest whole number, halves to even.
int64_t RoundHalfEven(double Value) {
  // Under the default rounding mode, nearbyint rounds halves to even: 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(Value);
  // The negated test also catches NaN, because every comparison with NaN is false. Only the range
  // [-2^63, 2^63) allows a defined int64 cast.
  if (!(r >= -0x1p63 && r < 0x1p63))
    throw EConvertError(u"'" + FloatToStr(Value) + u"' cannot be rounded to a whole number");
  return static_cast<int64_t>(r);
}

// Turns record parts into members on the shared writer; each method writes the name before the
// value.
class DocumentJsonWriter {
 public:
  DocumentJsonWriter(JsonWriter& Json, bool IncludeBlobData) : json_(Json), withData_(IncludeBlobData) {}

  void Text(std::u16string_view Name, const UnicodeString& Value) {
    json_.Name(Name);
    json_.String(Value);
  }
  void Text8(std::u16string_view Name, std::string_view Value) {
    json_.Name(Name);
    json_.String8(Value);
  }
  void Whole(std::u16string_view Name, int64_t Value) {
    json_.Name(Name);
    json_.Int(Value);
  }
  void Date(std::u16string_view Name, TDateTime Value) {
    Text(Name, TkxDateTime::DateTimeToISO8601Str(Value));
  }

  // An option field by its kind.
  void Option(std::u16string_view Name, TkxQueueState State) { Text8(Name, QueueStateToStr(State)); }
  void Option(std::u16string_view Name, TkxQueueTask Task) { Text8(Name, QueueTaskToStr(Task)); }
  void Option(std::u16string_view Name, int32_t Number) { Whole(Name, Number); }
  void Option(std::u16string_view Name, TDateTime Value) { Date(Name, Value); }
  void Option(std::u16string_view Name, const TIdType& Id) { Text8(Name, Id.View()); }
  void Option(std::u16string_view Name, const AnsiString& Value) { Text8(Name, Value); }
  void Option(std::u16string_view Name, const UnicodeString& Value) { Text(Name, Value); }

  // The value goes through VarToBsonValueByRef(V, true) and is written as the matching JSON kind.
  void Value(const Variant& V) {
    json_.Name(u"Value");
    kx::platform::WriteBsonValue(json_, TkxTypes::VarToBsonValueByRef(V, true));
  }

  void Confidence(double Value) {
    // A confidence of 100 or more is omitted. A lower one is rounded, so 97.5 is written as 98,
    // 96.5 as 96, and 99.5 as 100.
    if (Value < 100) Whole(u"Confidence", RoundHalfEven(Value));
  }

  void Zone(int32_t Page, const TRelRect& Zone) {
    // The zone is skipped only when the page is at most 0 and the width is not above 0 (NaN counts
    // as not above). Page 0 with width 12 is still written.
    if (Page <= 0 && !(Zone.Width > 0)) return;
    json_.Name(u"Zone");
    json_.BeginArray();
    json_.Int(Page);
    // Five integers: the page, then the left, top, width and height, each rounded half to even.
    for (double v : {Zone.Left, Zone.Top, Zone.Width, Zone.Height}) json_.Int(RoundHalfEven(v));
    json_.EndArray();
  }

  void Field(const TkxMetaField& Field) {
    json_.BeginObject();
    Text(u"Name", Field.IntField);
    Value(Field.VarValue);
    Text(u"Type", TkxTypes::GetVarTypeStr(Field.VarType));
    // The comparison is case-sensitive, so "Amount" against "amount" writes ExternalId.
    if (Field.ExtField != Field.IntField) Text(u"ExternalId", Field.ExtField);
    Confidence(Field.Confidence);
    Zone(Field.Page, Field.Zone);
    if (!Field.Alternatives.empty()) {
      json_.Name(u"Alternatives");
      json_.BeginArray();
      for (const TkxAlternativeValue& alt : Field.Alternatives) {
        json_.BeginObject();
        Value(alt.VarValue);
        Confidence(alt.Confidence);
        Zone(alt.Page, alt.Zone);
        json_.EndObject();
      }
      json_.EndArray();
    }
    json_.EndObject();
  }

  void Rows(const TkxMetaTableData& Table) {
    json_.Name(u"Rows");
    json_.BeginArray();
    // Without a header the rows are not written at all and "Rows" stays an empty array.
    if (!Table.Header.empty()) {
      for (const TkxMetaTableDataRow& row : Table.Rows) {
        json_.BeginObject();
        Confidence(row.Confidence);
        Zone(row.Page, row.Zone);
        json_.Name(u"Fields");
        json_.BeginArray();
        for (size_t k = 0; k < row.Columns.size(); ++k) {
          const TkxMetaTableDataColumnField& cell = row.Columns[k];
          json_.BeginObject();
          // A cell beyond the header (the system never makes one) has no name.
          Text(u"Name", k < Table.Header.size() ? Table.Header[k].Name : UnicodeString());
          Value(cell.Value);
          // Type comes from the cell's own value, not from the header entry's type.
          Text(u"Type", TkxTypes::GetVarTypeStr(TkxTypes::GetVarType(cell.Value)));
          Confidence(cell.Confidence);
          Zone(cell.Page, cell.Zone);
          json_.EndObject();
        }
        json_.EndArray();
        json_.EndObject();
      }
    }
    json_.EndArray();
  }

  void Blob(const TkxBlob& Blob) {
    json_.BeginObject();
    Text8(u"Id", Blob.Id);
    Text(u"Name", Blob.BlobName);
    Text(u"DocType", Blob.DocType);
    Text(u"MimeType", Blob.MimeType);
    Text(u"Extension", Blob.Extension);
    Whole(u"Size", Blob.BlobSize);
    Date(u"Date", Blob.BlobDate);
    Whole(u"Pages", Blob.PageCount);
    // DataSize and Encryption appear only for an encrypted blob.
    if (Blob.Encryption != kxCM_None) {
      Whole(u"DataSize", Blob.DataSize);
      Text(u"Encryption", TkxTypes::GetEncryptionTypeStr(Blob.Encryption));
    }
    // Only a blob without bytes is written as a reference, and then its file
    // is never opened.
    if (!Blob.BlobRefId.empty() && Blob.BlobData.Empty()) {
      Text8(u"Reference", Blob.BlobRefId);
    } else if (withData_) {
      json_.Name(u"Data");
      json_.BeginString();
      // Each Base64 piece WriteBlobBase64 hands over is appended inside the one open JSON string.
      WriteBlobBase64(Blob, false, [this](std::string_view text) { json_.PlainStringPart(text); });
      json_.EndString();
    }
    json_.EndObject();
  }

 private:
  // A reference; the JsonWriter must outlive this object.
  JsonWriter& json_;
  bool withData_;
};

// The option fields of one set, in table order.
void WriteOptions(DocumentJsonWriter& doc, const TDocumentQueueRecord& q, TkxOptionSet Set) {
  for (const TkxOptionField& option : kDocumentOptionFields) {
    if (option.Set != Set) continue;
    // option.Member holds a pointer to member, and visit picks the Option overload from the
    // member's type.
    std::visit([&](auto member) { doc.Option(option.Name.Utf16(), q.*member); }, option.Member);
  }
}

}  // namespace

void WriteDocumentJson(const TDocumentQueueRecord& QueueItem, kx::platform::XmlSink& Sink,
                       bool IncludeOptions, bool IncludeBlobData) {
  const TDocumentQueueRecord& q = QueueItem;
  JsonWriter json(Sink);
  DocumentJsonWriter doc(json, IncludeBlobData);
  json.BeginObject();
  doc.Text8(u"Id", q.Id.View());
  doc.Text8(u"StackId", q.StackId.View());
  // URIDocId is written only when a Repository is set, with the version narrowed to int32.
  if (!q.Repository.empty())
    doc.Text(u"URIDocId", BuildDocumentUri(q.Repository, q, static_cast<int32_t>(q.Version)));
  WriteOptions(doc, q, kxOS_Short);
  if (IncludeOptions) WriteOptions(doc, q, kxOS_Full);

  json.Name(u"Fields");
  json.BeginArray();
  for (const TkxMetaField& field : q.MetaData)
    if (!field.IntField.empty()) doc.Field(field);
  json.EndArray();

  doc.Rows(q.MetaTableData);

  json.Name(u"Blobs");
  json.BeginArray();
  for (const TkxBlob& blob : q.Blobs) doc.Blob(blob);
  json.EndArray();
  json.EndObject();
  // Finish flushes the writer's remaining output into the sink.
  json.Finish();
}

bool CreateDocumentJson(TDocumentQueueRecord& QueueItem, AnsiString& DocumentJson,
                        bool IncludeOptions, bool IncludeBlobData, UnicodeString& Message) {
  // Cleared first, so the result never appends to earlier contents.
  DocumentJson.clear();
  try {
    // The completion changes QueueItem in place and those changes stay even if writing fails.
    CompleteDocumentRecord(QueueItem);
    kx::platform::StringXmlSink sink(DocumentJson);
    WriteDocumentJson(QueueItem, sink, IncludeOptions, IncludeBlobData);
    return true;
  } catch (...) {
    // Message is set first, then the partial text is emptied and its memory released, and the same
    // exception is rethrown; true is the only value ever returned.
    SetFailureMessage(u"error creating document json (", Message);
    DocumentJson.clear();
    DocumentJson.shrink_to_fit();
    throw;
  }
}

}  // namespace kxQueueManager
