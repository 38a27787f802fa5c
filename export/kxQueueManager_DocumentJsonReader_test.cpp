/*
 * Tests LoadDocumentJson: options, identity, fields, table cells and blobs are read member by
 * member; malformed input fails with a fixed message; blob references are resolved beside the
 * document and then in "temp/". Every test works through the LoadJson fixture, whose Load gives ""
 * or the whole failure message, so cases compare one string. Round-trip tests build pseudo-random
 * records, write them with CreateDocumentJson, load them and write again, requiring the same text.
 * LoadLargeJson pads text past the JSON reader's block size so a file is parsed block by block,
 * and requires each file to load exactly as the same text does.
 */
#include "export/kxQueueManager_DocumentJsonReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "export/kxQueueManager_DocumentJson.h"
#include "export/kxQueueManager_DocumentXml.h"
#include "export/kxQueueManager_Save.h"
#include "export/kxQueueManager_Tools.h"
#include "platform/json/JsonReader.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumberText.h"
#include "system/internal/kxBase64.h"
#include "system/kxFiles_Contents.h"
#include "system/kxTypes_Variant.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Fixture for every test below; the scratch folder it derives from holds the files the tests write
// and look up.
class LoadJson : public kx::testing::ScratchFolderTest {
 protected:
  // Loads Input into q; "" on success, else the Message (and the error
  // raised carries the same inner text).
  std::string Load(const std::string& Input, TDocumentQueueRecord& q, bool NewId = false,
                   bool Refs = false, bool RefData = false) {
    // Filled only on failure; on success it is never read, so it may keep whatever
    // LoadDocumentJson left there.
    UnicodeString message;
    try {
      kxQueueManager::LoadDocumentJson(q, Input, NewId, Refs, RefData, TempFolder(), message);
      return "";
    } catch (const Exception& e) {
      // The message and the raised error must agree: the message is the fixed prefix around the
      // error's own text.
      EXPECT_EQ(message, u"error loading document json (" + e.Message + u")");
      // The full prefixed text comes back, so callers compare whole messages such as "error
      // loading document json (...)".
      return ToUtf8(message);
    }
  }
  // A failure is reported without stopping the test, and the record is still returned with the
  // input in the report, so later checks show what was read.
  TDocumentQueueRecord Loaded(const std::string& Input, bool NewId = false) {
    TDocumentQueueRecord q;
    const std::string error = Load(Input, q, NewId);
    EXPECT_EQ(error, "") << Input;
    return q;
  }
  // Passed as BlobTempPath, the second place a reference is looked up after the document folder.
  UnicodeString TempFolder() const { return U("temp/"); }
};

// Wraps member text in braces, e.g. Doc("\"Id\" : \"D\"") gives { "Id" : "D" }.
std::string Doc(const std::string& members) { return "{ " + members + " }"; }

TEST_F(LoadJson, BlankInputLeavesTheRecordUnchanged) {
  // Empty, whitespace only, and a NUL plus a space: every byte is 0x20 or less, so each counts as
  // blank.
  for (const std::string& input : {std::string(), std::string(" \r\n\t "), std::string("\0 ", 2)}) {
    TDocumentQueueRecord q;
    q.Subject = u"kept";
    const TDocumentQueueRecord before = q;
    EXPECT_EQ(Load(input, q), "error loading document json (empty json buffer - processing aborted)");
    // The whole record is compared, proving that blank input stops before the reset.
    EXPECT_EQ(q, before);
  }
}

// First only two members are given, so every other option must hold the reset's value; then each
// member exercises one reading rule.
TEST_F(LoadJson, OptionsAndTheirDefaults) {
  const TDocumentQueueRecord q = Loaded(Doc(R"("Id" : "D", "Subject" : "s")"));
  EXPECT_EQ(q.State, kxQS_Idle);
  EXPECT_EQ(q.Task, kxQT_Export);
  EXPECT_EQ(q.Priority, 0);
  EXPECT_EQ(q.Retries, 0);
  EXPECT_EQ(q.RetryDate, TDateTime(0));
  EXPECT_EQ(q.CreationDate, TDateTime(0));
  EXPECT_EQ(q.UserName, u"");  // the reset's values are replaced
  EXPECT_EQ(q.Client, u"");
  EXPECT_EQ(q.Subject, u"s");

  // One case per rule: a text holding a number, a number beyond 32 bits, readable and unreadable
  // dates, an escaped lone surrogate, an over-long checksum, and null, a float and an array read
  // as text.
  const TDocumentQueueRecord o = Loaded(Doc(
      R"("State" : "error", "Task" : "nonsense", "Retries" : "12", "Priority" : 4294967297, )"
      R"("CreationDate" : "2024-01-31T13:45:10.123Z", "ChangeDate" : "2024-01-31", "RetryDate" : "x", )"
      R"("Language" : "de\udcff", "CheckSum" : "0123456789012345678901234567890123", "KeyHash" : "K", )"
      R"("Exportservice" : "svc", "UserName" : null, "Client" : 5.50, "Application" : [1])"));
  EXPECT_EQ(o.State, kxQS_Error);
  EXPECT_EQ(o.Task, kxQT_Unknown);
  EXPECT_EQ(o.Retries, 12);   // a text holding a whole number
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1.
  EXPECT_EQ(o.Priority, 1);   // the low 32 bits
  EXPECT_EQ(o.CreationDate, EncodeDateTime(2024, 1, 31, 13, 45, 10, 123));
  EXPECT_EQ(o.ChangeDate, EncodeDate(2024, 1, 31));
  EXPECT_EQ(o.RetryDate, TDateTime(0));  // unreadable
  EXPECT_EQ(o.Language, "de\xFF");
  // The 34 given characters are cut to 32 bytes.
  EXPECT_EQ(o.CheckSum.View(), "01234567890123456789012345678901");
  EXPECT_EQ(o.KeyHash.View(), "K");  // given, so not computed
  EXPECT_EQ(o.ExportService, u"svc");
  // A JSON null read as text is the word "null", not an empty text.
  EXPECT_EQ(o.UserName, u"null");
  // 5.50 in general form drops the trailing zero.
  EXPECT_EQ(o.Client, u"5.5");
  EXPECT_EQ(o.Application, u"");  // an array read as text gives the default
}

