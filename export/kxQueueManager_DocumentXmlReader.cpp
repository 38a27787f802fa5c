/*
 * Loads a document XML, given either as its text or as the path of an existing .xml file, into a
 * queue record in two phases. A single pull pass (ReadDocument and its helpers) reads the whole
 * input into DocumentParts and does not touch the record. The steps then turn those parts into the
 * record's identity, options, fields, key hash, table and blobs, in that order. When an element
 * does not hold a single text, the pass only stores the error (ElementText, BlobPart::dataError);
 * a step raises it when it uses that text, so errors surface in step order. Each step wraps its
 * failures in a message naming the step, and LoadDocumentXML catches everything and reports false.
 */
#include "export/kxQueueManager_DocumentXmlReader.h"

#include <algorithm>
#include <climits>
#include <array>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "export/kxQueueManager_BlobRefs.h"
#include "export/kxQueueManager_Failure.h"
#include "export/kxQueueManager_Tools.h"
#include "platform/file/Path.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LargeBuffer.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Stream.h"
#include "platform/xml/XmlPullReader.h"
#include "platform/xml/XmlWriter.h"
#include "system/internal/kxBase64.h"
#include "system/kxDateTime.h"
#include "system/kxFiles.h"
#include "system/kxToolsEvo2_Identity.h"
#include "system/kxTypes_Enums.h"
#include "system/kxTypes_Rect.h"
#include "system/kxTypes_Variant.h"
#include "text/kxConversion.h"
#include "text/kxStrings_Search.h"

namespace kxQueueManager {
namespace {

using kx::platform::XmlPullNode;
using kx::platform::XmlPullReader;
using kx::platform::XmlTextShape;

// ---- What the pass keeps -----------------------------------------------------------

UnicodeString At(int32_t Line, int32_t Column) {
  return u" (line " + IntToStr(Line) + u", column " + IntToStr(Column) + u")";
}

// The text of an element as the document model reads it, or the error it
// raises there.
struct ElementText {
  UnicodeString text;
  UnicodeString error;  // the element does not hold a single text

  // The stored error is raised only when a step asks for the text, so a broken element that no
  // step reads never fails the load.
  const UnicodeString& Get() const {
    if (!error.empty()) throw EXMLDocError(error);
    return text;
  }
};

// An attribute: absent, or its value.
using Attr = std::optional<UnicodeString>;

// An absent attribute gives nullopt, which is not the same as an empty value; Or and the field
// steps rely on that difference.
Attr ReadAttr(const XmlPullReader& r, std::string_view Name) {
  const std::string_view* v = r.Attribute(Name);
  if (v == nullptr) return std::nullopt;
  return ToUtf16(*v);
}

// The default applies only to an absent attribute. Confidence="" stays "" and does not become the
// default.
UnicodeString Or(const Attr& A, const char16_t* Default) { return A ? *A : UnicodeString(Default); }

// An index field or an alternative.
struct FieldPart {
  // alternatives is filled only for an index field, one level deep; the children of an alternative
  // are skipped.
  Attr name, externalId, dataType, confidence, zone, page;
  UnicodeString value;
  std::vector<FieldPart> alternatives;
};

struct ColumnPart {
  Attr externalId, dataType;
  ElementText name;
};

struct CellPart {
  Attr id, confidence, zone, page;
  // The position of the cell's start tag, used in the error for an Id that is not an integer.
  int32_t line = 0;
  int32_t column = 0;
  ElementText text;
};

struct RowPart {
  Attr confidence, zone, page;
  std::vector<CellPart> cells;
};

// The children of a blob that the record takes, by name.
enum BlobChild : uint8_t {
  // The enumerators index kBlobChildNames and BlobPart::children, so their order must match the
  // names below.
  kId, kBlobId, kName, kDocType, kMimeType, kExtension, kSize, kDataSize, kEncryption, kReference,
  kDate, kPages, kBlobChildCount
};
constexpr std::array<std::string_view, kBlobChildCount> kBlobChildNames = {
    "Id", "BlobId", "Name", "DocType", "MimeType", "Extension", "Size", "DataSize", "Encryption",
    "Reference", "Date", "Pages"};

struct BlobPart {
  // Only the first child of each name is kept; ReadBlob ignores repeats.
  std::array<std::optional<ElementText>, kBlobChildCount> children;
  // Only the first "Data" element is decoded. Its bytes or its error wait here until
  // ReadBlobsStep.
  bool hasData = false;
  ByteBuffer data;
  UnicodeString dataError;

