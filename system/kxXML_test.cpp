/*
 * Google Test cases for the XML helpers. They cover attribute defaults, the first-child and
 * line-break rules of GetNodeValue, GetNode's find-or-create walk and its failures, and
 * PrepareString's handling of disallowed units, references and notation. Most tests are tables of
 * cases checked in a single loop.
 */
#include "system/kxXML.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/xml/XmlLintForTesting.h"
#include "tests/support/XmlForTesting.h"

namespace {

using kx::platform::XmlDocument;
using kx::platform::XmlElement;

TEST(TkxIXMLDocumentTools, GetAttributeTellsEmptyFromAbsent) {
  const XmlDocument doc = XmlDocument::Load("<a Name=\"\" Type=\"INT\"/>");
  const XmlElement a = doc.DocumentElement();
  EXPECT_EQ(TkxIXMLDocumentTools::GetAttribute(a, u"Type", u"d"), u"INT");
  EXPECT_EQ(TkxIXMLDocumentTools::GetAttribute(a, u"Name", u"d"), u"");
  EXPECT_EQ(TkxIXMLDocumentTools::GetAttribute(a, u"type", u"d"), u"d");  // names keep their case
}

TEST(TkxIXMLDocumentTools, GetNodeValueFollowsTheLineBreakRule) {
  // "&#13;" puts a real CR into the text, because a parser turns a literal CR LF into LF. This
  // builds the case where a CR LF is already present.
  const XmlDocument doc = XmlDocument::Load(
      "<r><lf>a\nb</lf><crlf>a&#13;\nb\nc</crlf><child><c/>x</child><empty/>"
      "<cdata><![CDATA[1\n2]]></cdata><comment><!--c-->x</comment><blank> </blank></r>");
  const XmlElement r = doc.DocumentElement();
  struct Case {
    const char16_t* element;
    Variant want;
  };
  // "child" and "comment" give Null because their first child is not text, even though "x" follows
  // it. "blank" shows that a lone space is kept.
  const Case cases[] = {
      {u"lf", Variant::FromOleStr(u"a\r\nb")},
      {u"crlf", Variant::FromOleStr(u"a\r\nb\nc")},  // holds a CR LF: unchanged
      {u"child", Variant::Null()},
      {u"empty", Variant::Null()},
      {u"cdata", Variant::FromOleStr(u"1\r\n2")},
      {u"comment", Variant::Null()},
      {u"blank", Variant::FromOleStr(u" ")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TkxIXMLDocumentTools::GetNodeValue(r.FindChild(c.element)), c.want)
        << ToUtf8(c.element);
}

TEST(TkxIXMLDocumentTools, GetNodeFindsOrMakesThePath) {
  XmlDocument doc;
  // On an empty document the whole path is created. The later calls by string, array and list must
  // find these same elements, adding only c under the existing root.
  const XmlElement b = TkxIXMLDocumentTools::GetNode(doc, UnicodeString(u"root/a/b"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b.Name(), u"b");
  EXPECT_EQ(TkxIXMLDocumentTools::GetNode(doc, UnicodeString(u"root/a/b")), b);
  EXPECT_EQ(TkxIXMLDocumentTools::GetNode(doc, TWideStringArray{u"root", u"a", u"b"}), b);
  TStringList list;
  list.Add(u"root");
  list.Add(u"c");
  TkxIXMLDocumentTools::GetNode(doc, list);
  EXPECT_EQ(doc.SaveToString(), kx::testing::kXmlHead + "<root><a><b/></a><c/></root>");
  EXPECT_EQ(kx::platform::XmlLintComplaint(doc.SaveToString()), "");

  // An empty path yields a null element. The throws cover a name other than the existing root's,
  // an empty name from a leading or doubled "/", and a name that starts with a digit.
  EXPECT_FALSE(TkxIXMLDocumentTools::GetNode(doc, UnicodeString()));
  EXPECT_THROW(TkxIXMLDocumentTools::GetNode(doc, UnicodeString(u"other")), EXMLDocError);
  EXPECT_THROW(TkxIXMLDocumentTools::GetNode(doc, UnicodeString(u"/root")), EXMLDocError);
  EXPECT_THROW(TkxIXMLDocumentTools::GetNode(doc, UnicodeString(u"root//x")), EXMLDocError);
  EXPECT_THROW(TkxIXMLDocumentTools::GetNode(doc, UnicodeString(u"root/1x")), EXMLDocError);
}

TEST(TkxXMLTools, PrepareStringReplacesWhatXmlDoesNotAllow) {
  struct Case {
    std::u16string data;
    bool notation, encode;
    std::u16string want;
  };
  // The emoji is a surrogate pair, so emoji.substr(0, 1) below is its high surrogate alone.
  const std::u16string emoji = u"\U0001F600";
  const Case cases[] = {
      // Kept: tab, LF, CR, U+FFFD, a pair; replaced: form feed, U+FFFE, U+FFFF, lone surrogates.
      {u"\t\n\r\xFFFD" + emoji, false, false, u"\t\n\r\xFFFD" + emoji},
      {u"a\x0C" u"b\xFFFE\xFFFF", false, false, u"a b  "},
      {u"\xD800x\xDC00", false, false, u" x "},
      {emoji.substr(0, 1), false, false, u" "},  // high surrogate at the end
      {u"<&>", false, false, u"<&>"},
      // References: four upper-case digits, every unit examined.
      {u"\x01\x1F\x01", false, true, u"&#x0001;&#x001F;&#x0001;"},
      {u"\xFFFE\xFFFF\xDBFF", false, true, u"&#xFFFE;&#xFFFF;&#xDBFF;"},
      // Notation after replacement, over the whole text, "&" first.
      {u"&<>\"'", true, false, u"&amp;&lt;&gt;&quot;&apos;"},
      {u"&lt;", true, false, u"&amp;lt;"},
      {u"\x01<", true, true, u"&amp;#x0001;&lt;"},
      {u"\u00E4\u20AC", true, true, u"\u00E4\u20AC"},
      {u"", true, true, u""},
  };
  // The expected text, as UTF-8, and both flags are streamed so that a failing case can be
  // identified.
  for (const auto& c : cases)
    EXPECT_EQ(TkxXMLTools::PrepareString(c.data, c.notation, c.encode), c.want)
        << ToUtf8(c.want) << " " << c.notation << c.encode;
}

}  // namespace