TEST_F(LoadJson, Identity) {
  const std::string doc = Doc(R"("Id" : "DOC", "StackId" : "S", "URIDocId" : "doc://repo/LINKED/4")");
  const TDocumentQueueRecord linked = Loaded(doc);
  EXPECT_EQ(linked.Id.View(), "LINKED");  // the link's id replaces "Id"
  EXPECT_EQ(linked.StackId.View(), "S");
  EXPECT_EQ(linked.Repository, u"repo");
  EXPECT_EQ(linked.Version, 4u);

  // With NewId the "Id", "StackId" and "URIDocId" members are all ignored: the id is a new one
  // from the reset, and Repository and Version keep the reset's values.
  const TDocumentQueueRecord fresh = Loaded(doc, true);
  EXPECT_FALSE(fresh.Id.IsEmpty());
  EXPECT_NE(fresh.Id.View(), "LINKED");
  EXPECT_NE(fresh.Id.View(), "DOC");
  EXPECT_TRUE(fresh.StackId.IsEmpty());
  EXPECT_EQ(fresh.Repository, u"");
  EXPECT_EQ(fresh.Version, 1u);

  EXPECT_TRUE(Loaded(Doc(R"("StackId" : "S")")).Id.IsEmpty());  // a missing "Id" gives none
}

TEST_F(LoadJson, Fields) {
  // Five fields: a date by type name, a float confidence with an external id, four zone numbers, a
  // mixed zone with alternatives, and an object value under an unknown type name and no "Name".
  const TDocumentQueueRecord q = Loaded(Doc(
      R"("Fields" : [)"
      R"({ "Name" : "A", "Value" : "2024-01-31T13:45:10.123Z", "Type" : "DATE" }, )"
      R"({ "Name" : "B", "Value" : 5, "Type" : "INT", "Confidence" : 87.5, "ExternalId" : "b" }, )"
      R"({ "Name" : "C", "Value" : 5, "Type" : "DOUBLE", "Zone" : [1, 2, 3, 4] }, )"
      R"({ "Name" : "D", "Value" : 2.5, "Zone" : [2, 10.9, "11", 12, -1], "Alternatives" : )"
      R"([{ }, { "Value" : 7, "Confidence" : "86.5", "Zone" : [1, 1, 1, 1, 1] }] }, )"
      R"({ "Value" : { "x" : 1 }, "Type" : "nonsense" }])"));
  ASSERT_EQ(q.MetaData.size(), 5u);
  const TkxMetaField& a = q.MetaData[0];
  EXPECT_EQ(a.VarValue, Variant::FromDate(EncodeDateTime(2024, 1, 31, 13, 45, 10, 123)));
  // The type name "DATE" gives code 7 and also decides how the text is converted.
  EXPECT_EQ(a.VarType, 7);
  EXPECT_EQ(a.ExtField, u"A");  // default: the name
  EXPECT_EQ(a.Confidence, 100);
  const TkxMetaField& b = q.MetaData[1];
  EXPECT_EQ(b.VarValue, Variant::FromInteger(5));
  EXPECT_EQ(b.VarType, 3);
  EXPECT_EQ(b.Value, u"5");
  // 87.5 rounded half to even gives 88.
  EXPECT_EQ(b.Confidence, 88);
  EXPECT_EQ(b.ExtField, u"b");
  const TkxMetaField& c = q.MetaData[2];
  EXPECT_EQ(c.VarValue, Variant::FromInteger(5));  // the JSON kind decides the value
  // "DOUBLE" sets the code to 5, while the value stays the integer the JSON number was.
  EXPECT_EQ(c.VarType, 5);
  EXPECT_EQ(c.Page, 0);  // four numbers set nothing
  EXPECT_EQ(c.Zone, TRelRect());
  const TkxMetaField& d = q.MetaData[3];
  EXPECT_EQ(d.VarValue, Variant::FromDouble(2.5));
  EXPECT_EQ(d.VarType, 5);  // no type: the value's own
  // The zone [2, 10.9, "11", 12, -1] gives page 2; 10.9 becomes 10 and the text "11" becomes 11.
  EXPECT_EQ(d.Page, 2);
  EXPECT_EQ(d.Zone.Left, 10);  // cut toward zero
  EXPECT_EQ(d.Zone.Top, 11);
  EXPECT_EQ(d.Zone.Width, 12);
  EXPECT_EQ(d.Zone.Height, -1);
  EXPECT_EQ(d.Zone.Right, 0);  // not carried
  ASSERT_EQ(d.Alternatives.size(), 2u);
  // An empty alternative object gets an empty text value and confidence 100.
  EXPECT_EQ(d.Alternatives[0].VarValue, Variant::FromUString(u""));
  EXPECT_EQ(d.Alternatives[0].Confidence, 100);
  EXPECT_EQ(d.Alternatives[1].VarValue, Variant::FromInteger(7));
  EXPECT_EQ(d.Alternatives[1].Value, u"7");
  // "86.5" is read as a float and rounded half to even, giving 86.
  EXPECT_EQ(d.Alternatives[1].Confidence, 86);
  EXPECT_EQ(d.Alternatives[1].Page, 1);
  EXPECT_EQ(d.Alternatives[1].VarType, 0);  // not read
  const TkxMetaField& e = q.MetaData[4];
  // A field without "Name" gets an empty name; the object value becomes null and its code 1.
  EXPECT_EQ(e.IntField, u"");
  EXPECT_EQ(e.VarValue, Variant::Null());
  EXPECT_EQ(e.VarType, 1);
  // No "KeyHash" was given, so it is computed from the fields as read.
  EXPECT_EQ(q.KeyHash, kxQueueManager::GetKeyHash(q.MetaData));
}

TEST_F(LoadJson, RequiredArraysAndObjects) {
  // Each case puts one wrong JSON kind where an array or object is required, and expects the
  // matching cast error.
  const std::string array = "error loading document json (Invalid cast (TgoBsonValue.AsBsonArray))";
  const std::string object = "error loading document json (Invalid cast (TgoBsonValue.AsBsonDocument))";
  struct Case { std::string members; std::string want; };
  const Case cases[] = {
      {R"("Fields" : {})", array},
      {R"("Rows" : "x")", array},
      {R"("Blobs" : null)", array},
      {R"("Fields" : [{ "Alternatives" : 1 }])", array},
      {R"("Fields" : [{ "Zone" : "1,2,3,4" }])", array},
      {R"("Rows" : [{ "Fields" : { } }])", array},
      {R"("Rows" : [{ "Zone" : 5 }])", array},
      {R"("Fields" : [1])", object},
      {R"("Fields" : [{ "Alternatives" : [[]] }])", object},
      {R"("Rows" : [null])", object},
      {R"("Rows" : [{ "Fields" : ["A"] }])", object},
      {R"("Blobs" : [[]])", object},
      {R"("Fields" : [{ "Zone" : [{ }, [], "x", null, true] }])", ""},  // zone numbers are read leniently
  };
  // The record is a new one for each case, so a failure cannot leave data for the next case.
  for (const Case& c : cases) {
    TDocumentQueueRecord q;
    EXPECT_EQ(Load(Doc(c.members), q), c.want) << c.members;
  }
}

TEST_F(LoadJson, SyntaxErrorsAndRepeatedNames) {
  TDocumentQueueRecord q;
  EXPECT_EQ(Load("{ \"Id\" : \"a\",\n  \"Id\" : \"b\" }", q),
            "error loading document json (JSON member name \"Id\" repeated at line 2, column 3)");
  // Column 17 is the "2", which follows "1" without a comma.
  EXPECT_EQ(Load("{ \"Fields\" : [1 2] }", q),
            "error loading document json (JSON syntax error at line 1, column 17: expected ',' or ']')");
  // The top level must be an object; an array fails at its first character.
  EXPECT_EQ(Load("[]", q),
            "error loading document json (JSON syntax error at line 1, column 1: "
            "the top-level value is not an object)");
  // A path to a missing ".json" file is read as text, and fails as such.
  const std::string missing = P("missing.json");
  EXPECT_EQ(Load(missing, q),
            "error loading document json (JSON syntax error at line 1, column 1: "
            "the top-level value is not an object)");
}

TEST_F(LoadJson, TableCellsArePlacedByName) {
  // Three rows: the first names A and B, the second names B again and a new C, and the third is
  // empty, so cells must land under the header entry of their name.
  const TDocumentQueueRecord q = Loaded(Doc(
      R"("Rows" : [{ "Confidence" : 50, "Fields" : [)"
      R"({ "Name" : "A", "Value" : 1, "Type" : "INT" }, { "Name" : "B", "Value" : "x", "ExternalId" : "ExtB" }]}, )"
      R"({ "Zone" : [3, 1, 1, 1, 1], "Fields" : [)"
      R"({ "Name" : "B", "Value" : null, "Type" : "NULL", "Confidence" : 20 }, { "Name" : "C", "Value" : 2.5 }]}, )"
      R"({ }])"));
  const TkxMetaTableData& t = q.MetaTableData;
  ASSERT_EQ(t.Header.size(), 3u);
  // The first cell's "INT" sets the header type to 3; ExtName defaults to the name.
  EXPECT_EQ(t.Header[0], (TkxMetaTableDataHeaderField{u"A", u"A", 3}));
  // The string cell in row 0 sets 258; the NULL cell in row 1 has type 1, which does not change
  // it.
  EXPECT_EQ(t.Header[1], (TkxMetaTableDataHeaderField{u"B", u"ExtB", 258}));  // NULL keeps the type
  EXPECT_EQ(t.Header[2], (TkxMetaTableDataHeaderField{u"C", u"C", 5}));
  ASSERT_EQ(t.Rows.size(), 3u);
  // C first appears in row 1, yet every row, the empty one too, ends with three cells.
  for (const TkxMetaTableDataRow& row : t.Rows) EXPECT_EQ(row.Columns.size(), 3u);
  EXPECT_EQ(t.Rows[0].Confidence, 50);
  EXPECT_EQ(t.Rows[0].Columns[0].Value, Variant::FromInteger(1));
  EXPECT_EQ(t.Rows[0].Columns[1].Value, Variant::FromUString(u"x"));
  // Row 0 never named C, so its cell is padded.
  EXPECT_EQ(t.Rows[0].Columns[2].Value, Variant::Null());  // padded
  EXPECT_EQ(t.Rows[0].Columns[2].Confidence, 100);
  // The row zone [3, 1, 1, 1, 1] gives page 3.
  EXPECT_EQ(t.Rows[1].Page, 3);
  EXPECT_EQ(t.Rows[1].Columns[0].Value, Variant::Null());
  EXPECT_EQ(t.Rows[1].Columns[0].Confidence, 100);
  EXPECT_EQ(t.Rows[1].Columns[1].Confidence, 20);
  EXPECT_EQ(t.Rows[1].Columns[2].Value, Variant::FromDouble(2.5));
  // An empty row object keeps the default confidence 100 and holds only padded cells.
  EXPECT_EQ(t.Rows[2].Confidence, 100);
  EXPECT_EQ(t.Rows[2].Columns[1].Value, Variant::Null());
}

TEST_F(LoadJson, BlobMembers) {
  // Three blobs: one with an upper-case extension and Size 0, one with only a MIME type and a size
  // beyond 32 bits, and one with only a reference.
  const TDocumentQueueRecord q = Loaded(Doc(
      R"("Blobs" : [)"
      R"({ "Id" : "B\udcff", "Extension" : ".PDF", "Data" : "YWJj", "Size" : 0, "Pages" : "3" }, )"
      R"({ "MimeType" : "image/jpeg", "Data" : "YW\/j\r\nZA==", "Size" : 10, "DataSize" : 8589934592, )"
      R"("Encryption" : "aes256", "Date" : "2024-01-31" }, )"
      R"({ "Reference" : "R", "Extension" : ".tif" }])"));
  ASSERT_EQ(q.Blobs.size(), 3u);
  const TkxBlob& a = q.Blobs[0];
  // As for Language, the escaped lone surrogate becomes the raw byte 0xFF.
  EXPECT_EQ(a.Id, "B\xFF");
  EXPECT_EQ(a.Extension, u".pdf");
  EXPECT_EQ(a.MimeType, u"application/pdf");  // from the extension
  EXPECT_EQ(a.BlobData.View(), "abc");
  // "YWJj" decodes to the three bytes "abc", so the Size of 0 becomes 3.
  EXPECT_EQ(a.BlobSize, 3);  // 0 becomes the number of bytes
  // The text "3" is read as a whole number.
  EXPECT_EQ(a.PageCount, 3);
  const TkxBlob& b = q.Blobs[1];
  EXPECT_EQ(b.Extension, u".jpg");  // from the MIME type
  EXPECT_EQ(b.BlobData.View(), "ao\xE3" "d");  // unescaped, then decoded
  // A Size that is not 0 is kept even though the decoded data is shorter.
  EXPECT_EQ(b.BlobSize, 10);
  // 8589934592 is 2^33, so this member is read with 64 bits.
  EXPECT_EQ(b.DataSize, 8589934592);
  EXPECT_EQ(b.Encryption, kxCM_AES256);
  EXPECT_EQ(b.BlobDate, EncodeDate(2024, 1, 31));
  const TkxBlob& c = q.Blobs[2];  // without LoadBlobRefs the reference stays
  EXPECT_EQ(c.BlobRefId, "R");
  EXPECT_EQ(c.BlobLink, u"");
  EXPECT_TRUE(c.BlobData.Empty());
  EXPECT_EQ(c.MimeType, u"image/tiff");
}

TEST_F(LoadJson, ReferencesAreFoundBesideTheDocumentThenInTheTempFolder) {
  // R exists only beside the document and T only in the temp folder, so each lookup place is
  // tested once.
  Write("in/R.tif", "beside");
  Write("temp/T.tif", "temporary");
  // The second blob's reference " T " has blanks around it; the third carries its own data, and
  // the fourth reference is only a blank.
  const std::string doc = Doc(
      R"("Blobs" : [{ "Reference" : "R", "Extension" : ".tif" }, { "Reference" : " T ", "Extension" : ".tif" }, )"
      R"({ "Reference" : "T", "Extension" : ".tif", "Data" : "eA==" }, { "Reference" : " ", "Extension" : ".tif" }])");
  // The upper-case ".JSON" extension still makes this input a path.
  Write("in/doc.JSON", doc);
  TDocumentQueueRecord q;
  // " T " is looked for as it stands (and not found)
  EXPECT_EQ(Load(P("in/doc.JSON"), q, false, true, true),
            "error loading document json (referenced blob with id  T  not found ( T .tif))");
  // Same document with "T" without blanks, so every reference now resolves.
  Write("in/doc.JSON", Doc(
      R"("Blobs" : [{ "Reference" : "R", "Extension" : ".tif" }, { "Reference" : "T", "Extension" : ".tif" }, )"
      R"({ "Reference" : "T", "Extension" : ".tif", "Data" : "eA==" }, { "Reference" : " ", "Extension" : ".tif" }])"));
  // The same q is reused; each load resets it first.
  ASSERT_EQ(Load(P("in/doc.JSON"), q, false, true, true), "");
  ASSERT_EQ(q.Blobs.size(), 4u);
  EXPECT_EQ(q.Blobs[0].BlobLink, U("in/R.tif"));
  EXPECT_EQ(q.Blobs[0].OrgLink, U("in/R.tif"));
  EXPECT_EQ(q.Blobs[0].BlobData.View(), "beside");
  // Size 0 with data loaded becomes the file's six bytes.
  EXPECT_EQ(q.Blobs[0].BlobSize, 6);
  EXPECT_EQ(q.Blobs[1].BlobLink, U("temp/T.tif"));
  EXPECT_EQ(q.Blobs[1].BlobData.View(), "temporary");
  EXPECT_EQ(q.Blobs[2].BlobLink, u"");  // it carries its bytes
  EXPECT_EQ(q.Blobs[3].BlobLink, u"");  // a blank reference is none

  // Without the data, only the links and the size.
  ASSERT_EQ(Load(P("in/doc.JSON"), q, false, true, false), "");
  EXPECT_EQ(q.Blobs[0].BlobLink, U("in/R.tif"));
  EXPECT_TRUE(q.Blobs[0].BlobData.Empty());
  // Even without reading the data, the Size of 0 becomes the size of the file found.
  EXPECT_EQ(q.Blobs[0].BlobSize, 6);

  // Text input has no document folder: the name alone, from the current folder.
  EXPECT_EQ(Load(Read("in/doc.JSON"), q, false, true, false),
            "error loading document json (referenced blob with id R not found (R.tif))");
  // getcwd with a null buffer allocates the text, which is freed below.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(P("in").c_str()), 0);
  const std::string error = Load(Read("in/doc.JSON"), q, false, true, false);
  // The folder is restored before the result is checked, so a failed check cannot leave later
  // tests in the wrong current folder.
  ASSERT_EQ(::chdir(cwd), 0);
  std::free(cwd);
  EXPECT_EQ(error, "");
  // From the current folder the link is the bare file name.
  EXPECT_EQ(q.Blobs[0].BlobLink, u"R.tif");
}

TEST_F(LoadJson, UnsafeReferencesAreRefused) {
  Write("secret.tif", "secret");
  Write("in/sub/x.tif", "x");
  for (const std::string& ref : {std::string("../secret"), std::string("sub/x"), std::string("sub\\\\x"), P("secret")}) {
    Write("in/doc.json", Doc(R"("Blobs" : [{ "Reference" : ")" + ref + R"(", "Extension" : ".tif" }])"));
    TDocumentQueueRecord q;
    const std::string error = Load(P("in/doc.json"), q, false, true, true);
    EXPECT_NE(error.find("not found ("), std::string::npos) << ref << ": " << error;
  }
  for (const std::string ext : {"/../../secret.tif", "\\u0000"}) {
    Write("in/doc.json", Doc(R"("Blobs" : [{ "Reference" : "x", "Extension" : ")" + ext + R"(" }])"));
    TDocumentQueueRecord q;
    EXPECT_NE(Load(P("in/doc.json"), q, false, true, true).find("not found ("), std::string::npos) << ext;
  }
}

TEST_F(LoadJson, StoredCopiesAreFoundWhateverTheirCase) {
  // Stored upper-case; the reference and extension ask for "ABC-1" with ".pdf".
  Write("in/ABC-1.PDF", "stored");
  Write("in/doc.json", Doc(R"("Blobs" : [{ "Reference" : "ABC-1", "Extension" : ".pdf" }])"));
  TDocumentQueueRecord q;
  ASSERT_EQ(Load(P("in/doc.json"), q, false, true, true), "");
  // The link names the file as it is stored on disk, not as the document spelled it.
  EXPECT_EQ(q.Blobs[0].BlobLink, U("in/ABC-1.PDF"));
  EXPECT_EQ(q.Blobs[0].BlobData.View(), "stored");
}

TEST_F(LoadJson, Utf16FilesAreConverted) {
  // The text holds U+00FC, so the conversion of a unit beyond ASCII is checked, once little-endian
  // and once big-endian.
  const std::u16string text = u"{ \"Subject\" : \"\u00fcber\" }";
  for (const bool little : {true, false}) {
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : text) {
      // Each 16-bit unit is split into bytes; for U+00FC lo is 0xFC and hi is 0x00.
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      bytes += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    Write("doc.json", bytes);
    EXPECT_EQ(Loaded(P("doc.json")).Subject, u"\u00fcber");
  }
  // A UTF-8 file with a byte-order mark must also load, the mark skipped.
  Write("doc.json", "\xEF\xBB\xBF{ \"Subject\" : \"s\" }");
  EXPECT_EQ(Loaded(P("doc.json")).Subject, u"s");
}

// ---- Round trips ------------------------------------------------------------------------

// Pseudo-random records with everything the format carries.
class Generator {
 public:
  // The same seed always yields the same record, so a failing seed can be rerun.
  explicit Generator(uint64_t Seed) : state_(Seed) {}
  uint32_t Next(uint32_t Bound) {
    // One linear congruential step on 64 bits; the result takes bits 33 and up, reduced modulo
    // Bound.
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(state_ >> 33) % Bound;
  }
  UnicodeString Text() {
    // UTF-16 units that JSON must escape, control characters, units beyond ASCII, and surrogates
    // both paired and lone.
    static const char16_t kUnits[] = u"aZ09 \"\\/\t\r\n\b\f\x01\x1f\x7f\u00fc\u20ac\xD83D\xDE00\xDCFF\xD800{}";
    UnicodeString s;
    // sizeof kUnits / 2 is the unit count with the terminator, so subtracting 1 never picks the
    // terminating zero; each text has 0 to 5 units.
    for (uint32_t n = Next(6); n > 0; --n) s += kUnits[Next(sizeof kUnits / 2 - 1)];
    return s;
  }
  AnsiString Bytes8() { return ToUtf8(Text()); }  // raw bytes included (U+DCFF)
  // Days 1 to 80000 with whole milliseconds.
  TDateTime Date() { return TDateTime(1 + Next(80000) + Next(86400000) / 86400000.0); }
  // A field's value and its type; a cell's type is its value's own, so a
  // cell gets only kinds that read back as themselves (a text as 258).
  Variant Value(TVarType& Type, bool Cell = false) {
    // Next(7) gives 0 to 6; cases 0 to 5 are listed and only 6 reaches the default.
    switch (Next(7)) {
      case 0: Type = 3; return Variant::FromInteger(static_cast<int32_t>(Next(2000)) - 1000);
      // Values below -2^40 need 64 bits.
      case 1: Type = 20; return Variant::FromInt64(-(int64_t{1} << 40) - Next(9));
      // Multiples of 1/64 are exact in binary doubles, e.g. 6401 / 64 - 100 = 0.015625.
      case 2: Type = 5; return Variant::FromDouble(Next(100000) / 64.0 - 100);
      case 3: Type = 11; return Variant::FromBoolean(Next(2) == 1);
      case 4: Type = 7; return Variant::FromDate(Date());
      case 5: Type = 1; return Variant::Null();
      default:
        Type = Cell ? 258 : 8;
        return Cell ? Variant::FromUString(Text()) : Variant::FromOleStr(Text());
    }
  }
  // Whole numbers only, so rounding on reading leaves them unchanged; one in three is exactly 100.
  double Confidence() { return Next(3) == 0 ? 100 : Next(100); }
  void Zone(int32_t& Page, TRelRect& Zone) {
    // Half the time page and zone keep their defaults; otherwise whole numbers, and Right is never
    // set, since it is not carried.
    if (Next(2) == 0) return;
    Page = static_cast<int32_t>(Next(5));
    Zone.Left = Next(500);
    Zone.Top = Next(500);
    Zone.Width = Next(300);
    Zone.Height = Next(300);
  }

 private:
  uint64_t state_;
};

// Builds one record from g; blobs without inline bytes get a file in BlobFolder and BlobLink
// naming it.
TDocumentQueueRecord Generate(Generator& g, const std::string& BlobFolder) {
  TDocumentQueueRecord q;
  // Ids are hexadecimal (an id holding "/" would not survive the document
  // link); other 8-bit fields carry raw bytes.
  q.Id = TIdType("D" + std::to_string(g.Next(100000)));
  q.StackId = TIdType(g.Bytes8());
  if (g.Next(2)) q.Repository = u"repo";
  q.Version = g.Next(9);
  // Casts of 0 to 8 and 0 to 3 cover states and tasks without naming them.
  q.State = static_cast<TkxQueueState>(g.Next(9));
  q.Task = static_cast<TkxQueueTask>(g.Next(4));
  q.CreationDate = g.Date();
  q.ChangeDate = g.Date();
  q.RetryDate = g.Date();
  q.CheckSum = TIdType(g.Bytes8());
  q.Priority = static_cast<int32_t>(g.Next(100)) - 50;
  q.Language = g.Bytes8();
  for (UnicodeString* s : {&q.UserName, &q.Client, &q.Application, &q.Origin, &q.Project, &q.Destination,
                           &q.ExportTitle, &q.ExportService, &q.EngineBuffer, &q.ScriptBuffer,
                           &q.ConvertScheme, &q.ScriptScheme, &q.PostScriptScheme, &q.ExportScheme,
                           &q.Subject, &q.Messages})
    *s = g.Text();
  for (uint32_t n = g.Next(4); n > 0; --n) {
    TkxMetaField f;
    // The "F" prefix keeps every field name non-empty.
    f.IntField = u"F" + g.Text();
    // (A blank external name would count for the key hash, which is taken
    // before names are trimmed, and not after reading.)
    f.ExtField = g.Next(2) ? f.IntField : u"E" + g.Text();
    f.VarValue = g.Value(f.VarType);
    f.Value = TkxTypes::VarToStrExt(f.VarValue);
    f.Confidence = g.Confidence();
    g.Zone(f.Page, f.Zone);
    for (uint32_t k = g.Next(3); k > 0; --k) {
      TkxAlternativeValue a;
      // Alternatives hold only texts or integers, whose JSON kind reads back as the same variant.
      a.VarValue = g.Next(2) ? Variant::FromUString(g.Text()) : Variant::FromInteger(static_cast<int32_t>(g.Next(99)));
      a.Value = TkxTypes::VarToStrExt(a.VarValue);
      a.Confidence = g.Confidence();
      g.Zone(a.Page, a.Zone);
      f.Alternatives.push_back(a);
    }
    q.MetaData.push_back(f);
  }
  const uint32_t columns = g.Next(4);
  for (uint32_t c = 0; c < columns; ++c)
    q.MetaTableData.Header.push_back({u"C" + IntToStr(static_cast<int32_t>(c)) + g.Text(), u"", 0});
  // Rows are made only when there are columns.
  for (uint32_t r = columns ? g.Next(4) : 0; r > 0; --r) {
    TkxMetaTableDataRow row;
    row.Confidence = g.Confidence();
    g.Zone(row.Page, row.Zone);
    for (uint32_t c = 0; c < columns; ++c) {
      TkxMetaTableDataColumnField cell;
      TVarType type;
      // One cell in three is null; the others take only kinds that read back as themselves.
      cell.Value = g.Next(3) ? g.Value(type, true) : Variant::Null();  // gaps are null cells
      cell.Confidence = g.Confidence();
      g.Zone(cell.Page, cell.Zone);
      row.Columns.push_back(cell);
    }
    q.MetaTableData.Rows.push_back(row);
  }
  for (uint32_t n = g.Next(4); n > 0; --n) {
    TkxBlob b;
    b.Id = g.Bytes8();
    b.BlobName = g.Text();
    b.DocType = g.Text();
    b.MimeType = u"application/pdf";
    b.Extension = u".pdf";
    b.BlobDate = g.Date();
    b.PageCount = static_cast<int32_t>(g.Next(5));
    // One blob in three is encrypted and gets a DataSize of 0 to 999.
    if (g.Next(3) == 0) {
      b.Encryption = kxCM_3DES;
      b.DataSize = g.Next(1000);
    }
    std::string bytes;
    for (uint32_t k = g.Next(5); k > 0; --k) bytes += static_cast<char>(g.Next(256));
    // Empty byte strings always go to a file, since inline data cannot express zero bytes.
    if (g.Next(2) && !bytes.empty()) {  // no bytes: only a file can say so
      b.BlobData = ByteBuffer(bytes);
    } else {
      // The counter lives across calls, so files of different seeds never share a name.
      static int files = 0;
      b.BlobLink = ToUtf16(BlobFolder + "/b" + std::to_string(++files));
      std::ofstream(ToUtf8(b.BlobLink), std::ios::binary) << bytes;
    }
    // Set for both kinds, so the written size matches the bytes whether they are inline or in a
    // file.
    b.BlobSize = static_cast<int64_t>(bytes.size());
    q.Blobs.push_back(b);
  }
  return q;
}

TEST_F(LoadJson, GeneratedRecordsComeBackEqual) {
  // An empty file, used below as the link for blobs that came back without bytes.
  Write("empty", "");
  UnicodeString message;
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    Generator g(seed);
    TDocumentQueueRecord q = Generate(g, dir_);
    // Every second seed writes the options, so both forms of the text are round-tripped.
    const bool options = seed % 2 == 0;
    AnsiString first;
    ASSERT_TRUE(kxQueueManager::CreateDocumentJson(q, first, options, true, message));
    TDocumentQueueRecord back;
    ASSERT_EQ(Load(first, back), "") << first;
    // A blob without bytes is read from its file when written: an empty one
    // gets an empty file.
    TDocumentQueueRecord again = back;
    for (TkxBlob& b : again.Blobs)
      if (b.BlobData.Empty()) b.BlobLink = U("empty");
    AnsiString second;
    ASSERT_TRUE(kxQueueManager::CreateDocumentJson(again, second, options, true, message));
    // Writing the loaded record must give the very same text, proving nothing was lost or changed
    // on reading.
    EXPECT_EQ(second, first) << "seed " << seed;

    // Beyond the text: what the record holds.
    EXPECT_EQ(back.Id, q.Id);
    EXPECT_EQ(back.Language, q.Language);
    // Without options the checksum is not written, so it comes back empty.
    EXPECT_EQ(back.CheckSum, options ? q.CheckSum : TIdType());
    ASSERT_EQ(back.Blobs.size(), q.Blobs.size());
    for (size_t i = 0; i < q.Blobs.size(); ++i) {
      std::string bytes = q.Blobs[i].BlobData.ToString();
      if (q.Blobs[i].BlobData.Empty()) {
        // A blob kept in a file is compared with that file's bytes.
        ASSERT_TRUE(TkxFiles::LoadFileToString(q.Blobs[i].BlobLink, bytes));
      }
      EXPECT_EQ(back.Blobs[i].BlobData.View(), bytes);
      EXPECT_EQ(back.Blobs[i].Id, q.Blobs[i].Id);
    }
    ASSERT_EQ(back.MetaData.size(), q.MetaData.size());
    for (size_t i = 0; i < q.MetaData.size(); ++i) {
      EXPECT_EQ(back.MetaData[i].IntField, q.MetaData[i].IntField);
      EXPECT_EQ(back.MetaData[i].VarType, q.MetaData[i].VarType);
      EXPECT_EQ(back.MetaData[i].Value, q.MetaData[i].Value);
    }
    if (options) {
      // Priority is only written with the options, so it is compared only then.
      EXPECT_EQ(back.Priority, q.Priority);
    }
  }
}

