/*
 * Tests LoadDocumentXML against three kinds of input: documents the writer produces through
 * CreateDocumentXML and SaveDocumentXML, small hand-built fragments framed by Doc, and fixture
 * files under KX_SOURCE_DIR. The fixture pins the clock to kNow and provides a scratch folder,
 * whose Write, P and U helpers come from the base class. Load wraps each call and keeps the
 * result, the record, the message and what remains of the input. Expected derives from a written
 * record what the reader must return, and ExpectSameRecord compares the two member by member and
 * then as a whole. The tests cover round trips in several encodings, failure texts and their
 * order, identity and defaults, gap filling, path versus text input, blob reference lookup, and
 * the TkxQueueTools wrapper.
 */
#include "export/kxQueueManager_DocumentXmlReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "export/kxQueueManager_DocumentXml.h"
#include "export/kxQueueManager_Save.h"
#include "export/kxQueueManager_Tools.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Stream.h"
#include "platform/xml/XmlDocument.h"
#include "system/kxDateTime.h"
#include "system/kxToolsEvo2_SystemInfo.h"
#include "system/kxTypes_Rect.h"
#include "system/kxTypes_Variant.h"
#include "system/kxXML.h"
#include "tests/support/IconvForTesting.h"
#include "tests/support/ScratchFolder.h"

using kxQueueManager::LoadDocumentXML;

namespace {

// Every default date the reader fills is derived from this value: creation and change dates equal
// it, and the retry date is one day earlier (kNow - 1).
constexpr double kNow = 45292.5;  // 2024-01-01 12:00, the clock of every test here

// Everything one LoadDocumentXML call yields; input holds the text passed in, so tests can check
// that it is kept on success and emptied on failure.
struct Loaded {
  bool ok = false;
  TDocumentQueueRecord q;
  UnicodeString message;
  AnsiString input;  // DocumentXML after the call
};

// By default the reader makes no new id and reads neither blob references nor their data; the
// default blob temp folder does not exist, so a reference is found there only when a test passes
// its own folder.
Loaded Load(const AnsiString& xml, bool newId = false, bool refs = false, bool data = false,
            const UnicodeString& blobTemp = u"/nonexistent-blob-temp/") {
  Loaded l;
  l.input = xml;
  // The reader may change the text argument, so the copy in l.input is passed instead of xml
  // itself.
  l.ok = LoadDocumentXML(l.q, l.input, newId, refs, data, blobTemp, l.message);
  return l;
}

// A document with the given options and content inside the usual frame.
AnsiString Doc(const std::string& options, const std::string& index, const std::string& blobs,
               const std::string& root = "Id=\"D1\" StackId=\"\"") {
  // Options come before Content, and Index before Blobs inside Content; the default root gives Id
  // D1 and an empty StackId.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kxDocument " + root + "><Options>" + options +
         "</Options><Content><Index>" + index + "</Index><Blobs>" + blobs +
         "</Blobs></Content></kxDocument>";
}

// Fixtures are found under KX_SOURCE_DIR when it is set, and otherwise relative to the working
// directory.
std::string Source(const std::string& name) {
  const char* root = std::getenv("KX_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/testdata/document-xml/" + name;
}

// Dates are compared through their timestamp text, not as raw doubles.
std::string Stamp(TDateTime d) { return TkxDateTime::DateTimeToTimeStampStr(d, false); }

// Deterministic filler where byte i is (i*131 + seed*7) mod 256; for example seed 1 gives 7, 138
// and 13 for i = 0, 1 and 2.
ByteBuffer Bytes(size_t n, unsigned seed) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
  return ByteBuffer(std::move(b));
}

// Pins the clock after the base setup and unpins it before the base teardown, so every default
// date the reader fills equals kNow exactly.
class DocumentXmlReader : public kx::testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // The reader asks this clock once per load, which is why creation, change and retry dates all
    // derive from the same kNow.
    kx::platform::SetClockForTesting([] { return TDateTime(kNow); });
  }
  void TearDown() override {
    kx::platform::SetClockForTesting(nullptr);
    ScratchFolderTest::TearDown();
  }
};

// An index field whose internal and external names are the same, whose text Value is made from the
// variant, and whose confidence is full; the type codes in this file follow the variant codes 3, 5
// and 8 for integer, double and string values.
TkxMetaField Field(UnicodeString name, Variant value, TVarType type) {
  TkxMetaField f;
  f.IntField = name;
  f.ExtField = name;
  f.Value = TkxTypes::VarToStrExt(value);
  f.VarValue = std::move(value);
  f.VarType = type;
  f.Confidence = 100;
  return f;
}

// A plain embedded blob whose bytes come from Bytes seeded by its own size, so blobs of different
// sizes hold different content.
TkxBlob DataBlob(const char* id, size_t size) {
  TkxBlob b;
  b.Id = id;
  b.BlobName = ToUtf16(std::string(id) + ".bin");
  b.MimeType = u"application/octet-stream";
  b.Extension = u".bin";
  b.BlobData = Bytes(size, static_cast<unsigned>(size));
  b.BlobSize = static_cast<int64_t>(size);
  b.BlobDate = EncodeDateTime(2023, 5, 6, 7, 8, 9, 10);
  b.PageCount = 1;
  return b;
}

