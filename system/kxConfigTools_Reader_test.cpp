/*
 * Tests the reading side of TkxConfigTools. They parse configuration XML from strings and files
 * into ConfigList slots, read typed values under each format version, look values up by name or
 * path, and read attributes, deletions and node listings. Fixtures come from testdata/config under
 * KX_SOURCE_DIR; other inputs are built in code, some through BuiltConfigString and read back.
 * Parsing either returns false and sets Message, or throws when its raise argument is true, and
 * the tests check that both modes report the same text. Bounds on nesting, name length, distinct
 * names and inflated compressed values are raised through KX_INFLATE_LIMIT, set with
 * ScopedEnvironment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlLintForTesting.h"
#include "system/kxBase64.h"
#include "system/kxConfigTools.h"
#include "system/kxTypes.h"
#include "text/kxStrings_PlaceHolders.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using kx::platform::XmlLintComplaint;
using Strings = std::vector<std::u16string>;

// Builds the wide-string Variant that attribute values and plain stored texts are compared
// against; typed reads via GetConfigParam answer texts as varUString instead, so the two are not
// interchangeable in EXPECT_EQ.
Variant Text(const std::u16string& s) { return Variant::FromOleStr(s); }

// Falls back to the current directory when KX_SOURCE_DIR is unset; with a root of "/src",
// "cdata.xml" maps to "/src/testdata/config/cdata.xml".
std::string FixturePath(const std::string& name) {
  const char* root = std::getenv("KX_SOURCE_DIR");
  return std::string(root ? root : ".") + "/testdata/config/" + name;
}

// Read in binary mode so CRLF pairs and 8-bit bytes reach the parser unchanged, which the CRLF,
// Latin-1 and cp1252 fixtures depend on. A missing file records a non-fatal failure and yields an
// empty string.
std::string Fixture(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "Param=value text" of every active slot, in list order.
Strings Params(const TkxConfigTools& tools) {
  Strings out;
  for (const TkxConfigPart& p : tools.ConfigList)
    if (p.Active) out.push_back(p.Param + u"=" + TkxTypes::VarToStrExt(p.Value));
  return out;
}

// Lists attributes in stored order as Name=value using VarToStr, so an empty attribute shows as
// "Name=".
Strings AttributeNames(const TkxConfigPart& part) {
  Strings out;
  for (const TkxAttribute& a : part.Attributes) out.push_back(a.Name + u"=" + VarToStr(a.Value));
  return out;
}

// Empty, whitespace-only and NUL-led texts all succeed as an empty configuration: old slots are
// dropped, but RootNodeName and Message keep their earlier values.
TEST(TkxConfigToolsReader, EmptyTextIsAnEmptyConfiguration) {
  // The length argument is needed, because constructing from the literal alone would stop at the
  // NUL and give an empty string.
  for (const std::string& text : {std::string(), std::string(" \r\n\t "), std::string("\0 ", 2)}) {
    TkxConfigTools tools;
    tools.AddConfigParam(u"old", Text(u"x"), false, false);
    tools.RootNodeName = u"before";
    tools.Message = u"earlier";
    EXPECT_TRUE(tools.ParseConfigString(text));
    EXPECT_TRUE(tools.ConfigList.empty());
    EXPECT_EQ(tools.RootNodeName, u"before");
    EXPECT_EQ(tools.Message, u"earlier");
  }
}

// Each malformed fixture is refused in both modes; the quiet mode also clears earlier slots and
// leaves the caller's root-name argument untouched.
TEST(TkxConfigToolsReader, RefusesTextsThatAreNotWellFormed) {
  const char* fixtures[] = {"bad_not_xml.txt",          "bad_unclosed.xml",
                            "bad_two_roots.xml",        "bad_duplicate_attribute.xml",
                            "bad_undefined_entity.xml", "bad_control_char.xml",
                            "bad_dtd_entity.xml"};
  for (const char* name : fixtures) {
    const std::string text = Fixture(name);
    TkxConfigTools quiet;
    quiet.AddConfigParam(u"old", Text(u"x"), false, false);
    UnicodeString root = u"kept";
    EXPECT_FALSE(quiet.ParseConfigString(text, root, false)) << name;
    EXPECT_TRUE(quiet.ConfigList.empty()) << name;
    EXPECT_EQ(root, u"kept");
    // rfind with position 0 only matches at the start, so this is a prefix test on the message.
    EXPECT_EQ(quiet.Message.rfind(u"the XML document is not well-formed", 0), 0u)
        << name << ": " << ToUtf8(quiet.Message);

    // In raising mode the parse must throw EDOMParseError; the exception text, the object's
    // Message and the quiet run's Message must all agree.
    TkxConfigTools loud;
    try {
      loud.ParseConfigString(text, root, true);
      ADD_FAILURE() << name << ": no error";
    } catch (const EDOMParseError& e) {
      EXPECT_EQ(loud.Message, e.Message) << name;
      EXPECT_EQ(loud.Message, quiet.Message) << name;
    }
  }
}

// Versions 1.2 and 1.3 read the same names, but only from 1.3 on does the first slot carry the
// Extra attribute; from 2.0 on a child's Param holds its full path ("G/In") instead of its own
// name.
TEST(TkxConfigToolsReader, ReadsEachFormatVersion) {
  struct Case {
    const char* fixture;
    Strings params;
    Strings alphaAttributes;
  };
  const Case cases[] = {
      {"version_1_2.xml", {u"Alpha=one", u"Group=", u"Inner=two", u"Blank=three"}, {}},
      {"version_1_3.xml", {u"Alpha=one", u"Group=", u"Inner=two", u"Blank=three"}, {u"Extra=x"}},
      {"version_1_5.xml", {u"Named=one", u"G=", u"In=two", u"Blank=three"}, {u"Extra=x"}},
      {"version_2_0.xml", {u"Named=one", u"G=", u"G/In=two", u"Blank=three"}, {u"Extra=x"}},
  };
  for (const auto& c : cases) {
    TkxConfigTools tools;
    ASSERT_TRUE(tools.ParseConfigString(Fixture(c.fixture))) << ToUtf8(tools.Message);
    EXPECT_EQ(tools.RootNodeName, u"kxSettings");
    EXPECT_EQ(Params(tools), c.params) << c.fixture;
    // ConfigList[0] is the first parameter read, whose attributes the table lists per version.
    EXPECT_EQ(AttributeNames(tools.ConfigList[0]), c.alphaAttributes) << c.fixture;
  }
  TkxConfigTools tools;
  // Matching is on the exact text: a trailing blank or an empty string gives kxFV_Unknown.
  EXPECT_EQ(tools.GetConfigFormatVersion(u"1.5"), kxFV_15);
  EXPECT_EQ(tools.GetConfigFormatVersion(u"2.1"), kxFV_21);
  EXPECT_EQ(tools.GetConfigFormatVersion(u"1.5 "), kxFV_Unknown);
  EXPECT_EQ(tools.GetConfigFormatVersion(u""), kxFV_Unknown);
}

// Without a FormatVersion the type markers still apply: integers come back as Int64, dates as
// encoded TDateTime values, binary content decoded into an 8-bit string.
TEST(TkxConfigToolsReader, ReadsTypedValuesWithoutVersion) {
  TkxConfigTools tools;
  ASSERT_TRUE(tools.ParseConfigString(Fixture("version_none.xml"))) << ToUtf8(tools.Message);
  EXPECT_EQ(tools.GetConfigParam(u"N"), Variant::FromInt64(42));
  EXPECT_EQ(tools.GetConfigParam(u"D"), Variant::FromDouble(1.5));
  EXPECT_EQ(tools.GetConfigParam(u"B"), Variant::FromBoolean(true));
  EXPECT_EQ(tools.GetConfigParam(u"Dt"),
            Variant::FromDate(EncodeDateTime(2024, 1, 15, 18, 30, 0, 0)));
  EXPECT_EQ(tools.GetConfigParam(u"Bin"), Variant::FromString("Hello"));
  // Index 4 is the slot of Bin, fifth in file order; its Binary flag is set by the reader.
  EXPECT_TRUE(tools.ConfigList[4].Binary);
  EXPECT_EQ(tools.GetConfigParam(u"U"), Variant::FromUString(u"t"));  // unknown type: text
  // An empty Name still counts for the prefix of the children.
  EXPECT_EQ(Params(tools).back(), u"/X=1");
  // Found although the stored Param is "/X", since lookups ignore one leading slash.
  EXPECT_TRUE(tools.ConfigParamExists(u"X"));
}

// Indentation between elements is dropped, while an element holding only a blank keeps it (P/C= "
// "); CRLF inside text survives, declared 8-bit encodings are decoded to Unicode and CDATA is
// taken literally.
TEST(TkxConfigToolsReader, ReadsFixturesOfOtherWriters) {
  struct Case {
    const char* fixture;
    Strings params;
  };
  const Case cases[] = {
      {"indented_crlf.xml", {u"A=line1\r\nline2", u"P=", u"P/C= "}},
      {"latin1.xml", {u"Gr\u00F6\u00DFe=Gr\u00FC\u00DFe"}},
      {"cp1252.xml", {u"Price=5 \u20AC \u2013 \u201Enetto\u201C"}},
      {"cdata.xml", {u"Script=if a < b && c > d then ]]>"}},
  };
  for (const auto& c : cases) {
    TkxConfigTools tools;
    ASSERT_TRUE(tools.ParseConfigString(Fixture(c.fixture))) << c.fixture << ToUtf8(tools.Message);
    EXPECT_EQ(Params(tools), c.params) << c.fixture;
  }
}

// A compressed string with paths: an enclosing element without text reads
// as the empty value, one with text and children decodes its text.
TEST(TkxConfigToolsReader, ReadsCompressedStringsWithPaths) {
  TkxConfigTools tools;
  ASSERT_TRUE(tools.ParseConfigString(Fixture("compressed_paths.xml"))) << ToUtf8(tools.Message);
  EXPECT_EQ(Params(tools)[0], u"Export=");
  EXPECT_EQ(tools.GetConfigParam(u"Export/Target"), Text(u"x"));
  EXPECT_EQ(tools.GetConfigParam(u"Parent"), Text(u"parent value"));
  EXPECT_EQ(tools.GetConfigParam(u"Parent/Child"), Text(u"Gr\u00FC\u00DFe\r\nzwei"));
  // The expected bytes of the binary value are kept in a separate fixture file.
  EXPECT_EQ(tools.GetConfigParam(u"Blob"), Variant::FromString(Fixture("compressed_paths.bin")));
}

// Every kind of value written and read back, Enhanced on and off,
// compressed and not.
TEST(TkxConfigToolsReader, RoundTripsEveryValueKind) {
  const TDateTime when = EncodeDateTime(2023, 12, 31, 23, 59, 58, 0);
  std::string raw;
  // 300 bytes wrap through char: 0..255 then 0..43 again, so every byte value appears, NUL
  // included.
  for (int i = 0; i < 300; ++i) raw.push_back(static_cast<char>(i));
  struct Case {
    std::u16string name;
    Variant value;
    bool binary;
    std::u16string enhanced;  // VarToStrExt of what comes back, Enhanced on
    TVarType enhancedType;
    std::u16string plain;     // the same, Enhanced off
  };
  // Worked expectations: an Integer reads back as Int64; Currency raw 12345 reads as the double
  // 1.2345; 0.1 shows as "0.10" with Enhanced on; a lone LF becomes CRLF; the control char and the
  // lone surrogate in "Bad" each become a blank; an 8-bit string reads as UString; Null stays
  // varNull with Enhanced on.
  const Case cases[] = {
      {u"Int", Variant::FromInteger(-42), false, u"-42", varInt64, u"-42"},
      {u"Big", Variant::FromInt64(9007199254740993), false, u"9007199254740993", varInt64,
       u"9007199254740993"},
      {u"Double", Variant::FromDouble(0.1), false, u"0.10", varDouble, u"0.1"},
      {u"Currency", Variant::FromCurrency(Currency::FromRaw(12345)), false, u"1.2345", varDouble,
       u"1.2345"},
      {u"Date", Variant::FromDate(when), false, u"2023-12-31 23:59:58", varDate,
       TkxTypes::VarToStrExt(Text(VarToStr(Variant::FromDate(when))))},
      {u"Bool", Variant::FromBoolean(false), false, u"False", varBoolean, u"false"},
      {u"Text", Text(u"a < b & \"c\"\nline \U0001F600"), false, u"a < b & \"c\"\r\nline \U0001F600",
       varUString, u"a < b & \"c\"\r\nline \U0001F600"},
      {u"CrLf", Text(u"x\r\ny"), false, u"x\r\ny", varUString, u"x\r\ny"},
      {u"Blank", Text(u" "), false, u" ", varUString, u" "},
      {u"Bad", Text(u"a\x01\xD800"), false, u"a  ", varUString, u"a  "},
      {u"Ansi", Variant::FromString("8-bit"), false, u"8-bit", varUString, u"8-bit"},
      {u"Empty", Text(u""), false, u"", varUString, u""},
      {u"Null", Variant::Null(), false, u"", varNull, u""},
      {u"Binary", Variant::FromString(raw), true, TkxTypes::VarToStrExt(Variant::FromString(raw)),
       varString, TkxTypes::VarToStrExt(Variant::FromString(raw))},
  };
  // Four passes cover Enhanced on and off, each uncompressed and compressed.
  for (const bool enhanced : {true, false}) {
    for (const bool compress : {false, true}) {
      TkxConfigTools tools;
      for (const auto& c : cases) tools.AddConfigParam(c.name, c.value, c.binary, false);
      // Attributes go on slot 0, including an empty one, to check that they survive every mode.
      tools.AddAttribute(0, u"Unit", Text(u"m\u00B2"));
      tools.AddAttribute(0, u"Empty", Text(u""));
      const std::string config = tools.BuiltConfigString(u"kxConfig", compress, enhanced, false);
      // An empty complaint from the linter means the built text is well-formed XML.
      EXPECT_EQ(XmlLintComplaint(config), "");

      TkxConfigTools reader;
      ASSERT_TRUE(reader.ParseConfigString(config)) << ToUtf8(reader.Message);
      // The slot count must match the cases exactly, so no value is dropped or split by writing
      // and reading.
      ASSERT_EQ(reader.GetListSize(), static_cast<int32_t>(std::size(cases)));
      for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const TkxConfigPart& part = reader.ConfigList[i];
        const std::string what = ToUtf8(c.name) + (enhanced ? " enhanced" : "") +
                                 (compress ? " compressed" : "");
        EXPECT_EQ(part.Param, c.name) << what;
        EXPECT_EQ(part.Binary, c.binary) << what;
        if (compress && !c.binary) {
          // Compressed values are the UTF-8 of the value's platform text, read
          // back as wide strings.
          EXPECT_EQ(part.Value, Text(ToUtf16(ToUtf8(VarToStr(c.value))))) << what;
        } else if (enhanced) {
          EXPECT_EQ(TkxTypes::VarToStrExt(part.Value), c.enhanced) << what;
          EXPECT_EQ(part.Value.VarType(), c.enhancedType) << what;
        } else {
          EXPECT_EQ(TkxTypes::VarToStrExt(part.Value), c.plain) << what;
        }
      }
      EXPECT_EQ(AttributeNames(reader.ConfigList[0]), (Strings{u"Unit=m\u00B2", u"Empty="}));
    }
  }
}

// Lookups compare names ignoring case, surrounding blanks and one leading slash, and names that
// are not valid XML element names still round-trip.
TEST(TkxConfigToolsReader, KeysIgnoreCaseBlanksAndOneSlash) {
  TkxConfigTools tools;
  tools.AddConfigParam(u"ByRef", Text(u"1"), false, false);
  // A leading digit and a blank make this name unusable as an element name, yet it reads back
  // under the same Param.
  tools.AddConfigParam(u"1st value", Text(u"2"), false, false);
  const std::string config = tools.BuiltConfigString(u"kxConfig", false, false, false);
  EXPECT_EQ(XmlLintComplaint(config), "");
  ASSERT_TRUE(tools.ParseConfigString(config));
  EXPECT_EQ(tools.ConfigList[1].Param, u"1st value");
  for (const std::u16string name : {u"ByRef", u"byref", u"/BYREF ", u" /byRef"})
    EXPECT_EQ(tools.GetConfigParamListId(name), 0) << ToUtf8(name);
  EXPECT_EQ(tools.GetConfigParamListId(u"1ST VALUE"), 1);
  EXPECT_EQ(tools.GetConfigParamListId(u"1st_value"), 1);  // the same safe name
  // A missing parameter yields empty text, not Null.
  EXPECT_EQ(tools.GetConfigParam(u"missing"), Text(u""));
}

// A stored empty text is replaced by an Integer, Boolean, Double or Int64 default, but a text,
// ShortInt or UInt64 default returns the empty text; a stored Null is replaced by an Integer
// default but not by a text default; a set value or a missing name behave as usual.
TEST(TkxConfigToolsReader, GetConfigParamWithDefault) {
  TkxConfigTools tools;
  tools.AddConfigParam(u"EmptyText", Text(u""), false, false);
  tools.AddConfigParam(u"NullValue", Variant::Null(), false, false);
  tools.AddConfigParam(u"Set", Text(u"7"), false, false);
  struct Case {
    std::u16string name;
    Variant deflt;
    Variant want;
  };
  const Case cases[] = {
      {u"EmptyText", Variant::FromInteger(4), Variant::FromInteger(4)},
      {u"EmptyText", Variant::FromBoolean(true), Variant::FromBoolean(true)},
      {u"EmptyText", Variant::FromDouble(1.5), Variant::FromDouble(1.5)},
      {u"EmptyText", Variant::FromInt64(9), Variant::FromInt64(9)},
      {u"EmptyText", Text(u"d"), Text(u"")},  // a text default: the stored empty text
      {u"EmptyText", Variant::FromShortInt(1), Text(u"")},
      {u"EmptyText", Variant::FromUInt64(1), Text(u"")},
      {u"NullValue", Variant::FromInteger(4), Variant::FromInteger(4)},
      {u"NullValue", Text(u"d"), Variant::Null()},
      {u"Set", Variant::FromInteger(4), Text(u"7")},
      {u"Missing", Text(u"d"), Text(u"d")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tools.GetConfigParam(c.name, c.deflt), c.want)
        << ToUtf8(c.name) << " " << ToUtf8(VarTypeAsText(c.deflt.VarType()));
  EXPECT_EQ(tools.GetConfigParam(TWideStringArray{u"Set"}, Variant()), Text(u"7"));
  // The explicit-list form joins the path parts, so an empty first part plus "set" still finds
  // "Set".
  EXPECT_EQ(tools.GetConfigParam(tools.ConfigList, TWideStringArray{u"", u"set"}, Variant()),
            Text(u"7"));
}

// Two "Dup" slots are added while duplicates are allowed; the flag is then switched before
// deleting, to show how it changes deletion.
TEST(TkxConfigToolsReader, DeleteConfigParam) {
  for (const bool multi : {true, false}) {
    TkxConfigTools tools;
    tools.AllowMultiParams = true;
    tools.AddConfigParam(u"Dup", Text(u"1"), false, false);
    tools.AddConfigParam(u"Other", Text(u"x"), false, false);
    tools.AddConfigParam(u"Dup", Text(u"2"), false, false);
    tools.AddAttribute(0, u"A", Text(u"a"));
    tools.AllowMultiParams = multi;
    // The path lookup ignores case, so "dup" matches.
    EXPECT_TRUE(tools.DeleteConfigParam(TWideStringArray{u"dup"}));
    EXPECT_EQ(tools.GetListSize(), multi ? 1 : 2);
    // Slot 0 is left with an empty Param, no attributes and an empty Value in both modes.
    EXPECT_EQ(tools.ConfigList[0].Param, u"");
    EXPECT_TRUE(tools.ConfigList[0].Attributes.empty());
    EXPECT_TRUE(tools.ConfigList[0].Value.IsEmpty());
    // A second delete finds a remaining Dup only when the first call did not take both.
    EXPECT_EQ(tools.DeleteConfigParam(u"Dup"), !multi);
    EXPECT_FALSE(tools.DeleteConfigParam(u"Dup"));
  }
}

TEST(TkxConfigToolsReader, GetAttributeSkipsEmptyValuesUnlessAsked) {
  TkxConfigTools tools;
  ASSERT_TRUE(tools.ParseConfigString(
      "<kxConfig><P A=\"\" B=\"b\" xmlns:n=\"urn:n\" n:A=\"x\">v</P></kxConfig>"));
  const TkxConfigPart& part = tools.ConfigList[0];
  // Namespace declarations and prefixed attributes are kept under their qualified names, the xmlns
  // declaration listed first.
  EXPECT_EQ(AttributeNames(part), (Strings{u"xmlns:n=urn:n", u"A=", u"B=b", u"n:A=x"}));
  // The last argument controls whether an empty attribute value is returned or replaced by the
  // default.
  EXPECT_EQ(tools.GetAttribute(0, u"A", Text(u"d"), true), Text(u""));
  EXPECT_EQ(tools.GetAttribute(0, u"A", Text(u"d"), false), Text(u"d"));
  // The parameter name matches ignoring case ("p" finds "P"), but the attribute name does not ("b"
  // misses "B").
  EXPECT_EQ(tools.GetAttribute(u"p", u"B", Text(u"d"), false), Text(u"b"));
  EXPECT_EQ(tools.GetAttribute(u"p", u"b", Text(u"d"), false), Text(u"d"));
  // An index of -1 or an unknown parameter falls back to the default.
  EXPECT_EQ(tools.GetAttribute(-1, u"B", Text(u"d"), false), Text(u"d"));
  EXPECT_EQ(tools.GetAttribute(u"none", u"B", Text(u"d"), false), Text(u"d"));
  // Attributes stay the wide strings read (varOleStr, as Text() above); a
  // value goes through the type reader, which answers texts as varUString.
  EXPECT_EQ(tools.GetConfigParam(u"P"), Variant::FromUString(u"v"));
  // Of two attributes of one name, the first with a text counts.
  tools.ConfigList[0].Attributes.push_back({u"A", Text(u"second")});
  EXPECT_EQ(tools.GetAttribute(0, u"A", Text(u"d"), false), Text(u"second"));
}

TEST(TkxConfigToolsReader, ParametersBelowAPath) {
  TkxConfigTools tools;
  // Each value is its own full name, so results show which slot they came from.
  for (const char16_t* name : {u"A", u"A/B", u"A/B/C", u"AB", u"AB/C", u"a/d", u"b", u"Z/y"})
    tools.AddConfigParam(name, Text(name), false, false);

  TkxConfigList below;
  // Collects slots at or below A, ignoring case: Param is relative ("" for A itself, "d" for
  // "a/d"), SORTL is its upper-case form and the value keeps the full path. AB and AB/C are
  // excluded because they do not continue after "A/".
  EXPECT_TRUE(tools.GetConfigList(u"A", below, false));
  Strings names;
  for (const auto& p : below) names.push_back(p.Param + u"|" + p.SORTL + u"|" + VarToStr(p.Value));
  EXPECT_EQ(names, (Strings{u"||A", u"B|B|A/B", u"B/C|B/C|A/B/C", u"d|D|a/d"}));
  // With true, full Params are kept; the earlier four results are replaced, not appended to.
  EXPECT_TRUE(tools.GetConfigList(TWideStringArray{u"a", u"b"}, below, true));
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below[1].Param, u"A/B/C");

  struct Case {
    std::u16string path;
    bool fullPath;
    Strings want;
  };
  // GetNodeElements lists the distinct names one level below the path. With fullPath on, "/a " is
  // trimmed, its slash dropped and its case kept, giving the prefix "a/". An empty path or "/"
  // lists the top level.
  const Case cases[] = {
      {u"A", false, {u"", u"B", u"d"}},
      {u"/a ", true, {u"a/", u"a/B", u"a/d"}},
      {u"", false, {u"A", u"AB", u"b", u"Z"}},
      {u"/", false, {u"A", u"AB", u"b", u"Z"}},
      {u"", true, {u"/A", u"/AB", u"/b", u"/Z"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    EXPECT_TRUE(tools.GetNodeElements(c.path, list, c.fullPath));
    Strings got;
    for (int32_t i = 0; i < list.Count(); ++i) got.push_back(list[i]);
    EXPECT_EQ(got, c.want) << ToUtf8(c.path);  // collation order: a, AB, b, Z
  }
  // Entries already in the list stay; the array forms take the same path.
  TStringList list;
  // A pre-existing entry must survive, giving the three entries noted below.
  list.Add(u"zz");
  tools.GetNodeElements(TWideStringArray{u"A", u"B"}, list);
  EXPECT_EQ(list.Count(), 3);  // "", "C", "zz"
  // The returning form gives a list whose Text ends each entry with CRLF.
  EXPECT_EQ(tools.GetNodeElements(TWideStringArray{u"Z"})->Text(), u"y\r\n");
}

// The list is cut after the last parameter read, also when reading fails
// half-way.
TEST(TkxConfigToolsReader, KeepsWhatWasReadBeforeAFailure) {
  TkxConfigTools tools;
  // A reads as an empty value; B's text is not base64 of a compressed string, so its decoding
  // fails and C is never reached.
  const std::string config =
      "<kxConfig Compressed=\"true\"><A></A><B>not base64 of a compressed string</B><C/></kxConfig>";
  EXPECT_FALSE(tools.ParseConfigString(config));
  EXPECT_FALSE(tools.Message.empty());
  // B's slot was taken before its value failed to decode; C was never read.
  EXPECT_EQ(Params(tools), (Strings{u"A=", u"B="}));
  EXPECT_EQ(tools.ConfigList.size(), 2u);
  EXPECT_EQ(tools.RootNodeName, u"kxConfig");
  UnicodeString root;
  // In raising mode the decompression error itself propagates.
  EXPECT_THROW(tools.ParseConfigString(config, root, true), EZDecompressionError);
}

// A missing file fails and clears earlier slots; a malformed file fails with Message set.
TEST(TkxConfigToolsReader, LoadConfigFromFiles) {
  TkxConfigTools tools;
  tools.AddConfigParam(u"old", Text(u"x"), false, false);
  EXPECT_FALSE(tools.LoadConfig(ToUtf16(FixturePath("no such file.xml"))));
  EXPECT_TRUE(tools.ConfigList.empty());
  EXPECT_TRUE(tools.LoadConfig(ToUtf16(FixturePath("version_2_0.xml"))));
  EXPECT_EQ(tools.RootNodeName, u"kxSettings");
  EXPECT_FALSE(tools.LoadConfig(ToUtf16(FixturePath("bad_two_roots.xml"))));
  EXPECT_FALSE(tools.Message.empty());
}

}  // namespace

namespace {
// Wraps "x" in Levels nested Name elements inside kxConfig; Levels 2 gives
// "<kxConfig><a><a>x</a></a></kxConfig>".
std::string Nested(size_t Levels, const std::string& Name = "a") {
  std::string s = "<kxConfig>";
  for (size_t i = 0; i < Levels; ++i) s += "<" + Name + ">";
  s += "x";
  for (size_t i = 0; i < Levels; ++i) s += "</" + Name + ">";
  return s + "</kxConfig>";
}
}  // namespace

// What a string yields grows with its depth times its size; a string beyond
// either bound is refused like one that does not parse.
TEST(TkxConfigToolsReader, BoundsNestingAndNameLength) {
  TkxConfigTools tools;
  // Exactly kMaxConfigDepth levels are accepted, one slot per level, with the text on the
  // innermost.
  ASSERT_TRUE(tools.ParseConfigString(Nested(kMaxConfigDepth)));
  EXPECT_EQ(tools.GetListSize(), static_cast<int32_t>(kMaxConfigDepth));
  EXPECT_EQ(TkxTypes::VarToStrExt(tools.ConfigList.back().Value), u"x");

  // Both one level beyond and a far deeper string fail with the same message, which states 256
  // levels.
  for (size_t levels : {kMaxConfigDepth + 1, size_t{100000}}) {
    EXPECT_FALSE(tools.ParseConfigString(Nested(levels))) << levels;
    EXPECT_EQ(tools.Message, u"configuration string nested deeper than 256 levels");
  }
  // The raising overload turns the depth refusal into an Exception.
  EXPECT_THROW(tools.ParseConfigString(tools.ConfigList, Nested(300), tools.RootNodeName, true),
               Exception);

  // Two levels only, but every child repeats its parent's long name.
  const std::string name(20000, 'n');
  // Every child stores its parent's 20000-character name in its Param, so 2000 empty children push
  // the total far past the default bound of 16777216.
  std::string wide = "<kxConfig><" + name + ">";
  for (int i = 0; i < 2000; ++i) wide += "<b/>";
  wide += "</" + name + "></kxConfig>";
  EXPECT_FALSE(tools.ParseConfigString(wide));
  EXPECT_EQ(tools.Message,
            u"configuration string too large: its parameter names exceed 16777216 characters; to let it through "
            u"if you trust it, set KX_INFLATE_LIMIT to 40024000 (what its parameter names hold in all)");
  // 20000 + 2000 * 20002 characters: the setting at that count lets the
  // string through, one less does not; one that is no count fails.
  kx::testing::ScopedEnvironment setting("KX_INFLATE_LIMIT", "40023999");
  EXPECT_FALSE(tools.ParseConfigString(wide));
  EXPECT_EQ(tools.Message,
            u"configuration string too large: its parameter names exceed 40023999 characters; to let it through "
            u"if you trust it, set KX_INFLATE_LIMIT to 40024000 (what its parameter names hold in all)");
  setting.Set("40024000");
  EXPECT_TRUE(tools.ParseConfigString(wide)) << ToUtf8(tools.Message);
  // 2001 slots: the parent plus its 2000 children.
  EXPECT_EQ(tools.GetListSize(), 2001);
  // An exponent form is not digits-only, so the setting itself is rejected.
  setting.Set("4e7");
  EXPECT_FALSE(tools.ParseConfigString(wide));
  EXPECT_EQ(ToUtf8(tools.Message),
            "KX_INFLATE_LIMIT=\"4e7\" is no byte count: give decimal digits only, at most 18446744073709551615");
}

// The XML parser's work grows with the square of the distinct names beyond
// some ten thousands: a string with more than the layer allows is refused
// like one that does not parse, and the parameters read before stay as
// such a string leaves them.
TEST(TkxConfigToolsReader, RefusesStringsWithTooManyDistinctNames) {
  const auto distinct = [](size_t count) {
    std::string s = "<kxConfig>";
    for (size_t i = 0; i < count; ++i) s += "<p" + std::to_string(i) + ">1</p" + std::to_string(i) + ">";
    return s + "</kxConfig>";
  };
  TkxConfigTools tools;
  // 20000 distinct names stay under the parser's limit and give one slot each.
  ASSERT_TRUE(tools.ParseConfigString(distinct(20000)));
  EXPECT_EQ(tools.GetListSize(), 20000);

  TkxConfigTools refused;
  refused.AddConfigParam(u"old", Text(u"x"), false, false);
  // Exceeding kMaxXmlNames gives a message stating 65536 distinct names.
  EXPECT_FALSE(refused.ParseConfigString(distinct(kx::platform::kMaxXmlNames + 1000)));
  EXPECT_EQ(refused.Message, u"the XML document is too large (more than 65536 distinct names)");
  TkxConfigTools unparsed;
  unparsed.AddConfigParam(u"old", Text(u"x"), false, false);
  EXPECT_FALSE(unparsed.ParseConfigString("<kxConfig><p>1</p>"));
  // The refused string leaves the list in the same state as a string that does not parse.
  EXPECT_EQ(refused.ConfigList.size(), unparsed.ConfigList.size());
  // In raising mode the refusal surfaces as EDOMParseError, like a parse error.
  EXPECT_THROW(refused.ParseConfigString(refused.ConfigList, distinct(kx::platform::kMaxXmlNames + 1000),
                                         refused.RootNodeName, true),
               EDOMParseError);
}

// The values of a compressed string may declare together at most 100 times
// the string's length, or 16 MiB when that is more. Each value's declared
// size is charged before the value is inflated; the value that passes the
// limit fails the reading, and the text ends with the way through: the
// count that KX_INFLATE_LIMIT needs for the whole string (the values after
// it counted, inflating nothing). With the setting at that count the string
// reads whole; one byte less still bounds it; a value that is no count
// fails the reading of a compressed string.
TEST(TkxConfigToolsReader, BoundsWhatCompressedValuesInflateTo) {
  constexpr size_t MiB = size_t{1} << 20;
  // Unsets KX_INFLATE_LIMIT so the default bound applies at the start.
  kx::testing::ScopedEnvironment setting("KX_INFLATE_LIMIT", nullptr);
  // One value of each size, named v0, v1, ..., behind Padding bytes of a
  // comment.
  const auto compressed = [](const std::vector<size_t>& Sizes, size_t Padding) {
    // The comment padding lengthens the string only to raise the 100-times-length limit.
    std::string s = "<kxConfig FormatVersion=\"2.0\" Compressed=\"true\"><!--" + std::string(Padding, 'p') + "-->";
    for (size_t i = 0; i < Sizes.size(); ++i) {
      const std::string name = "v" + std::to_string(i);
      // Each value is base64 of a compressed run of 'x', so it declares Sizes[i] bytes but takes
      // little room.
      s += "<" + name + ">" +
           TkxBase64::StrToBase64(TkxStrings::CompressString(std::string(Sizes[i], 'x')), false) + "</" +
           name + ">";
    }
    return s + "</kxConfig>";
  };
  const struct {
    const char* what;
    std::vector<size_t> sizes;
    size_t padding;
    // For "values adding up beyond", 8 MiB twice uses the 16 MiB limit, so the third value's 1
    // byte is refused with 0 bytes left. For "a longer string", the 220000 padding bytes lift the
    // limit above 22 million bytes, enough for 20 MiB but not for 30 MiB.
    size_t refusedAt;  // the index of the value refused; sizes.size(): read whole
    uint64_t before;   // declared by the values before it
  } cases[] = {
      {"16 MiB in one value", {16 * MiB}, 0, 1, 0},
      {"16 MiB in three", {8 * MiB, 4 * MiB, 4 * MiB}, 0, 3, 0},
      {"one byte beyond", {16 * MiB + 1}, 0, 0, 0},
      {"values adding up beyond", {8 * MiB, 8 * MiB, 1, 3 * MiB}, 0, 2, 16 * MiB},
      {"a longer string holds more", {20 * MiB}, 220000, 1, 0},
      {"but not beyond 100 times its length", {30 * MiB}, 220000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string config = compressed(c.sizes, c.padding);
    TkxConfigTools tools;
    // Cases with refusedAt equal to the value count must read whole.
    if (c.refusedAt == c.sizes.size()) {
      ASSERT_TRUE(tools.ParseConfigString(config)) << ToUtf8(tools.Message);
      EXPECT_EQ(VarToStr(tools.GetConfigParam(u"v0")).size(), c.sizes[0]);
      continue;
    }
    // The text gives what the value declares, what was left and the limit,
    // then what all the values declare.
    const uint64_t limit = std::max<uint64_t>(16 * MiB, uint64_t{100} * config.size());
    const uint64_t declared = c.sizes[c.refusedAt];
    uint64_t all = 0;
    // The suggested count sums every value, those after the refused one included.
    for (const size_t size : c.sizes) all += size;
    const std::string wayThrough = "; to let it through if you trust it, set KX_INFLATE_LIMIT to " +
                                   std::to_string(all) + " (what its compressed values declare in all)";
    EXPECT_FALSE(tools.ParseConfigString(config));
    EXPECT_EQ(ToUtf8(tools.Message),
              "configuration string refused: the compressed value of the parameter \"v" +
                  std::to_string(c.refusedAt) + "\" declares " + std::to_string(declared) +
                  (declared == 1 ? " byte" : " bytes") + ", more than the " +
                  (c.before == 0 ? "" : std::to_string(limit - c.before) + " bytes left of the ") +
                  std::to_string(limit) + " bytes that its compressed values may declare in all" + wayThrough);
    // The list ends with the refused value's slot, without a value.
    EXPECT_EQ(tools.ConfigList.size(), c.refusedAt + 1);
    EXPECT_TRUE(VarToStr(tools.ConfigList.back().Value).empty());

    // One byte below the total still fails, with the same way-through text.
    setting.Set(std::to_string(all - 1).c_str());
    EXPECT_FALSE(tools.ParseConfigString(config));
    EXPECT_TRUE(ToUtf8(tools.Message).ends_with(wayThrough)) << ToUtf8(tools.Message);
    // At the total, every value reads back at its full size.
    setting.Set(std::to_string(all).c_str());
    EXPECT_TRUE(tools.ParseConfigString(config)) << ToUtf8(tools.Message);
    for (size_t i = 0; i < c.sizes.size(); ++i)
      EXPECT_EQ(VarToStr(tools.GetConfigParam(u"v" + ToUtf16(std::to_string(i)))).size(), c.sizes[i]);
    // Unset again so the next case starts from the default limit.
    setting.Set(nullptr);
  }
  // A malformed setting fails the reading of a compressed string with a message quoting the
  // setting.
  setting.Set("12x");
  TkxConfigTools tools;
  EXPECT_FALSE(tools.ParseConfigString(compressed({1}, 0)));
  EXPECT_EQ(ToUtf8(tools.Message),
            "KX_INFLATE_LIMIT=\"12x\" is no byte count: give decimal digits only, at most 18446744073709551615");
  // A small uncompressed string still reads with the malformed setting in place.
  EXPECT_TRUE(tools.ParseConfigString("<kxConfig><a>1</a></kxConfig>")) << ToUtf8(tools.Message);
}