  // An absent child reads as "". A present child whose text was not single raises its stored
  // error.
  UnicodeString Text(BlobChild Child) const {
    return children[Child] ? children[Child]->Get() : UnicodeString();
  }
};

// doc.options runs parallel to kDocumentOptionFields: entry i holds the text found for option i.
constexpr size_t kOptionCount = std::size(kDocumentOptionFields);

struct OptionPart {
  bool seen = false;
  bool usable = false;  // exactly one text node: its text counts
  UnicodeString text;
  // The start tag position, used when a date option does not convert.
  int32_t line = 0;
  int32_t column = 0;
};

struct DocumentParts {
  // Checked only after the pass, in Load, so a malformed document reports its parse error first.
  std::string root;
  int32_t rootLine = 0;
  int32_t rootColumn = 0;
  // Kept as UTF-8; each is empty when its attribute is absent.
  std::string id, stackId, uriDocId;
  std::array<OptionPart, kOptionCount> options;
  std::vector<FieldPart> fields;
  std::vector<ColumnPart> columns;
  std::vector<RowPart> rows;
  std::vector<BlobPart> blobs;
};

// ---- The pass ------------------------------------------------------------------------

// On an element's start tag: its text, read through its end tag.
ElementText ReadElementText(XmlPullReader& r) {
  // The name and position are copied before ReadText moves the reader to the end tag.
  const std::string name(r.Name());
  const int32_t line = r.Line();
  const int32_t column = r.Column();
  std::string bytes;
  // The UTF-8 pieces are joined and converted once at the end, so a character split between two
  // pieces stays whole.
  const XmlTextShape shape = r.ReadText([&](std::string_view piece) { bytes.append(piece); });
  ElementText t;
  if (shape.Single())
    t.text = ToUtf16(bytes);
  else
    t.error = u"the XML element '" + ToUtf16(name) + u"' does not hold a single text" + At(line, column);
  return t;
}

bool IsBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// On an element's start tag: reads it through its end tag and answers its
// value as the document model's GetNodeValue gives it: the text of its first
// child when that is a text or CDATA node, else "" (blank text beside child
// elements is no child there); a text without CR LF gets each LF as CR LF.
// Each child element is handed to Child, which reads it through its end tag.
template <class F>
UnicodeString ReadNodeValue(XmlPullReader& r, F&& Child) {
  // The start tag's depth: the loop ends at the end tag at this same depth.
  const int32_t depth = r.Depth();
  std::optional<std::string> first;          // the first child's text, when it is one
  bool firstSeen = false;
  std::optional<std::string> firstKept;      // the same without blank text nodes
  bool firstKeptSeen = false;
  bool elements = false;
  while (r.Read() && !(r.Kind() == XmlPullNode::EndElement && r.Depth() == depth)) {
    const XmlPullNode kind = r.Kind();
    const bool text = kind == XmlPullNode::Text || kind == XmlPullNode::CData;
    if (!firstSeen) {
      firstSeen = true;
      if (text) first = std::string(r.Value());
    }
    // Blank Text nodes never become firstKept, but a blank CDATA section does.
    if (!firstKeptSeen && !(kind == XmlPullNode::Text && IsBlank(r.Value()))) {
      firstKeptSeen = true;
      if (text) firstKept = std::string(r.Value());
    }
    if (kind == XmlPullNode::StartElement) {
      elements = true;
      Child(r);
    }
  }
  // The choice depends on whether any child element was seen. "<F>\n  <A/>x</F>" has an element,
  // so firstKept is <A/> and the value is "". "<F>\n  </F>" has none, so the value is the first
  // text "\n  ", which becomes "\r\n  ".
  const std::optional<std::string>& chosen = elements ? firstKept : first;
  if (!chosen) return UnicodeString();
  UnicodeString value = ToUtf16(*chosen);
  // LF becomes CR LF only when the text holds no CR LF at all. "a\nb" becomes "a\r\nb", while
  // "a\r\nb\nc" is left as it is.
  if (value.find(u"\r\n") == UnicodeString::npos) {
    UnicodeString crlf;
    crlf.reserve(value.size());
    for (char16_t c : value) {
      if (c == u'\n') crlf += u'\r';
      crlf += c;
    }
    value = std::move(crlf);
  }
  return value;
}

void ReadFieldAttributes(const XmlPullReader& r, FieldPart& f) {
  f.name = ReadAttr(r, "Name");
  f.externalId = ReadAttr(r, "ExternalId");
  f.dataType = ReadAttr(r, "DataType");
  f.confidence = ReadAttr(r, "Confidence");
  f.zone = ReadAttr(r, "Zone");
  f.page = ReadAttr(r, "Page");
}

FieldPart ReadIndexField(XmlPullReader& r) {
  FieldPart f;
  ReadFieldAttributes(r, f);
  bool alternatives = false;
  f.value = ReadNodeValue(r, [&](XmlPullReader& c) {
    // Only the first "Alternatives" child is read and other child elements are skipped. Every
    // child of that element becomes an alternative, whatever its name.
    if (alternatives || c.Name() != "Alternatives") return c.Skip();
    alternatives = true;
    const int32_t depth = c.Depth();
    while (c.NextChild(depth)) {
      FieldPart a;
      ReadFieldAttributes(c, a);
      a.value = ReadNodeValue(c, [](XmlPullReader& deeper) { deeper.Skip(); });
      f.alternatives.push_back(std::move(a));
    }
  });
  return f;
}

void ReadTable(XmlPullReader& r, DocumentParts& doc) {
  const int32_t depth = r.Depth();
  bool header = false;
  bool rows = false;
  while (r.NextChild(depth)) {
    // Only the first Header and the first Rows count; NextChild passes over the other children.
    if (!header && r.Name() == "Header") {
      header = true;
      const int32_t headerDepth = r.Depth();
      bool fields = false;
      while (r.NextChild(headerDepth)) {
        if (fields || r.Name() != "Fields") continue;
        fields = true;
        const int32_t fieldsDepth = r.Depth();
        // Every child of Fields becomes a column, whatever its name, and its text is the column
        // name.
        while (r.NextChild(fieldsDepth)) {
          ColumnPart c;
          c.externalId = ReadAttr(r, "ExternalId");
          c.dataType = ReadAttr(r, "DataType");
          c.name = ReadElementText(r);
          doc.columns.push_back(std::move(c));
        }
      }
    } else if (!rows && r.Name() == "Rows") {
      rows = true;
      const int32_t rowsDepth = r.Depth();
      // Every child of Rows is a row and every child of a row is a cell; names are not checked.
      while (r.NextChild(rowsDepth)) {
        RowPart row;
        row.confidence = ReadAttr(r, "Confidence");
        row.zone = ReadAttr(r, "Zone");
        row.page = ReadAttr(r, "Page");
        const int32_t rowDepth = r.Depth();
        while (r.NextChild(rowDepth)) {
          CellPart cell;
          cell.id = ReadAttr(r, "Id");
          cell.confidence = ReadAttr(r, "Confidence");
          cell.zone = ReadAttr(r, "Zone");
          cell.page = ReadAttr(r, "Page");
          cell.line = r.Line();
          cell.column = r.Column();
          cell.text = ReadElementText(r);
          row.cells.push_back(std::move(cell));
        }
        doc.rows.push_back(std::move(row));
      }
    }
  }
}

void ReadIndex(XmlPullReader& r, DocumentParts& doc) {
  const int32_t depth = r.Depth();
  bool table = false;
  while (r.NextChild(depth)) {
    // Every Field is kept, in document order; only the first Table is read.
    if (r.Name() == "Field") {
      doc.fields.push_back(ReadIndexField(r));
    } else if (!table && r.Name() == "Table") {
      table = true;
      ReadTable(r, doc);
    }
  }
}

// Decodes the Base64 text of "Data" into the blob's buffer as the text
// streams by. The buffer is reserved once for what the rest of the input
// can hold at most (3 bytes per 4 characters), so it never grows by copying;
// pages it does not fill are never touched and cost no memory.
class DataDecoder {
 public:
  explicit DataDecoder(const XmlPullReader& r) : reader_(r) {}