// A record that uses every part of the format.
TDocumentQueueRecord RichRecord(const UnicodeString& EmptyFile) {
  // EmptyFile is the path that the first, zero-byte blob links to.
  TDocumentQueueRecord q;
  q.Id = TIdType("ROUNDTRIP");
  q.StackId = TIdType("STACK");
  q.Repository = u"repo";
  q.Version = 3;
  q.State = kxQS_OnHold;
  q.Task = kxQT_Move;
  q.Retries = 2;
  q.CreationDate = EncodeDateTime(2024, 2, 3, 4, 5, 6, 7);
  q.ChangeDate = EncodeDateTime(2024, 2, 4, 4, 5, 6, 8);
  q.RetryDate = EncodeDateTime(2024, 2, 5, 0, 0, 0, 0);
  q.Language = "de";
  q.CheckSum = TIdType("C0FFEE");
  q.Priority = 5;
  q.UserName = u"jane@example";
  q.Client = u"HOST";
  q.Application = u"app";
  q.Origin = u"origin";
  // Non-ASCII letters and the XML special characters exercise escaping on the way out and
  // unescaping on the way back.
  q.Project = u"Größe <&> \"project\"";
  q.Destination = u"dest";
  q.ExportTitle = u"title";
  q.ExportService = u"svc";
  q.EngineBuffer = u"engine";
  q.ScriptBuffer = u"script";
  q.ConvertScheme = u"convert";
  q.ScriptScheme = u"scripts";
  q.PostScriptScheme = u"post";
  q.ExportScheme = u"export";
  q.Subject = u"Sub\x01ject";           // a control character
  // The CR LF here is expected back as LF only, through lf() in Expected.
  q.Messages = u"line 1\r\nline 2";

  // Field values hold CR LF too, but unlike option texts they are not passed through lf() in
  // Expected, so their line ends must come back unchanged.
  q.MetaData.push_back(Field(u"Note", Variant::FromUString(u"a\r\nb \u00e4"), 8));
  // Total uses every optional field attribute: a differing external name, a fractional confidence,
  // a zone, a page and two alternatives with their own types.
  TkxMetaField total = Field(u"Total", Variant::FromDouble(12.5), 5);
  total.ExtField = u"total";
  total.Confidence = 87.25;
  total.Zone = TkxTypes::FloatRect(10, 20, 110, 70);
  total.Page = 2;
  TkxAlternativeValue alt1;
  alt1.VarValue = Variant::FromDouble(12.25);
  alt1.Value = u"12.25";
  alt1.VarType = 5;
  alt1.Confidence = 40;
  TkxAlternativeValue alt2;
  alt2.VarValue = Variant::FromUString(u"twelve");
  alt2.Value = u"twelve";
  alt2.VarType = 8;
  alt2.Confidence = 100;
  alt2.Page = 1;
  total.Alternatives = {alt1, alt2};
  q.MetaData.push_back(total);
  q.MetaData.push_back(Field(u"Count", Variant::FromInteger(42), 3));
  // The control character makes the expected value differ from the written one once safe() is
  // applied.
  q.MetaData.push_back(Field(u"Odd", Variant::FromUString(u"x\x02y"), 8));

  // Header entries are name, external name and type; Text has the same name in both places.
  q.MetaTableData.Header = {{u"Pos", u"pos", 3}, {u"Text", u"Text", 8}, {u"Amount", u"amt", 5}};
  TkxMetaTableDataRow row0;
  row0.Columns.resize(3);
  row0.Columns[0].Value = Variant::FromInteger(1);
  row0.Columns[0].Confidence = 100;
  row0.Columns[2].Value = Variant::FromDouble(2.5);
  row0.Columns[2].Confidence = 80;
  row0.Columns[2].Zone = TkxTypes::FloatRect(1, 2, 4, 6);
  row0.Columns[2].Page = 1;
  row0.Confidence = 100;
  TkxMetaTableDataRow row1;  // no cell with a value
  row1.Columns.resize(3);
  row1.Confidence = 100;
  // Carries row-level confidence, page and zone, plus a control character in its only cell.
  TkxMetaTableDataRow row2;
  row2.Columns.resize(3);
  row2.Columns[1].Value = Variant::FromUString(u"t\x03");
  row2.Columns[1].Confidence = 100;
  row2.Confidence = 87.5;
  row2.Page = 4;
  row2.Zone = TkxTypes::FloatRect(5, 5, 15, 15);
  q.MetaTableData.Rows = {row0, row1, row2};

  // Sizes 0, 1, 57 and 58 sit at small edges of the data encoding, and kDocumentBlobBlock + 7
  // makes the last blob run past one block of that size.
  for (size_t size : {size_t{0}, size_t{1}, size_t{57}, size_t{58},
                      kxQueueManager::kDocumentBlobBlock + 7}) {
    q.Blobs.push_back(DataBlob(("B" + std::to_string(size)).c_str(), size));
  }
  q.Blobs[0].BlobLink = EmptyFile;  // no bytes: the writer reads the file
  q.Blobs[1].DocType = u"invoice";
  // Only encrypted blobs keep DataSize through the round trip; Expected zeroes it for the others.
  q.Blobs[2].Encryption = kxCM_AES256;
  q.Blobs[2].DataSize = 12345;
  return q;
}

// What the reader gives back for a record the writer completed: the texts
// as made XML-safe, zones with Right and Bottom of the LTWH reading, values
// read by their type (integers as 64-bit values), option texts with LF line
// ends, and what the format does not carry at its defaults.
TDocumentQueueRecord Expected(const TDocumentQueueRecord& written, bool fullOptions) {
  TDocumentQueueRecord e = written;
  // A zone goes out as text through RelRectToZoneStr and is read back as left, top, width and
  // height, so Right and Bottom come from that reading; a zone with no width is expected back as
  // an empty rectangle.
  auto zone = [](const TRelRect& z) {
    return z.Width > 0 ? TkxTypes::StrToFloatRectLTWH(ToUtf16(kxQueueManager::RelRectToZoneStr(z)))
                       : TRelRect();
  };
  // The text the writer puts out after making it XML-safe, which is what the reader returns.
  auto safe = [](const UnicodeString& s) { return TkxTools::PrepareXMLStringW(s, false); };
  // Removes the CR of each CR LF pair; after an erase, find resumes at the same position, which
  // now holds the LF. For example "a\r\nb" becomes "a\nb".
  auto lf = [](UnicodeString s) {
    for (size_t p = s.find(u"\r\n"); p != UnicodeString::npos; p = s.find(u"\r\n", p)) s.erase(p, 1);
    return s;
  };
  e.Retries = 0;  // not written
  e.Subject = lf(safe(e.Subject));
  e.Messages = lf(safe(e.Messages));
  // Project passes through lf() only and not safe(), unlike Subject and Messages.
  e.Project = lf(e.Project);
  // With short options only identity, content, the two dates, Subject, Messages and Language
  // survive; every other member must come back at the reader's defaults: idle state, export task
  // and a retry date one day before the pinned clock.
  if (!fullOptions) {
    const UnicodeString subject = e.Subject, messages = e.Messages;
    const AnsiString language = e.Language;
    const TDateTime created = e.CreationDate, changed = e.ChangeDate;
    TDocumentQueueRecord d;
    d.Id = e.Id;
    d.StackId = e.StackId;
    d.Repository = e.Repository;
    d.Version = e.Version;
    d.MetaData = e.MetaData;
    d.MetaTableData = e.MetaTableData;
    d.Blobs = e.Blobs;
    d.KeyHash = e.KeyHash;
    d.State = kxQS_Idle;
    d.Task = kxQT_Export;
    d.RetryDate = TDateTime(kNow - 1);
    d.CreationDate = created;
    d.ChangeDate = changed;
    d.Subject = subject;
    d.Messages = messages;
    d.Language = language;
    e = d;
  }
  // Each field value becomes text, is made XML-safe and is typed again by its own VarType, as the
  // reader does; for example Count's 42 becomes "42" and is typed back from that text.
  for (TkxMetaField& f : e.MetaData) {
    f.Value = TkxTypes::VarToStrExt(f.VarValue);
    f.Value = safe(f.Value);
    f.VarValue = TkxTypes::StrToVarExt(f.Value, f.VarType);
    f.Zone = zone(f.Zone);
    for (TkxAlternativeValue& a : f.Alternatives) {
      a.Value = safe(TkxTypes::VarToStrExt(a.VarValue));
      a.VarValue = TkxTypes::StrToVarExt(a.Value, a.VarType);
      a.Zone = zone(a.Zone);
    }
  }
  // A cell without a value is expected as Null with confidence 100 and nothing else, because the
  // reader presets every column that way.
  for (TkxMetaTableDataRow& row : e.MetaTableData.Rows) {
    row.Zone = zone(row.Zone);
    for (size_t i = 0; i < row.Columns.size(); ++i) {
      TkxMetaTableDataColumnField& c = row.Columns[i];
      if (TkxTypes::VarIsInitial(c.Value)) {
        c = TkxMetaTableDataColumnField();
        c.Value = Variant::Null();
        c.Confidence = 100;
        continue;
      }
      // A cell carries no type of its own, so it is typed by the header entry at the same index.
      c.Value = TkxTypes::StrToVarExt(safe(TkxTypes::VarToStrExt(c.Value)),
                                      e.MetaTableData.Header[i].VarType);
      c.Zone = zone(c.Zone);
    }
  }
  for (TkxBlob& b : e.Blobs) {
    if (b.Encryption == kxCM_None) b.DataSize = 0;  // written only for encrypted blobs
    // Links are not part of the written format, so a load without blob references leaves both
    // empty.
    b.BlobLink = b.OrgLink = UnicodeString();
  }
  if (!fullOptions)
    e.KeyHash = kxQueueManager::GetKeyHash(e.MetaData);  // not written: made from the fields read
  return e;
}

