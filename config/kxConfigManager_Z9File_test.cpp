#include "config/kxConfigManager_Z9File.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlPullReader.h"
#include "platform/xml/XmlWriter.h"
#include "system/kxBase64.h"
#include "system/kxDateTime.h"
#include "system/kxMD5.h"
#include "text/kxStrings_PlaceHolders.h"

namespace {

using kx::platform::StringXmlSink;
using kx::platform::XmlDocument;
using kx::platform::XmlWriter;
using namespace kxZ9File;

TProperty Value(const UnicodeString& Name, const char* Type, const Variant& V, const UnicodeString& User = {}) {
  TProperty p;
  p.Name = Name;
  p.DataType = TDataTypeStr(Type);
  p.Value = V;
  p.User = User;
  p.Changed = EncodeDateTime(2024, 1, 15, 8, 30, 5, 0);
  return p;
}

std::string WrittenProperty(const PropertyForm& Form) {
  std::string out;
  StringXmlSink sink(out);
  XmlWriter w(sink);
  WriteProperty(w, Form);
  w.Finish();
  return out.substr(out.find("<Property"));
}

// Xml read as an import reads it, each content written below its own start
// key or below WriteKey when given.
ImportFile ReadForImport(const std::string& Xml, const UnicodeString& WriteKey = {}) {
  kx::platform::XmlPullReader reader(Xml);
  ImportFile file;
  ReadImportFile(
      reader, u"f.xml", Xml.size(),
      [&](const UnicodeString& StartKey, const Tz9PackageInformation&) { return WriteKey.empty() ? StartKey : WriteKey; },
      file);
  return file;
}

std::vector<ImportEntry> Entries(ImportContent& Content) {
  std::vector<ImportEntry> entries;
  Content.TakeEntries([&](ImportEntry& Entry) { entries.push_back(std::move(Entry)); });
  return entries;
}

// The text of what ended the reading of a file's contents; "" for none.
std::string FailureOf(const ImportFile& File) {
  if (!File.Failure) return {};
  try {
    std::rethrow_exception(File.Failure);
  } catch (const Exception& e) {
    return ToUtf8(e.Message);
  }
}

TEST(Z9File, ByteFormBothWaysAndTextsItKeeps) {
  struct Case { UnicodeString text, byteForm; };
  const Case both_ways[] = {
      {u"plain", u"plain"},
      {u"\u00E4", u"\u00C3\u00A4"},
      {u"\u20AC", u"\u00E2\u201A\u00AC"},  // E2 82 AC: 0x82 is a letter of the page
      {u"\u0390", u"\u00CE\u0090"},        // CE 90: an open byte of the page
  };
  for (const auto& c : both_ways) {
    EXPECT_EQ(ToByteForm(c.text), c.byteForm) << ToUtf8(c.text);
    EXPECT_EQ(FromByteForm(c.byteForm), c.text) << ToUtf8(c.text);
  }
  // Written as they are (1.2 in UTF-16): kept, not corrupted.
  for (const UnicodeString kept : {u"\u0441\u043D", u"\u00C4rger", u"a\U0001F600"})
    EXPECT_EQ(FromByteForm(kept), kept) << ToUtf8(kept);
}

TEST(Z9File, DateTextIgnoresTheLocalesSeparators) {
  const TFormatSettings saved = FormatSettings();
  FormatSettings().DateSeparator = u'/';
  FormatSettings().ShortDateFormat = u"dd/mm/yyyy";
  FormatSettings().TimeSeparator = u'.';
  const TDateTime when = EncodeDateTime(2024, 1, 15, 8, 30, 5, 0);
  const UnicodeString text = DateText(when);
  const TDateTime back = ReadDateText(text);
  FormatSettings() = saved;
  EXPECT_EQ(text, u"2024-01-15 08:30:05");
  EXPECT_DOUBLE_EQ(back.Val, when.Val);
}

TEST(Z9File, PropertyForms) {
  const AnsiString stored = TkxBase64::StrToBase64("binary\x01\x02", false);
  struct Case {
    const char* what;
    TProperty value;
    TkxExportFormatVersion version;
    TCharEncodeType encoding;
    bool changeInfos;
    std::string want;
  };
  const TDateTime date = EncodeDateTime(2024, 1, 15, 8, 30, 5, 0);
  const Case cases[] = {
      {"text with change information", Value(u"A", "UCS2STR", Variant::FromOleStr(u"x"), u"bob"), kxEFV_V1_5,
       kxCE_UTF8, true, R"(<Property Name="A" DataType="UCS2STR" User="bob" Date="2024-01-15 08:30:05">x</Property>)"},
      {"no user, no change information", Value(u"A", "INT", Variant::FromInteger(5)), kxEFV_V1_3, kxCE_UTF8, true,
       R"(<Property Name="A" DataType="INT">5</Property>)"},
      {"change information not asked for", Value(u"A", "INT", Variant::FromInteger(5), u"bob"), kxEFV_V1_4,
       kxCE_UTF8, false, R"(<Property Name="A" DataType="INT">5</Property>)"},
      {"empty binary", Value(u"B", "BINARY", Variant::FromOleStr(u"")), kxEFV_V1_5, kxCE_UTF8, false,
       R"(<Property Name="B" DataType="BINARY"/>)"},
      {"1.2: no user, binary as stored", Value(u"B", "BINARY", Variant::FromOleStr(ToUtf16(stored)), u"bob"),
       kxEFV_V1_2, kxCE_UTF8, true, "<Property Name=\"B\" DataType=\"BINARY\">" + stored + "</Property>"},
      {"1.2: a date as time stamp", Value(u"D", "TIME", Variant::FromDate(date)), kxEFV_V1_2, kxCE_UTF8, false,
       "<Property Name=\"D\" DataType=\"TIME\">" + TkxDateTime::DateTimeToTimeStampStr(date, false) +
           "</Property>"},
      {"1.2 in UTF-8: byte form", Value(u"\u00E4", "UCS2STR", Variant::FromOleStr(u"\u00FC")), kxEFV_V1_2,
       kxCE_UTF8, false, ToUtf8(u"<Property Name=\"\u00C3\u00A4\" DataType=\"UCS2STR\">\u00C3\u00BC</Property>")},
      {"1.2 in UTF-16: as it is", Value(u"\u00E4", "UCS2STR", Variant::FromOleStr(u"\u00FC")), kxEFV_V1_2,
       kxCE_UTF16, false, ToUtf8(u"<Property Name=\"\u00E4\" DataType=\"UCS2STR\">\u00FC</Property>")},
      {"unknown version writes 1.5", Value(u"A", "INT", Variant::FromInteger(5), u"bob"), kxEFV_Unknown,
       kxCE_UTF8, true, R"(<Property Name="A" DataType="INT" User="bob" Date="2024-01-15 08:30:05">5</Property>)"},
  };
  for (const auto& c : cases) {
    TkxStrings::InflateBudget budget(0);
    EXPECT_EQ(WrittenProperty(MakePropertyForm(c.value, c.version, c.encoding, c.changeInfos, budget, 0)), c.want)
        << c.what;
  }

  // From 1.3 on a binary is compressed (a zlib stream of a 4-byte
  // little-endian length and the bytes) and written as one Base64 line,
  // its size charged to the file's budget.
  TkxStrings::InflateBudget budget(0);
  const PropertyForm f = MakePropertyForm(Value(u"B", "BINARY", Variant::FromOleStr(ToUtf16(stored))), kxEFV_V1_3,
                                          kxCE_UTF8, false, budget, 0);
  EXPECT_EQ(budget.Taken(), 8u);
  // Beyond the budget it is the Base64 line of its bytes, as the import
  // gives the compressed one back.
  budget.Charge(TkxStrings::kInflateFloor);
  const AnsiString lines = TkxBase64::StrToBase64("binary\x01\x02", true) + "\r\n";
  EXPECT_EQ(WrittenProperty(MakePropertyForm(Value(u"B", "BINARY", Variant::FromOleStr(ToUtf16(lines))), kxEFV_V1_5,
                                             kxCE_UTF8, false, budget, 0)),
            "<Property Name=\"B\" DataType=\"BINARY\">" + stored + "</Property>");
  EXPECT_TRUE(f.Compressed);
  EXPECT_EQ(f.Text.find(u'\n'), UnicodeString::npos);
  const AnsiString packed = TkxBase64::Base64ToStr(ToUtf8(f.Text));
  ASSERT_GT(packed.size(), 2u);
  EXPECT_EQ(packed[0], '\x78');  // zlib's header
  EXPECT_EQ(TkxStrings::DecompressString(packed), "binary\x01\x02");
}

std::string NewFile(bool AsPackage, const PackageHeader& Header, const UnicodeString& Info) {
  std::string out;
  StringXmlSink sink(out);
  XmlWriter w(sink);
  StartDocument(w, kxEFV_V1_5, AsPackage, Header, Info, kxPDT_RichText);
  w.EndElement();
  w.Finish();
  return out;
}

TEST(Z9File, PackageHeaderAndHashCheck) {
  const PackageHeader header{u"Pack \u00E4", u"1.2.3", u"2024-01-15 08:30:05", u"ABCDEF0123", u"5.1"};
  const std::string file = NewFile(true, header, u"line1\nline2");
  EXPECT_NE(file.find(R"(<z9Document FormatVersion="1.5" Type="Package" PackageName=")"), std::string::npos);
  // id before date in the hashed text, unlike the attributes
  const AnsiString hash = TkxMD5::GetMD5FromString(ToUtf8(u"Pack \u00E41.2.3ABCDEF01232024-01-15 08:30:05"));
  EXPECT_NE(file.find("Hash=\"" + hash + "\" ReleaseRequired=\"5.1\">"), std::string::npos);

  Tz9PackageInformation info;
  ASSERT_EQ(ReadPackageInformation(XmlDocument::Load(file).DocumentElement(), info), InformationState::Read);
  EXPECT_TRUE(info.IsPackage);
  EXPECT_EQ(info.Name, header.Name);
  EXPECT_EQ(info.Version.Major, 1u);
  EXPECT_EQ(info.Version.Revision, 3u);
  EXPECT_EQ(info.ReleaseRequired.Minor, 1u);
  EXPECT_EQ(info.FormatVersion, kxEFV_V1_5);
  EXPECT_EQ(info.DescriptionType, kxPDT_RichText);
  EXPECT_EQ(info.Description, u"line1\r\nline2");

  // Any of the four hashed attributes changed: a mismatch, and the
  // description keeps its line ends.
  for (const char* attribute : {"PackageName", "PackageVersion", "PackageId", "PackageDate"}) {
    std::string changed = file;
    const size_t at = changed.find(std::string(attribute) + "=\"") + std::string(attribute).size() + 2;
    changed.insert(at, "1");
    Tz9PackageInformation bad;
    EXPECT_EQ(ReadPackageInformation(XmlDocument::Load(changed).DocumentElement(), bad),
              InformationState::HashMismatch)
        << attribute;
    EXPECT_EQ(bad.Description, u"line1\nline2") << attribute;
    EXPECT_EQ(ReadForImport(changed).State, InformationState::HashMismatch) << attribute;
  }
  const ImportFile read = ReadForImport(file);
  EXPECT_EQ(read.State, InformationState::Read);
  EXPECT_EQ(read.Info.Name, header.Name);
  EXPECT_EQ(read.Info.ReleaseRequired.Minor, 1u);
}

TEST(Z9File, InformationOfOtherFiles) {
  struct Case { std::string xml; InformationState state; bool package; TkxPackageDescriptionType type; UnicodeString text; };
  const Case cases[] = {
      {NewFile(false, {}, {}), InformationState::Read, false, kxPDT_MarkDown, u""},  // no Info: MarkDown
      {R"(<z9Document Type="pACKAGE" FormatVersion="1.2 "/>)", InformationState::Read, true, kxPDT_MarkDown, u""},
      {R"(<z9Document><Info Contains="x">a&#13;&#10;b&#10;c</Info></z9Document>)", InformationState::Read, false,
       kxPDT_Unknown, u"a\r\nb\nc"},  // CR LF there already: LF stays
      {R"(<Z9document Type="Package"/>)", InformationState::UnknownFileType, false, kxPDT_Unknown, u""},
  };
  for (const auto& c : cases) {
    Tz9PackageInformation info;
    EXPECT_EQ(ReadPackageInformation(XmlDocument::Load(c.xml).DocumentElement(), info), c.state) << c.xml;
    EXPECT_EQ(info.IsPackage, c.package) << c.xml;
    EXPECT_EQ(info.DescriptionType, c.type) << c.xml;
    EXPECT_EQ(info.Description, c.text) << c.xml;
    EXPECT_EQ(info.FormatVersion, c.xml.find("\"1.5\"") != std::string::npos ? kxEFV_V1_5 : kxEFV_Unknown);
    const ImportFile read = ReadForImport(c.xml);
    EXPECT_EQ(read.State, c.state) << c.xml;
    EXPECT_EQ(read.Info.IsPackage, c.package) << c.xml;
  }
}

const char kTwoContents[] =
    "<z9Document FormatVersion=\"1.5\">"
    "<Content RootNode=\"/a/b\"><Property Name=\"p\" DataType=\"INT\">1</Property>"
    "<Node Name=\"x%2Fy\" Complete=\"false\"><Property Name=\"q\" DataType=\"INT\">2</Property>"
    "<Node Name=\"deep\"/></Node><node Name=\"z\" Complete=\"TRUE\"/></Content>"
    "<Content RootNode=\"/c/\"><Property Name=\"r\" DataType=\"INT\">3</Property></Content>"
    "<content RootNode=\"/ignored\"/>"
    "</z9Document>";

TEST(Z9File, NodeListOfEveryContent) {
  const XmlDocument doc = XmlDocument::Load(kTwoContents);
  TkxPackageNodes nodes;
  ReadBudget budget(0);
  ReadPackageNodes(doc.DocumentElement(), kxEFV_V1_5, true, budget, nodes);
  struct Want { UnicodeString key; bool complete, root, sub; std::vector<UnicodeString> props; };
  const Want want[] = {
      {u"a/b/", true, true, true, {u"p"}},
      {u"a/b/x%2Fy/", false, false, true, {u"q"}},
      {u"a/b/x%2Fy/deep/", true, false, false, {}},
      {u"a/b/z/", true, false, false, {}},
      {u"c/", true, true, false, {u"r"}},
  };
  ASSERT_EQ(nodes.size(), std::size(want));
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i].NodeName, want[i].key) << i;
    EXPECT_EQ(nodes[i].Complete, want[i].complete) << i;
    EXPECT_EQ(nodes[i].RootNode, want[i].root) << i;
    EXPECT_EQ(nodes[i].HasSubNodes, want[i].sub) << i;
    EXPECT_EQ(nodes[i].Properties, want[i].props) << i;
  }
  TkxPackageNodes bare;
  ReadPackageNodes(doc.DocumentElement(), kxEFV_V1_5, false, budget, bare);
  ASSERT_EQ(bare.size(), nodes.size());
  for (const auto& n : bare) EXPECT_TRUE(n.Properties.empty());
}

