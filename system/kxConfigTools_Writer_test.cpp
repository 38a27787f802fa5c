#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumberText.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlLintForTesting.h"
#include "system/kxBase64.h"
#include "system/kxConfigTools.h"
#include "system/kxFiles.h"
#include "system/kxMD5.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/XmlForTesting.h"

namespace {

using kx::platform::XmlAttribute;
using kx::platform::XmlDocument;
using kx::platform::XmlElement;
using kx::platform::XmlLintComplaint;
using kx::platform::XmlNode;

using kx::testing::kXmlHead;

Variant Text(const std::u16string& s) { return Variant::FromOleStr(s); }

// The configuration string, checked by xmllint as every string the tests
// write.
std::string Built(TkxConfigTools& tools, bool compress, bool enhanced, bool byAttribute = false) {
  const std::string config = tools.BuiltConfigString(u"kxConfig", compress, enhanced, byAttribute);
  EXPECT_EQ(XmlLintComplaint(config), "") << config;
  return config;
}

std::vector<std::u16string> AttributeList(const XmlElement& e) {
  std::vector<std::u16string> out;
  for (const XmlAttribute& a : e.Attributes()) out.push_back(a.Name + u"=" + a.Value);
  return out;
}

std::vector<XmlElement> ChildElements(const XmlElement& e) {
  std::vector<XmlElement> out;
  for (const XmlNode& n : e.ChildNodes())
    if (n.AsElement()) out.push_back(n.AsElement());
  return out;
}

using Strings = std::vector<std::u16string>;

void FillExample(TkxConfigTools& tools) {
  tools.AddConfigParam(u"Importfile", Text(u"C:\\out\\%docid.xml"), false, false);
  tools.AddConfigParam(u"Priority", Variant::FromInteger(4), false, false);
  tools.AddConfigParam(u"1st value", Text(u"a&b"), false, false);
  tools.AddConfigParam(u"Export/Target", Text(u"x"), false, false);
}

TEST(TkxConfigToolsWriter, WritesTheDocumentedExample) {
  TkxConfigTools tools;
  FillExample(tools);
  const std::string config = Built(tools, false, true);
  EXPECT_NE(config.find("<_1st_value Name=\"1st value\" Type=\"UCS2STR\">a&amp;b</_1st_value>"),
            std::string::npos);
  EXPECT_EQ(config.rfind(kXmlHead + "<kxConfig ", 0), 0u);

  const XmlDocument doc = XmlDocument::Load(config);
  const XmlElement root = doc.DocumentElement();
  EXPECT_EQ(root.Name(), u"kxConfig");
  EXPECT_EQ(AttributeList(root),
            (Strings{u"FormatVersion=2.0", u"Compressed=false", u"Encoding=none"}));
  const std::vector<XmlElement> children = ChildElements(root);
  ASSERT_EQ(children.size(), 4u);
  struct Want {
    std::u16string name;
    Strings attributes;
    std::u16string text;
  };
  const Want want[] = {
      {u"Importfile", {u"Type=UCS2STR"}, u"C:\\out\\%docid.xml"},
      {u"Priority", {u"Type=INT"}, u"4"},
      {u"_1st_value", {u"Name=1st value", u"Type=UCS2STR"}, u"a&b"},
      {u"Export", {}, u""},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(children[i].Name(), want[i].name);
    EXPECT_EQ(AttributeList(children[i]), want[i].attributes) << ToUtf8(want[i].name);
    EXPECT_EQ(children[i].FirstChild().AsElement() ? u"" : children[i].Text(), want[i].text);
  }
  const std::vector<XmlElement> inner = ChildElements(children[3]);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].Name(), u"Target");
  EXPECT_EQ(AttributeList(inner[0]), (Strings{u"Type=UCS2STR"}));
  EXPECT_EQ(inner[0].Text(), u"x");

  // Without Enhanced the same elements carry no Type.
  const std::string plain = Built(tools, false, false);
  EXPECT_EQ(plain.find("Type="), std::string::npos) << plain;
  EXPECT_NE(plain.find("<Priority>4</Priority>"), std::string::npos) << plain;
}

TEST(TkxConfigToolsWriter, WritesAnEmptyListAsTheRootAlone) {
  TkxConfigTools tools;
  tools.AddConfigParam(u"gone", Text(u"x"), false, false);
  tools.DeleteConfigParam(u"gone");
  EXPECT_EQ(Built(tools, false, true),
            kXmlHead + "<kxConfig FormatVersion=\"2.0\" Compressed=\"false\" Encoding=\"none\"/>");
  EXPECT_EQ(Built(tools, true, false),
            kXmlHead + "<kxConfig FormatVersion=\"2.0\" Compressed=\"true\" Encoding=\"Base64\"/>");
}

TEST(TkxConfigToolsWriter, CompressedValuesAreBase64LinesOf76) {
  TkxConfigTools tools;
  std::u16string big;
  for (int i = 0; i < 3000; ++i) big += static_cast<char16_t>(u'a' + (i * 7919) % 26);
  tools.AddConfigParam(u"Big", Text(big), false, false);
  tools.AddConfigParam(u"Small", Variant::FromInteger(7), false, false);
  const std::string config = Built(tools, true, true);
  const XmlDocument doc = XmlDocument::Load(config);
  const XmlElement root = doc.DocumentElement();
  EXPECT_EQ(root.GetAttribute(u"Compressed"), u"true");
  EXPECT_EQ(root.GetAttribute(u"Encoding"), u"Base64");
  // The reader turns the CR LF between lines into LF.
  const std::u16string text = root.FindChild(u"Big").Text();
  size_t start = 0, lines = 0;
  for (;;) {
    const size_t end = text.find(u'\n', start);
    const size_t length = (end == std::u16string::npos ? text.size() : end) - start;
    ++lines;
    if (end == std::u16string::npos) {
      EXPECT_LE(length, 76u);
      break;
    }
    EXPECT_EQ(length, 76u);
    start = end + 1;
  }
  EXPECT_GT(lines, 1u);
  EXPECT_NE(config.find("\r\n", kXmlHead.size()), std::string::npos);  // written as CR LF
}