// Compares each named member on its own so that a failure points at it, dates through Stamp, and
// then compares whole records with dates cleared to catch members that are not named.
void ExpectSameRecord(const TDocumentQueueRecord& got, const TDocumentQueueRecord& want) {
  EXPECT_EQ(got.Id.View(), want.Id.View());
  EXPECT_EQ(got.StackId.View(), want.StackId.View());
  EXPECT_EQ(got.Repository, want.Repository);
  EXPECT_EQ(got.Version, want.Version);
  EXPECT_EQ(got.State, want.State);
  EXPECT_EQ(got.Task, want.Task);
  EXPECT_EQ(got.Retries, want.Retries);
  EXPECT_EQ(Stamp(got.CreationDate), Stamp(want.CreationDate));
  EXPECT_EQ(Stamp(got.ChangeDate), Stamp(want.ChangeDate));
  EXPECT_EQ(Stamp(got.RetryDate), Stamp(want.RetryDate));
  EXPECT_EQ(got.KeyHash.View(), want.KeyHash.View());
  EXPECT_EQ(got.CheckSum.View(), want.CheckSum.View());
  EXPECT_EQ(got.Subject, want.Subject);
  EXPECT_EQ(got.Messages, want.Messages);
  EXPECT_EQ(got.Project, want.Project);
  ASSERT_EQ(got.MetaData.size(), want.MetaData.size());
  for (size_t i = 0; i < got.MetaData.size(); ++i)
    EXPECT_TRUE(got.MetaData[i] == want.MetaData[i]) << "field " << i << " " << ToUtf8(got.MetaData[i].Value);
  EXPECT_TRUE(got.MetaTableData.Header == want.MetaTableData.Header);
  ASSERT_EQ(got.MetaTableData.Rows.size(), want.MetaTableData.Rows.size());
  for (size_t i = 0; i < got.MetaTableData.Rows.size(); ++i)
    EXPECT_TRUE(got.MetaTableData.Rows[i] == want.MetaTableData.Rows[i]) << "row " << i;
  ASSERT_EQ(got.Blobs.size(), want.Blobs.size());
  for (size_t i = 0; i < got.Blobs.size(); ++i) {
    // The blob date is compared by stamp and then copied over, so the == below judges only the
    // other members.
    TkxBlob g = got.Blobs[i], w = want.Blobs[i];
    EXPECT_EQ(Stamp(g.BlobDate), Stamp(w.BlobDate)) << "blob " << i;
    g.BlobDate = w.BlobDate;
    EXPECT_TRUE(g == w) << "blob " << i << " " << g.Id;
  }
  // Everything at once, for the fields not named above.
  TDocumentQueueRecord a = got, b = want;
  // Dates were already compared by stamp above; they are cleared in both copies so that == does
  // not compare their raw values again.
  for (auto* r : {&a, &b}) {
    r->CreationDate = r->ChangeDate = r->RetryDate = TDateTime();
    for (TkxBlob& blob : r->Blobs) blob.BlobDate = TDateTime();
  }
  EXPECT_TRUE(a == b);
}

}  // namespace

// Runs the round trip twice, once writing every option and once the short form, where only what
// Expected keeps must come back.
TEST_F(DocumentXmlReader, WrittenRecordsReadBackAsTheFormatCarriesThem) {
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "all options" : "short options");
    // The first blob of RichRecord links to this empty file instead of holding bytes.
    Write("empty.bin", "");
    TDocumentQueueRecord q = RichRecord(U("empty.bin"));
    AnsiString xml;
    UnicodeString message;
    ASSERT_TRUE(kxQueueManager::CreateDocumentXML(q, xml, full, message)) << ToUtf8(message);
    const TDocumentQueueRecord want = Expected(q, full);

    Loaded l = Load(xml);
    ASSERT_TRUE(l.ok) << ToUtf8(l.message);
    EXPECT_EQ(l.input, xml);  // left as it was on success
    ExpectSameRecord(l.q, want);
  }
}

// Writes Q's document XML, makes the file Path of it with Recode (given the
// UTF-8 text, declaration and all) and reads that back by path and as text:
// every index field comes back as Q holds it.
void ExpectFieldsReadBack(const std::string& Path, TDocumentQueueRecord& q,
                          const std::function<std::string(std::string)>& Recode) {
  AnsiString xml;
  UnicodeString message;
  ASSERT_TRUE(kxQueueManager::CreateDocumentXML(q, xml, true, message)) << ToUtf8(message);
  // Recode receives the UTF-8 text, declaration included, and returns the bytes to store; the same
  // bytes are then also passed in as text.
  const std::string bytes = Recode(xml);
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << bytes;
  // The path is tried first and then the bytes; the trace tells them apart by length, since the
  // paths are under 300 characters and the documents are much longer.
  for (const AnsiString& input : {AnsiString(Path), AnsiString(bytes)}) {
    Loaded l = Load(input);
    EXPECT_TRUE(l.ok) << ToUtf8(l.message);
    // Skipped when the field count differs, so indexing q and l.q side by side stays in range.
    if (l.q.MetaData.size() != q.MetaData.size()) continue;
    size_t changed = 0;
    for (size_t i = 0; i < q.MetaData.size(); ++i) changed += l.q.MetaData[i].Value != q.MetaData[i].Value;
    EXPECT_EQ(changed, 0u) << (input.size() < 300 ? "by path" : "as text");
  }
}

// The declaration of a document XML as written, naming Encoding instead;
// none when Encoding is null.
std::string Redeclared(std::string xml, const char* Encoding) {
  const std::string declared = "encoding=\"UTF-8\"";
  // Fails the test if the writer no longer declares UTF-8, since the replacement below depends on
  // finding that text.
  EXPECT_NE(xml.find(declared), std::string::npos);
  // Without an encoding the whole XML declaration is dropped, so the document starts at its root
  // element.
  if (Encoding == nullptr) return xml.erase(0, xml.find("<kxDocument"));
  return xml.replace(xml.find(declared), declared.size(), "encoding=\"" + std::string(Encoding) + "\"");
}

// Index fields of Count values of at least Size characters from Letters,
// with CR LF line ends.
void AddFields(TDocumentQueueRecord& q, std::mt19937& random, const std::vector<std::u16string>& Letters,
               int Count, size_t Size) {
  for (int i = 0; i < Count; ++i) {
    UnicodeString value;
    while (value.size() < Size) {
      // Each line holds 0 to 19 letters drawn from Letters and then CR LF; lines are added until
      // the value reaches Size UTF-16 units, so it can run past Size by up to one line.
      for (size_t n = random() % 20; n > 0; --n) value += Letters[random() % Letters.size()];
      value += u"\r\n";
    }
    // Fields are named F0, F1 and so on, all of string type 8.
    q.MetaData.push_back(Field(u"F" + ToUtf16(std::to_string(i)), Variant::FromUString(value), 8));
  }
}

// A document a user saved again in UTF-16 (a byte-order mark, the
// declaration naming UTF-16) reads as it did in UTF-8, by path and as text:
// index fields whose values hold CR LF line ends come back exactly, however
// the line ends fall on the blocks in which the reader takes the file in.
TEST_F(DocumentXmlReader, AUtf16DocumentReadsAsItsUtf8Form) {
  TDocumentQueueRecord q;
  q.Id = TIdType("UTF16");
  // A fixed seed keeps the values, and so where their line ends fall, the same in every run.
  std::mt19937 random(109);
  // 100 values of at least 10000 units each, with letters from one to four UTF-8 bytes long,
  // including a surrogate pair.
  AddFields(q, random, {u"a", u"b", u" ", u"\u00E4", u"\u20AC", u"\U0001F600"}, 100, 10000);
  ExpectFieldsReadBack(P("recoded.xml"), q, [](const std::string& xml) {
    // A little-endian byte-order mark followed by the text as UTF-16LE, with its declaration
    // naming UTF-16.
    return "\xFF\xFE" + Utf16LeBytes(ToUtf16(Redeclared(xml, "UTF-16")));
  });
}