  void operator()(std::string_view piece) {
    // need is what this piece can add at most plus slack. A piece of 76 characters can add
    // (76+3)/4*3 = 57 bytes, so need is size + 57 + 8.
    const size_t need = bytes_.size() + (piece.size() + 3) / 4 * 3 + kSlack;
    if (need > bytes_.capacity()) {
      const int64_t unread = std::max<int64_t>(reader_.UnreadBytes(), 0);
      // bound is what the unread rest of the input could still decode to. With 10,000,000 bytes
      // unread that is 7,500,000, plus need.
      const size_t bound = bytes_.size() + static_cast<size_t>(unread / 4 * 3) + need;
      // A small blob's buffer stays small; past the first block, all of it.
      const size_t target = bytes_.capacity() == 0 ? std::min(bound, kFirstBlock) : bound;
      kx::platform::ReserveLarge(bytes_, std::max(need, target));
    }
    decoder_.Update(piece, bytes_);
  }

  std::string Finish() {
    decoder_.Finish(bytes_);
    // Finish decodes the last group; the buffer is moved out and the decoder is spent.
    return std::move(bytes_);
  }

 private:
  static constexpr size_t kSlack = 8;  // the last group of Finish and more
  static constexpr size_t kFirstBlock = 64 * 1024;
  const XmlPullReader& reader_;
  kxInternal::Base64Decoder decoder_;
  std::string bytes_;
};

BlobPart ReadBlob(XmlPullReader& r) {
  BlobPart b;
  const int32_t depth = r.Depth();
  while (r.NextChild(depth)) {
    const std::string_view name = r.Name();
    if (name == "Data") {
      // A second "Data" element is passed over, and the first one's bytes stand.
      if (b.hasData) continue;
      b.hasData = true;
      const int32_t line = r.Line();
      const int32_t column = r.Column();
      DataDecoder decoder(r);
      // std::ref makes ReadText call this decoder rather than a copy of it, so Finish sees every
      // decoded byte.
      if (r.ReadText(std::ref(decoder)).Single())
        b.data = ByteBuffer(decoder.Finish());
      else
        b.dataError = u"the XML element 'Data' does not hold a single text" + At(line, column);
      continue;
    }
    // Children with other names are ignored, and for a repeated name the first occurrence wins.
    const auto it = std::find(kBlobChildNames.begin(), kBlobChildNames.end(), name);
    if (it == kBlobChildNames.end()) continue;
    std::optional<ElementText>& child = b.children[static_cast<size_t>(it - kBlobChildNames.begin())];
    if (!child) child = ReadElementText(r);
  }
  return b;
}

void ReadContent(XmlPullReader& r, DocumentParts& doc) {
  const int32_t depth = r.Depth();
  bool index = false;
  bool blobs = false;
  while (r.NextChild(depth)) {
    // Only the first Index and the first Blobs are read, and every child of Blobs counts as a
    // blob.
    if (!index && r.Name() == "Index") {
      index = true;
      ReadIndex(r, doc);
    } else if (!blobs && r.Name() == "Blobs") {
      blobs = true;
      const int32_t blobsDepth = r.Depth();
      while (r.NextChild(blobsDepth)) doc.blobs.push_back(ReadBlob(r));
    }
  }
}

void ReadOptions(XmlPullReader& r, DocumentParts& doc) {
  const int32_t depth = r.Depth();
  while (r.NextChild(depth)) {
    // Options are matched by their exact UTF-8 name; unknown children are ignored and the first
    // occurrence of a name wins.
    const auto it = std::find_if(std::begin(kDocumentOptionFields), std::end(kDocumentOptionFields),
                                 [&](const TkxOptionField& f) { return f.Name.Utf8() == r.Name(); });
    if (it == std::end(kDocumentOptionFields)) continue;
    OptionPart& o = doc.options[static_cast<size_t>(it - std::begin(kDocumentOptionFields))];
    if (o.seen) continue;
    o.seen = true;
    o.line = r.Line();
    o.column = r.Column();
    std::string bytes;
    const XmlTextShape shape = r.ReadText([&](std::string_view piece) { bytes.append(piece); });
    // One text node alone: an empty element, CDATA or anything more give the default.
    o.usable = shape.Single() && shape.Texts == 1 && !shape.CData;
    if (o.usable) o.text = ToUtf16(bytes);
  }
}

void ReadDocument(XmlPullReader& r, DocumentParts& doc) {
  // Skips the declaration and any nodes before the root's start tag.
  while (r.Read() && r.Kind() != XmlPullNode::StartElement) {
  }
  doc.root = std::string(r.Name());
  doc.rootLine = r.Line();
  doc.rootColumn = r.Column();
  if (doc.root != "kxDocument") {
    // A root with any other name is skipped whole; Load raises the error after the pass ends.
    r.Skip();
  } else {
    auto attr = [&](std::string_view name) {
      const std::string_view* v = r.Attribute(name);
      return v != nullptr ? std::string(*v) : std::string();
    };
    doc.id = attr("Id");
    doc.stackId = attr("StackId");
    doc.uriDocId = attr("URIDocId");
    bool options = false;
    bool content = false;
    // Depth 0 is the root, so this walks its direct children.
    while (r.NextChild(0)) {
      if (!options && r.Name() == "Options") {
        options = true;
        ReadOptions(r, doc);
      } else if (!content && r.Name() == "Content") {
        content = true;
        ReadContent(r, doc);
      }
    }
  }
  // Reading to the end makes any fault after the root, such as a second root element, fail the
  // pass too.
  while (r.Read()) {  // to the end: a fault after the root fails the parse too
  }
}

// ---- The steps -----------------------------------------------------------------------

// A whole number for a 32-bit field: ErrorVal also beyond the 32-bit range.
int32_t Int32(const UnicodeString& Text, int32_t ErrorVal) {
  // Out of the 32-bit range gives ErrorVal: "3000000000" gives ErrorVal, not a wrapped number.
  const int64_t v = TkxConversion::StrToInt(Text, ErrorVal);
  return v < INT32_MIN || v > INT32_MAX ? ErrorVal : static_cast<int32_t>(v);
}

// StrToInt with a 64-bit error value.
int64_t Int64(const UnicodeString& Text, int64_t ErrorVal) {
  // The text is parsed with error values 0 and 1, and only a real number yields the same result
  // both times. "abc" gives 0 and then 1, so the result is ErrorVal; "0" gives 0 twice and is
  // kept.
  const int64_t v = TkxConversion::StrToInt(Text, 0);
  return v == TkxConversion::StrToInt(Text, 1) ? v : ErrorVal;
}

bool IsPathInput(const AnsiString& Input, UnicodeString& Path) {
  // The input counts as a path only if it starts with a drive such as "C:\", with "\\" or with
  // "/". It must also end in ".xml" in any case and name an existing file; any other input is
  // parsed as XML text.
  const bool pathLike = (Input.size() >= 3 && Input.compare(1, 2, ":\\") == 0) ||
                        Input.compare(0, 2, "\\\\") == 0 || Input.compare(0, 1, "/") == 0;
  if (!pathLike) return false;
  Path = ToUtf16(Input);
  return LowerText(kx::platform::ExtractFileExt(Path)) == u".xml" && TkxFiles::FileExists(Path);
}

void ReadIdentity(TDocumentQueueRecord& q, const DocumentParts& doc, bool NewId) {
  // With NewId the document's ids are ignored: the record gets a fresh Id and an empty StackId.
  if (NewId) {
    q.Id = TkxTools::CreateId();
    q.StackId = TIdType();
    return;
  }
  q.Id = TIdType(doc.id);
  q.StackId = TIdType(doc.stackId);
  // URIDocId, when present, goes to ParseDocumentUri together with Repository and Id, and the
  // version it yields is stored as Version.
  if (!doc.uriDocId.empty()) {
    int32_t version = 0;
    ParseDocumentUri(ToUtf16(doc.uriDocId), q.Repository, q.Id, version);
    q.Version = static_cast<uint32_t>(version);
  }
  // A blank Id, whether from the attribute or from the URI, is replaced by a fresh one.
  if (TkxStrings::IsEmptyA(q.Id.ToString(), true)) q.Id = TkxTools::CreateId();
}

// An option's value from its text (the document's or the default).
template <class Field>
void TakeOption(Field& Value, const UnicodeString& Text) {
  OptionFromText(Value, Text);
}
// Integer options go through Int32 with 0 as the error value; every other type goes through
// OptionFromText.
void TakeOption(int32_t& Number, const UnicodeString& Text) { Number = Int32(Text, 0); }

void ReadOptionsStep(TDocumentQueueRecord& q, const DocumentParts& doc) {
  // One clock reading for the date defaults, which go through the same
  // conversion as the document's texts.
  const TDateTime now = Now();
  // The name of the option being converted, for the wrapped error message.
  std::string_view element;
  try {
    for (size_t i = 0; i < kOptionCount; ++i) {
      const TkxOptionField& option = kDocumentOptionFields[i];
      const OptionPart& part = doc.options[i];
      element = option.Name.Utf8();
      std::visit(
          [&]<class T>(T TDocumentQueueRecord::*member) {
            if constexpr (std::is_same_v<T, TDateTime>) {
              // A date option without a usable text defaults to now minus DaysBefore days. The
              // default is printed as a timestamp and then parsed like any document text.
              const UnicodeString t =
                  part.usable ? part.text
                              : ToUtf16(TkxDateTime::DateTimeToTimeStampStr(
                                    TDateTime(now.Val - option.DaysBefore), false));
              const Variant v = TkxTypes::StrToVarExt(t, 7);
              if (v.IsNull())
                throw EConvertError(u"'" + t + u"' is not a valid date" + At(part.line, part.column));
              q.*member = v.ToDateTime();
            } else {
              TakeOption(q.*member, part.usable ? part.text : UnicodeString(option.Default));
            }
          },
          option.Member);
    }
  } catch (const Exception& e) {
    // Any failure of one option fails the whole step, and the message names that option.
    throw Exception(u"error parsing xml options (" + ToUtf16(element) + u") (" + e.Message + u")");
  }
}

template <class Value>
void FillValue(Value& v, const FieldPart& f, TVarType DefaultType) {
  // Absent attributes reach the converters as "", and DefaultType applies when DataType gives no
  // type.
  v.VarType = TkxTypes::GetVarTypeFromStr(Or(f.dataType, u""), DefaultType);
  v.Confidence = TkxConversion::StrToReal(Or(f.confidence, u""), false, 100);
  v.Zone = TkxTypes::StrToFloatRectLTWH(Or(f.zone, u""));
  v.Page = Int32(Or(f.page, u""), 0);
  v.Value = f.value;
  v.VarValue = TkxTypes::StrToVarExt(v.Value, v.VarType);
}

void ReadFieldsStep(TDocumentQueueRecord& q, const DocumentParts& doc) {
  try {
    q.MetaData.clear();
    q.MetaData.reserve(doc.fields.size());
    for (const FieldPart& f : doc.fields) {
      TkxMetaField m;
      // A missing or empty Name becomes "Field". An absent ExternalId copies IntField, while an
      // empty one stays empty.
      m.IntField = f.name && !f.name->empty() ? *f.name : UnicodeString(u"Field");
      m.ExtField = f.externalId ? *f.externalId : m.IntField;
      FillValue(m, f, varOleStr);
      for (const FieldPart& a : f.alternatives) {
        TkxAlternativeValue alt;
        // Alternatives default to their field's type rather than varOleStr.
        FillValue(alt, a, m.VarType);
        m.Alternatives.push_back(std::move(alt));
      }
      q.MetaData.push_back(std::move(m));
    }
  } catch (const Exception& e) {
    throw Exception(u"error parsing xml field data (" + e.Message + u")");
  }
}

void ReadTableStep(TDocumentQueueRecord& q, const DocumentParts& doc) {
  try {
    TkxMetaTableData& table = q.MetaTableData;
    table.Header.clear();
    table.Rows.clear();
    for (const ColumnPart& c : doc.columns) {
      TkxMetaTableDataHeaderField h;
      // Get raises here for a column whose name element did not hold a single text.
      h.Name = c.name.Get();
      h.ExtName = c.externalId ? *c.externalId : h.Name;
      h.VarType = TkxTypes::GetVarTypeFromStr(Or(c.dataType, u""), varOleStr);
      table.Header.push_back(std::move(h));
    }
    // Cells a row does not name keep this preset: a Null value, confidence 100 and a zero zone.
    TkxMetaTableDataColumnField preset;
    preset.Value = Variant::Null();
    preset.Confidence = 100;
    preset.Zone = TkxTypes::FloatRect(0, 0, 0, 0);
    for (size_t i = 0; i < doc.rows.size(); ++i) {
      const RowPart& r = doc.rows[i];
      TkxMetaTableDataRow row;
      // Each row gets exactly one column per header field, whatever number of cells it lists.
      row.Columns.assign(table.Header.size(), preset);
      row.Confidence = TkxConversion::StrToReal(Or(r.confidence, u"100"), false, 100);
      row.Zone = TkxTypes::StrToFloatRectLTWH(Or(r.zone, u"0,0,0,0"));
      row.Page = Int32(Or(r.page, u"0"), 0);
      for (const CellPart& c : r.cells) {
        int32_t id = 0;
        const UnicodeString idText = Or(c.id, u"");
        // A cell without an Id reads as "" and fails as a non-integer, with the cell's position.
        if (!TryStrToInt(idText, id))
          throw EConvertError(u"'" + idText + u"' is not a valid integer value" + At(c.line, c.column));
        // With 3 header fields, Id="3" fails with "invalid table column id 3 in row 0". Two cells
        // with the same Id overwrite each other, and the later one stays.
        if (id < 0 || static_cast<size_t>(id) >= table.Header.size())
          throw Exception(u"invalid table column id " + IntToStr(id) + u" in row " +
                          IntToStr(static_cast<int64_t>(i)));
        TkxMetaTableDataColumnField& cell = row.Columns[static_cast<size_t>(id)];
        cell.Value = TkxTypes::StrToVarExt(c.text.Get(), table.Header[static_cast<size_t>(id)].VarType);
        // An absent Confidence reads as "100", while this call passes 0 where rows pass 100.
        cell.Confidence = TkxConversion::StrToReal(Or(c.confidence, u"100"), false, 0);
        cell.Zone = TkxTypes::StrToFloatRectLTWH(Or(c.zone, u"0,0,0,0"));
        cell.Page = Int32(Or(c.page, u"0"), 0);
      }
      table.Rows.push_back(std::move(row));
    }
  } catch (const Exception& e) {
    throw Exception(u"error parsing xml table data (" + e.Message + u")");
  }
}

void ReadBlobsStep(TDocumentQueueRecord& q, DocumentParts& doc, bool LoadBlobRefs,
                   bool LoadBlobRefData, const UnicodeString& DocumentFolder,
                   const UnicodeString& BlobTempPath) {
  try {
    q.Blobs.clear();
    q.Blobs.reserve(doc.blobs.size());
    // Not const, because each blob's decoded bytes are moved out of its part.
    for (BlobPart& b : doc.blobs) {
      TkxBlob blob;
      UnicodeString id = b.Text(kId);
      // Id falls back to BlobId, and when both are blank a fresh id is made.
      if (TkxStrings::IsEmptyW(id, true)) id = b.Text(kBlobId);
      blob.Id = TkxStrings::IsEmptyW(id, true) ? TkxTools::CreateId().ToString() : ToUtf8(id);
      blob.BlobName = b.Text(kName);
      blob.DocType = b.Text(kDocType);
      blob.MimeType = b.Text(kMimeType);
      blob.Extension = LowerText(b.Text(kExtension));
      // BlobSize is StrToInt of Size with -1 as the error value, and DataSize takes BlobSize when
      // Int64 rejects its text.
      blob.BlobSize = TkxConversion::StrToInt(b.Text(kSize), -1);
      blob.DataSize = Int64(b.Text(kDataSize), blob.BlobSize);
      blob.Encryption = TkxTypes::GetEncryptionType(b.Text(kEncryption));
      blob.BlobRefId = ToUtf8(b.Text(kReference));
      // A broken Data element fails only here, after the blob's other fields are read.
      if (!b.dataError.empty()) throw EXMLDocError(b.dataError);
      blob.BlobData = std::move(b.data);  // the decoded bytes, not copied
      const UnicodeString date = b.Text(kDate);
      if (!date.empty()) {
        // A date that does not parse leaves the blob with a zero date instead of failing the load.
        try {
          blob.BlobDate = TkxDateTime::TimeStampStrToDateTime(date);
        } catch (const Exception&) {
          blob.BlobDate = TDateTime();
        }
      }
      const UnicodeString pages = b.Text(kPages);
      blob.PageCount = pages.empty() ? 0 : Int32(pages, 0);
      if (blob.Extension.empty())
        blob.Extension = u"." + TkxFiles::GetExtensionFromMimeType(blob.MimeType);
      if (blob.MimeType.empty()) blob.MimeType = TkxFiles::GetMIMEType(u"~~~" + blob.Extension, u"");
      // A reference is resolved only when LoadBlobRefs is set, there are no inline bytes and the
      // reference is not blank. Otherwise a BlobSize of 0 becomes the decoded size: Size "0" with
      // 1200 bytes of data gives 1200, while an absent Size stays -1.
      if (LoadBlobRefs && blob.BlobData.Empty() && !TkxStrings::IsEmptyA(blob.BlobRefId, true))
        ResolveBlobReference(blob, DocumentFolder, BlobTempPath, LoadBlobRefData);
      else if (blob.BlobSize == 0)
        blob.BlobSize = static_cast<int64_t>(blob.BlobData.Size());
      q.Blobs.push_back(std::move(blob));
    }
  } catch (const Exception& e) {
    throw Exception(u"error parsing xml blob data (" + e.Message + u")");
  }
}

void Load(TDocumentQueueRecord& q, const AnsiString& DocumentXML, bool NewId, bool LoadBlobRefs,
          bool LoadBlobRefData, const UnicodeString& BlobTempPath) {
  // Input made only of bytes up to 0x20, including empty input, is rejected before parsing.
  if (std::all_of(DocumentXML.begin(), DocumentXML.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20; }))
    throw Exception(u"empty xml buffer - processing aborted");