TEST(Z9File, ImportEntriesByFormatVersion) {
  const std::string packed = TkxBase64::StrToBase64(TkxStrings::CompressString("raw"), false);
  const std::string plain = TkxBase64::StrToBase64("raw", false);
  auto xml = [&](const std::string& Version) {
    return "<z9Document" + Version + "><Content RootNode=\"/ignored\">"
           "<Property Name=\"t\" DataType=\" ucs2str \" User=\"u\" Date=\"2024-01-15 08:30:05\">a&#13;&#10;b\nc</Property>"
           "<Property Name=\"s\" DataType=\"STRING\">a\nb</Property>"
           "<Property Name=\"i\" DataType=\"int\">a\nb</Property>"
           "<Property Name=\"c\" DataType=\"BINARY\" Compressed=\"true\">" + packed + "</Property>"
           "<Property Name=\"n\" DataType=\"BINARY\" Compressed=\"no\">" + plain + "</Property>"
           "<Property Name=\"l\" DataType=\"LONGWORDXX\">7</Property>"
           "<Info>about</Info>"
           "<Node Name=\"k\"><Property Name=\"\xC3\x83\xC2\xA4\" DataType=\"UCS2STR\">x</Property></Node>"
           "<Property Name=\"late\" DataType=\"INT\">8</Property>"
           "</Content></z9Document>";
  };
  ImportFile file = ReadForImport(xml(" FormatVersion=\"1.4\""), u"w/");
  ASSERT_EQ(FailureOf(file), "");
  ASSERT_EQ(file.Contents.size(), 1u);
  EXPECT_TRUE(file.Contents[0].HasInfo);
  EXPECT_EQ(file.Contents[0].InfoText, u"about");
  EXPECT_EQ(file.Contents[0].StartKey, u"ignored/");
  std::vector<ImportEntry> entries = Entries(file.Contents[0]);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Key, u"w/");
  EXPECT_EQ(entries[1].Key, u"w/k/");
  const std::vector<ImportValue>& v = entries[0].Values;
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[0].DataType.View(), "UCS2STR");
  EXPECT_EQ(VarToStr(v[0].Value), u"a\r\nb\nc");  // holds CR LF already
  EXPECT_EQ(v[0].User, u"u");
  EXPECT_GT(v[0].Changed.Val, 0);
  EXPECT_EQ(VarToStr(v[1].Value), u"a\r\nb");
  EXPECT_EQ(v[2].DataType.View(), "INT");  // not a text type: the text is not touched
  EXPECT_EQ(VarToStr(v[3].Value), ToUtf16(plain));
  EXPECT_EQ(VarToStr(v[4].Value), ToUtf16(plain));  // not compressed: as written
  EXPECT_EQ(v[5].DataType.View(), "LONGWORD");
  EXPECT_EQ(v[6].Name, u"late");  // after the sub-node, still its node's value
  EXPECT_EQ(entries[1].Values[0].Name, u"\u00C3\u00A4");  // read as written from 1.3 on

  // 1.2: type case kept, every value's line ends, names from the byte form.
  file = ReadForImport(xml(" FormatVersion=\"1.2\""), u"w/");
  std::vector<ImportEntry> old = Entries(file.Contents[0]);
  EXPECT_EQ(old[0].Values[0].DataType.View(), "ucs2str");
  EXPECT_EQ(old[0].Values[0].User, u"");
  EXPECT_EQ(VarToStr(old[0].Values[2].Value), u"-1");  // StrToVarExt of "a\r\nb" as INT
  EXPECT_EQ(VarToStr(old[0].Values[3].Value), ToUtf16(packed));  // binaries as they stand
  EXPECT_EQ(old[1].Values[0].Name, u"\u00E4");

  // Unknown versions fail only when a value is met; the content that fails
  // keeps nothing but its "Info".
  file = ReadForImport(xml(""));
  EXPECT_EQ(FailureOf(file), "unknown z9 import format version");
  ASSERT_EQ(file.Contents.size(), 1u);
  EXPECT_EQ(file.Contents[0].NodeCount(), 0u);
  file = ReadForImport("<z9Document><Content><Node Name=\"a\"/></Content></z9Document>");
  EXPECT_EQ(FailureOf(file), "");
  EXPECT_EQ(file.Contents[0].NodeCount(), 2u);
}