TEST(TkxConfigToolsWriter, WritesSafeNamesWithTheirOriginal) {
  struct Case {
    std::u16string param;
    std::string element;  // as written
  };
  const Case cases[] = {
      {u"Plain", "<Plain Type=\"INT\">1</Plain>"},
      {u"1st value", "<_1st_value Name=\"1st value\" Type=\"INT\">1</_1st_value>"},
      {u"xmlData", "<_xmlData Name=\"xmlData\" Type=\"INT\">1</_xmlData>"},
      {u"XmL", "<_XmL Name=\"XmL\" Type=\"INT\">1</_XmL>"},
      {u"a:b", "<a_b Name=\"a:b\" Type=\"INT\">1</a_b>"},
      {u"  /lead ", "<lead Type=\"INT\">1</lead>"},  // trimmed, one "/" dropped
      {u"x/ y", "<x><_y Name=\" y\" Type=\"INT\">1</_y></x>"},
  };
  for (const auto& c : cases) {
    TkxConfigTools tools;
    ASSERT_EQ(tools.AddConfigParam(c.param, Variant::FromInteger(1), false, false), 0);
    const std::string config = Built(tools, false, true);
    EXPECT_NE(config.find(c.element), std::string::npos) << config;

    TkxConfigTools reader;
    ASSERT_TRUE(reader.ParseConfigString(config)) << ToUtf8(reader.Message);
    EXPECT_TRUE(reader.ConfigParamExists(c.param)) << ToUtf8(c.param);
  }
}

TEST(TkxConfigToolsWriter, RepeatedNamesAndSharedPaths) {
  TkxConfigTools tools;
  tools.AddConfigParam(u"Node", Text(u"1"), false, false);
  tools.AddConfigParam(u"Node", Text(u"2"), false, false);
  tools.AddConfigParam(u"A/B", Text(u"first"), false, false);
  tools.AddConfigParam(u"A/B", Text(u"second"), false, false);
  tools.AddConfigParam(u"A/C", Text(u"c"), false, false);
  const std::string config = Built(tools, false, false);
  EXPECT_EQ(config,
            kXmlHead + "<kxConfig FormatVersion=\"2.0\" Compressed=\"false\" Encoding=\"none\">"
                    "<Node>1</Node><Node>2</Node><A><B>second</B><C>c</C></A></kxConfig>");
  // Read back, the shared enclosing element is a parameter of its own (an
  // empty text) before its children, once.
  TkxConfigTools reader;
  ASSERT_TRUE(reader.ParseConfigString(config)) << ToUtf8(reader.Message);
  Strings params;
  for (const TkxConfigPart& p : reader.ConfigList)
    if (p.Active) params.push_back(p.Param + u"=" + VarToStr(p.Value));
  EXPECT_EQ(params, (Strings{u"Node=1", u"Node=2", u"A=", u"A/B=second", u"A/C=c"}));
}

TEST(TkxConfigToolsWriter, ReplacesByFlagOrRule) {
  TkxConfigTools multi;
  multi.AddConfigParam(u"P", Text(u"1"), false, false);
  EXPECT_EQ(multi.AddConfigParam(u"/p ", Text(u"2"), false, true), 0);  // Replace
  EXPECT_EQ(multi.GetListSize(), 1);
  EXPECT_EQ(multi.GetConfigParam(u"P"), Text(u"2"));

  TkxConfigTools single;
  single.AllowMultiParams = false;
  single.AddConfigParam(u"P", Text(u"1"), false, false);
  ASSERT_TRUE(single.AddAttribute(0, u"Extra", Text(u"kept")));
  EXPECT_EQ(single.AddConfigParam(u"p", Text(u"2"), false, false), 0);
  EXPECT_EQ(single.GetListSize(), 1);
  EXPECT_EQ(single.ConfigList[0].Param, u"p");
  EXPECT_EQ(single.GetAttribute(0, u"Extra", Variant(), false), Text(u"kept"));
  // The form with a list never replaces.
  EXPECT_EQ(single.AddConfigParam(single.ConfigList, u"P", Text(u"3"), false), 1);
}

TEST(TkxConfigToolsWriter, ListGrowsAndReusesTheLowestFreeSlot) {
  TkxConfigTools tools;
  EXPECT_EQ(tools.AddConfigParam(u"   ", Text(u"x"), false, false), -1);
  EXPECT_EQ(tools.AddConfigParam(u"/", Text(u"x"), false, false), -1);
  EXPECT_EQ(tools.AddConfigParam(tools.ConfigList, u" / ", Text(u"x"), false), -1);
  EXPECT_TRUE(tools.ConfigList.empty());
  EXPECT_EQ(tools.AddConfigParam(u"p0", Text(u"x"), false, false), 0);
  EXPECT_EQ(tools.ConfigList.size(), 100u);
  for (int i = 1; i < 100; ++i) tools.AddConfigParam(u"p" + IntToStr(i), Text(u"x"), false, false);
  EXPECT_EQ(tools.AddConfigParam(u"p100", Text(u"x"), false, false), 100);
  EXPECT_EQ(tools.ConfigList.size(), 200u);
  tools.DeleteConfigParam(u"p7");
  tools.DeleteConfigParam(u"p3");
  EXPECT_EQ(tools.GetEmptyConfigParam(), 3);
  EXPECT_EQ(tools.AddConfigParam(u"new", Text(u"x"), false, false), 3);
  EXPECT_TRUE(tools.ConfigList[3].Attributes.empty());
  EXPECT_TRUE(tools.InitList(5));
  EXPECT_EQ(tools.ConfigList.size(), 5u);
  EXPECT_FALSE(tools.InitList(-1));
  EXPECT_TRUE(tools.ClearConfig());
  EXPECT_TRUE(tools.ConfigList.empty());
}

TEST(TkxConfigToolsWriter, AddAttributeRules) {
  TkxConfigTools tools;
  tools.AddConfigParam(u"P", Text(u"v"), false, false);
  struct Case {
    std::u16string name;
    bool allowName;
    bool want;
  };
  const Case cases[] = {
      {u"type", false, false}, {u"TYPE", true, false}, {u"Name", false, false},
      {u"nAME", false, false}, {u"Name", true, true},  {u"Extra", false, true},
  };
  for (const auto& c : cases) {
    tools.AllowNameAttribute = c.allowName;
    EXPECT_EQ(tools.AddAttribute(0, c.name, Text(u"1")), c.want) << ToUtf8(c.name);
  }
  // Present already: the old value stays, the answer is true.
  EXPECT_TRUE(tools.AddAttribute(0, u"Extra", Text(u"2")));
  EXPECT_EQ(tools.GetAttribute(0, u"Extra", Variant(), true), Text(u"1"));
  EXPECT_TRUE(tools.AddAttribute(1, u"Extra", Text(u"1")));  // a free slot takes it too
  EXPECT_FALSE(tools.AddAttribute(100, u"Extra", Text(u"1")));
  EXPECT_FALSE(tools.AddAttribute(-1, u"Extra", Text(u"1")));
}