// A document saved in another encoding the readers take reads as its UTF-8
// form, by path and as text: multi-byte code pages (Shift_JIS as Windows
// writes it, code page 932, holding Windows paths), a stateful one, and
// UCS-4 without a byte-order mark in both orders; index fields with CR LF
// line ends come back exactly wherever the reader's blocks cut them.
TEST_F(DocumentXmlReader, ADocumentInAnotherEncodingReadsAsItsUtf8Form) {
  const struct {
    const char* declared;  // nullptr: no declaration, "<" first
    const char* iconv;     // the encoding iconv writes
    std::vector<std::u16string> letters;
  } encodings[] = {
      {"Shift_JIS", "CP932", {u"\\", u"~", u"\u8868", u"\u65E5", u"\uFF71"}},
      {"GBK", "GBK", {u"\\", u"~", u"\u4E2D", u"\u6587"}},
      {"Big5", "BIG5", {u"\u6E2C", u"\u8A66"}},
      {"EUC-KR", "EUC-KR", {u"\uD55C", u"\uAE00"}},
      {"ISO-2022-JP", "ISO-2022-JP", {u"\\", u"~", u"\u65E5", u"\u3042"}},
      {nullptr, "UCS-4LE", {u"\u00E4", u"\U0001F600"}},
      {"UCS-4", "UCS-4BE", {u"\u00E4", u"\U0001F600"}},
  };
  // One generator serves all encodings in order, so each encoding's values stay the same from run
  // to run.
  std::mt19937 random(110);
  for (const auto& e : encodings) {
    SCOPED_TRACE(e.iconv);
    TDocumentQueueRecord q;
    q.Id = TIdType("ENC");
    // Every encoding also gets an ASCII letter, a blank and a Windows path, whose backslashes must
    // come back unchanged.
    std::vector<std::u16string> letters = {u"a", u" ", u"C:\\Temp\\"};
    letters.insert(letters.end(), e.letters.begin(), e.letters.end());
    // Fewer and shorter values than in the UTF-16 test: 20 values of at least 3000 units each.
    AddFields(q, random, letters, 20, 3000);
    ExpectFieldsReadBack(P("recoded.xml"), q, [&](const std::string& xml) {
      // iconv converts the redeclared UTF-8 text; for UCS-4LE the declaration is removed, so the
      // stored bytes begin with '<' encoded in four bytes.
      return kx::testing::IconvFromUtf8(Redeclared(xml, e.declared), e.iconv);
    });
  }
}

TEST_F(DocumentXmlReader, SavedDocumentReadByPathFindsItsReferencedBlobs) {
  // The export run stores a blob beside its document under the host's file
  // name case ("ROUNDTRIP-1.PDF") while the record says ".pdf".
  Write("empty.bin", "");
  TDocumentQueueRecord q = RichRecord(U("empty.bin"));
  TkxBlob ref;
  ref.Id = "R1";
  ref.BlobName = u"scan.PDF";
  ref.MimeType = u"application/pdf";
  ref.Extension = u".pdf";
  // BlobRefId names the stored file without its extension; the record's extension is lowercase
  // while the file's is uppercase.
  ref.BlobRefId = "ROUNDTRIP-1";
  ref.BlobSize = 0;  // becomes the size of the file found
  Write("out/ROUNDTRIP-1.PDF", "%PDF-1.4 stored copy");
  ref.BlobLink = U("out/ROUNDTRIP-1.PDF");
  ref.OrgLink = ref.BlobLink;
  q.Blobs.push_back(ref);
  UnicodeString path = U("out/doc.xml");
  UnicodeString message;
  // Writes out/doc.xml beside the stored copy; the plain load below shows that the referenced blob
  // is saved as a reference, not as data.
  ASSERT_TRUE(kxQueueManager::SaveDocumentXML(path, false, q, true, message)) << ToUtf8(message);

  // Reads with LoadBlobRefs, once without and once with the blob's data.
  for (const bool data : {false, true}) {
    Loaded l = Load(ToUtf8(path), false, true, data);
    ASSERT_TRUE(l.ok) << ToUtf8(l.message);
    const TkxBlob& got = l.q.Blobs.back();
    EXPECT_EQ(got.BlobLink, U("out/ROUNDTRIP-1.PDF"));
    EXPECT_EQ(got.OrgLink, got.BlobLink);
    // 20 is the byte length of the stored copy's text.
    EXPECT_EQ(got.BlobSize, 20);
    EXPECT_EQ(got.BlobData.View(), data ? "%PDF-1.4 stored copy" : "");
    // The embedded blobs came from the file, decoded as it was read.
    EXPECT_EQ(l.q.Blobs[4].BlobData, q.Blobs[4].BlobData);
  }
  // Without LoadBlobRefs the reference stays a reference.
  Loaded plain = Load(ToUtf8(path));
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(plain.q.Blobs.back().BlobRefId, "ROUNDTRIP-1");
  EXPECT_EQ(plain.q.Blobs.back().BlobLink, u"");
  EXPECT_EQ(plain.q.Blobs.back().BlobSize, 0);
}

// A document of a few hundred bytes whose entity "&lol9;" stands for a
// billion "lol"s.
AnsiString Laughs() {
  // Each level i holds ten references to level i-1, so the expansion grows tenfold per level while
  // the declarations stay short.
  std::string decls = "<!ENTITY lol \"lol\">";
  std::string previous = "lol";
  for (int i = 1; i <= 9; ++i) {
    std::string refs;
    for (int k = 0; k < 10; ++k) refs += "&" + previous + ";";
    previous = "lol" + std::to_string(i);
    decls += "\n<!ENTITY " + previous + " \"" + refs + "\">";
  }
  // The reference sits inside Options; the FailureTexts case expects it to be refused as an entity
  // reference and not expanded.
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE kxDocument [" + decls + "]>\n<kxDocument><Options>&" +
         previous + ";</Options></kxDocument>";
}

