/*
 * Checks XmlWriter's output byte for byte against fixed expectations. Where a reader matters, it
 * also runs the output through XmlLintComplaint or XmlDocument::Load. Most tests hand a body to
 * Write and compare the result with kXmlHead followed by the expected element text. Table-driven
 * tests tag each failure with the case's description or content. The refusal cases each run on a
 * fresh writer and expect EXMLDocError.
 */
#include "platform/xml/XmlWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Stream.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlLintForTesting.h"
#include "tests/support/XmlForTesting.h"

namespace kx::platform {
namespace {

using kx::testing::kXmlHead;

// Runs body on a fresh writer over a string sink, calls Finish and returns everything written. An
// EXMLDocError from body or Finish propagates to the test, so only bodies expected to succeed go
// through here.
std::string Write(const std::function<void(XmlWriter&)>& body) {
  std::string out;
  StringXmlSink sink(out);
  XmlWriter w(sink);
  body(w);
  w.Finish();
  return out;
}

TEST(XmlWriter, WritesTheFixedForm) {
  struct Case {
    const char* what;
    std::function<void(XmlWriter&)> body;
    std::string want;  // after the declaration line
  };
  const Case cases[] = {
      {"empty element", [](XmlWriter& w) { w.StartElement("a"); w.EndElement(); }, "<a/>"},
      {"attributes in order, escaped",
       [](XmlWriter& w) {
         w.StartElement("a");
         w.Attribute("z", "1");
         // The value holds both quote kinds. Only the double quote is escaped, since values stand
         // in double quotes, and tab, LF and CR come out as character references.
         w.Attribute("b", "<&>\"'\t\n\r");
         w.EndElement();
       },
       "<a z=\"1\" b=\"&lt;&amp;&gt;&quot;'&#9;&#10;&#13;\"/>"},
      {"text escapes markup, keeps CR raw",
       [](XmlWriter& w) {
         w.StartElement("a");
         // In text the double quote and apostrophe stay raw, and CR is written as it is, unlike in
         // an attribute value.
         w.Text("x<y&z>\"'\t\r\n");
         w.EndElement();
       },
       "<a>x&lt;y&amp;z&gt;\"'\t\r\n</a>"},
      {"chunks continue one text; empty text writes nothing",
       [](XmlWriter& w) {
         w.StartElement("a");
         w.StartElement("e");
         // An empty first chunk gives e no content, so it still closes as <e/>. An empty CDATA
         // chunk instead writes an empty section.
         w.Text("");
         w.EndElement();
         // Once the child is closed, text goes to the outer element a, and the two chunks join
         // into 12.
         w.Text("1");
         w.Text("2");
         w.EndElement();
       },
       "<a><e/>12</a>"},
      {"comments and instructions around the root",
       [](XmlWriter& w) {
         w.Comment(" c ");
         w.StartElement("a");
         w.ProcessingInstruction("pi", "x y");
         w.EndElement();
         // An instruction with empty data is written as <?end?> with no blank before ?>, and it
         // may follow the root's end tag.
         w.ProcessingInstruction("end", "");
       },
       "<!-- c --><a><?pi x y?></a><?end?>"},
      {"non-ASCII names and text pass unchanged",
       [](XmlWriter& w) {
         // The UTF-16 overloads write UTF-8. U+00DF becomes C3 9F, U+00E9 becomes C3 A9, the pair
         // for U+1F600 becomes F0 9F 98 80, and U+20AC becomes E2 82 AC.
         w.StartElement(u"Stra\u00DFe");
         w.Attribute(u"\u00E9", u"\U0001F600");
         w.Text(u"\u20AC");
         w.EndElement();
       },
       "<Stra\xC3\x9F" "e \xC3\xA9=\"\xF0\x9F\x98\x80\">\xE2\x82\xAC</Stra\xC3\x9F" "e>"},
  };
  for (const auto& c : cases) {
    const std::string out = Write(c.body);
    EXPECT_EQ(out, kXmlHead + c.want) << c.what;
    EXPECT_EQ(XmlLintComplaint(out), "") << c.what;
  }
}

// "]]>" cannot stand inside a section: the writer splits it, also when the
// chunks cut it apart, and a reader gets the content back whole.
TEST(XmlWriter, SplitsCDataAtEveryEndMarker) {
  struct Case {
    std::vector<std::string> chunks;
    std::string want;
  };
  // Each expected string closes a section with ]]> after a run of brackets and opens a new one
  // before the >. Trace of {"a]", "]>b"}: the first section holds a]] and the second holds >b, and
  // a reader joins them back into a]]>b. For "]]]>]]>" the sections hold ]]], >]] and >.
  const Case cases[] = {
      {{"a]]>b"}, "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {{"a]", "]>b"}, "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {{"a]]", ">b"}, "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {{"]", "]", ">"}, "<![CDATA[]]]]><![CDATA[>]]>"},
      {{"]]]>]]>"}, "<![CDATA[]]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
      {{"a]x]>"}, "<![CDATA[a]x]>]]>"},  // no split: the brackets are not adjacent
      {{""}, "<![CDATA[]]>"},
  };
  for (const auto& c : cases) {
    std::string content;
    for (const auto& chunk : c.chunks) content += chunk;
    const std::string out = Write([&](XmlWriter& w) {
      w.StartElement("a");
      for (const auto& chunk : c.chunks) w.CData(chunk);
      w.EndElement();
    });
    EXPECT_EQ(out, kXmlHead + "<a>" + c.want + "</a>") << content;
    EXPECT_EQ(XmlLintComplaint(out), "") << content;
    // The round trip needs the reader to return the chunks' concatenation, in UTF-16, unchanged by
    // the splitting.
    EXPECT_EQ(XmlDocument::Load(out).DocumentElement().Text(), ToUtf16(content)) << content;
  }
}