// Extra attributes follow Name and Type in the order added; one named like
// an attribute set before replaces its value.
TEST(TkxConfigToolsWriter, WritesExtraAttributes) {
  TkxConfigTools tools;
  tools.AllowNameAttribute = true;
  tools.AddConfigParam(u"1a", Variant::FromInteger(1), false, false);
  tools.AddAttribute(0, u"Flag", Variant::FromBoolean(true));
  tools.AddAttribute(0, u"Ratio", Variant::FromDouble(0.5));
  tools.AddAttribute(0, u"Note", Text(u"a\tb\r\n\x01"));
  tools.AddAttribute(0, u"Name", Text(u"renamed"));
  const std::string config = Built(tools, false, true);
  EXPECT_NE(config.find("<_1a Name=\"renamed\" Type=\"INT\" Flag=\"true\" Ratio=\"0.5\" "
                        "Note=\"a&#9;b&#13;&#10; \">1</_1a>"),
            std::string::npos)
      << config;
}

TEST(TkxConfigToolsWriter, NamesByAttribute) {
  TkxConfigTools tools;
  tools.DefaultNodeName = u"Node";
  tools.AddConfigParam(u"first", Text(u"1"), false, false);
  tools.AddConfigParam(u"2nd one", Text(u"2"), false, false);
  EXPECT_EQ(Built(tools, false, false, true),
            kXmlHead + "<kxConfig FormatVersion=\"2.0\" Compressed=\"false\" Encoding=\"none\">"
                    "<Node Name=\"first\">1</Node><Node Name=\"2nd one\">2</Node></kxConfig>");

  // A path in any slot, a free one too, is refused.
  tools.AddConfigParam(u"a/b", Text(u"3"), false, false);
  tools.DeleteConfigParam(u"a/b");
  ASSERT_EQ(tools.ConfigList[2].Param, u"");
  tools.ConfigList[2].Param = u"left/over";
  try {
    tools.BuiltConfigString(u"kxConfig", false, false, true);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, u"node paths and nodenamebyattribute is not supported");
    EXPECT_EQ(tools.Message, e.Message);
  }
  tools.ConfigList[2].Param.clear();
  Built(tools, false, false, true);
  EXPECT_EQ(tools.Message, u"");  // success empties it
}

TEST(TkxConfigToolsWriter, FailsOnNamesXmlCannotTake) {
  struct Case {
    std::u16string configType, param;
  };
  const Case cases[] = {
      {u"kx Config", u"ok"},
      {u"", u"ok"},
      {u"kxConfig", u"a<b"},
      {u"kxConfig", u"a&b"},
      {u"kxConfig", u"x/a\tb"},
  };
  for (const auto& c : cases) {
    TkxConfigTools tools;
    tools.AddConfigParam(c.param, Text(u"v"), false, false);
    EXPECT_THROW(tools.BuiltConfigString(c.configType, false, true, false), EXMLDocError)
        << ToUtf8(c.param);
    EXPECT_FALSE(tools.Message.empty());
  }
}

// A value set on a path that already has children (or the other way
// round) keeps both: "A/B/C" written before "A/B" must not be lost.
TEST(TkxConfigToolsWriter, ValueAndChildrenShareAnElementInEitherOrder) {
  for (const bool parentFirst : {true, false}) {
    TkxConfigTools tools;
    if (parentFirst) tools.AddConfigParam(u"A/B", Text(u"parent"), false, false);
    tools.AddConfigParam(u"A/B/C", Text(u"child"), false, false);
    if (!parentFirst) tools.AddConfigParam(u"A/B", Text(u"parent"), false, false);
    for (const bool compress : {false, true}) {
      TkxConfigTools reader;
      ASSERT_TRUE(reader.ParseConfigString(Built(tools, compress, true))) << ToUtf8(reader.Message);
      EXPECT_EQ(VarToStr(reader.GetConfigParam(u"A/B")), u"parent") << parentFirst << compress;
      EXPECT_EQ(VarToStr(reader.GetConfigParam(u"A/B/C")), u"child") << parentFirst << compress;
    }
  }
}

TEST(TkxConfigToolsWriter, GetPathString) {
  struct Case {
    TWideStringArray parts;
    bool prepare;
    std::u16string want;
  };
  const Case cases[] = {
      {{u"A", u"B"}, false, u"/A/B"},
      {{u"A", u"B"}, true, u"A/B"},
      {{u" /A ", u"", u"\u3000B\u00A0"}, false, u"/A/B"},  // Unicode white space trimmed
      {{u"A", u"  "}, false, u"/A/"},                      // blanks give a lone "/"
      {{u"//A", u"B/"}, false, u"//A/B/"},                 // one leading "/" goes, trailing ones stay
      {{u"\x85\x01", u"x"}, true, u"/x"},
      {{}, false, u""},
  };
  TkxConfigTools tools;
  for (const auto& c : cases) EXPECT_EQ(tools.GetPathString(c.parts, c.prepare), c.want) << ToUtf8(c.want);
  // The array forms of the additions and lookups join the same way.
  EXPECT_EQ(tools.AddConfigParam(TWideStringArray{u"Export ", u"/Target"}, Text(u"t"), false, false), 0);
  EXPECT_EQ(tools.ConfigList[0].Param, u"Export/Target");
  EXPECT_TRUE(tools.ConfigParamExists(TWideStringArray{u"export", u"TARGET"}));
}

TEST(TkxConfigToolsWriter, SavesAndAddsFiles) {
  const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  const std::string blobName = folder + "/blob \xC3\xA4.bin";
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 37));
  std::ofstream(blobName, std::ios::binary) << bytes;

  TkxConfigTools tools;
  EXPECT_TRUE(tools.AddBlobConfigParam(u"Blob", blobName));
  EXPECT_FALSE(tools.AddBlobConfigParam(u"Missing", folder + "/no such file"));
  EXPECT_FALSE(tools.AddBlobConfigParam(u" ", blobName));
  ASSERT_EQ(tools.GetListSize(), 1);
  EXPECT_TRUE(tools.ConfigList[0].Binary);

  const UnicodeString configName = ToUtf16(folder + "/saved.xml");
  ASSERT_TRUE(tools.SaveConfig(configName, u"kxConfig", false, false));
  TkxConfigTools reader;
  ASSERT_TRUE(reader.LoadConfig(configName)) << ToUtf8(reader.Message);
  EXPECT_EQ(reader.RootNodeName, u"kxConfig");
  EXPECT_EQ(reader.GetConfigParam(u"Blob"), Variant::FromString(bytes));
  EXPECT_FALSE(tools.SaveConfig(ToUtf16(folder + "/no/such/folder/x.xml"), u"kxConfig", false, false));
  std::remove(blobName.c_str());
}