TEST_F(LoadJson, BlobsAcrossABlockBoundaryComeBack) {
  // Two bytes more than kDocumentBlobBlock, so the data cannot fit one block.
  std::string bytes(kxQueueManager::kDocumentBlobBlock + 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  Write("big.bin", bytes);
  TDocumentQueueRecord q;
  TkxBlob fromData;
  fromData.BlobData = ByteBuffer(bytes);
  TkxBlob fromFile;
  fromFile.BlobLink = U("big.bin");
  // One blob holds its bytes inline and one names a file with the same bytes, so both ways of
  // writing are covered.
  q.Blobs = {fromData, fromFile};
  AnsiString json;
  UnicodeString message;
  ASSERT_TRUE(kxQueueManager::CreateDocumentJson(q, json, false, true, message));
  TDocumentQueueRecord back;
  ASSERT_EQ(Load(json, back), "");
  ASSERT_EQ(back.Blobs.size(), 2u);
  EXPECT_TRUE(back.Blobs[0].BlobData.View() == bytes);
  EXPECT_TRUE(back.Blobs[1].BlobData.View() == bytes);
  // BlobSize was left 0 for the file blob, so it becomes the decoded length.
  EXPECT_EQ(back.Blobs[1].BlobSize, static_cast<int64_t>(bytes.size()));
}

// ---- Large files, read block by block ------------------------------------------------

class LoadLargeJson : public LoadJson {
 protected:
  // The JSON reader's block size; any file larger than this is parsed block by block.
  static constexpr size_t kBlock = kx::platform::kJsonReadBlock;

  // Text in a file larger than a read block (blanks in front of it, Pad of
  // them) loads as the same text given as text: the same record, or the
  // same error (after which the record holds a reset with a new id).
  void ExpectFileAsText(const std::string& Text, size_t Pad) {
    const std::string padded = std::string(Pad, ' ') + Text;
    // Callers choose Pad so the text starts where they want relative to the block boundary; the
    // padded text must exceed one block.
    ASSERT_GT(padded.size(), kBlock);
    Write("large.json", padded);
    TDocumentQueueRecord fromText, fromFile;
    const std::string textError = Load(padded, fromText);
    const std::string fileError = Load(P("large.json"), fromFile);
    // Errors must match too, so a cut or bad text fails the same way from a file.
    ASSERT_EQ(fileError, textError) << "pad " << Pad << ": " << Text.substr(0, 200);
    if (textError.empty()) {
      ASSERT_EQ(fromFile, fromText) << "pad " << Pad << ": " << Text.substr(0, 200);
    }
  }

  // A Base64 text of Size pseudo-random bytes, every "/" escaped when
  // EscapeSolidus (as some writers do), and those bytes.
  static std::string Base64Of(size_t Size, bool EscapeSolidus, std::string& Bytes) {
    Bytes.assign(Size, '\0');
    // Deterministic bytes covering many values; only repeatability matters here.
    for (size_t i = 0; i < Size; ++i) Bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string text;
    for (char c : kxInternal::TkxBase64::StrToBase64(Bytes, false))
      text += EscapeSolidus && c == '/' ? "\\/" : std::string(1, c);
    return text;
  }
};

TEST_F(LoadLargeJson, EveryBlockEdgeReadsAsText) {
  // A full document with escapes, non-ASCII text and Base64 that is not clean, the same text cut
  // short at three places, and arrays nested 300 deep.
  const std::string texts[] = {
      // Escapes, characters beyond ASCII, and Base64 that is not clean.
      Doc(R"("Subject" : "\u00fcber \"q\" \ud83d\ude00 )" "\xC3\xA4" R"(", "Priority" : -12.5e1, )"
          R"("Blobs" : [{ "Name" : "n\u20ac", )"
          R"("Data" : "QU\/JD\u0052A=\r\n=*x\u00fcQ)" "\xC3\xA4" R"(Q==" }, )"
          R"({ "Reference" : "R", "Size" : 12345678901 }])"),
      // The same cut short inside a string, inside an escape, and after it.
      R"({ "Subject" : "\u00fcber)",
      R"({ "Blobs" : [{ "Data" : "QUJD\u00)",
      R"({ "Blobs" : [{ "Data" : "QUJD" }])",
      // Arrays nested too deep in a field.
      Doc(R"("Fields" : [{ "Name" : "A", "Alternatives" : )" + std::string(300, '[') +
          std::string(300, ']') + "}]"),
  };
  for (const std::string& text : texts)
    for (size_t edge = 0; edge < text.size(); ++edge) ExpectFileAsText(text, kBlock - edge);
  // The blob's bytes: its "Data" unescaped, then decoded leniently.
  Write("large.json", std::string(kBlock, ' ') + texts[0]);
  // The Base64 is read again from the file; its JSON escapes are undone and the text decoded
  // leniently, as for text input.
  EXPECT_EQ(Loaded(P("large.json")).Blobs.at(0).BlobData.View(),
            kxInternal::TkxBase64::Base64ToStr("QU/JDRA=\r\n=*x\xC3\xBCQ\xC3\xA4Q=="));
}