TEST_F(DocumentXmlReader, FailureTexts) {
  // The start of a table with one header field and an open row; each column case appends its own
  // Col and closing tags.
  const std::string cell = "<Table><Header><Fields><Field>A</Field></Fields></Header><Rows><Row>";
  struct Case {
    const char* what;
    AnsiString xml;
    std::string message;
  };
  // Every text starts with "error loading document xml (" and nests the failing section's text
  // inside it. Control characters count as blanks, and any entity reference is refused. Column ids
  // must be integers from 0 to below the header count, and an element that needs one text fails
  // when it holds child elements or more than one node. The column numbers count from the start of
  // Doc's frame, so any change to Doc's text shifts them.
  const Case cases[] = {
      {"empty", "", "error loading document xml (empty xml buffer - processing aborted)"},
      {"blanks", " \r\n\t\x01 ", "error loading document xml (empty xml buffer - processing aborted)"},
      {"malformed", "<kxDocument><Options>",
       "error loading document xml (the XML document is not well-formed (line 1, column 22): "
       "Premature end of data in tag Options)"},
      {"entity", "<kxDocument>&x;</kxDocument>",
       "error loading document xml (the XML document is not well-formed (line 1, column 16): "
       "reference to the entity '&x;' is not allowed)"},
      {"entity expansion", Laughs(),
       "error loading document xml (the XML document is not well-formed (line 12, column 28): "
       "reference to the entity '&lol9;' is not allowed)"},
      {"root", "<other>\n<kxDocument/></other>",
       "error loading document xml (the document element is 'other', not 'kxDocument' (line 1, "
       "column 7))"},
      {"date", Doc("<ChangeDate>#12x</ChangeDate>", "", ""),
       "error loading document xml (error parsing xml options (ChangeDate) ('#12x' is not a valid "
       "date (line 1, column 90)))"},
      {"column id beyond the header", Doc("", cell + "<Col Id=\"7\">x</Col></Row></Rows></Table>", ""),
       "error loading document xml (error parsing xml table data (invalid table column id 7 in row "
       "0))"},
      {"column id -1", Doc("", cell + "</Row><Row><Col Id=\"-1\">x</Col></Row></Rows></Table>", ""),
       "error loading document xml (error parsing xml table data (invalid table column id -1 in row "
       "1))"},
      {"column id not a number", Doc("", cell + "<Col Id=\"1.0\">x</Col></Row></Rows></Table>", ""),
       "error loading document xml (error parsing xml table data ('1.0' is not a valid integer "
       "value (line 1, column 186)))"},
      {"column id missing", Doc("", cell + "<Col>x</Col></Row></Rows></Table>", ""),
       "error loading document xml (error parsing xml table data ('' is not a valid integer value "
       "(line 1, column 177)))"},
      {"header field with elements",
       Doc("", "<Table><Header><Fields><Field>A<b/></Field></Fields></Header></Table>", ""),
       "error loading document xml (error parsing xml table data (the XML element 'Field' does not "
       "hold a single text (line 1, column 134)))"},
      {"cell with elements", Doc("", cell + "<Col Id=\"0\"><b/></Col></Row></Rows></Table>", ""),
       "error loading document xml (error parsing xml table data (the XML element 'Col' does not "
       "hold a single text (line 1, column 184)))"},
      {"blob child with elements", Doc("", "", "<Blob><Size>1<i/></Size></Blob>"),
       "error loading document xml (error parsing xml blob data (the XML element 'Size' does not "
       "hold a single text (line 1, column 131)))"},
      {"blob data with elements", Doc("", "", "<Blob><Data>QUJD<i/></Data></Blob>"),
       "error loading document xml (error parsing xml blob data (the XML element 'Data' does not "
       "hold a single text (line 1, column 131)))"},
      {"blob data in two nodes", Doc("", "", "<Blob><Data>\n<![CDATA[QUJD]]></Data></Blob>"),
       "error loading document xml (error parsing xml blob data (the XML element 'Data' does not "
       "hold a single text (line 1, column 131)))"},
  };
  for (const Case& c : cases) {
    // Each case goes through Load with all defaults.
    Loaded l = Load(c.xml);
    EXPECT_FALSE(l.ok) << c.what;
    EXPECT_EQ(ToUtf8(l.message), c.message) << c.what;
    EXPECT_EQ(l.input, "") << c.what;  // emptied on failure
  }
}

TEST_F(DocumentXmlReader, SectionsFailInTheirOrderAndAParseErrorBeforeAnything) {
  // The blob section comes first in the text but fails after the table.
  const AnsiString both =
      "<kxDocument><Content><Blobs><Blob><Size><x/></Size></Blob></Blobs><Index><Table><Header>"
      "<Fields><Field>A</Field></Fields></Header><Rows><Row><Col Id=\"3\"/></Row></Rows></Table>"
      "</Index></Content></kxDocument>";
  // Only the table's message is reported, so the blob fault is never reached.
  Loaded l = Load(both);
  EXPECT_EQ(ToUtf8(l.message),
            "error loading document xml (error parsing xml table data (invalid table column id 3 "
            "in row 0))");
  // A fault at the very end fails before the record is reset.
  Loaded bad;
  bad.q.Id = TIdType("UNTOUCHED");
  // Text after the root element makes the document not well-formed, which is found while parsing,
  // before any section is read.
  AnsiString text = Doc("", "", "") + "<trailing/>";
  EXPECT_FALSE(LoadDocumentXML(bad.q, text, false, false, false, u"", bad.message));
  EXPECT_EQ(bad.q.Id.View(), "UNTOUCHED");
}

TEST_F(DocumentXmlReader, IdentityAndDefaults) {
  // URIDocId overrides the Id attribute: its first part becomes the repository, the next the id
  // and the last the version, as the expectations below show.
  const std::string root =
      "Id=\"IGNORED\" StackId=\"0123456789012345678901234567890123456789\" "
      "URIDocId=\"doc://archive/URIID/7\"";
  Loaded l = Load(Doc("", "", "", root));
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.q.Id.View(), "URIID");
  EXPECT_EQ(l.q.Repository, u"archive");
  EXPECT_EQ(l.q.Version, 7u);
  EXPECT_EQ(l.q.StackId.View(), "01234567890123456789012345678901");  // cut to 32

  // A freshly initialised record supplies the repository and version that newId falls back to.
  TDocumentQueueRecord fresh;
  kxQueueManager::InitQueueRecord(fresh);
  // With newId the document's identity is ignored: the record gets a new 32-character id, an empty
  // StackId, and the fresh record's repository and version.
  Loaded n = Load(Doc("", "", "", root), true);
  ASSERT_TRUE(n.ok);
  EXPECT_EQ(n.q.Id.Length(), 32u);
  EXPECT_NE(n.q.Id.View(), "URIID");
  EXPECT_EQ(n.q.StackId.View(), "");
  EXPECT_EQ(n.q.Repository, fresh.Repository);
  EXPECT_EQ(n.q.Version, fresh.Version);

  Loaded blank = Load(Doc("", "", "", "Id=\" \""));
  ASSERT_TRUE(blank.ok);
  EXPECT_EQ(blank.q.Id.Length(), 32u);  // a blank id gets a new one

  // No options: the defaults, dates from one clock reading.
  TDocumentQueueRecord q;
  // BlobCount is not among the members the reader sets, while UserName is.
  q.BlobCount = 9;
  q.UserName = u"before";
  AnsiString text = Doc("", "<Field Name=\"A\" ExternalId=\"a\">x</Field>", "");
  UnicodeString message;
  ASSERT_TRUE(LoadDocumentXML(q, text, false, false, false, u"", message));
  EXPECT_EQ(q.BlobCount, 9);  // kept
  EXPECT_EQ(q.UserName, u"");  // replaced, also when the document has none
  EXPECT_EQ(q.Client, u"");
  EXPECT_EQ(q.State, kxQS_Idle);
  EXPECT_EQ(q.Task, kxQT_Export);
  EXPECT_EQ(Stamp(q.CreationDate), Stamp(TDateTime(kNow)));
  EXPECT_EQ(Stamp(q.ChangeDate), Stamp(TDateTime(kNow)));
  EXPECT_EQ(Stamp(q.RetryDate), Stamp(TDateTime(kNow - 1)));
  // With no KeyHash option the hash is computed from the fields just read.
  EXPECT_EQ(q.KeyHash, kxQueueManager::GetKeyHash(q.MetaData));

  // Option texts: exactly one text node counts; names are case-sensitive;
  // unknown state and task texts give UNKNOWN; a key hash given stays.
  Loaded o = Load(Doc("<State>ready</State><Task>plumo</Task><Retries><!--c-->3</Retries>"
                      "<priority>4</priority><Priority>x</Priority><KeyHash> </KeyHash>"
                      "<CheckSum>0123456789012345678901234567890123456789</CheckSum>",
                      "", ""));
  ASSERT_TRUE(o.ok);
  // Retries holds a comment and a text, which are two nodes, so it stays 0; lowercase priority
  // does not count as Priority, and Priority's x is no number, which gives 0; a blank KeyHash
  // counts as none; CheckSum is cut to 32 characters.
  EXPECT_EQ(o.q.State, kxQS_Unknown);
  EXPECT_EQ(o.q.Task, kxQT_Plumo);
  EXPECT_EQ(o.q.Retries, 0);
  EXPECT_EQ(o.q.Priority, 0);
  EXPECT_EQ(o.q.KeyHash, kxQueueManager::GetKeyHash({}));  // blank: computed
  EXPECT_EQ(o.q.CheckSum.View(), "01234567890123456789012345678901");
  Loaded kept = Load(Doc("<KeyHash>ABC</KeyHash>", "", ""));
  EXPECT_EQ(kept.q.KeyHash.View(), "ABC");
}