// Change protection: what the writer hashed, the reader accepts; any change
// after writing, and a missing or altered hash, are refused.
TEST(TkxConfigToolsWriter, ChangeProtectionAcceptsItsOwnOutput) {
  TkxConfigTools tools;
  tools.ChangeProtection = true;
  tools.AddConfigParam(u"Text", Text(u"single line"), false, false);
  tools.AddConfigParam(u"Int", Variant::FromInteger(-12), false, false);
  tools.AddConfigParam(u"Float", Variant::FromDouble(2.25), false, false);
  tools.AddConfigParam(u"Date", Variant::FromDate(EncodeDateTime(2024, 1, 15, 18, 30, 5, 0)), false, false);
  tools.AddConfigParam(u"Bool", Variant::FromBoolean(true), false, false);
  tools.AddAttribute(0, u"Note", Text(u"plain"));
  // Mended: line breaks come back as CR LF, Booleans are written "true".
  tools.AddConfigParam(u"Lines", Text(u"a\nb\rc\r\nd"), false, false);
  tools.AddAttribute(5, u"Flag", Variant::FromBoolean(false));
  tools.AddAttribute(5, u"Tab", Text(u"x\ty"));
  // Mended: the element that encloses a path reads back as a parameter of
  // its own, which the writer's list did not hold.
  tools.AddConfigParam(u"Export/Target", Text(u"target"), false, false);
  tools.AddConfigParam(u"Export/1st", Text(u"u"), false, false);

  const std::string config = Built(tools, false, true);
  const std::u16string hash = XmlDocument::Load(config).DocumentElement().GetAttribute(u"Hash");
  EXPECT_EQ(hash.size(), 32u);
  EXPECT_EQ(hash.find_first_not_of(u"0123456789ABCDEF"), std::u16string::npos) << ToUtf8(hash);

  TkxConfigTools reader;
  reader.ChangeProtection = true;
  EXPECT_TRUE(reader.ParseConfigString(config)) << ToUtf8(reader.Message);
  EXPECT_EQ(reader.GetListSize(), 9);  // Export, Export/Target, Export/1st

  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string changed = config;
    const size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return changed.replace(at, from.size(), to);
  };
  const std::u16string lower = AsciiLower(hash);
  const std::string tampered[] = {
      replaced("single line", "single lime"),
      replaced("Note=\"plain\"", "Note=\"plan\""),
      replaced("target", "tarmac"),
      replaced("<Export>", "<Export>x"),  // a text for the enclosing element
      replaced("<Export>", "<Export Unit=\"m\">"),
      replaced(" Hash=\"" + ToUtf8(hash) + "\"", ""),
      replaced(ToUtf8(hash), ""),
      replaced(ToUtf8(hash), ToUtf8(lower)),
  };
  for (const std::string& t : tampered) {
    EXPECT_FALSE(reader.ParseConfigString(t)) << t;
    EXPECT_EQ(reader.Message, u"change protection hash mismatch");
  }
  // A longer stored hash is cut to 32 characters.
  EXPECT_TRUE(reader.ParseConfigString(replaced(ToUtf8(hash), ToUtf8(hash) + "tail")));
  // Without protection the reader takes the changed text.
  reader.ChangeProtection = false;
  EXPECT_TRUE(reader.ParseConfigString(tampered[0]));
}

// Without types an empty parameter that encloses a path looks like an element
// made only for the path; the reader accepts the hash whichever of them the
// writer's list held, and still refuses a change.
TEST(TkxConfigToolsWriter, ChangeProtectionWithEmptyParametersThatEnclosePaths) {
  TkxConfigTools tools;
  tools.ChangeProtection = true;
  tools.AddConfigParam(u"Outer", Text(u""), false, false);
  tools.AddConfigParam(u"Outer/In", Text(u"v"), false, false);
  tools.AddConfigParam(u"Box/Leaf", Text(u"w"), false, false);
  const std::string config = Built(tools, false, false);

  TkxConfigTools reader;
  reader.ChangeProtection = true;
  EXPECT_TRUE(reader.ParseConfigString(config)) << ToUtf8(reader.Message) << "\n" << config;
  EXPECT_EQ(reader.GetConfigParam(u"Outer/In"), Variant::FromUString(u"v"));
  std::string changed = config;
  changed.replace(changed.find(">w<"), 3, ">x<");
  EXPECT_FALSE(reader.ParseConfigString(changed));
  EXPECT_EQ(reader.Message, u"change protection hash mismatch");
}