TEST_F(LoadLargeJson, LargeBlobsAreDecodedFromTheFile) {
  for (const bool escaped : {false, true}) {
    std::string bytes;
    // 3 * kBlock / 2 bytes give Base64 text well over a block, so it must be decoded piece by
    // piece from the file.
    const std::string data = Base64Of(3 * kBlock / 2, escaped, bytes);
    const std::string text = Doc(R"("Subject" : ")" + std::string(100000, 'x') + R"(\u00fc", )"
                                 R"("Blobs" : [{ "Name" : "a", "Data" : ")" + data + R"(" }, )"
                                 R"({ "Name" : "b", "Data" : "QUJD" }, )"
                                 R"({ "Name" : "c", "Data" : ")" + data + R"(" }])");
    // Pads of 0 to 3 move the data by each of the four offsets within a four-character Base64
    // group.
    for (const size_t pad : {size_t{0}, size_t{1}, size_t{2}, size_t{3}}) ExpectFileAsText(text, pad);
    Write("large.json", text);
    const TDocumentQueueRecord q = Loaded(P("large.json"));
    ASSERT_EQ(q.Blobs.size(), 3u);
    // The first and third blobs come from the same long data, with a short one between them, so
    // reading the file again for a blob may not disturb the next.
    EXPECT_TRUE(q.Blobs[0].BlobData.View() == bytes);
    EXPECT_EQ(q.Blobs[0].BlobSize, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(q.Blobs[1].BlobData.View(), "ABC");
    EXPECT_TRUE(q.Blobs[2].BlobData.View() == bytes);
    EXPECT_EQ(q.Subject, UnicodeString(100000, u'x') + u"\u00fc");
  }
}

TEST_F(LoadLargeJson, CutFilesFailAsTheirText) {
  std::string bytes;
  // The data fills more than a block and every "/" in it is escaped.
  const std::string text = Doc(R"("Blobs" : [{ "Data" : ")" + Base64Of(kBlock, true, bytes) + R"(" }])");
  // Cuts early, in the middle of the data, just past one block, and just before the end; each
  // padded text must fail exactly as the same text does.
  for (const size_t cut : {size_t{100}, kBlock / 2, kBlock + 1, text.size() - 20, text.size() - 2})
    ExpectFileAsText(text.substr(0, cut), kBlock);
}

TEST_F(LoadJson, SavedDocumentsFindTheirStoredBlobs) {
  Write("out/DOC-1.pdf", "first");
  // Stored upper-case, while the record asks for ".pdf".
  Write("out/DOC-2.PDF", "second");  // stored under the upper-case name
  TDocumentQueueRecord q;
  q.Id = TIdType("DOC");
  for (const char* ref : {"DOC-1", "DOC-2"}) {
    TkxBlob b;
    b.BlobRefId = ref;
    b.Extension = u".pdf";
    q.Blobs.push_back(b);
  }
  TkxQueueTools tools;
  // Saved through TkxQueueTools with the blob references, so the document names DOC-1 and DOC-2 in
  // its own folder.
  ASSERT_TRUE(tools.SaveDocumentJson(U("out/doc.json"), true, q, true)) << ToUtf8(tools.Message);
  AnsiString path = P("out/doc.json");
  TDocumentQueueRecord back;
  // The path goes in by reference and is checked afterwards to be unchanged.
  ASSERT_TRUE(tools.LoadDocumentJson(back, path, false, true, true));
  EXPECT_EQ(path, P("out/doc.json"));
  ASSERT_EQ(back.Blobs.size(), 2u);
  EXPECT_EQ(back.Blobs[0].BlobData.View(), "first");
  EXPECT_EQ(back.Blobs[1].BlobData.View(), "second");
  // The link keeps the stored file's upper-case name.
  EXPECT_EQ(back.Blobs[1].BlobLink, U("out/DOC-2.PDF"));
  EXPECT_EQ(back.Id.View(), "DOC");
}

}  // namespace