  // The whole document is read before the record is touched: a fault
  // anywhere in it fails here.
  DocumentParts doc;
  UnicodeString path;
  UnicodeString folder;
  // The folder of a path input is handed to the blob step for resolving references; for text input
  // it stays empty.
  if (IsPathInput(DocumentXML, path)) {
    folder = kx::platform::ExtractFilePath(path);
    FileStream file(path, fmOpenRead | fmShareDenyWrite);
    XmlPullReader reader(file);
    ReadDocument(reader, doc);
  } else {
    XmlPullReader reader(DocumentXML);
    ReadDocument(reader, doc);
  }

  // The record is reset only after the pass succeeds, so a parse fault leaves it untouched. A
  // fault in a later step leaves it partly filled.
  InitQueueRecord(q);
  if (doc.root != "kxDocument")
    throw EXMLDocError(u"the document element is '" + ToUtf16(doc.root) + u"', not 'kxDocument'" +
                       At(doc.rootLine, doc.rootColumn));
  ReadIdentity(q, doc, NewId);
  ReadOptionsStep(q, doc);
  ReadFieldsStep(q, doc);
  if (TkxStrings::IsEmptyA(q.KeyHash.ToString(), true)) q.KeyHash = GetKeyHash(q.MetaData);
  ReadTableStep(q, doc);
  ReadBlobsStep(q, doc, LoadBlobRefs, LoadBlobRefData, folder, BlobTempPath);
}

}  // namespace

bool LoadDocumentXML(TDocumentQueueRecord& QueueItem, AnsiString& DocumentXML, bool NewId,
                     bool LoadBlobRefs, bool LoadBlobRefData, const UnicodeString& BlobTempPath,
                     UnicodeString& Message) {
  try {
    Load(QueueItem, DocumentXML, NewId, LoadBlobRefs, LoadBlobRefData, BlobTempPath);
    return true;
  } catch (...) {
    SetFailureMessage(u"error loading document xml (", Message);
  }
  // DocumentXML is cleared and its memory released only on failure; on success the caller keeps
  // it.
  DocumentXML.clear();
  DocumentXML.shrink_to_fit();
  return false;
}

}  // namespace kxQueueManager

bool TkxQueueTools::LoadDocumentXML(TDocumentQueueRecord& QueueItem, AnsiString& DocumentXML,
                                    bool NewId, bool LoadBlobRefs, bool LoadBlobRefData) {
  // Passes the class's own BlobTempPath and Message members to the namespace function.
  return kxQueueManager::LoadDocumentXML(QueueItem, DocumentXML, NewId, LoadBlobRefs,
                                         LoadBlobRefData, BlobTempPath, Message);
}