// A compressed string is read back within a budget: its values may declare
// together 100 times its length, at least 16 MiB. Within it the writer
// writes the compressed string as it always did (the digests of those
// bytes). Beyond it the writer writes the uncompressed form when that reads
// back the same list, change protection included, and otherwise fails with
// a text that names the value that passed the budget in document order and
// the sizes: never a string its reader refuses or reads otherwise. The
// writer never reads the setting that raises the reader's budget: what it
// writes with the setting at a large count reads back without it.
TEST(TkxConfigToolsWriter, CompressedStringsReadBackWithinTheirReadersBudget) {
  constexpr size_t MiB = size_t{1} << 20;
  const auto binary = [](size_t Size, char Byte) { return Variant::FromString(std::string(Size, Byte)); };
  const auto text = [](size_t Size, char16_t Char) { return Text(std::u16string(Size, Char)); };
  const auto many = [&](int Count, size_t Size) {
    return [=](TkxConfigTools& t) {
      for (int i = 0; i < Count; ++i)
        t.AddConfigParam(u"v" + ToUtf16(std::to_string(i)), binary(Size, '\0'), true, false);
    };
  };
  const struct {
    const char* what;
    std::function<void(TkxConfigTools&)> fill;
    bool protect;      // change protection
    const char* form;  // "true": compressed, "false": uncompressed, nullptr: the writer fails
    const char* md5;   // of the compressed string, when within the budget
    std::string failure;
  } cases[] = {
      {"16 MiB of zeros", [&](TkxConfigTools& t) { t.AddConfigParam(u"b", binary(16 * MiB, '\0'), true, false); },
       false, "true", "EA0B6081F8CBEFBBADAC17B14DDDAE0B", ""},
      {"small values, paths and attributes",
       [&](TkxConfigTools& t) {
         FillExample(t);
         t.AddConfigParam(u"Bin", binary(100, '\x7f'), true, false);
         t.AddAttribute(1, u"Unit", Text(u"s"));
       },
       true, "true", "26F5EB8ADFC896066A0EA6D0085EA7AD", ""},
      {"17 MiB of zeros", [&](TkxConfigTools& t) { t.AddConfigParam(u"b", binary(17 * MiB, '\0'), true, false); },
       false, "false", nullptr, ""},
      {"a 20 MiB binary of zeros",
       [&](TkxConfigTools& t) { t.AddConfigParam(u"b", binary(20 * MiB, '\0'), true, false); }, true, "false",
       nullptr, ""},
      {"a 20 MiB text of one character",
       [&](TkxConfigTools& t) { t.AddConfigParam(u"t", text(20 * MiB, u'x'), false, false); }, true, "false",
       nullptr, ""},
      {"a 20 MiB blank text", [&](TkxConfigTools& t) { t.AddConfigParam(u"t", text(20 * MiB, u' '), false, false); },
       false, "false", nullptr, ""},
      {"40 values of 1 MiB", many(40, MiB), false, "false", nullptr, ""},
      {"40 values of 0.5 MiB", many(40, MiB / 2), true, "false", nullptr, ""},
      {"a 20 MiB text of LF-ended lines",
       [&](TkxConfigTools& t) {
         std::u16string lines;
         while (lines.size() < 20 * MiB) lines += u"line\n";
         t.AddConfigParam(u"small", Text(u"s"), false, false);
         t.AddConfigParam(u"lines", Text(lines), false, false);
       },
       true, nullptr, nullptr,
       "configuration string not written: the compressed value of the parameter \"lines\" declares 20971520 "
       "bytes, more than the 16777215 bytes left of the 16777216 bytes that its compressed values may declare "
       "in all, and its uncompressed form reads back otherwise (the value of the parameter \"lines\" differs)"},
      {"a 20 MiB text holding a character that XML does not allow",
       [&](TkxConfigTools& t) { t.AddConfigParam(u"t", Text(std::u16string(20 * MiB, u'x') + u'\x01'), false, false); },
       false, nullptr, nullptr,
       "configuration string not written: the compressed value of the parameter \"t\" declares 20971521 bytes, "
       "more than the 16777216 bytes that its compressed values may declare in all, and its uncompressed form "
       "reads back otherwise (the value of the parameter \"t\" differs)"},
  };
  kx::testing::ScopedEnvironment setting("KX_INFLATE_LIMIT", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TkxConfigTools tools;
    tools.ChangeProtection = c.protect;
    c.fill(tools);
    setting.Set("1000000000000");
    if (c.form == nullptr) {
      EXPECT_THROW(tools.BuiltConfigString(u"kxConfig", true, false, false), Exception);
      EXPECT_EQ(ToUtf8(tools.Message), c.failure);
      continue;
    }
    const std::string config = tools.BuiltConfigString(u"kxConfig", true, false, false);
    setting.Set(nullptr);
    EXPECT_TRUE(tools.Message.empty());
    EXPECT_EQ(ToUtf8(XmlDocument::Load(config).DocumentElement().GetAttribute(u"Compressed")), c.form);
    if (c.md5 != nullptr) {
      EXPECT_EQ(ToUtf8(ToUtf16(TkxMD5::GetMD5FromString(config))), c.md5);
    }
    TkxConfigTools reader;
    reader.ChangeProtection = c.protect;
    const bool read = reader.ParseConfigString(config);
    EXPECT_TRUE(read) << ToUtf8(reader.Message);
    if (!read) continue;
    for (const TkxConfigPart& part : tools.ConfigList) {
      if (!part.Active) continue;
      const Variant back = reader.GetConfigParam(part.Param);
      if (part.Binary) {
        EXPECT_TRUE(back.ToAnsiString() == part.Value.ToAnsiString()) << ToUtf8(part.Param);
      } else {
        EXPECT_TRUE(VarToStr(back) == VarToStr(part.Value)) << ToUtf8(part.Param);
      }
    }
  }
}

// ---- Change protection in every mode ------------------------------------------------

// A list of one kind, filled into a writer.
struct ProtectedCase {
  const char* what;
  std::function<void(TkxConfigTools&)> fill;
  bool paths = false;  // names with "/": not for names by attribute
};

Variant Date(uint16_t Year, uint16_t Month, uint16_t Day, uint16_t Hour, uint16_t Min, uint16_t Sec) {
  return Variant::FromDate(EncodeDateTime(Year, Month, Day, Hour, Min, Sec, 0));
}

std::function<void(TkxConfigTools&)> One(const std::u16string& Name, Variant Value) {
  return [=](TkxConfigTools& t) { t.AddConfigParam(Name, Value, false, false); };
}