// A value's text is what the document model reads as the element's text,
// whatever else the element holds.
TEST(Z9File, ImportedTextsAreTheModelsElementTexts) {
  const char* const contents[] = {
      "plain", "", "<![CDATA[a<b]]>", "a<!--c-->b", "<!--c-->a", "  <x/>", "  <x/>a", " a <x/>",
      "  <![CDATA[c]]><x/>", " <!--c--> ", "<x>inner</x>", "a<![CDATA[b]]>", "<?pi x?>a",
  };
  for (const char* content : contents) {
    const std::string xml = "<z9Document FormatVersion=\"1.5\"><Content RootNode=\"/r\">"
                            "<Property Name=\"v\" DataType=\"INT8\">" + std::string(content) +
                            "</Property></Content></z9Document>";
    const XmlDocument doc = XmlDocument::Load(xml);
    const UnicodeString model = ElementText(doc.DocumentElement().FindChild(u"Content").FindChild(u"Property"));
    ImportFile file = ReadForImport(xml);
    std::vector<ImportEntry> entries = Entries(file.Contents.at(0));
    EXPECT_EQ(VarToStr(entries.at(0).Values.at(0).Value), model) << content;
  }
}

}  // namespace

namespace {

// A "Content" below RootNode with Levels nested nodes named Name, each with
// Children empty sub-nodes at the bottom.
std::string Nested(const std::string& RootNode, size_t Levels, const std::string& Name = "n",
                   size_t Children = 0) {
  std::string xml = "<z9Document FormatVersion=\"1.5\"><Content RootNode=\"" + RootNode + "\">";
  for (size_t i = 0; i < Levels; ++i) xml += "<Node Name=\"" + Name + "\">";
  for (size_t i = 0; i < Children; ++i) xml += "<Node Name=\"c" + std::to_string(i) + "\"/>";
  for (size_t i = 0; i < Levels; ++i) xml += "</Node>";
  return xml + "</Content></z9Document>";
}

// Reads a file both ways; "" when both readers take it, else their one text.
std::string Refusal(const std::string& Xml) {
  const XmlDocument doc = XmlDocument::Load(Xml);
  std::string nodes, entries;
  try {
    ReadBudget budget(Xml.size());
    TkxPackageNodes list;
    ReadPackageNodes(doc.DocumentElement(), kxEFV_V1_5, true, budget, list);
  } catch (const Exception& e) {
    nodes = ToUtf8(e.Message);
  }
  entries = FailureOf(ReadForImport(Xml));
  EXPECT_EQ(nodes, entries);
  return entries;
}

}  // namespace