TEST_F(DocumentXmlReader, FieldsTablesAndBlobsFillTheirGaps) {
  // The first Field has no attributes; the second has empty names, type INT and an unreadable
  // confidence; lowercase field and Other are skipped; the third starts with a comment and has a
  // comma decimal, an LTWH zone, an unreadable page and two Alternatives elements.
  const std::string index =
      "<Field>v</Field><Field Name=\"\" ExternalId=\"\" DataType=\"INT\" Confidence=\"x\">7</Field>"
      "<field Name=\"lower\">no</field><Other/>"
      "<Field Name=\"F\" Confidence=\"33,5\" Zone=\"10,20,100,50\" Page=\"p\"><!--c-->v"
      "<Alternatives><A>1</A><B DataType=\"DOUBLE\" Confidence=\"2.5\">2</B></Alternatives>"
      "<Alternatives><C/></Alternatives></Field>"
      "<Table><Header><Fields><X ExternalId=\"\" Id=\"9\">A</X><Y DataType=\"INT\">B</Y></Fields>"
      "</Header><Rows><Row Confidence=\"abc\"><Col Id=\"1\" Confidence=\"abc\">5</Col>"
      "<Col Id=\"1\">6</Col></Row><R/></Rows></Table>";
  // The first Blob uses BlobId, an uppercase extension and unreadable size, data size and date;
  // Thing is read as a blob too, with blank ids and two Data elements, the first of which holds CR
  // LF; the third has a size beyond 32 bits and a negative data size.
  const std::string blobs =
      "<Blob><BlobId>OLD</BlobId><Extension>.PDF</Extension><Size>abc</Size>"
      "<DataSize>x</DataSize><Date>nonsense h</Date><Pages/><Encryption>aes256</Encryption></Blob>"
      "<Thing><Id> </Id><BlobId></BlobId><MimeType>image/jpeg</MimeType><Size/>"
      "<Data>QU\r\nJD</Data><Data>ignored</Data></Thing>"
      "<Blob><Extension>.txt</Extension><Size>5000000000</Size><DataSize>-2</DataSize></Blob>";
  Loaded l = Load(Doc("", index, blobs));
  ASSERT_TRUE(l.ok) << ToUtf8(l.message);
  const TkxMetaData& f = l.q.MetaData;
  ASSERT_EQ(f.size(), 3u);
  // A Field without a Name attribute takes its element name for both names, the string type 8 and
  // full confidence.
  EXPECT_EQ(f[0].IntField, u"Field");
  EXPECT_EQ(f[0].ExtField, u"Field");
  EXPECT_EQ(f[0].VarType, 8);
  EXPECT_EQ(f[0].Confidence, 100);
  EXPECT_EQ(f[1].IntField, u"Field");
  EXPECT_EQ(f[1].ExtField, u"");  // present but empty
  EXPECT_EQ(f[1].VarType, 3);
  EXPECT_EQ(f[1].Confidence, 100);
  EXPECT_EQ(f[1].VarValue.VarType(), 20);  // integers read as 64-bit values
  EXPECT_EQ(f[2].Value, u"");  // a comment first: no value
  EXPECT_EQ(f[2].Confidence, 33.5);
  EXPECT_EQ(f[2].Zone, TkxTypes::StrToFloatRectLTWH(u"10,20,100,50"));
  // Right is left plus width minus one: 10 + 100 - 1 = 109.
  EXPECT_EQ(f[2].Zone.Right, 109);
  // An unreadable page gives 0.
  EXPECT_EQ(f[2].Page, 0);
  ASSERT_EQ(f[2].Alternatives.size(), 2u);  // the first Alternatives only
  EXPECT_EQ(f[2].Alternatives[0].VarType, 8);
  EXPECT_EQ(f[2].Alternatives[0].Confidence, 100);
  EXPECT_EQ(f[2].Alternatives[1].VarType, 5);
  EXPECT_EQ(f[2].Alternatives[1].Confidence, 2.5);
  EXPECT_EQ(f[2].Alternatives[1].Value, u"2");

  const TkxMetaTableData& t = l.q.MetaTableData;
  // X and Y count as header fields whatever their element names; the text is the name, and
  // ExternalId is the external name, falling back to the name only when the attribute is absent.
  ASSERT_EQ(t.Header.size(), 2u);
  EXPECT_EQ(t.Header[0].Name, u"A");
  EXPECT_EQ(t.Header[0].ExtName, u"");
  EXPECT_EQ(t.Header[1].ExtName, u"B");
  EXPECT_EQ(t.Header[1].VarType, 3);
  // R counts as a row as well; it gives no columns but still gets one per header field.
  ASSERT_EQ(t.Rows.size(), 2u);
  EXPECT_EQ(t.Rows[0].Confidence, 100);           // unreadable on a row: 100
  EXPECT_TRUE(t.Rows[0].Columns[0].Value.IsNull());  // no Col: preset
  EXPECT_EQ(t.Rows[0].Columns[0].Confidence, 100);
  EXPECT_EQ(t.Rows[0].Columns[1].Value.ToInt64(), 6);  // the later Col wins
  EXPECT_EQ(t.Rows[0].Columns[1].Confidence, 100);
  EXPECT_EQ(t.Rows[1].Columns.size(), 2u);
  // The same unreadable confidence on a cell instead of a row gives 0, not 100.
  Loaded cellConfidence = Load(Doc("", "<Table><Header><Fields><F>A</F></Fields></Header><Rows>"
                                       "<Row><Col Id=\"0\" Confidence=\"abc\">5</Col></Row></Rows></Table>", ""));
  EXPECT_EQ(cellConfidence.q.MetaTableData.Rows[0].Columns[0].Confidence, 0);  // on a cell: 0

  const TkxBlobs& b = l.q.Blobs;
  // Thing counts as a blob just like Blob.
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].Id, "OLD");
  // The extension is lowercased and the MIME type is derived from it; for Thing the extension .jpg
  // is derived from image/jpeg the other way round.
  EXPECT_EQ(b[0].Extension, u".pdf");
  EXPECT_EQ(b[0].MimeType, u"application/pdf");
  // An unreadable Size gives -1.
  EXPECT_EQ(b[0].BlobSize, -1);
  EXPECT_EQ(b[0].DataSize, -1);  // the blob size as error value
  // An unreadable date gives zero, and an empty Pages element gives 0.
  EXPECT_EQ(b[0].BlobDate.Val, 0);
  EXPECT_EQ(b[0].PageCount, 0);
  EXPECT_EQ(b[0].Encryption, kxCM_AES256);
  EXPECT_EQ(b[1].Id.size(), 32u);  // neither id: a new one
  EXPECT_EQ(b[1].Extension, u".jpg");
  EXPECT_EQ(b[1].BlobData.View(), "ABC");  // the first Data, line breaks skipped
  EXPECT_EQ(b[1].BlobSize, 3);              // empty size: the data's length
  // 5000000000 does not fit in 32 bits and is kept whole.
  EXPECT_EQ(b[2].BlobSize, 5000000000);
  EXPECT_EQ(b[2].DataSize, -2);
  EXPECT_EQ(b[2].MimeType, u"text/plain");
}