const std::vector<ProtectedCase>& ProtectedCases() {
  static const std::vector<ProtectedCase> cases = {
      {"Integer", One(u"P", Variant::FromInteger(-12))},
      {"Int64", One(u"P", Variant::FromInt64(int64_t{1} << 40))},
      {"Word", One(u"P", Variant::FromWord(65535))},
      {"UInt64", One(u"P", Variant::FromUInt64(UINT64_MAX))},
      {"Single 1.5", One(u"P", Variant::FromSingle(1.5f))},
      {"Single 0.1", One(u"P", Variant::FromSingle(0.1f))},
      {"Double 1.5", One(u"P", Variant::FromDouble(1.5))},
      {"Double 0.1", One(u"P", Variant::FromDouble(0.1))},
      {"Double 1E20", One(u"P", Variant::FromDouble(1e20))},
      {"Double -2.25E-7", One(u"P", Variant::FromDouble(-2.25e-7))},
      {"Currency 0", One(u"P", Variant::FromCurrency(Currency()))},
      {"Currency 1.2345", One(u"P", Variant::FromCurrency(Currency::FromRaw(12345)))},
      {"Date", One(u"P", Date(2024, 1, 15, 18, 30, 5))},
      {"Date without time", One(u"P", Date(1999, 12, 31, 0, 0, 0))},
      {"Boolean true", One(u"P", Variant::FromBoolean(true))},
      {"Boolean false", One(u"P", Variant::FromBoolean(false))},
      {"Null", One(u"P", Variant::Null())},
      {"Empty", One(u"P", Variant())},
      {"a single-line text", One(u"P", Text(u"single line"))},
      {"an empty text", One(u"P", Text(u""))},
      {"a text of blanks", One(u"P", Text(u"  "))},
      {"a text with CR LF", One(u"P", Text(u"a\r\nb"))},
      {"a text with LF", One(u"P", Text(u"a\nb\n"))},
      {"a text with a lone CR", One(u"P", Text(u"a\rb"))},
      {"a text with a tab and a control character", One(u"P", Text(u"a\tb\x01")) },
      {"an 8-bit text", One(u"P", Variant::FromString("bytes \xC3\xA4"))},
      {"a UTF-16 text", One(u"P", Variant::FromUString(u"\u00E4\U0001F600"))},
      {"a name with \"/\" at both ends", One(u"/s/", Text(u"v")), true},
      {"a name with \"/\" at its end", One(u"s/", Text(u"v")), true},
      {"a name with two \"/\" in front", One(u"//s", Text(u"v")), true},
      {"a digit first", One(u"1st value", Variant::FromInteger(1))},
      {"XML first", One(u"xmlData", Variant::FromDouble(0.5))},
      {"blanks and colons", One(u"a b:c", Variant::FromBoolean(true))},
      {"safe names in a path", One(u"x/1 y/XmlZ", Text(u"v")), true},
      {"attributes",
       [](TkxConfigTools& t) {
         t.AddConfigParam(u"P", Variant::FromInteger(4), false, false);
         t.AddAttribute(0, u"Note", Text(u"plain"));
         t.AddAttribute(0, u"Flag", Variant::FromBoolean(false));
         t.AddAttribute(0, u"Ratio", Variant::FromDouble(0.1));
         t.AddAttribute(0, u"Lines", Text(u"a\r\nb\tc"));
         t.AddAttribute(0, u"Nothing", Variant::Null());
       }},
      {"a Name attribute",
       [](TkxConfigTools& t) {
         t.AllowNameAttribute = true;
         t.AddConfigParam(u"1a", Text(u"v"), false, false);
         t.AddAttribute(0, u"Name", Text(u"renamed"));
       }},
      {"a binary", [](TkxConfigTools& t) { t.AddConfigParam(u"B", Variant::FromString(std::string("\0\x01\xFF", 3)), true, false); }},
      {"paths out of document order",
       [](TkxConfigTools& t) {
         t.AddConfigParam(u"A/B", Text(u"b"), false, false);
         t.AddConfigParam(u"C", Text(u"c"), false, false);
         t.AddConfigParam(u"A/D", Text(u"d"), false, false);
       },
       true},
      {"one path twice",
       [](TkxConfigTools& t) {
         t.AddConfigParam(u"A/B", Text(u"first"), false, false);
         t.AddConfigParam(u"A/B", Text(u"second"), false, false);
       },
       true},
      {"a value and children",
       [](TkxConfigTools& t) {
         t.AddConfigParam(u"A/B", Text(u"parent"), false, false);
         t.AddConfigParam(u"A/B/C", Variant::FromInteger(3), false, false);
         t.AddConfigParam(u"A/E", Text(u" "), false, false);
         t.AddConfigParam(u"A/E/F", Text(u"f"), false, false);
       },
       true},
      {"empty parameters that enclose paths",
       [](TkxConfigTools& t) {
         t.AddConfigParam(u"Outer", Text(u""), false, false);
         t.AddConfigParam(u"Outer/In", Text(u"v"), false, false);
         t.AddConfigParam(u"Box/Leaf", Text(u"w"), false, false);
       },
       true},
      {"the values of the edge case",
       [](TkxConfigTools& t) {
         t.AddConfigParam(u"Text", Text(u"single line"), false, false);
         t.AddConfigParam(u"Int", Variant::FromInteger(-12), false, false);
         t.AddConfigParam(u"Float", Variant::FromDouble(2.25), false, false);
         t.AddConfigParam(u"Tenth", Variant::FromDouble(0.1), false, false);
         t.AddConfigParam(u"Date", Date(2024, 1, 15, 18, 30, 5), false, false);
         t.AddConfigParam(u"Bool", Variant::FromBoolean(true), false, false);
         t.AddAttribute(0, u"Note", Text(u"plain"));
       }},
  };
  return cases;
}

// The modes a case is written in: bit 0 Compress, bit 1 Enhanced, bit 2
// names by attribute (only where no name holds "/").
std::string ModeText(int Mode) {
  return std::string((Mode & 1) != 0 ? ", Compress" : "") + ((Mode & 2) != 0 ? ", Enhanced" : "") +
         ((Mode & 4) != 0 ? ", names by attribute" : "");
}

std::string WrittenProtected(const ProtectedCase& Case, int Mode) {
  TkxConfigTools tools;
  tools.ChangeProtection = true;
  Case.fill(tools);
  return tools.BuiltConfigString(u"kxConfig", (Mode & 1) != 0, (Mode & 2) != 0, (Mode & 4) != 0);
}

// Every string written with change protection reads back with it: in each
// of the four modes of Compress and Enhanced, and with names by attribute
// where there are no paths. A string changed after writing still fails.
TEST(TkxConfigToolsWriter, ChangeProtectedStringsReadBackInEveryMode) {
  for (const ProtectedCase& c : ProtectedCases()) {
    for (int mode = 0; mode < 8; ++mode) {
      if ((mode & 4) != 0 && c.paths) continue;
      SCOPED_TRACE(c.what + ModeText(mode));
      std::string config;
      try {
        config = WrittenProtected(c, mode);
      } catch (const Exception& e) {
        ADD_FAILURE() << "not written: " << ToUtf8(e.Message);
        continue;
      }
      TkxConfigTools reader;
      reader.ChangeProtection = true;
      EXPECT_TRUE(reader.ParseConfigString(config)) << ToUtf8(reader.Message) << "\n" << config;
      std::string changed = config;
      changed.insert(changed.rfind("</kxConfig>"), "<Added/>");
      EXPECT_FALSE(reader.ParseConfigString(changed)) << changed;
      EXPECT_EQ(reader.Message, u"change protection hash mismatch");
    }
  }
}

// The strings of the table above that the build before this one wrote with
// change protection and read back (214 of 304; "<mode> <case>", a tab and
// the string in Base64 on each line): they still read back, and the writer
// writes each of them byte for byte as before, its hash included.
TEST(TkxConfigToolsWriter, ChangeProtectedStringsOfTheBuildBeforeStay) {
  const char* root = std::getenv("KX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/testdata/config/protected_before.txt");
  ASSERT_TRUE(in.good());
  size_t rows = 0;
  for (std::string line; std::getline(in, line);) {
    ++rows;
    const size_t blank = line.find(' '), tab = line.find('\t');
    ASSERT_TRUE(blank != std::string::npos && tab != std::string::npos) << line;
    const int mode = std::stoi(line.substr(0, blank));
    const std::string what = line.substr(blank + 1, tab - blank - 1);
    const std::string before = TkxBase64::Base64ToStr(line.substr(tab + 1));
    SCOPED_TRACE(what + ModeText(mode));
    TkxConfigTools reader;
    reader.ChangeProtection = true;
    EXPECT_TRUE(reader.ParseConfigString(before)) << ToUtf8(reader.Message);
    const auto c = std::find_if(ProtectedCases().begin(), ProtectedCases().end(),
                                [&](const ProtectedCase& p) { return what == p.what; });
    ASSERT_NE(c, ProtectedCases().end());
    EXPECT_EQ(WrittenProtected(*c, mode), before);
  }
  EXPECT_EQ(rows, 214u);
}