TEST(Z9File, ReadersStopAtTheDepthAndKeyLimits) {
  const std::string deep = "export file nested deeper than 256 levels";
  struct Case {
    const char* what;
    std::string xml;
    std::string want;
  };
  const Case cases[] = {
      {"256 levels", Nested("/", 256), ""},
      {"257 levels", Nested("/", 257), deep},
      {"the start key's names count", Nested("/a/b", 254), ""},
      {"the start key's names count, one more", Nested("/a/b", 255), deep},
      {"a name's \"/\" makes a level", Nested("/", 128, "x/y"), ""},
      {"a name's \"/\" makes a level, one more", Nested("/", 129, "x/y"), deep},
      {"an empty name keeps the key but counts", Nested("/", 257, ""), deep},
      // 2.2 MB: refused at the 257th level, not read on.
      {"100,000 levels", Nested("/", 100000), deep},
      // Each child's key holds the 100,000 characters of the name above it:
      // 100 of them stay below 16 M characters, 200 do not.
      {"long keys", Nested("/", 1, std::string(100000, 'l'), 100), ""},
      {"too many long keys", Nested("/", 1, std::string(100000, 'l'), 200),
       "export file too large: its node keys exceed 16777216 characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.xml), c.want) << c.what;

  // A large file may hold keys in proportion: 64 characters per byte.
  ReadBudget budget(1 << 20);
  EXPECT_NO_THROW(budget.Take(1, (size_t{1} << 26) - 1));
  EXPECT_NO_THROW(budget.Take(256, 1));
  EXPECT_THROW(budget.Take(1, 1), Exception);
}

namespace {

// The compressed values of a file may declare together at most 100 times
// the file's size, or 16 MiB when that is more, each charged before it is
// inflated. A file beyond it raises once it is read whole, with a text that
// names the file and the value: none of its contents is handed out, however
// many came before that value.
TEST(Z9File, CompressedValuesStayWithinTheFilesInflateLimit) {
  constexpr size_t MiB = size_t{1} << 20;
  // Per content (below "/c0", "/c1", ...) a node "n" with a binary value of
  // each size (named v0, v1, ...), behind Padding bytes of a comment.
  const auto xml = [](const std::vector<std::vector<size_t>>& Contents, size_t Padding) {
    std::string x = "<z9Document FormatVersion=\"1.5\"><!--" + std::string(Padding, 'p') + "-->";
    for (size_t c = 0; c < Contents.size(); ++c) {
      x += "<Content RootNode=\"/c" + std::to_string(c) + "\"><Node Name=\"n\">";
      for (size_t v = 0; v < Contents[c].size(); ++v)
        x += "<Property Name=\"v" + std::to_string(v) + "\" DataType=\"BINARY\" Compressed=\"true\">" +
             TkxBase64::StrToBase64(TkxStrings::CompressString(std::string(Contents[c][v], 'x')), false) +
             "</Property>";
      x += "</Node></Content>";
    }
    return x + "</z9Document>";
  };
  const struct {
    const char* what;
    std::vector<std::vector<size_t>> contents;
    size_t padding;
    const char* refusedAt;  // nullptr: read whole
    uint64_t refused;       // what it declares
    uint64_t before;        // what the values before it declare
  } cases[] = {
      {"16 MiB in one value", {{16 * MiB}}, 0, nullptr, 0, 0},
      {"16 MiB in two contents", {{8 * MiB}, {4 * MiB, 4 * MiB}}, 0, nullptr, 0, 0},
      {"one byte beyond", {{16 * MiB + 1}}, 0, "/c0/n/v0", 16 * MiB + 1, 0},
      {"values adding up beyond in a later content, more after it",
       {{8 * MiB}, {4 * MiB, 4 * MiB + 1, 2 * MiB}, {3 * MiB}}, 0, "/c1/n/v1", 4 * MiB + 1, 12 * MiB},
      {"a larger file holds more", {{20 * MiB}}, 220000, nullptr, 0, 0},
      {"but not beyond 100 times its size", {{30 * MiB}}, 220000, "/c0/n/v0", 30 * MiB, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = xml(c.contents, c.padding);
    uint64_t declared = 0;
    for (const auto& content : c.contents)
      for (const size_t size : content) declared += size;
    if (c.refusedAt == nullptr) {
      ImportFile read = ReadForImport(file);
      ASSERT_EQ(FailureOf(read), "");
      ASSERT_EQ(read.Contents.size(), c.contents.size());
      EXPECT_EQ(read.Inflated, declared);
      const std::vector<ImportEntry> entries = Entries(read.Contents[0]);
      EXPECT_EQ(VarToStr(entries.at(1).Values.at(0).Value).size(), (c.contents[0][0] + 2) / 3 * 4);
      continue;
    }
    // The text names the value, what it declares, what was left and what
    // the file may declare in all, then the count of the setting that lets
    // the file through: what all its values declare, those after the
    // refused one counted.
    const uint64_t limit = std::max<uint64_t>(16 * MiB, uint64_t{100} * file.size());
    try {
      ReadForImport(file);
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_EQ(ToUtf8(e.Message),
                "export file f.xml refused: the compressed value \"" + std::string(c.refusedAt) + "\" declares " +
                    std::to_string(c.refused) + " bytes, more than the " +
                    (c.before == 0 ? "" : std::to_string(limit - c.before) + " bytes left of the ") +
                    std::to_string(limit) +
                    " bytes that its compressed values may declare in all; to let it through if you trust it, set "
                    "KX_INFLATE_LIMIT to " +
                    std::to_string(declared) + " (what its compressed values declare in all)");
    }
  }
}

// The members of an archive are charged to one budget, the archive's, and
// a refusal names the archive, the value and the member. Reading to charge
// only keeps no value and inflates nothing, raises nothing for the budget
// (the caller counts the other members before it does: a member after the
// refusal is counted, not charged), and leaves a value that does not unpack
// to the import, which names the file and the value before the
// decompressor's own text.
TEST(Z9File, MembersOfAnArchiveChargeOneBudget) {
  constexpr size_t MiB = size_t{1} << 20;
  const auto member = [](const std::string& Packed) {
    return "<z9Document FormatVersion=\"1.5\"><Content RootNode=\"/m\"><Node Name=\"n\">"
           "<Property Name=\"v\" DataType=\"BINARY\" Compressed=\"true\">" + TkxBase64::StrToBase64(Packed, false) +
           "</Property></Node></Content></z9Document>";
  };
  const std::string tenMiB = member(TkxStrings::CompressString(std::string(10 * MiB, '\0')));
  AnsiString damagedStream = TkxStrings::CompressString("abc");
  damagedStream.back() ^= 1;
  const std::string damaged = member(damagedStream);
  auto read = [](const std::string& Xml, const ImportSource& Source) {
    kx::platform::XmlPullReader reader(Xml);
    ImportFile file;
    ReadImportFile(
        reader, Source, Xml.size(),
        [](const UnicodeString& StartKey, const Tz9PackageInformation&) { return StartKey; }, file);
    return file;
  };

  TkxStrings::InflateBudget archive(1000);
  ImportFile first = read(tenMiB, {u"a.zip", u"one.xml", &archive, true});
  EXPECT_EQ(first.Inflated, 10 * MiB);
  ASSERT_EQ(first.Contents.size(), 1u);
  for (const ImportEntry& e : Entries(first.Contents[0])) EXPECT_TRUE(e.Values.empty()) << ToUtf8(e.Key);
  // Its count (3) reads: that much is charged.
  EXPECT_EQ(FailureOf(read(damaged, {u"a.zip", u"bad.xml", &archive, true})), "");
  const ImportFile second = read(tenMiB, {u"a.zip", u"sub/two.xml", &archive, true});
  EXPECT_TRUE(second.OverInflateLimit);
  EXPECT_EQ(second.Refusal, u"archive a.zip refused: the compressed value \"/m/n/v\" of its member \"sub/two.xml\" "
                            u"declares 10485760 bytes, more than the 6291453 bytes left of the 16777216 bytes that its "
                            u"compressed values may declare in all");
  const ImportFile third = read(tenMiB, {u"a.zip", u"three.xml", &archive, true});
  EXPECT_FALSE(third.OverInflateLimit);
  EXPECT_EQ(archive.Taken(), 10 * MiB + 3);
  EXPECT_EQ(archive.Needed(), 30 * MiB + 3);

  TkxStrings::InflateBudget fresh(1000);
  EXPECT_EQ(FailureOf(read(damaged, {u"a.zip", u"bad.xml", &fresh, false})),
            "archive a.zip: the compressed value \"/m/n/v\" of its member \"bad.xml\" cannot be unpacked (Invalid "
            "compressed string: the data is damaged (incorrect data check))");
  EXPECT_EQ(FailureOf(ReadForImport(damaged)),
            "export file f.xml: the compressed value \"/m/n/v\" cannot be unpacked (Invalid compressed string: the "
            "data is damaged (incorrect data check))");
}

}  // namespace
