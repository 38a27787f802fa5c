/*
 * Exercises kxQueueManager::CreateDocumentJson by building TDocumentQueueRecord values,
 * serializing them, and comparing either the whole text or the first item of an array member
 * (Fields, Rows, Blobs) read back through the platform BSON reader. It also checks several other
 * behaviours: the record is completed in place exactly as CreateDocumentXML completes it, a
 * failure empties the output and sets a message, and every output is printable ASCII. The ASCII
 * output must parse identically with nlohmann, with the platform reader and, when available,
 * through a Python round trip. Blob files are written into the fixture's scratch folder with
 * Write.
 */
#include "export/kxQueueManager_DocumentJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/kxQueueManager_DocumentXml.h"
#include "export/kxQueueManager_Tools.h"
#include "tests/support/JsonForTesting.h"
#include "platform/json/JsonReader.h"
#include "tests/support/ScratchFolder.h"

namespace {

using kx::platform::BsonValueToJson;
using kx::platform::ParseJsonToBson;

// A fixed time with milliseconds, so the expected texts show that CreationDate and DATE values are
// written as "2024-01-31T13:45:10.123Z".
const TDateTime kWhen = EncodeDateTime(2024, 1, 31, 13, 45, 10, 123);

// The smallest record the tests build on: Subject is non-empty so completion keeps it, and
// ChangeDate stays zero, which prints as "1899-12-30".
TDocumentQueueRecord Bare() {
  TDocumentQueueRecord q;
  q.Id = TIdType("DOC1");
  q.CreationDate = kWhen;
  q.Subject = u"s";
  return q;
}

// The record is taken by reference because serialization completes it in place, and several tests
// inspect it afterwards; the message is dropped, and failure shows up as a failed expectation.
std::string Json(TDocumentQueueRecord& q, bool options = false, bool data = true) {
  AnsiString json;
  UnicodeString message;
  EXPECT_TRUE(kxQueueManager::CreateDocumentJson(q, json, options, data, message));
  return json;
}

// The text of the first element of the document's array Member.
std::string First(const std::string& json, const char16_t* Member) {
  // Returns the JSON of item 0 as BsonValueToJson formats it, "" for an empty array, and "missing"
  // when the member is absent; the comparison relies on that formatting matching the writer's,
  // which FieldMembers also checks against the raw text.
  const BsonValue doc = ParseJsonToBson(json);
  for (const BsonElement& e : doc.Elements())
    if (e.Name == Member) return e.Value.Items().empty() ? "" : BsonValueToJson(e.Value.Items()[0]);
  return "missing";
}

// Equal internal and external names and a confidence of 100 are the defaults under which no
// ExternalId or Confidence member is written.
TkxMetaField Field(const UnicodeString& Name, Variant Value, TVarType Type) {
  TkxMetaField f;
  f.IntField = Name;
  f.ExtField = Name;
  f.VarValue = std::move(Value);
  f.VarType = Type;
  f.Confidence = 100;
  return f;
}

class DocumentJson : public kx::testing::ScratchFolderTest {};

// Without options only the core members appear; empty ids and texts are still written as "", and
// the three arrays are present even when empty.
TEST_F(DocumentJson, BareRecordWithoutOptions) {
  TDocumentQueueRecord q = Bare();
  EXPECT_EQ(Json(q),
            R"({ "Id" : "DOC1", "StackId" : "", "CreationDate" : "2024-01-31T13:45:10.123Z", )"
            R"("ChangeDate" : "1899-12-30", "Language" : "", "Subject" : "s", "Messages" : "", )"
            R"("Fields" : [], "Rows" : [], "Blobs" : [] })");
}

TEST_F(DocumentJson, MembersInOrderWithOptions) {
  TDocumentQueueRecord q = Bare();
  q.Repository = u"repo";
  q.Version = 3;
  q.State = kxQS_Idle;
  q.ExportService = u"svc";
  q.Priority = -4;
  q.RetryDate = TDateTime(0.5);
  q.Retries = 7;  // never written
  const std::string json = Json(q, true);
  std::vector<std::string> names;
  // ordered_json keeps members in document order, which the name list needs.
  const auto parsed = nlohmann::ordered_json::parse(json);
  for (auto it = parsed.begin(); it != parsed.end(); ++it) names.push_back(it.key());
  const std::vector<std::string> want = {
      "Id", "StackId", "URIDocId", "CreationDate", "ChangeDate", "Language", "Subject", "Messages",
      "State", "Task", "RetryDate", "CheckSum", "KeyHash", "Priority", "UserName", "Client",
      "Application", "Origin", "Project", "Destination", "ExportTitle", "Exportservice",
      "EngineBuffer", "ScriptBuffer", "ConvertScheme", "ScriptScheme", "PostScriptScheme",
      "ExportScheme", "Fields", "Rows", "Blobs"};
  EXPECT_EQ(names, want);
  EXPECT_EQ(parsed["URIDocId"], "doc://repo/DOC1/3");
  EXPECT_EQ(parsed["State"], "IDLE");
  EXPECT_EQ(parsed["Exportservice"], "svc");
  EXPECT_EQ(parsed["Priority"], -4);
  EXPECT_EQ(parsed["RetryDate"], "12:00:00");
}

TEST_F(DocumentJson, FieldMembers) {
  struct Case { TkxMetaField field; std::string want; };
  // Copies a field, lets the lambda change one member, and returns it, so each case differs from
  // Field's defaults in one place.
  auto with = [](TkxMetaField f, auto change) { change(f); return f; };
  // Each type code maps to the Type name shown in its case. A confidence is written only below 100
  // and is rounded half to even, so 99.5 gives 100, 87.5 gives 88 and 86.5 gives 86. The zone
  // array is [Page, Left, Top, Width, Height]: Page 2 with Left 1.5 and Top 2.5 gives [2, 2, 2, 0,
  // 4], and a width of 0.4 still writes a zone that rounds to 0.
  const Case cases[] = {
      {Field(u"A", Variant::FromInteger(3), 3), R"({ "Name" : "A", "Value" : 3, "Type" : "INT" })"},
      {Field(u"A", Variant::FromDouble(3), 5), R"({ "Name" : "A", "Value" : 3.0, "Type" : "DOUBLE" })"},
      {Field(u"A", Variant::FromBoolean(true), 11),
       R"({ "Name" : "A", "Value" : true, "Type" : "BOOLEAN" })"},
      {Field(u"A", Variant::FromDate(kWhen), 7),
       R"({ "Name" : "A", "Value" : "2024-01-31T13:45:10.123Z", "Type" : "DATE" })"},
      {Field(u"A", Variant::FromOleStr(u"\u00fc\t/"), 8),
       R"({ "Name" : "A", "Value" : "\u00fc\t/", "Type" : "UCS2STR" })"},
      {Field(u"A", Variant::Null(), 1), R"({ "Name" : "A", "Value" : null, "Type" : "NULL" })"},
      {with(Field(u"A", Variant(), 0), [](TkxMetaField& f) { f.ExtField = u"a"; }),
       R"({ "Name" : "A", "Value" : null, "Type" : "EMPTY", "ExternalId" : "a" })"},
      // confidence only below 100, rounded half to even
      {with(Field(u"A", Variant(), 0), [](TkxMetaField& f) { f.Confidence = 99.5; }),
       R"({ "Name" : "A", "Value" : null, "Type" : "EMPTY", "Confidence" : 100 })"},
      {with(Field(u"A", Variant(), 0), [](TkxMetaField& f) { f.Confidence = 87.5; }),
       R"({ "Name" : "A", "Value" : null, "Type" : "EMPTY", "Confidence" : 88 })"},
      {with(Field(u"A", Variant(), 0), [](TkxMetaField& f) { f.Confidence = 86.5; }),
       R"({ "Name" : "A", "Value" : null, "Type" : "EMPTY", "Confidence" : 86 })"},
      // a zone with a page or a width; Right and Bottom not written
      {with(Field(u"A", Variant(), 0), [](TkxMetaField& f) { f.Page = 2; f.Zone = {1.5, 2.5, 9, 9, 0, 4}; }),
       R"({ "Name" : "A", "Value" : null, "Type" : "EMPTY", "Zone" : [2, 2, 2, 0, 4] })"},
      {with(Field(u"A", Variant(), 0), [](TkxMetaField& f) { f.Zone.Width = 0.4; }),
       R"({ "Name" : "A", "Value" : null, "Type" : "EMPTY", "Zone" : [0, 0, 0, 0, 0] })"},
      {with(Field(u"A", Variant(), 0), [](TkxMetaField& f) { f.Zone.Left = 5; }),
       R"({ "Name" : "A", "Value" : null, "Type" : "EMPTY" })"},
      // alternatives: value, confidence, zone; no type
      {with(Field(u"A", Variant(), 0),
            [](TkxMetaField& f) {
              // Alternative a shows that Confidence 50 is written and that Page 1 alone yields the
              // zone [1, 0, 0, 0, 0]; b at 100 with no page writes only its Value, and neither
              // alternative writes a Type.
              TkxAlternativeValue a;
              a.VarValue = Variant::FromInt64(-1);
              a.VarType = 20;
              a.Confidence = 50;
              a.Page = 1;
              TkxAlternativeValue b;
              b.VarValue = Variant::FromOleStr(u"x");
              b.Confidence = 100;
              f.Alternatives = {a, b};
            }),
       R"({ "Name" : "A", "Value" : null, "Type" : "EMPTY", "Alternatives" : )"
       R"([{ "Value" : -1, "Confidence" : 50, "Zone" : [1, 0, 0, 0, 0] }, { "Value" : "x" }] })"},
  };
  // Each case is the only field of a fresh record, so First sees exactly that field.
  for (const Case& c : cases) {
    TDocumentQueueRecord q = Bare();
    q.MetaData = {c.field};
    EXPECT_EQ(First(Json(q), u"Fields"), c.want);
    const std::string json = Json(q);
    // Finding the expected text in the raw output shows the writer itself uses the same " : " and
    // ", " spacing that BsonValueToJson reproduces.
    EXPECT_NE(json.find(c.want), std::string::npos) << json;  // the writer's own bytes
  }
}

// The first name is all blanks, so it trims to empty and is left out of Fields. The second is
// surrounded by an ideographic space and a no-break space, so trimming covers Unicode white space,
// and both names are trimmed in the record itself. The stale KeyHash is replaced.
TEST_F(DocumentJson, FieldNamesAreTrimmedAndBlankOnesLeftOut) {
  TDocumentQueueRecord q = Bare();
  q.MetaData = {Field(u" \t ", Variant::FromOleStr(u"v"), 8), Field(u"\u3000Total\u00A0", Variant(), 0)};
  q.MetaData[1].ExtField = u" Total ";
  q.KeyHash = TIdType("STALE");
  const std::string json = Json(q);
  EXPECT_EQ(First(json, u"Fields"), R"({ "Name" : "Total", "Value" : null, "Type" : "EMPTY" })");
  EXPECT_EQ(q.MetaData[0].IntField, u"");
  EXPECT_EQ(q.MetaData[1].IntField, u"Total");
  EXPECT_EQ(q.MetaData[1].ExtField, u"Total");
  EXPECT_EQ(q.KeyHash, kxQueueManager::GetKeyHash(q.MetaData));  // recomputed although it was set
}

// With no fields and no subject, completion reads the fields from MetaDataBuffer and then derives
// the subject. A header with no rows makes the table come from the empty MetaTableDataBuffer,
// which also clears the header.
TEST_F(DocumentJson, RecordIsCompletedFromItsBuffers) {
  TDocumentQueueRecord q = Bare();
  q.Subject.clear();
  q.MetaData.clear();
  q.MetaDataBuffer = "<Meta><Total>12</Total></Meta>";
  q.MetaTableData.Header = {{u"A", u"A", 8}};  // no rows: the table comes from the buffer
  const std::string json = Json(q);
  EXPECT_EQ(q.MetaData.size(), 1u);
  EXPECT_EQ(q.Subject, kxQueueManager::GetSubjectText(q));
  EXPECT_FALSE(q.Subject.empty());
  EXPECT_TRUE(q.MetaTableData.Header.empty());
  EXPECT_NE(json.find(R"("Rows" : [])"), std::string::npos);
}

// Each input is completed twice, once by the JSON writer and once by the XML writer; equal records
// mean both writers complete a record the same way, and inequality with the input shows completion
// changed something.
TEST_F(DocumentJson, RecordIsCompletedAsTheXmlWriterCompletesIt) {
  TDocumentQueueRecord fromBuffers = Bare();
  fromBuffers.Subject.clear();
  fromBuffers.MetaDataBuffer = "<Meta><Total> 12 </Total><Name>x</Name></Meta>";
  fromBuffers.MetaTableDataBuffer =
      "<T><Header><A/><B/></Header><Rows><R><C Id=\"1\">x</C></R></Rows></T>";
  TDocumentQueueRecord withFields = Bare();
  withFields.MetaData = {Field(u" \t ", Variant::FromOleStr(u"v"), 8),
                         Field(u"\u3000Total\u00A0", Variant::FromInteger(4), 3)};
  withFields.MetaData[1].ExtField = u" Total ";
  withFields.KeyHash = TIdType("STALE");
  for (const TDocumentQueueRecord& record : {fromBuffers, withFields}) {
    TDocumentQueueRecord json = record;
    TDocumentQueueRecord xml = record;
    Json(json, true);
    AnsiString text;
    UnicodeString message;
    ASSERT_TRUE(kxQueueManager::CreateDocumentXML(xml, text, true, message)) << ToUtf8(message);
    EXPECT_EQ(json, xml);
    EXPECT_NE(json, record);
  }
}

// The header has two columns but the row has three cells. The cell beyond the header gets Name "",
// the empty cell is still written as EMPTY, and names come from the header's Name rather than
// ExtName. Row confidence 70.5 rounds half to even to 70.
TEST_F(DocumentJson, TableRows) {
  TDocumentQueueRecord q = Bare();
  q.MetaTableData.Header = {{u"A", u"ExtA", 3}, {u"B", u"B", 8}};
  TkxMetaTableDataRow row;
  row.Confidence = 70.5;
  row.Page = 1;
  row.Columns.resize(3);  // one cell beyond the header
  row.Columns[0].Value = Variant::FromInteger(4);
  row.Columns[0].Confidence = 100;
  row.Columns[1].Confidence = 100;  // an empty cell
  row.Columns[2].Value = Variant::FromOleStr(u"x");
  row.Columns[2].Confidence = 100;
  row.Columns[2].Zone.Width = 3;
  q.MetaTableData.Rows = {row};
  EXPECT_EQ(First(Json(q), u"Rows"),
            R"({ "Confidence" : 70, "Zone" : [1, 0, 0, 0, 0], "Fields" : [)"
            R"({ "Name" : "A", "Value" : 4, "Type" : "INT" }, )"
            R"({ "Name" : "B", "Value" : null, "Type" : "EMPTY" }, )"
            R"({ "Name" : "", "Value" : "x", "Type" : "UCS2STR", "Zone" : [0, 0, 0, 3, 0] }] })");
}

TEST_F(DocumentJson, BlobMembers) {
  Write("empty.bin", "");
  Write("abcd.bin", "abcd");
  auto blob = [](auto change) {
    TkxBlob b;
    b.Id = "B\xFF";  // an 8-bit id travels through the codec
    b.BlobName = u"n";
    b.Extension = u".pdf";
    b.BlobSize = 4;
    change(b);
    return b;
  };
  const std::string head =
      R"({ "Id" : "B\udcff", "Name" : "n", "DocType" : "", "MimeType" : "", "Extension" : ".pdf", )"
      R"("Size" : 4, "Date" : "1899-12-30", "Pages" : 0)";
  struct Case { TkxBlob blob; bool data; std::string tail; };
  const Case cases[] = {
      {blob([](TkxBlob& b) { b.BlobData = ByteBuffer(std::string("abcd")); b.BlobRefId = "R"; }), true,
       R"(, "Data" : "YWJjZA==" })"},
      {blob([](TkxBlob& b) { b.BlobRefId = "R"; b.BlobLink = u"/missing"; }), true,
       R"(, "Reference" : "R" })"},  // the file is not read
      {blob([](TkxBlob& b) { b.BlobLink = u"/missing"; }), false, " }"},
      {blob([&](TkxBlob& b) { b.BlobLink = U("empty.bin"); }), true, R"(, "Data" : "" })"},
      {blob([&](TkxBlob& b) { b.BlobLink = U("abcd.bin"); }), true, R"(, "Data" : "YWJjZA==" })"},
      {blob([](TkxBlob& b) { b.BlobData = ByteBuffer(std::string("a")); b.Encryption = kxCM_AES256; b.DataSize = 9; }),
       false, R"(, "DataSize" : 9, "Encryption" : "AES256" })"},
  };
  for (const Case& c : cases) {
    TDocumentQueueRecord q = Bare();
    q.Blobs = {c.blob};
    EXPECT_EQ(First(Json(q, false, c.data), u"Blobs"), head + c.tail);
  }
}

// CreateDocumentJson on TkxQueueTools throws again after setting Message, and the previous output
// "old" is cleared. Message wraps the original exception text in "error creating document json
// (...)".
TEST_F(DocumentJson, FailureEmptiesTheTextAndRaisesAgain) {
  TDocumentQueueRecord q = Bare();
  TkxBlob b;
  b.BlobLink = U("missing.bin");
  q.Blobs = {b};
  TkxQueueTools tools;
  AnsiString json = "old";
  try {
    tools.CreateDocumentJson(q, json, false, true);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, u"blob stream exception of file " + U("missing.bin"));
  }
  EXPECT_EQ(json, "");
  EXPECT_EQ(tools.Message, u"error creating document json (blob stream exception of file " +
                               U("missing.bin") + u")");