// Without Enhanced an empty parameter written without Type that encloses a
// path looks like the elements written only for a path. The reader tries
// every choice of up to 10 such elements, else only all or none of them:
// beyond that the writer fails naming the parameter instead of writing a
// string its reader refuses. With Enhanced the parameter carries its Type.
TEST(TkxConfigToolsWriter, ChangeProtectionFailsWhereItsReaderCannotTellEnclosingElementsApart) {
  for (const int paths : {9, 11}) {
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(std::to_string(paths) + " paths" + ModeText(mode));
      TkxConfigTools tools;
      tools.ChangeProtection = true;
      tools.AddConfigParam(u"E", Text(u""), false, false);
      tools.AddConfigParam(u"E/x", Text(u"v"), false, false);
      for (int i = 0; i < paths; ++i) tools.AddConfigParam(u"P" + IntToStr(i) + u"/x", Text(u"v"), false, false);
      const bool compress = (mode & 1) != 0, enhanced = (mode & 2) != 0;
      if (paths > 9 && !enhanced) {
        EXPECT_THROW(tools.BuiltConfigString(u"kxConfig", compress, enhanced, false), Exception);
        EXPECT_EQ(ToUtf8(tools.Message),
                  "configuration string not written: its reader cannot check its change protection: the parameter "
                  "\"E\", empty and without Type, encloses a path as 12 elements do that hold no parameter, and "
                  "its reader tells at most 10 such elements apart");
        continue;
      }
      TkxConfigTools reader;
      reader.ChangeProtection = true;
      EXPECT_TRUE(reader.ParseConfigString(Built(tools, compress, enhanced))) << ToUtf8(reader.Message);
    }
  }
}

// The refusal names how many elements look alike to the reader, the empty
// parameter's own among them: with 10 paths beside it the reader sees 11
// and tells at most 10 apart, which a text naming only the 10 paths ("as 10
// elements do ..., and its reader tells at most 10 such elements apart")
// does not explain.
TEST(TkxConfigToolsWriter, ChangeProtectionRefusalNamesTheElementsItsReaderCannotTellApart) {
  TkxConfigTools tools;
  tools.ChangeProtection = true;
  tools.AddConfigParam(u"E", Text(u""), false, false);
  tools.AddConfigParam(u"E/x", Text(u"v"), false, false);
  for (int i = 0; i < 10; ++i) tools.AddConfigParam(u"P" + IntToStr(i) + u"/x", Text(u"v"), false, false);
  EXPECT_THROW(tools.BuiltConfigString(u"kxConfig", false, false, false), Exception);
  const std::string message = ToUtf8(tools.Message);
  EXPECT_TRUE(message.starts_with("configuration string not written: its reader cannot check its change protection: "
                                  "the parameter \"E\""))
      << message;
  EXPECT_NE(message.find(" 11 "), std::string::npos) << message;
}

// ---- What the reader reads of names and depth ---------------------------------------

// Segments of Length characters ("aaa/bbb/..."), Count of them, with "/"
// after each.
std::u16string LongPath(size_t Count, size_t Length) {
  std::u16string path;
  for (size_t i = 0; i < Count; ++i) path += std::u16string(Length, static_cast<char16_t>(u'a' + i % 26)) + u"/";
  return path;
}

// The writer never writes a string that its reader refuses for the depth
// of its elements or for the size of its names, each counted with the
// names of the elements around it (the reader reads at most 64 characters
// of names for each byte of the string, at least 16777216): it fails
// naming the parameter and the sizes. What it writes reads back, with and
// without Compress and change protection (names just within the bound:
// WritesNamesUpToWhatItsReaderReads).
TEST(TkxConfigToolsWriter, WritesNoNamesOrDepthItsReaderRefuses) {
  // Filled slot by slot: each addition looks for the lowest free slot from
  // the first, which many thousands of them make slow.
  const auto many = [](size_t Count, const std::u16string& Path) {
    return [=](TkxConfigTools& t) {
      t.ConfigList.resize(Count);
      for (size_t i = 0; i < Count; ++i) {
        t.ConfigList[i].Active = true;
        t.ConfigList[i].Param = Path + u"p" + UIntToStr(i);
        t.ConfigList[i].Value = Text(u"");
      }
    };
  };
  const std::u16string deep = LongPath(256, 10);
  const std::string names = "configuration string not written: its parameter names, each with the names of the "
                            "elements around it, come to ";
  const struct {
    const char* what;
    std::function<void(TkxConfigTools&)> fill;
    int32_t enclosing;                     // elements that only enclose the path
    bool plainRefused, compressedRefused;  // the failure starts with failure
    std::string failure;
  } cases[] = {
      {"1,000 parameters under one path of 200 segments of 100 characters", many(1000, LongPath(200, 100)), 200,
       true, true, names},
      // A compressed string is longer: its reader reads more names.
      {"17,000 under 10 segments of 100", many(17000, LongPath(10, 100)), 10, true, false, names},
      {"256 levels", many(1, LongPath(255, 10)), 255, false, false, ""},
      // The document model reads no more distinct names, nor attributes of
      // one element.
      {"60,000 names", many(60000, u""), 0, false, false, ""},
      {"70,000 names", many(70000, u""), 0, true, true,
       "configuration string not written: its reader refuses it: the XML document is too large (more than 65536 "
       "distinct names)"},
      {"2,100 attributes",
       [](TkxConfigTools& t) {
         t.AddConfigParam(u"a", Text(u""), false, false);
         for (int i = 0; i < 2100; ++i) t.AddAttribute(0, u"a" + IntToStr(i), Text(u"v"));
       },
       0, true, true,
       "configuration string not written: its reader refuses it: the XML document is too large (an element with "
       "more than 1024 attributes)"},
      {"257 levels", many(1, deep), 256, true, true,
       "configuration string not written: the parameter \"" + ToUtf8(deep) +
           "p0\" lies 257 levels deep, more than the 256 levels that its reader reads"},
  };
  for (const auto& c : cases) {
    for (const bool compress : {false, true}) {
      for (const bool protect : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (compress ? ", Compress" : "") + (protect ? ", change protection" : ""));
        TkxConfigTools tools;
        tools.ChangeProtection = protect;
        c.fill(tools);
        if (compress ? c.compressedRefused : c.plainRefused) {
          EXPECT_THROW(tools.BuiltConfigString(u"kxConfig", compress, false, false), Exception);
          EXPECT_TRUE(ToUtf8(tools.Message).starts_with(c.failure)) << ToUtf8(tools.Message).substr(0, 300);
          continue;
        }
        const std::string config = tools.BuiltConfigString(u"kxConfig", compress, false, false);
        TkxConfigTools reader;
        reader.ChangeProtection = protect;
        EXPECT_TRUE(reader.ParseConfigString(config)) << ToUtf8(reader.Message);
        EXPECT_EQ(reader.GetListSize(), tools.GetListSize() + c.enclosing);
      }
    }
  }
}

