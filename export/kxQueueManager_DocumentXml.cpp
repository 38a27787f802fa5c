/*
 * Turns a queue document record into XML. CreateDocumentXML first completes the record in place
 * through CompleteDocumentRecord; WriteDocumentXml then streams the kxDocument element, its
 * Options, an Index of fields and table, and the Blobs through an XmlWriter into a string sink.
 * TkxDocumentXmlWriter wraps that XmlWriter with element helpers. WriteBlobBase64 encodes blob
 * bytes, taken from memory or from the linked file, in blocks of at most kDocumentBlobBlock and
 * hands each piece of text to a callback, which BlobData feeds into a CDATA section. Any exception
 * empties the output, sets the message and makes the call return false.
 */
#include "export/kxQueueManager_DocumentXml.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <variant>

#include "export/kxQueueManager_Failure.h"
#include "export/kxQueueManager_MetaBuffers.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/ReusedBuffer.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Trim.h"
#include "system/internal/kxBase64.h"
#include "system/kxDateTime.h"
#include "system/kxToolsEvo2_SystemInfo.h"
#include "system/kxTypes_Enums.h"
#include "system/kxTypes_Variant.h"
#include "text/kxConversion.h"

namespace kxQueueManager {

namespace {

using kx::platform::StringXmlSink;
using kx::platform::XmlWriter;

// Every text and attribute value passes through PrepareXMLStringW before it reaches the writer.
UnicodeString Safe(const UnicodeString& Text) { return TkxTools::PrepareXMLStringW(Text, false); }

// 24 characters hold any int64_t, including INT64_MIN at 20 characters, so the to_chars result
// needs no error check.
std::string DecimalText(int64_t Value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  return std::string(buf, r.ptr);
}

// Row and cell confidences: "." and at least two decimals.
std::string RowConfidenceText(double Confidence) {
  return TkxConversion::FloatToStr(Confidence, 7, 2);
}

}  // namespace

UnicodeString TrimDocumentFieldName(const UnicodeString& Name) {
  return UnicodeString(TrimWhiteSpace(Name));
}

// Uses the decimal separator of the current FormatSettings, so field confidences follow the format
// settings while row and cell confidences always use ".".
AnsiString DocumentConfidenceText(double Confidence) {
  return ToUtf8(FloatToStr(Confidence, FormatSettings().DecimalSeparator));
}

// ---- TkxDocumentXmlWriter ----------------------------------------------------------

void TkxDocumentXmlWriter::TextElement(std::string_view Name, const UnicodeString& Text) {
  // The element is written even for empty text, so every TextElement name is always present.
  xml_.StartElement(Name);
  if (!Text.empty()) xml_.Text(std::u16string_view(Safe(Text)));
  xml_.EndElement();
}

void TkxDocumentXmlWriter::TextElement(std::string_view Name, std::string_view Utf8Text) {
  TextElement(Name, ToUtf16(Utf8Text));
}

// Only the value goes through Safe; the attribute name is converted from UTF-8 as it stands.
void TkxDocumentXmlWriter::SafeAttribute(std::string_view Name, const UnicodeString& Value) {
  xml_.Attribute(ToUtf16(Name), std::u16string_view(Safe(Value)));
}

// Fields whose internal name is empty, for example names that trimmed to nothing, are skipped
// entirely. Optional attributes appear only when they carry information: ExternalId when it
// differs, Confidence below 100, Page above 0, and Zone for a positive width.
void TkxDocumentXmlWriter::IndexField(const TkxMetaField& Field) {
  if (Field.IntField.empty()) return;
  xml_.StartElement("Field");
  SafeAttribute("Name", Field.IntField);
  if (Field.ExtField != Field.IntField) SafeAttribute("ExternalId", Field.ExtField);
  SafeAttribute("DataType", TkxTypes::GetVarTypeStr(Field.VarType));
  if (Field.Confidence < 100) xml_.Attribute("Confidence", DocumentConfidenceText(Field.Confidence));
  if (Field.Page > 0) xml_.Attribute("Page", DecimalText(Field.Page));
  if (Field.Zone.Width > 0) xml_.Attribute("Zone", RelRectToZoneStr(Field.Zone));
  const UnicodeString value = TkxTypes::VarToStrExt(Field.VarValue);
  if (!value.empty()) xml_.Text(std::u16string_view(Safe(value)));
  if (!Field.Alternatives.empty()) {
    xml_.StartElement("Alternatives");
    for (const TkxAlternativeValue& alt : Field.Alternatives) {
      xml_.StartElement("Alternative");
      // An alternative names its DataType only when it differs from the field's own type.
      if (alt.VarType != Field.VarType)
        SafeAttribute("DataType", TkxTypes::GetVarTypeStr(alt.VarType));
      if (alt.Confidence < 100) xml_.Attribute("Confidence", DocumentConfidenceText(alt.Confidence));
      if (alt.Page > 0) xml_.Attribute("Page", DecimalText(alt.Page));
      if (alt.Zone.Width > 0) xml_.Attribute("Zone", RelRectToZoneStr(alt.Zone));
      const UnicodeString text = TkxTypes::VarToStrExt(alt.VarValue);
      if (!text.empty()) xml_.Text(std::u16string_view(Safe(text)));
      xml_.EndElement();
    }
    xml_.EndElement();
  }
  xml_.EndElement();
}

// A table without a header or without rows writes nothing at all, not even an empty Table element.
void TkxDocumentXmlWriter::Table(const TkxMetaTableData& Table) {
  if (Table.Header.empty() || Table.Rows.empty()) return;
  xml_.StartElement("Table");
  xml_.StartElement("Header");
  xml_.StartElement("Fields");
  for (size_t i = 0; i < Table.Header.size(); ++i) {
    const TkxMetaTableDataHeaderField& column = Table.Header[i];
    xml_.StartElement("Field");
    // The header Id is the column's position, which each row's Col Id refers back to.
    xml_.Attribute("Id", DecimalText(static_cast<int64_t>(i)));
    SafeAttribute("ExternalId", column.ExtName);
    SafeAttribute("DataType", TkxTypes::GetVarTypeStr(column.VarType));
    if (!column.Name.empty()) xml_.Text(std::u16string_view(Safe(column.Name)));
    xml_.EndElement();
  }
  xml_.EndElement();
  xml_.EndElement();
  xml_.StartElement("Rows");
  for (const TkxMetaTableDataRow& row : Table.Rows) {
    xml_.StartElement("Row");
    if (row.Confidence < 100) xml_.Attribute("Confidence", RowConfidenceText(row.Confidence));
    if (row.Page > 0) xml_.Attribute("Page", DecimalText(row.Page));
    if (row.Zone.Width > 0) xml_.Attribute("Zone", RelRectToZoneStr(row.Zone));
    for (size_t i = 0; i < row.Columns.size(); ++i) {
      const TkxMetaTableDataColumnField& cell = row.Columns[i];
      // Initial (empty) cells are left out, so a row's cells are sparse and only their Id ties
      // them to a header column.
      if (TkxTypes::VarIsInitial(cell.Value)) continue;
      xml_.StartElement("Col");
      xml_.Attribute("Id", DecimalText(static_cast<int64_t>(i)));
      if (cell.Confidence < 100) xml_.Attribute("Confidence", RowConfidenceText(cell.Confidence));
      if (cell.Zone.Width > 0) xml_.Attribute("Zone", RelRectToZoneStr(cell.Zone));
      if (cell.Page > 0) xml_.Attribute("Page", DecimalText(cell.Page));
      const UnicodeString text = TkxTypes::VarToStrExt(cell.Value);
      if (!text.empty()) xml_.Text(std::u16string_view(Safe(text)));
      xml_.EndElement();
    }
    xml_.EndElement();
  }
  xml_.EndElement();
  xml_.EndElement();
}

// Id and DocType are written only when non-empty; the remaining descriptive elements are always
// present.
void TkxDocumentXmlWriter::Blob(const TkxBlob& Blob) {
  xml_.StartElement("Blob");
  if (!Blob.Id.empty()) TextElement("Id", std::string_view(Blob.Id));
  TextElement("Name", Blob.BlobName);
  if (!Blob.DocType.empty()) TextElement("DocType", Blob.DocType);
  TextElement("MimeType", Blob.MimeType);
  TextElement("Extension", Blob.Extension);
  TextElement("Size", std::string_view(DecimalText(Blob.BlobSize)));
  TextElement("Date", std::string_view(TkxDateTime::DateTimeToTimeStampStr(Blob.BlobDate, false)));
  TextElement("Pages", std::string_view(DecimalText(Blob.PageCount)));
  // DataSize and Encryption appear only for encrypted blobs.
  if (Blob.Encryption != kxCM_None) {
    TextElement("DataSize", std::string_view(DecimalText(Blob.DataSize)));
    TextElement("Encryption", TkxTypes::GetEncryptionTypeStr(Blob.Encryption));
  }
  // A blob that carries its bytes is embedded even when it has a stored
  // copy; only a blob without bytes is written as a reference, and then its
  // file is never opened.
  if (!Blob.BlobRefId.empty() && Blob.BlobData.Empty())
    TextElement("Reference", std::string_view(Blob.BlobRefId));
  else
    BlobData(Blob);
  xml_.EndElement();
}

void TkxDocumentXmlWriter::BlobData(const TkxBlob& Blob) {
  xml_.StartElement("Data");
  xml_.CData(std::string_view());  // the section stands also for no bytes
  // The text goes straight to the sink between the section's opening and
  // closing.
  WriteBlobBase64(Blob, true, [this](std::string_view text) { xml_.CDataBase64(text); });
  xml_.EndElement();
}

// Format is handed to the encoder. Bytes in memory are encoded in slices of at most
// kDocumentBlobBlock; otherwise the file at BlobLink is read block by block with the same limit.
// An empty file skips the loop, so only the encoder's Finish output, if any, is passed on.
void WriteBlobBase64(const TkxBlob& Blob, bool Format,
                     const std::function<void(std::string_view)>& Out) {
  // One buffer for the text of a block, handed on once per block; no larger
  // than the text of the whole blob. It and the block of a blob file are
  // ReusedBuffers: the next document's blob finds them again.
  kxInternal::Base64Encoder encoder(Format);
  std::optional<kx::platform::ReusedBuffer> text;
  auto makeText = [&](int64_t total) {
    // The text buffer is sized for the smaller of the whole input and one block, so a short blob
    // never gets a full block's buffer.
    const int64_t block = std::min<int64_t>(total, kDocumentBlobBlock);
    text.emplace(kxInternal::Base64Encoder::MaxUpdateLength(static_cast<size_t>(block)));
  };
  auto encode = [&](std::string_view bytes) {
    // Update writes into the text buffer and returns its end; a call that produced no text makes
    // no callback.
    const char* end = encoder.Update(bytes, text->data());
    if (end != text->data()) Out(std::string_view(text->data(), static_cast<size_t>(end - text->data())));
  };
  if (!Blob.BlobData.Empty()) {
    std::string_view bytes = Blob.BlobData.View();  // the shared buffer itself, no copy
    makeText(static_cast<int64_t>(bytes.size()));
    while (!bytes.empty()) {
      const std::string_view block = bytes.substr(0, kDocumentBlobBlock);
      bytes.remove_prefix(block.size());
      encode(block);
    }
  } else {
    // Open, size and read errors are all replaced by this single message, so callers see only
    // which file failed.
    const UnicodeString failure = u"blob stream exception of file " + Blob.BlobLink;
    std::unique_ptr<FileStream> file;
    int64_t remaining = 0;
    try {
      // A FIFO or a device is no blob file: refused, never waited for.
      file = std::make_unique<FileStream>(Blob.BlobLink, fmOpenRead | fmShareDenyWrite, true);
      remaining = file->Size();
    } catch (const Exception&) {
      throw Exception(failure);
    }
    const kx::platform::ReusedBuffer block(
        static_cast<size_t>(std::min<int64_t>(remaining, kDocumentBlobBlock)));
    makeText(remaining);
    while (remaining > 0) {
      const int64_t want = std::min<int64_t>(remaining, kDocumentBlobBlock);
      int64_t got = 0;
      try {
        while (got < want) {
          // Reads can return fewer bytes than asked, so the loop keeps reading until the block is
          // full; a return of zero or less stops it early.
          const int64_t n = file->Read(block.data() + got, want - got);
          if (n <= 0) break;
          got += n;
        }
      } catch (const Exception&) {
        throw Exception(failure);
      }
      if (got < want) throw Exception(failure);  // the file shrank since it was opened
      remaining -= got;
      encode(std::string_view(block.data(), static_cast<size_t>(got)));
    }
  }
  char tail[kxInternal::Base64Encoder::kMaxFinishLength];
  // Finish emits what the encoder still holds after the last block; without it the tail of the
  // base64 text would be lost.
  const char* end = encoder.Finish(tail);
  if (end != tail) Out(std::string_view(tail, static_cast<size_t>(end - tail)));
}

// ---- The document ----------------------------------------------------------------

namespace {

// An option's text. An 8-bit text is read as UTF-8: bytes that are none
// become blanks, not errors.
UnicodeString OptionText(TkxQueueState State) { return ToUtf16(QueueStateToStr(State)); }
// One overload per member type the option table can point at; std::visit picks the overload from
// the member pointer's type.
UnicodeString OptionText(TkxQueueTask Task) { return ToUtf16(QueueTaskToStr(Task)); }
UnicodeString OptionText(int32_t Number) { return ToUtf16(DecimalText(Number)); }
UnicodeString OptionText(TDateTime Date) {
  return ToUtf16(TkxDateTime::DateTimeToTimeStampStr(Date, false));
}
UnicodeString OptionText(const TIdType& Id) { return ToUtf16(Id.View()); }
UnicodeString OptionText(const AnsiString& Text) { return ToUtf16(Text); }
// Returns the member itself, so UnicodeString options are not copied.
const UnicodeString& OptionText(const UnicodeString& Text) { return Text; }

// Options are written in table order. kxOS_ReadOnly entries are never written, and kxOS_Full
// entries only when full is true.
void WriteOptions(TkxDocumentXmlWriter& doc, const TDocumentQueueRecord& q, bool full) {
  for (const TkxOptionField& option : kDocumentOptionFields) {
    if (option.Set == kxOS_ReadOnly || (option.Set == kxOS_Full && !full)) continue;
    std::visit([&](auto member) { doc.TextElement(option.Name.Utf8(), OptionText(q.*member)); },
               option.Member);
  }
}

}  // namespace

// Fields are parsed from the buffer only when the record has none, and the subject is derived only
// when empty. KeyHash is always recomputed, replacing any stored value, and is taken before the
// names are trimmed.
void CompleteDocumentRecord(TDocumentQueueRecord& QueueItem) {
  if (QueueItem.MetaData.empty()) QueueItem.MetaData = ParseMetaDataBuffer(QueueItem.MetaDataBuffer);
  if (QueueItem.Subject.empty()) QueueItem.Subject = GetSubjectText(QueueItem);
  QueueItem.KeyHash = GetKeyHash(QueueItem.MetaData);
  for (TkxMetaField& field : QueueItem.MetaData) {
    field.IntField = TrimDocumentFieldName(field.IntField);
    field.ExtField = TrimDocumentFieldName(field.ExtField);
  }
  // The whole table, header included, comes from the buffer when it has no
  // rows; an empty buffer gives an empty table.
  if (QueueItem.MetaTableData.Rows.empty())
    QueueItem.MetaTableData = ParseMetaTableDataBuffer(QueueItem.MetaTableDataBuffer);
}

// URIDocId is written only when a Repository is set, with the Version cast to int32_t. Finish
// completes the output once every element has been closed.
void WriteDocumentXml(const TDocumentQueueRecord& QueueItem, kx::platform::XmlSink& Sink,
                      bool IncludeOptions) {
  XmlWriter xml(Sink);
  TkxDocumentXmlWriter doc(xml);
  xml.StartElement("kxDocument");
  doc.SafeAttribute("Id", ToUtf16(QueueItem.Id.View()));
  doc.SafeAttribute("StackId", ToUtf16(QueueItem.StackId.View()));
  if (!QueueItem.Repository.empty())
    doc.SafeAttribute("URIDocId",
                      BuildDocumentUri(QueueItem.Repository, QueueItem,
                                       static_cast<int32_t>(QueueItem.Version)));

  xml.StartElement("Options");
  WriteOptions(doc, QueueItem, IncludeOptions);
  xml.EndElement();

  xml.StartElement("Content");
  xml.StartElement("Index");
  for (const TkxMetaField& field : QueueItem.MetaData) doc.IndexField(field);
  doc.Table(QueueItem.MetaTableData);
  xml.EndElement();  // Index

  xml.StartElement("Blobs");
  for (const TkxBlob& blob : QueueItem.Blobs) doc.Blob(blob);
  xml.EndElement();
  xml.EndElement();  // Content
  xml.EndElement();  // kxDocument
  xml.Finish();
}

bool CreateDocumentXML(TDocumentQueueRecord& QueueItem, AnsiString& DocumentXML,
                       bool IncludeOptions, UnicodeString& Message) {
  // Cleared first so no earlier text survives. Completion runs inside the try, so its errors are
  // reported like writing errors, and the record stays completed even when writing then fails.
  DocumentXML.clear();
  try {
    CompleteDocumentRecord(QueueItem);
    StringXmlSink sink(DocumentXML);
    WriteDocumentXml(QueueItem, sink, IncludeOptions);
    return true;
  } catch (const std::exception&) {
    SetFailureMessage(u"error creating document xml (", Message);
  }
  // After a failure the partial text is dropped and its storage released before false is returned.
  DocumentXML.clear();
  DocumentXML.shrink_to_fit();
  return false;
}

}  // namespace kxQueueManager
