/*
 * Tests TkxDocumentXmlWriter's element writers and CreateDocumentXML by comparing the exact XML
 * text they write. Body runs one writer call inside a root "d" on a string sink, then cuts off the
 * declaration and the end tag so that each expectation holds only the fragment. The blob tests
 * write temporary files under TempDir and compare the writer's base64 with the output of the
 * system base64 tool. The record tests start from SmallRecord and check the order of the options,
 * the changes CreateDocumentXML makes to the record, and the text of its failure message.
 */
#include "export/kxQueueManager_DocumentXml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/file/StagedFile.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/xml/XmlLintForTesting.h"
#include "tests/support/XmlForTesting.h"

using kx::platform::StringXmlSink;
using kx::platform::XmlWriter;
using kxQueueManager::TkxDocumentXmlWriter;

namespace {

// Uses TMPDIR when it is set and /tmp otherwise; the result has no trailing slash, so callers
// append "/name".
std::string TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr ? tmp : "/tmp";
}

// Reads the whole file in binary mode; the stream is never checked, so a file that cannot be
// opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates first, so a path reused in a loop never keeps the tail of a longer earlier write.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The same seed always gives the same bytes, so a failing size can be reproduced; each byte is the
// low 8 bits of one mt19937 draw.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

// The document that one body part gives below a root "d", without the
// declaration.
template <class F>
std::string Body(F&& write) {
  std::string out;
  StringXmlSink sink(out);
  XmlWriter xml(sink);
  xml.StartElement("d");
  TkxDocumentXmlWriter doc(xml);
  write(doc);
  xml.EndElement();
  xml.Finish();
  // The expected start is the declaration directly followed by "<d>"; a mismatch fails the test,
  // but the cut below still runs.
  const std::string head = kx::testing::kXmlHead + "<d>";
  EXPECT_EQ(out.compare(0, head.size(), head), 0) << out;
  // Skips the head and the last 4 characters, which are the "</d>" end tag.
  return out.substr(head.size(), out.size() - head.size() - 4);
}