  // A confidence or zone that does not round into 64 bits is a conversion error.
  for (double bad : {-std::numeric_limits<double>::infinity(), -1e300}) {
    // Minus infinity and -1e300 cannot be rounded into 64 bits. Negated, they become a positive
    // width, so the zone is written and its conversion fails the same way.
    TDocumentQueueRecord r = Bare();
    r.MetaData = {Field(u"A", Variant(), 0)};
    r.MetaData[0].Confidence = bad;
    EXPECT_THROW(tools.CreateDocumentJson(r, json, false, true), EConvertError);
    EXPECT_NE(tools.Message.find(u"error creating document json ("), UnicodeString::npos);
    r.MetaData[0].Confidence = 100;
    r.MetaData[0].Zone.Width = -bad;
    EXPECT_THROW(tools.CreateDocumentJson(r, json, false, true), EConvertError);
  }
}

// Messages holds CR LF, quotes, a backslash, a control character, a character outside the BMP and
// a lone high surrogate, each of which must be escaped.
TEST_F(DocumentJson, OthersReadEveryOutput) {
  TDocumentQueueRecord q = Bare();
  q.Repository = u"r";
  q.Messages = u"line\r\nnext \"quoted\" \\ \x01 \U0001F600 \xD800";
  q.MetaData = {Field(u"A", Variant::FromDouble(0.1), 5), Field(u"B", Variant::FromInt64(INT64_MIN), 20)};
  q.MetaTableData.Header = {{u"C", u"C", 8}};
  TkxMetaTableDataRow row;
  row.Columns.resize(1);
  row.Columns[0].Value = Variant::FromOleStr(u"\u20ac");
  q.MetaTableData.Rows = {row};
  TkxBlob b;
  b.BlobData = ByteBuffer(std::string("\0\1\2\3\4", 5));
  q.Blobs = {b};
  std::vector<std::string> special;
  for (const bool options : {false, true}) {
    TDocumentQueueRecord r = q;
    const std::string json = Json(r, options);
    // Every byte is between 0x20 and 0x7E, so all non-ASCII characters and control characters
    // leave the writer as escapes.
    for (unsigned char c : json) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << json;  // ASCII, no line break
    // nlohmann does not take lone surrogates: compared without that one.
    TDocumentQueueRecord plain = q;
    plain.Messages.pop_back();
    const std::string plainJson = Json(plain, options);
    EXPECT_EQ(kx::platform::NlohmannToBson(nlohmann::ordered_json::parse(plainJson)),
              ParseJsonToBson(plainJson));
    // A NaN double is written with and without options and only checked through the Python round
    // trip, which must return text the platform reader turns back into the same output.
    r.MetaData[0].VarValue = Variant::FromDouble(std::nan(""));
    special.push_back(Json(r, options));
  }
  if (!kx::platform::HavePython()) GTEST_SKIP() << "python3 is missing";
  const std::vector<std::string> python = kx::platform::PythonJsonRoundTrip(special);
  for (size_t i = 0; i < special.size(); ++i) {
    ASSERT_NE(python[i], "") << special[i];
    EXPECT_EQ(BsonValueToJson(ParseJsonToBson(python[i])), special[i]);
  }
}

}  // namespace