TEST_F(DocumentXmlReader, PathOrText) {
  // Input is treated as a path only when it names an existing file with an xml extension in any
  // case; anything else is parsed as XML text and fails as not well-formed.
  const AnsiString doc = Doc("<Subject>from the file</Subject>", "", "");
  Write("in/doc.XML", doc);
  Write("in/doc.txt", doc);
  const std::string file = P("in/doc.XML");
  struct Case {
    std::string input;
    bool ok;
  };
  const Case cases[] = {
      {file, true},                  // extension in any case
      {" " + file, false},           // decided on the untrimmed input: text
      {P("in/doc.txt"), false},      // another extension: text
      {P("in/missing.xml"), false},  // no such file: text
      {"C:\\in\\doc.xml", false},    // drive and network paths name nothing here
      {"\\\\server\\in\\doc.xml", false},
  };
  for (const Case& c : cases) {
    Loaded l = Load(c.input);
    EXPECT_EQ(l.ok, c.ok) << c.input << ": " << ToUtf8(l.message);
    if (c.ok) {
      EXPECT_EQ(l.q.Subject, u"from the file");
    } else {
      EXPECT_EQ(ToUtf8(l.message).rfind("error loading document xml (the XML document is not well-formed", 0), 0u)
          << ToUtf8(l.message);
    }
  }
  // A file that cannot be opened: held exclusively by someone else.
  FileStream holder(ToUtf16(file), fmOpenReadWrite | fmShareExclusive);
  // Opening fails while the exclusive handle is held, and the message keeps the common prefix
  // without the well-formedness text.
  Loaded locked = Load(file);
  EXPECT_FALSE(locked.ok);
  EXPECT_EQ(ToUtf8(locked.message).rfind("error loading document xml (", 0), 0u);
}

TEST_F(DocumentXmlReader, ReferencesAreLookedForInTheDocumentFolderThenTheTemporaryFolder) {
  // Reference R with extension .tif names the file R.tif.
  const std::string blob = "<Blob><Reference>R</Reference><Extension>.tif</Extension></Blob>";
  Write("doc/doc.xml", Doc("", "", blob));
  Write("temp/R.tif", "temp");
  const UnicodeString temp = U("temp/");
  const AnsiString path = P("doc/doc.xml");

  // Only temp holds R.tif, so the lookup falls back to the temporary folder and loads the file's
  // data.
  Loaded fromTemp = Load(path, false, true, true, temp);
  ASSERT_TRUE(fromTemp.ok) << ToUtf8(fromTemp.message);
  EXPECT_EQ(fromTemp.q.Blobs[0].BlobLink, U("temp/R.tif"));
  EXPECT_EQ(fromTemp.q.Blobs[0].BlobData.View(), "temp");

  Write("doc/r.TIF", "doc");  // the document's folder first, also by case
  Loaded fromDoc = Load(path, false, true, true, temp);
  ASSERT_TRUE(fromDoc.ok);
  EXPECT_EQ(fromDoc.q.Blobs[0].BlobLink, U("doc/r.TIF"));
  EXPECT_EQ(fromDoc.q.Blobs[0].BlobData.View(), "doc");

  // Text input: the current folder first.
  char* cwd = ::getcwd(nullptr, 0);
  // For text input the current folder takes the place of the document's folder, so the working
  // directory is changed for the call and restored right after it.
  ASSERT_EQ(::chdir(P("doc").c_str()), 0);
  Loaded text = Load(Doc("", "", blob), false, true, false, temp);
  ASSERT_EQ(::chdir(cwd), 0);
  std::free(cwd);
  ASSERT_TRUE(text.ok) << ToUtf8(text.message);
  // The link is relative: the name as found in the current folder.
  EXPECT_EQ(text.q.Blobs[0].BlobLink, u"r.TIF");
  // The data was not requested, but the size is the file's: the three bytes of "doc".
  EXPECT_EQ(text.q.Blobs[0].BlobSize, 3);

  // The blob temp folder lacks the file, but doc still holds r.TIF from above.
  Loaded none = Load(path, false, true, false, U("elsewhere/"));
  ASSERT_TRUE(none.ok);  // found in the document's folder
  Write("doc2/doc.xml", Doc("", "", blob));
  // doc2 has no such file and elsewhere/ does not exist, so the reference fails with the id and
  // the file name it looked for.
  Loaded missing = Load(P("doc2/doc.xml"), false, true, false, U("elsewhere/"));
  EXPECT_EQ(ToUtf8(missing.message),
            "error loading document xml (error parsing xml blob data (referenced blob with id R not "
            "found (R.tif)))");

  // Refused names never reach a file outside the two folders.
  Write("secret.tif", "secret");
  // Climbs with either separator, an absolute path, and "." with extension "." are each refused
  // with a reference message, even though secret.tif exists one folder up.
  for (const char* ref : {"../secret", "..\\secret", "/etc/passwd", "."}) {
    const std::string escaping =
        std::string("<Blob><Reference>") + ref + "</Reference><Extension>" +
        (std::string(ref) == "." ? "." : ".tif") + "</Extension></Blob>";
    Write("doc/escape.xml", Doc("", "", escaping));
    Loaded l = Load(P("doc/escape.xml"), false, true, true, temp);
    EXPECT_FALSE(l.ok) << ref;
    EXPECT_NE(ToUtf8(l.message).find("referenced blob with id "), std::string::npos) << ref;
  }

  // A file that is there but cannot be read.
  FileStream holder(U("temp/R.tif"), fmOpenReadWrite | fmShareExclusive);
  // Removing the copy in doc makes the lookup reach the locked file in temp.
  std::remove(P("doc/r.TIF").c_str());
  Loaded locked = Load(path, false, true, true, temp);
  // A file that is found but cannot be read gives its own message, naming the full path.
  EXPECT_EQ(ToUtf8(locked.message),
            "error loading document xml (error parsing xml blob data (unable to load blob data from " +
                P("temp/R.tif") + "))");
}