// Base64 text joins the CDATA section around it as it is, and what stands
// between two CDATA chunks breaks their "]]" and ">".
TEST(XmlWriter, Base64JoinsTheCDataSection) {
  // x]] ends in two brackets, but the Base64 chunk breaks the run. So the later > is written raw
  // inside the same section, with no split.
  const std::string out = Write([](XmlWriter& w) {
    w.StartElement("r");
    w.StartElement("a");
    w.CData("x]]");
    w.CDataBase64("QUJD\r\nRA==");
    w.CData(">");
    w.EndElement();
    w.StartElement("b");
    // An empty first Base64 chunk still writes an empty section, as CData does.
    w.CDataBase64("");
    w.EndElement();
    w.EndElement();
  });
  EXPECT_EQ(out, kXmlHead + "<r><a><![CDATA[x]]QUJD\r\nRA==>]]></a><b><![CDATA[]]></b></r>");
}

TEST(XmlWriter, JoinsUtf8SequencesCutByChunks) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string out = Write([&](XmlWriter& w) {
    w.StartElement("a");
    // The euro sign is cut into three one-byte chunks. The third chunk then ends with the first
    // two bytes of another euro sign, which the fourth completes. The CDATA chunks do the same
    // with a two-byte sequence, so the expected output holds only whole characters.
    w.Text(euro.substr(0, 1));
    w.Text(euro.substr(1, 1));
    w.Text(euro.substr(2) + "x" + euro.substr(0, 2));
    w.Text(euro.substr(2));
    w.CData("\xC3");
    w.CData("\xA4");
    w.EndElement();
  });
  EXPECT_EQ(out, kXmlHead + "<a>" + euro + "x" + euro + "<![CDATA[\xC3\xA4]]></a>");
  EXPECT_EQ(XmlLintComplaint(out), "");
}

// The 16-bit overloads convert in pieces; a pair on a piece boundary stays
// one character.
TEST(XmlWriter, WritesLongUtf16TextWhole) {
  // 16 * 1024 - 1 x's put the emoji's high surrogate at index 16383 and its low one at 16384. A
  // piece boundary at 16384 units would fall between them, and the round trip checks that the pair
  // comes back as one character.
  std::u16string text(16 * 1024 - 1, u'x');
  text += u"\U0001F600";
  text += std::u16string(5000, u'y');
  const std::string out = Write([&](XmlWriter& w) {
    w.StartElement("a");
    w.CData(text);
    w.EndElement();
  });
  EXPECT_EQ(XmlDocument::Load(out).DocumentElement().Text(), text);
}

TEST(XmlWriter, RefusesWhatWouldNotBeWellFormed) {
  struct Case {
    const char* what;
    std::function<void(XmlWriter&)> body;
  };
  const Case cases[] = {
      {"empty name", [](XmlWriter& w) { w.StartElement(""); }},
      {"name with a digit first", [](XmlWriter& w) { w.StartElement("1a"); }},
      {"name with a blank", [](XmlWriter& w) { w.StartElement("a b"); }},
      {"attribute name", [](XmlWriter& w) { w.StartElement("a"); w.Attribute("x y", ""); }},
      {"control character in text", [](XmlWriter& w) { w.StartElement("a"); w.Text("\x01"); }},
      {"U+FFFE in an attribute",
       [](XmlWriter& w) { w.StartElement("a"); w.Attribute("x", "\xEF\xBF\xBE"); }},
      {"invalid UTF-8", [](XmlWriter& w) { w.StartElement("a"); w.Text("\xFF"); }},
      {"encoded surrogate", [](XmlWriter& w) { w.StartElement("a"); w.CData("\xED\xA0\x80"); }},
      {"sequence cut at the end of the text",
       [](XmlWriter& w) {
         w.StartElement("a");
         // The cut sequence is kept for a next chunk, so the error comes from EndElement, where
         // the text ends unfinished. In the attribute case below, the error is raised at once.
         w.Text("\xE2\x82");
         w.EndElement();
       }},
      {"cut sequence in an attribute",
       [](XmlWriter& w) { w.StartElement("a"); w.Attribute("x", "\xE2\x82"); }},
      {"lone surrogate", [](XmlWriter& w) { w.StartElement("a"); w.Text(u"\xD800x"); }},
      {"raw byte carried as U+DCFF", [](XmlWriter& w) { w.StartElement("a"); w.Text(u"\xDCFF"); }},
      {"second root",
       [](XmlWriter& w) {
         w.StartElement("a");
         w.EndElement();
         w.StartElement("b");
       }},
      {"attribute twice",
       [](XmlWriter& w) {
         w.StartElement("a");
         w.Attribute("x", "1");
         w.Attribute("x", "2");
       }},
      {"attribute after content",
       [](XmlWriter& w) {
         w.StartElement("a");
         w.Text("t");
         // The text has already closed the start tag, so no attribute can go on it any more.
         w.Attribute("x", "1");
       }},
      {"text outside the root", [](XmlWriter& w) { w.Text("t"); }},
      {"end without element", [](XmlWriter& w) { w.EndElement(); }},
      {"comment with --", [](XmlWriter& w) { w.Comment("a--b"); }},
      {"instruction named xml", [](XmlWriter& w) { w.ProcessingInstruction("XmL", ""); }},
      {"no root", [](XmlWriter& w) { w.Finish(); }},
      {"open element", [](XmlWriter& w) { w.StartElement("a"); w.Finish(); }},
  };
  for (const auto& c : cases) {
    std::string out;
    StringXmlSink sink(out);
    XmlWriter w(sink);
    // Each case gets its own writer, because a writer that raised is not used again.
    EXPECT_THROW(c.body(w), EXMLDocError) << c.what;
  }
}