// What coreutils writes for the same bytes, less its final LF.
std::string CoreutilsBase64(const std::string& path) {
  const std::string outPath = path + ".b64";
  // -w 76 wraps at 76 characters per line, the line length the writer's base64 is compared
  // against; the final LF is removed below.
  const std::string command = "base64 -w 76 '" + path + "' > '" + outPath + "'";
  // A nonzero exit fails the test, but the output file is still read and removed.
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::string text = ReadFile(outPath);
  std::remove(outPath.c_str());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Drops a CR only when an LF follows it, so CRLF line ends compare equal to the tool's LF ends; a
// lone CR stays.
std::string WithoutCr(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// Sets the internal and external names to the same text; tests that need them to differ overwrite
// ExtField afterwards.
TkxMetaField Field(UnicodeString name, Variant value, TVarType type, double confidence) {
  TkxMetaField f;
  f.IntField = name;
  f.ExtField = name;
  f.VarValue = std::move(value);
  f.VarType = type;
  f.Confidence = confidence;
  return f;
}

}  // namespace

// Only leading and trailing characters are removed; each case pairs an input with the trimmed name
// the function must return.
TEST(DocumentXml, FieldNameTrimTakesUnicodeSpaceAndControls) {
  struct Case { UnicodeString in, want; };
  const Case cases[] = {
      {u" \t Total \r\n", u"Total"},
      {u"\u00A0\u3000Total\u202F\u2028", u"Total"},  // spaces the platform trim keeps
      {u"\u0085\u009F\u007FTotal\u0001", u"Total"},
      {u"\u2000\u200A\u1680", u""},
      {u"In voice", u"In voice"},                  // inner space stays
      {u"\u200BTotal", u"\u200BTotal"},            // zero width space is no white space
  };
  for (const auto& c : cases) EXPECT_EQ(kxQueueManager::TrimDocumentFieldName(c.in), c.want);
}

TEST(DocumentXml, FieldConfidenceText) {
  // Whole numbers get no decimals, and other values get the shortest text up to 15 significant
  // digits, which is why 33.333333333333336 becomes 33.3333333333333.
  EXPECT_EQ(kxQueueManager::DocumentConfidenceText(87), "87");
  EXPECT_EQ(kxQueueManager::DocumentConfidenceText(87.25), "87.25");
  EXPECT_EQ(kxQueueManager::DocumentConfidenceText(0), "0");
  EXPECT_EQ(kxQueueManager::DocumentConfidenceText(33.333333333333336), "33.3333333333333");
  // Beyond the plain range the platform's exponent form, as FloatToStr writes it.
  EXPECT_EQ(kxQueueManager::DocumentConfidenceText(-1e15), "-1E15");
  EXPECT_EQ(kxQueueManager::DocumentConfidenceText(1e-5), "1E-5");
  EXPECT_EQ(kxQueueManager::DocumentConfidenceText(0.0001), "0.0001");
  // DecimalSeparator is global state, so it is saved and put back; EXPECT failures do not return
  // early, so the restore always runs.
  const char16_t saved = FormatSettings().DecimalSeparator;
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(kxQueueManager::DocumentConfidenceText(87.25), "87,25");
  // The comma replaces the point in the exponent form as well.
  EXPECT_EQ(kxQueueManager::DocumentConfidenceText(-2.5e-7), "-2,5E-7");
  FormatSettings().DecimalSeparator = saved;

}

TEST(DocumentXml, IndexFieldAttributesAndAlternatives) {
  TkxMetaField total = Field(u"Total", Variant::FromDouble(12.5), 5, 87);
  // In the expected text, ExternalId is written only for the first field, where the two names
  // differ.
  total.ExtField = u"total";  // differs in case only: still written
  total.Page = 2;
  // The zone becomes "10,21,100,50": the first two values are rounded (10.4 to 10, 20.6 to 21),
  // the third and fourth are not written, and the fifth and sixth give the width and height.
  total.Zone = {10.4, 20.6, 0, 0, 100, 50};
  // This alternative has the field's data type and a confidence of 100, so the expected element
  // has neither a DataType nor a Confidence attribute, and its double value prints with two
  // decimals as 12.00.
  TkxAlternativeValue same;
  same.VarValue = Variant::FromDouble(12.0);
  same.VarType = 5;
  same.Confidence = 100;
  same.Zone = {5, 5, 0, 0, 0, 9};  // no width: no zone
  // The string alternative has a different type and confidence, so both attributes appear, with
  // 40.5 written without padding.
  TkxAlternativeValue other;
  other.VarValue = Variant::FromOleStr(u"12,5 EUR");
  other.VarType = 8;
  other.Confidence = 40.5;
  total.Alternatives = {same, other};

  TkxMetaField plain = Field(u"Name", Variant::FromOleStr(u"A&B"), 8, 100);
  // Value is not used; the element text comes from VarValue.
  plain.Value = u"not written";
  // A field with an empty name writes nothing: the expectation holds only two Field elements.
  TkxMetaField empty = Field(u"", Variant::FromOleStr(u"x"), 8, 100);

  const std::string body = Body([&](TkxDocumentXmlWriter& w) {
    w.IndexField(total);
    w.IndexField(plain);
    w.IndexField(empty);
  });
  // The expectation also shows that the Name field's Confidence of 100 and its unset Page and Zone
  // are left out, and that "&" is escaped.
  EXPECT_EQ(body,
            "<Field Name=\"Total\" ExternalId=\"total\" DataType=\"DOUBLE\" Confidence=\"87\" "
            "Page=\"2\" Zone=\"10,21,100,50\">12.50<Alternatives><Alternative>12.00</Alternative>"
            "<Alternative DataType=\"UCS2STR\" Confidence=\"40.5\">12,5 EUR</Alternative>"
            "</Alternatives></Field>"
            "<Field Name=\"Name\" DataType=\"UCS2STR\">A&amp;B</Field>");
}

TEST(DocumentXml, TextsXmlCannotCarryBecomeBlanks) {
  // The form feed and the lone high surrogate each become a space, while the valid surrogate pair
  // stays and appears below as four UTF-8 bytes.
  TkxMetaField f = Field(u"Na\fme", Variant::FromOleStr(u"a\fb\xD800" u"c\U0001F600"), 8, 100);
  f.ExtField = u"\x0001";
  TkxMetaTableData table;
  // A header entry holds the column name, the external id and the type number.
  table.Header = {{u"Col\x0B", u"Ext\xDFFF", 8}};
  TkxMetaTableDataRow row;
  row.Columns.resize(1);
  row.Columns[0].Value = Variant::FromOleStr(u"\xFFFE");
  table.Rows = {row};
  TkxBlob blob;
  blob.Id = "\x01id";
  blob.BlobName = u"n\x02";
  blob.MimeType = u"m\x03";
  blob.Extension = u".e\x04";
  blob.DocType = u"d\x05";
  blob.BlobRefId = "r\x06";

  const std::string body = Body([&](TkxDocumentXmlWriter& w) {
    w.IndexField(f);
    w.Table(table);
    w.Blob(blob);
  });
  EXPECT_NE(body.find("Name=\"Na me\" ExternalId=\" \""), std::string::npos) << body;
  EXPECT_NE(body.find(">a b c\xF0\x9F\x98\x80<"), std::string::npos) << body;  // the pair stays
  EXPECT_NE(body.find("<Reference>r </Reference>"), std::string::npos) << body;
  // An empty complaint means the whole fragment, including the Table and Blob parts, parses as
  // XML.
  EXPECT_EQ(kx::platform::XmlLintComplaint("<d>" + body + "</d>"), "");
}

TEST(DocumentXml, TableWritesHeaderAndCellsWithValues) {
  TkxMetaTableData table;
  // Header fields are numbered by position. The empty external id of Price is still written as
  // ExternalId="", and the type numbers 8, 5 and 3 give UCS2STR, DOUBLE and INT.
  table.Header = {{u"Item", u"ItemExt", 8}, {u"Price", u"", 5}, {u"Qty", u"Qty", 3}};
  TkxMetaTableDataRow first;
  first.Columns.resize(3);
  first.Columns[0].Value = Variant::FromOleStr(u"Nut <M8>");
  first.Columns[0].Confidence = 100;
  first.Columns[2].Value = Variant::FromInteger(4);  // column 1 stays empty: a gap
  first.Columns[2].Confidence = 87;
  first.Columns[2].Page = 1;
  // The cell zone also skips its third and fourth values and gives "1,2,3,4".
  first.Columns[2].Zone = {1, 2, 0, 0, 3, 4};
  // The expectation shows two differences between Row and Col: a Col writes its confidence with
  // two decimals ("87.00"), and the attributes come in a different order (a Row has Confidence,
  // Page, Zone; a Col has Confidence, Zone, Page).
  first.Confidence = 87.25;
  first.Page = 1;
  first.Zone = {0, 0, 0, 0, 10, 1};
  // A Null value counts as empty, and a confidence of 100 is left out, so this row is written as
  // "<Row/>".
  TkxMetaTableDataRow allEmpty;
  allEmpty.Columns.resize(3);
  allEmpty.Columns[1].Value = Variant::Null();
  allEmpty.Confidence = 100;
  table.Rows = {first, allEmpty};

  EXPECT_EQ(Body([&](TkxDocumentXmlWriter& w) { w.Table(table); }),
            "<Table><Header><Fields>"
            "<Field Id=\"0\" ExternalId=\"ItemExt\" DataType=\"UCS2STR\">Item</Field>"
            "<Field Id=\"1\" ExternalId=\"\" DataType=\"DOUBLE\">Price</Field>"
            "<Field Id=\"2\" ExternalId=\"Qty\" DataType=\"INT\">Qty</Field>"
            "</Fields></Header><Rows>"
            "<Row Confidence=\"87.25\" Page=\"1\" Zone=\"0,0,10,1\">"
            "<Col Id=\"0\">Nut &lt;M8&gt;</Col>"
            "<Col Id=\"2\" Confidence=\"87.00\" Zone=\"1,2,3,4\" Page=\"1\">4</Col></Row>"
            "<Row/></Rows></Table>");

  // No table without a column or without a row.
  TkxMetaTableData noRows;
  noRows.Header = table.Header;
  TkxMetaTableData noHeader;
  noHeader.Rows = table.Rows;
  EXPECT_EQ(Body([&](TkxDocumentXmlWriter& w) {
              w.Table(noRows);
              w.Table(noHeader);
              // Gives the root a child after the two tables, so the expected fragment shows that
              // neither table wrote anything.
              w.TextElement("x", u"");
            }),
            "<x/>");
}

TEST(DocumentXml, BlobElementsReferenceAndData) {
  TkxBlob blob;
  blob.Id = "B1";
  blob.BlobName = u"scan.pdf";
  blob.MimeType = u"application/pdf";
  blob.Extension = u".pdf";
  blob.BlobSize = 3;
  blob.BlobDate = TDateTime(0);
  // A negative page count is written as it is.
  blob.PageCount = -1;
  blob.BlobRefId = "ABC-1";
  // When there are no bytes in memory and a BlobRefId is set, a Reference element is written
  // instead of Data.
  blob.BlobLink = u"/nonexistent/never/opened.pdf";  // a reference does not read the file
  const std::string head =
      "<Blob><Id>B1</Id><Name>scan.pdf</Name><MimeType>application/pdf</MimeType>"
      "<Extension>.pdf</Extension><Size>3</Size><Date>000A955Ah00000000h</Date>"
      "<Pages>-1</Pages>";
  EXPECT_EQ(Body([&](TkxDocumentXmlWriter& w) { w.Blob(blob); }),
            head + "<Reference>ABC-1</Reference></Blob>");

  // Bytes and a reference: embedded. Encrypted: DataSize and Encryption.
  blob.BlobData = ByteBuffer(std::string("Man"));
  blob.Encryption = kxCM_AES256;
  // DataSize and Encryption come before Data.
  blob.DataSize = 16;
  EXPECT_EQ(Body([&](TkxDocumentXmlWriter& w) { w.Blob(blob); }),
            head + "<DataSize>16</DataSize><Encryption>AES256</Encryption>"
                   "<Data><![CDATA[TWFu]]></Data></Blob>");

  // A zero-byte file keeps its Data element with an empty section; no Id or
  // DocType when empty.
  const std::string emptyPath = TempDir() + "/docxml-empty.bin";
  WriteFile(emptyPath, "");
  TkxBlob zero;
  zero.BlobLink = ToUtf16(emptyPath);
  EXPECT_EQ(Body([&](TkxDocumentXmlWriter& w) { w.Blob(zero); }),
            "<Blob><Name/><MimeType/><Extension/><Size>0</Size><Date>000A955Ah00000000h</Date>"
            "<Pages>0</Pages><Data><![CDATA[]]></Data></Blob>");
  std::remove(emptyPath.c_str());
}

TEST(DocumentXml, BlobBase64MatchesCoreutilsFromBufferAndFile) {
  // 57 bytes give exactly 76 base64 characters, one full line at -w 76, so 56 and 58 test just
  // below and just above a line break, and 114 gives exactly two lines; the last two sizes cross
  // the writer's block size.
  const size_t sizes[] = {0, 1, 56, 57, 58, 114, kxQueueManager::kDocumentBlobBlock,
                          kxQueueManager::kDocumentBlobBlock + 58};
  const std::string path = TempDir() + "/docxml-blob.bin";
  for (size_t size : sizes) {
    // Using the size as the seed gives each size its own reproducible content.
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    WriteFile(path, bytes);
    const std::string want = CoreutilsBase64(path);

    TkxBlob inMemory;
    inMemory.BlobData = ByteBuffer(bytes);
    TkxBlob onDisk;
    onDisk.BlobLink = ToUtf16(path);
    for (const TkxBlob* blob : {&inMemory, &onDisk}) {
      // A blob with no bytes in memory reads its file instead, so an in-memory blob of size 0
      // would not test the buffer path.
      if (size == 0 && blob == &inMemory) continue;  // no bytes in memory means "read the file"
      const std::string body = Body([&](TkxDocumentXmlWriter& w) { w.BlobData(*blob); });
      ASSERT_EQ(body.rfind("<Data><![CDATA[", 0), 0u) << size;
      ASSERT_EQ(body.substr(body.size() - 10), "]]></Data>") << size;
      // 15 is the length of "<Data><![CDATA[", and 25 adds the 10 characters of "]]></Data>".
      const std::string text = body.substr(15, body.size() - 25);
      EXPECT_EQ(WithoutCr(text), want) << "size " << size;
      if (!text.empty()) {
        // No line break follows the last base64 line.
        EXPECT_NE(text.back(), '\n') << size;
      }
    }
  }
  std::remove(path.c_str());
}

TEST(DocumentXml, UnreadableBlobFileRaisesWithItsPath) {
  TkxBlob blob;
  blob.BlobLink = ToUtf16(TempDir() + "/docxml-missing.bin");
  try {
    // The exception passes through Body and the writer unchanged.
    Body([&](TkxDocumentXmlWriter& w) { w.Blob(blob); });
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The exception is of the base class itself, not a subclass, and its message ends with the
    // blob's path.
    EXPECT_EQ(e.Message, u"blob stream exception of file " + blob.BlobLink);
    EXPECT_EQ(e.ClassName(), u"Exception");
  }
}

TEST(DocumentXml, FileSinkGivesTheStringSinkBytes) {
  const std::string blobPath = TempDir() + "/docxml-sink-blob.bin";
  // Two full blocks plus 5 bytes make the file read cross block boundaries, and the 3000-character
  // value makes the field text long.
  WriteFile(blobPath, RandomBytes(kxQueueManager::kDocumentBlobBlock * 2 + 5, 7));
  TkxBlob blob;
  blob.BlobLink = ToUtf16(blobPath);
  TkxMetaField f = Field(u"F", Variant::FromOleStr(std::u16string(3000, u'x')), 8, 50);
  // The same sequence of calls runs on both sinks, so any difference can only come from the sink.
  auto write = [&](kx::platform::XmlSink& sink) {
    XmlWriter xml(sink);
    xml.StartElement("d");
    TkxDocumentXmlWriter doc(xml);
    doc.IndexField(f);
    doc.Blob(blob);
    xml.EndElement();
    xml.Finish();
  };
  std::string inMemory;
  StringXmlSink stringSink(inMemory);
  write(stringSink);

  const std::string outPath = TempDir() + "/docxml-sink.xml";
  {
    kx::platform::StagedFile staged(ToUtf16(outPath));
    kx::platform::FileXmlSink fileSink(staged);
    write(fileSink);
    ASSERT_TRUE(staged.Publish(ToUtf16(outPath), true));
  }
  EXPECT_EQ(ReadFile(outPath), inMemory);
  std::remove(outPath.c_str());
  std::remove(blobPath.c_str());
}

// ---- The whole document ----------------------------------------------------------------

namespace {

const std::string& kDecl = kx::testing::kXmlHead;
// The KeyHash the tests expect when a record has no index fields.
constexpr const char* kEmptyMd5 = "D41D8CD98F00B204E9800998ECF8427E";

// A minimal record; ChangeDate 0 writes the same date text as other zero dates.
TDocumentQueueRecord SmallRecord() {
  TDocumentQueueRecord q;
  q.Id = TIdType("4711");
  q.State = kxQS_Idle;
  q.Task = kxQT_Export;
  q.CreationDate = EncodeDateTime(2024, 1, 1, 12, 0, 0, 0);
  q.ChangeDate = TDateTime(0);
  q.Language = "DE";
  q.Subject = u"S";
  return q;
}

std::string Names(const std::string& xml, const std::string& parent) {
  // The element names directly inside the first <parent>...</parent>.
  const size_t from = xml.find("<" + parent + ">") + parent.size() + 2;
  const size_t to = xml.find("</" + parent + ">");
  std::string names;
  int depth = 0;
  for (size_t i = from; i < to; ++i) {
    if (xml[i] != '<') continue;
    if (xml[i + 1] == '/') {
      --depth;
      continue;
    }
    size_t end = xml.find_first_of(" />", i + 1);
    if (depth == 0) names += xml.substr(i + 1, end - i - 1) + " ";
    const size_t close = xml.find('>', i);
    // A self-closing tag does not go deeper. For example, "<Options><A>x</A><B/></Options>" gives
    // "A B ".
    if (xml[close - 1] != '/') ++depth;
  }
  return names;
}

}  // namespace

TEST(DocumentXml, EmptyRecordWithShortOptions) {
  TDocumentQueueRecord q = SmallRecord();
  AnsiString xml;
  UnicodeString message = u"old";
  // With false, Options holds only the short set of children, and Messages is written even when it
  // is empty.
  ASSERT_TRUE(kxQueueManager::CreateDocumentXML(q, xml, false, message));
  EXPECT_EQ(xml, std::string(kDecl) +
                     "<kxDocument Id=\"4711\" StackId=\"\"><Options>"
                     "<CreationDate>000B4646h02932E00h</CreationDate>"
                     "<ChangeDate>000A955Ah00000000h</ChangeDate><Language>DE</Language>"
                     "<Subject>S</Subject><Messages/></Options>"
                     "<Content><Index/><Blobs/></Content></kxDocument>");
  // KeyHash is set even though the record has no fields.
  EXPECT_EQ(q.KeyHash.View(), kEmptyMd5);
}

TEST(DocumentXml, FullOptionsInOrder) {
  TDocumentQueueRecord q = SmallRecord();
  q.ExportService = u"svc";
  q.Priority = -3;
  q.Repository = u"main";
  q.Version = 3;
  AnsiString xml;
  UnicodeString message;
  ASSERT_TRUE(kxQueueManager::CreateDocumentXML(q, xml, true, message));
  // With true, all options are written in this fixed order, whether or not each one is set.
  EXPECT_EQ(Names(xml, "Options"),
            "State Task CreationDate ChangeDate RetryDate Language CheckSum KeyHash Priority "
            "Subject UserName Client Application Origin Project Destination ExportTitle "
            "Exportservice EngineBuffer ScriptBuffer ConvertScheme ScriptScheme "
            "PostScriptScheme ExportScheme Messages ");
  // URIDocId appears because Repository is set; it is built from the repository, the Id and the
  // Version.
  EXPECT_NE(xml.find("<kxDocument Id=\"4711\" StackId=\"\" URIDocId=\"doc://main/4711/3\">"),
            std::string::npos);
  EXPECT_NE(xml.find("<State>IDLE</State><Task>EXPORT</Task>"), std::string::npos);
  EXPECT_NE(xml.find("<KeyHash>" + std::string(kEmptyMd5) + "</KeyHash><Priority>-3</Priority>"),
            std::string::npos);
  EXPECT_NE(xml.find("<Exportservice>svc</Exportservice>"), std::string::npos);
  EXPECT_EQ(kx::platform::XmlLintComplaint(xml), "");
}

TEST(DocumentXml, RecordIsCompletedAndKeepsTheChanges) {
  TDocumentQueueRecord q = SmallRecord();
  q.Subject.clear();
  // After trimming, this name is empty, so the field stays in MetaData but is not written to
  // Index.
  TkxMetaField blank = Field(u" \u00A0 ", Variant::FromOleStr(u"gone"), 8, 100);
  TkxMetaField invoice = Field(u"\u3000Invoice\t", Variant::FromOleStr(u"4711"), 8, 100);
  invoice.Value = u"4711";
  // Once trimmed, the external id equals the name, so the written field has no ExternalId.
  invoice.ExtField = u" Invoice ";
  q.MetaData = {blank, invoice};
  // The header is cleared because the table has no rows.
  q.MetaTableData.Header = {{u"Item", u"Item", 8}};  // no rows: the table is replaced

  AnsiString xml;
  UnicodeString message;
  ASSERT_TRUE(kxQueueManager::CreateDocumentXML(q, xml, false, message));
  EXPECT_EQ(q.MetaData[0].IntField, u"");
  EXPECT_EQ(q.MetaData[1].IntField, u"Invoice");
  EXPECT_EQ(q.MetaData[1].ExtField, u"Invoice");
  // An empty Subject is filled from GetSubjectText, and KeyHash is recomputed from the trimmed
  // fields.
  EXPECT_EQ(q.Subject, kxQueueManager::GetSubjectText(q));
  EXPECT_FALSE(q.Subject.empty());
  EXPECT_EQ(q.KeyHash, kxQueueManager::GetKeyHash(q.MetaData));
  EXPECT_TRUE(q.MetaTableData.Header.empty());
  EXPECT_EQ(Names(xml, "Index"), "Field ");
  EXPECT_NE(xml.find("<Field Name=\"Invoice\" DataType=\"UCS2STR\">4711</Field>"),
            std::string::npos);
}

TEST(DocumentXml, FailureEmptiesTheTextAndSaysWhy) {
  TDocumentQueueRecord q = SmallRecord();
  q.Subject.clear();
  TkxBlob a, b;
  a.BlobName = u"first.pdf";
  a.BlobData = ByteBuffer(std::string("x"));
  b.BlobName = u"second.pdf";
  b.BlobLink = ToUtf16(TempDir() + "/docxml-nothing-here.pdf");
  q.Blobs = {a, b};
  // "old" shows that a failure empties the output text.
  AnsiString xml = "old";
  UnicodeString message;
  // The second blob's file does not exist, so writing its data raises, and the exception text is
  // wrapped in the context.
  EXPECT_FALSE(kxQueueManager::CreateDocumentXML(q, xml, true, message));
  EXPECT_EQ(xml, "");
  EXPECT_EQ(message, u"error creating document xml (blob stream exception of file " +
                         b.BlobLink + u")");
  // Completing the record takes the Subject from the first blob's name before writing starts, so
  // it remains after the failure.
  EXPECT_EQ(q.Subject, u"first.pdf");  // completed before the failure, kept
}

TEST(DocumentXml, FieldsAndTableFromTheBuffers) {
  TDocumentQueueRecord q = SmallRecord();
  // A filled MetaDataBuffer is parsed into MetaData; the element name becomes the field name.
  q.MetaDataBuffer = "<Meta><Total DataType=\"DOUBLE\" Confidence=\"87\">12.50</Total></Meta>";
  // In the table buffer, a header column with no DataType comes out as UCS2STR, and the row keeps
  // its Page.
  q.MetaTableDataBuffer =
      "<T><Header><C ExternalId=\"ItemExt\">Item</C></Header>"
      "<Rows><R Page=\"2\"><V Id=\"0\">Nut</V></R></Rows></T>";
  AnsiString xml;
  UnicodeString message;
  ASSERT_TRUE(kxQueueManager::CreateDocumentXML(q, xml, false, message)) << ToUtf8(message);
  ASSERT_EQ(q.MetaData.size(), 1u);
  EXPECT_EQ(q.MetaTableData.Rows.size(), 1u);
  EXPECT_NE(xml.find("<Index><Field Name=\"Total\" DataType=\"DOUBLE\" Confidence=\"87\">12.50"
                     "</Field><Table><Header><Fields><Field Id=\"0\" ExternalId=\"ItemExt\" "
                     "DataType=\"UCS2STR\">Item</Field></Fields></Header><Rows><Row Page=\"2\">"
                     "<Col Id=\"0\">Nut</Col></Row></Rows></Table></Index>"),
            std::string::npos)
      << xml;

  // A buffer that does not parse fails the document.
  TDocumentQueueRecord bad = SmallRecord();
  // A truncated buffer makes parsing fail, so the whole call fails.
  bad.MetaTableDataBuffer = "<T><Header>";
  EXPECT_FALSE(kxQueueManager::CreateDocumentXML(bad, xml, false, message));
  EXPECT_EQ(message.rfind(u"error creating document xml (", 0), 0u) << ToUtf8(message);
  EXPECT_EQ(xml, "");
}