// The document model counts an attribute named with a prefix ("p1:q") as
// two names besides its short value, and the namespaces that the elements
// around an element declare as in scope there: the writer never answers
// success for a string that passes those limits of its reader, with or
// without change protection.
TEST(TkxConfigToolsWriter, WritesNoStringItsReaderRefusesForTheDocumentModelsLimits) {
  // Distinct values of three characters, which the model keeps with the names.
  const auto shortValue = [](size_t n) {
    static const char16_t digits[] = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::u16string s;
    for (int i = 0; i < 3; ++i, n /= 62) s += digits[n % 62];
    return s;
  };
  const struct {
    const char* what;
    std::function<void(TkxConfigTools&)> fill;
  } cases[] = {
      {"22,000 attributes named with a prefix, 1,000 on each of 22 parameters",
       [&](TkxConfigTools& t) {
         for (size_t i = 0; i < 22; ++i) {
           const int32_t id = t.AddConfigParam(u"P", Text(u"v"), false, false);
           for (size_t j = 0; j < 1000; ++j)
             t.AddAttribute(id, u"p" + UIntToStr(i * 1000 + j) + u":q", Text(shortValue(i * 1000 + j)));
         }
       }},
      {"700 namespaces declared on each of two nested parameters",
       [](TkxConfigTools& t) {
         for (const std::u16string path : {u"A", u"A/B"}) {
           const int32_t id = t.AddConfigParam(path, Text(u"v"), false, false);
           for (int j = 0; j < 700; ++j)
             t.AddAttribute(id, u"xmlns:" + path.substr(path.size() - 1) + IntToStr(j), Text(u"u"));
         }
       }},
  };
  for (const auto& c : cases) {
    for (const bool protect : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (protect ? ", change protection" : ""));
      TkxConfigTools tools;
      tools.ChangeProtection = protect;
      c.fill(tools);
      std::string config;
      try {
        config = tools.BuiltConfigString(u"kxConfig", false, false, false);
      } catch (const Exception&) {
        EXPECT_TRUE(ToUtf8(tools.Message).starts_with("configuration string not written: its reader refuses it: "))
            << ToUtf8(tools.Message);
        continue;
      }
      TkxConfigTools reader;
      reader.ChangeProtection = protect;
      EXPECT_TRUE(reader.ParseConfigString(config)) << ToUtf8(reader.Message);
    }
  }
}

// Within those limits attributes named with a prefix or declaring a
// namespace are written and read back as they were given, in every mode:
// the writer reads such a string back before it answers, and refuses only
// what its reader refuses.
TEST(TkxConfigToolsWriter, NamespacedAttributesWithinTheDocumentModelsLimitsReadBack) {
  for (int mode = 0; mode < 8; ++mode) {
    const bool compress = (mode & 1) != 0, enhanced = (mode & 2) != 0, protect = (mode & 4) != 0;
    SCOPED_TRACE(ModeText(mode & 3) + (protect ? ", change protection" : ""));
    TkxConfigTools tools;
    tools.ChangeProtection = protect;
    // 1,000 namespaces in scope at A/B, 500 declared on each.
    for (const std::u16string path : {u"A", u"A/B"}) {
      const int32_t id = tools.AddConfigParam(path, Text(u"v"), false, false);
      for (int j = 0; j < 500; ++j)
        tools.AddAttribute(id, u"xmlns:" + path.substr(path.size() - 1) + IntToStr(j), Text(u"urn:x"));
      tools.AddAttribute(id, u"xml:lang", Text(u"de"));
      tools.AddAttribute(id, u"A0:q", Text(u"a:b"));
    }
    const std::string config = Built(tools, compress, enhanced);
    TkxConfigTools reader;
    reader.ChangeProtection = protect;
    ASSERT_TRUE(reader.ParseConfigString(config)) << ToUtf8(reader.Message);
    for (const std::u16string path : {u"A", u"A/B"}) {
      EXPECT_EQ(ToUtf8(VarToStr(reader.GetAttribute(path, u"xml:lang", Variant(), false))), "de");
      EXPECT_EQ(ToUtf8(VarToStr(reader.GetAttribute(path, u"A0:q", Variant(), false))), "a:b");
      EXPECT_EQ(ToUtf8(VarToStr(reader.GetAttribute(path, u"xmlns:" + path.substr(path.size() - 1) + u"499",
                                                    Variant(), false))),
                "urn:x");
    }
  }
}

// At the edge: names that come to 16777216 characters (the floor of the
// reader's bound; the string has fewer than 262144 bytes) are written and
// read back; one character more and the writer fails, naming the parameter
// and the sizes, as the reader refuses that string. Each parameter counts
// with the path in front of it (1,000 characters), and each of the ten
// elements of the path with its own: 99, 199, ..., 999 characters.
TEST(TkxConfigToolsWriter, WritesNamesUpToWhatItsReaderReads) {
  const std::u16string path = LongPath(10, 99);
  constexpr uint64_t kBudget = uint64_t{1} << 24;
  uint64_t chars = 5490;
  TkxConfigTools tools;
  for (size_t i = 0; i < 16680; ++i) {
    const std::u16string name = u"n" + UIntToStr(i);
    tools.AddConfigParam(path + name, Text(u""), false, false);
    chars += 1000 + name.size();
  }
  const std::u16string last(kBudget - chars - 1000, u'z');
  const int32_t lastId = tools.AddConfigParam(path + last, Text(u""), false, false);
  for (const bool protect : {false, true}) {
    SCOPED_TRACE(protect ? "change protection" : "");
    tools.ChangeProtection = protect;
    tools.ConfigList[static_cast<size_t>(lastId)].Param = path + last;
    const std::string config = tools.BuiltConfigString(u"kxConfig", false, false, false);
    ASSERT_LT(config.size(), kBudget / 64);
    TkxConfigTools reader;
    reader.ChangeProtection = protect;
    EXPECT_TRUE(reader.ParseConfigString(config)) << ToUtf8(reader.Message);

    tools.ConfigList[static_cast<size_t>(lastId)].Param = path + last + u"z";
    EXPECT_THROW(tools.BuiltConfigString(u"kxConfig", false, false, false), Exception);
    EXPECT_EQ(ToUtf8(tools.Message),
              "configuration string not written: its parameter names, each with the names of the elements around "
              "it, come to 16777217 characters at the parameter \"" + ToUtf8(path + last) + "z\", more than the "
              "16777216 characters that its reader reads in a string of " + std::to_string(config.size() + 1) +
              " bytes (16777217 characters in all)");
    std::string longer = config;
    longer.insert(longer.find("<" + ToUtf8(last)) + 1, "z");
    EXPECT_FALSE(reader.ParseConfigString(longer));
    EXPECT_TRUE(ToUtf8(reader.Message).starts_with("configuration string too large")) << ToUtf8(reader.Message);
  }
}

}  // namespace