TEST_F(DocumentXmlReader, Fixtures) {
  struct Case {
    const char* file;
    std::function<void(const TDocumentQueueRecord&)> check;
  };
  // Each fixture has its own checks; the loop below then compares field values, Subject and blob
  // names with what the platform XML model reads from the same bytes.
  const Case cases[] = {
      {"no-options.xml",
       [](const TDocumentQueueRecord& q) {
         EXPECT_EQ(q.State, kxQS_Idle);
         ASSERT_EQ(q.Blobs.size(), 2u);
         EXPECT_EQ(q.Blobs[0].Id, "OLDSTYLE");  // the old name of the id
         EXPECT_EQ(q.Blobs[0].Extension, u".txt");
         EXPECT_EQ(q.Blobs[0].BlobData.View(), "abc");
         EXPECT_EQ(q.Blobs[1].Id.size(), 32u);  // both blank: a new id
         EXPECT_EQ(q.Blobs[1].BlobData.View(), std::string("\0\1\2", 3));
       }},
      {"cdata-option.xml",
       [](const TDocumentQueueRecord& q) {
         EXPECT_EQ(q.StackId.View(), "S1");
         EXPECT_EQ(q.State, kxQS_Idle);  // CDATA: the default
         EXPECT_EQ(q.Task, kxQT_Plumo);
         EXPECT_EQ(q.Retries, 3);
         EXPECT_EQ(q.Subject, u"");      // two text nodes: the default
         EXPECT_EQ(q.Language, "de");
         EXPECT_EQ(q.UserName, u"jane");
         EXPECT_EQ(q.Messages, u"line 1\nline 2");
       }},
      {"indented.xml",
       [](const TDocumentQueueRecord& q) {
         EXPECT_EQ(q.Subject, u"Invoice 4711");
         EXPECT_EQ(Stamp(q.CreationDate), "000B4646h02932E00h");
         ASSERT_EQ(q.MetaData.size(), 3u);
         EXPECT_EQ(q.MetaData[0].Value, u"12.5");
         EXPECT_EQ(q.MetaData[0].Confidence, 87.5);
         ASSERT_EQ(q.MetaData[0].Alternatives.size(), 2u);
         EXPECT_EQ(q.MetaData[0].Alternatives[0].VarType, 5);
         EXPECT_EQ(q.MetaData[0].Alternatives[1].Value, u"twelve");
         EXPECT_EQ(q.MetaData[1].Value, u"");     // indentation beside elements is none
         EXPECT_EQ(q.MetaData[2].Value, u"   ");  // blanks alone are the value
         ASSERT_EQ(q.MetaTableData.Rows.size(), 2u);
         EXPECT_EQ(q.MetaTableData.Header[0].ExtName, u"pos");
         EXPECT_EQ(q.MetaTableData.Rows[0].Confidence, 90);
         EXPECT_EQ(q.MetaTableData.Rows[1].Columns[0].Confidence, 0);
         EXPECT_EQ(q.MetaTableData.Rows[1].Columns[1].Page, 3);
         ASSERT_EQ(q.Blobs.size(), 1u);
         EXPECT_EQ(q.Blobs[0].BlobData.View(), "%PDF-1.4\n");
         EXPECT_EQ(q.Blobs[0].BlobSize, 9);
         EXPECT_EQ(q.Blobs[0].PageCount, 4);
       }},
      {"reordered.xml",
       [](const TDocumentQueueRecord& q) {
         EXPECT_EQ(q.State, kxQS_Error);  // the first Options
         EXPECT_EQ(q.Task, kxQT_Move);
         EXPECT_EQ(q.Messages, u"m");
         ASSERT_EQ(q.MetaData.size(), 1u);
         ASSERT_EQ(q.MetaTableData.Rows.size(), 1u);
         EXPECT_EQ(q.MetaTableData.Rows[0].Columns[0].Value.ToString(), u"v");
         ASSERT_EQ(q.Blobs.size(), 1u);
         EXPECT_EQ(q.Blobs[0].Id, "B1");
         EXPECT_EQ(q.Blobs[0].BlobData.View(), "xyz");
       }},
      {"latin1.xml",
       [](const TDocumentQueueRecord& q) {
         EXPECT_EQ(q.Subject, u"Größe · Ähre");
         ASSERT_EQ(q.MetaData.size(), 1u);
         EXPECT_EQ(q.MetaData[0].IntField, u"Straße");
         EXPECT_EQ(q.MetaData[0].Value, u"Maß");
         EXPECT_EQ(q.Blobs[0].BlobName, u"Bücher.txt");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Fixtures are loaded by path, so their own declarations and encodings apply.
    Loaded l = Load(Source(c.file));
    ASSERT_TRUE(l.ok) << ToUtf8(l.message);
    c.check(l.q);

    // The document model reads the same texts.
    std::ifstream in(Source(c.file), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same bytes are parsed independently with the platform XML model for comparison.
    const kx::platform::XmlDocument dom = kx::platform::XmlDocument::Load(bytes);
    const kx::platform::XmlElement content = dom.DocumentElement().FindChild(u"Content");
    size_t i = 0;
    // Only child elements named Field count, in document order, matched to MetaData entry by
    // entry.
    for (kx::platform::XmlNode n = content.FindChild(u"Index").FirstChild(); n; n = n.NextSibling()) {
      const kx::platform::XmlElement e = n.AsElement();
      if (!e || e.Name() != u"Field") continue;
      ASSERT_LT(i, l.q.MetaData.size());
      // GetNodeValue on the model gives the value the reader is expected to produce for that
      // field.
      EXPECT_EQ(l.q.MetaData[i++].Value, VarToStr(TkxIXMLDocumentTools::GetNodeValue(e)));
    }
    // The reader must produce no fields beyond those the model finds.
    EXPECT_EQ(i, l.q.MetaData.size());
    const kx::platform::XmlElement options = dom.DocumentElement().FindChild(u"Options");
    // Subject is compared only when it holds exactly one text node, the only case in which the
    // reader takes a value from it.
    if (const kx::platform::XmlElement subject =
            options ? options.FindChild(u"Subject") : kx::platform::XmlElement();
        subject && subject.ChildNodes().size() == 1 &&
        subject.FirstChild().Kind() == kx::platform::XmlNodeKind::Text) {
      EXPECT_EQ(l.q.Subject, subject.Text());
    }
    size_t b = 0;
    // Every element under Blobs counts whatever its name, as Thing did above; a blob without a
    // Name element is expected to have an empty name.
    for (kx::platform::XmlNode n = content.FindChild(u"Blobs").FirstChild(); n; n = n.NextSibling()) {
      const kx::platform::XmlElement e = n.AsElement();
      if (!e) continue;
      ASSERT_LT(b, l.q.Blobs.size());
      const kx::platform::XmlElement name = e.FindChild(u"Name");
      EXPECT_EQ(l.q.Blobs[b++].BlobName, name ? name.Text() : UnicodeString());
    }
  }
}

TEST_F(DocumentXmlReader, QueueToolsReadWithTheirTemporaryFolder) {
  TkxQueueTools tools;
  // The process id keeps the reference name apart from other files in the shared temporary folder.
  const std::string name = "R" + std::to_string(::getpid());
  Write("unused", "");
  // The file goes into the tools' own BlobTempPath, which is the folder the tools pass to the
  // reader.
  std::ofstream(ToUtf8(tools.BlobTempPath) + name + ".txt", std::ios::binary) << "in temp";
  AnsiString xml = Doc("", "", "<Blob><Reference>" + name + "</Reference><Extension>.txt</Extension></Blob>");
  TDocumentQueueRecord q;
  // The tools' LoadDocumentXML takes no folder or message argument; its message ends up in
  // tools.Message.
  EXPECT_TRUE(tools.LoadDocumentXML(q, xml, false, true, true)) << ToUtf8(tools.Message);
  // Removed before the assertions below, so a failing assertion does not leave the file behind.
  std::remove((ToUtf8(tools.BlobTempPath) + name + ".txt").c_str());
  ASSERT_EQ(q.Blobs.size(), 1u);
  EXPECT_EQ(q.Blobs[0].BlobData.View(), "in temp");
  // A lone "<" is text, not a path, so it fails parsing, and the failure text ends up in Message.
  AnsiString bad = "<";
  EXPECT_FALSE(tools.LoadDocumentXML(q, bad, false, false, false));
  EXPECT_EQ(ToUtf8(tools.Message).rfind("error loading document xml (", 0), 0u);
}