// A stream sink gives the same bytes as a string sink, large values and all.
TEST(XmlWriter, StreamSinkWritesTheSameBytes) {
  // Five 100000-byte chunks go well past the 64 KiB buffer a stream sink gathers into, so the sink
  // passes bytes on many times before Finish.
  const std::string chunk(100000, 'q');
  auto body = [&](XmlWriter& w) {
    w.StartElement("a");
    for (int i = 0; i < 5; ++i) w.CData(chunk);
    // After the CDATA, text ends the section, and its > is escaped as &gt; rather than split.
    w.Text("]]>");
    w.EndElement();
    // Finish flushes the file sink. Without it, the buffered tail would be dropped and the sizes
    // below would differ.
    w.Finish();
  };
  std::string expected;
  StringXmlSink stringSink(expected);
  XmlWriter a(stringSink);
  body(a);

  MemoryStream stream;
  FileXmlSink streamSink(stream);
  XmlWriter b(streamSink);
  body(b);
  ASSERT_EQ(stream.Size(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), expected.size()), expected);
}

TEST(XmlWriter, Utf16OutputIsTheSameTextLittleEndian) {
  auto body = [](XmlWriter& w) {
    w.StartElement("r");
    w.Attribute(u"n", u"\u00E4\t\U0001F600");
    w.Text(u"a<\u20AC\r\n");
    w.CData("]]>");
    w.EndElement();
    w.Finish();
  };
  std::string utf8;
  StringXmlSink sink8(utf8);
  XmlWriter a(sink8);
  body(a);
  std::string utf16;
  StringXmlSink sink16(utf16);
  XmlWriter b(sink16, XmlOutputEncoding::Utf16);
  body(b);

  // The output opens with the byte-order mark. The rest is read as pairs of bytes, low byte first.
  ASSERT_GE(utf16.size(), 2u);
  EXPECT_EQ(utf16.substr(0, 2), "\xFF\xFE");
  std::u16string wide;
  for (size_t i = 2; i + 1 < utf16.size(); i += 2)
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) |
                                         static_cast<unsigned char>(utf16[i + 1]) << 8));
  std::string expected = utf8;
  // Apart from the encoding named in the declaration, the UTF-16 output must be the UTF-8 output
  // character for character.
  expected.replace(expected.find("UTF-8"), 5, "UTF-16");
  EXPECT_EQ(ToUtf8(wide), expected);
  EXPECT_EQ(XmlLintComplaint(utf16), "");
  const XmlDocument doc = XmlDocument::Load(utf16);
  // The tab, stored as a reference, and the surrogate pair must both come back from the UTF-16
  // document unchanged.
  EXPECT_EQ(doc.DocumentElement().GetAttribute(u"n"), u"\u00E4\t\U0001F600");
}

TEST(IsXmlName, FollowsTheNameProduction) {
  struct Case {
    std::string name;
    bool want;
  };
  const Case cases[] = {
      {"a", true},          {"_1st_value", true}, {"a-b.c", true},  {"p:x", true},
      {"\xC3\xA9t\xC3\xA9", true},  // été
      {"a\xC2\xB7", true},          // middle dot after the first character
      {"", false},          {"1st", false},       {"-a", false},    {".a", false},
      {"a b", false},       {"a&b", false},       {"\xC2\xB7" "a", false},
      {"a\xFF", false},
  };
  // The middle dot may follow a first character but cannot start a name. "a\xFF" fails because it
  // is not valid UTF-8.
  for (const auto& c : cases) EXPECT_EQ(IsXmlName(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace kx::platform
