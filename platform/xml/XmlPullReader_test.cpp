#include "platform/xml/XmlPullReader.h"

#include <gtest/gtest.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/Stream.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlTraceForTesting.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/IconvForTesting.h"

using kx::platform::XmlDocument;
using kx::platform::XmlPullNode;
using kx::platform::XmlPullReader;
using kx::platform::XmlTextShape;

namespace {

// Every node as one line: depth, kind, name, attributes, value.
std::string Trace(XmlPullReader& r) {
  std::string out;
  while (r.Read()) {
    out += std::to_string(r.Depth());
    switch (r.Kind()) {
      case XmlPullNode::StartElement: out += " <"; break;
      case XmlPullNode::EndElement: out += " </"; break;
      case XmlPullNode::Text: out += " t"; break;
      case XmlPullNode::CData: out += " c"; break;
      case XmlPullNode::Comment: out += " !"; break;
      case XmlPullNode::ProcessingInstruction: out += " ?"; break;
      case XmlPullNode::None: out += " none"; break;
    }
    out += std::string(r.Name());
    for (const auto& a : r.Attributes()) out += " " + std::string(a.Name) + "=" + std::string(a.Value);
    if (!r.Value().empty()) out += " [" + std::string(r.Value()) + "]";
    out += "\n";
  }
  return out;
}

std::string TraceOf(const std::string& xml) {
  XmlPullReader r(xml);
  return Trace(r);
}

// Whether the reader gets through Xml; the message of its error otherwise.
std::string PullComplaint(const std::string& xml) {
  try {
    XmlPullReader r(xml);
    while (r.Read()) {
    }
    return std::string();
  } catch (const EDOMParseError& e) {
    return ToUtf8(e.Message);
  }
}

std::string DomComplaint(const std::string& xml) {
  try {
    XmlDocument::Load(xml);
    return std::string();
  } catch (const EDOMParseError& e) {
    return ToUtf8(e.Message);
  }
}

// The text ReadText hands on for the document element of Xml, with its shape.
std::pair<std::string, XmlTextShape> StreamedText(const std::string& xml) {
  XmlPullReader r(xml);
  EXPECT_TRUE(r.Read());
  while (r.Kind() != XmlPullNode::StartElement) r.Read();
  std::string text;
  const XmlTextShape shape = r.ReadText([&](std::string_view piece) { text.append(piece); });
  EXPECT_EQ(r.Kind(), XmlPullNode::EndElement);
  return {text, shape};
}

}  // namespace

TEST(XmlPullReader, NodesInDocumentOrder) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\r\n<!--top--><r xmlns:p=\"urn:p\" a=\"x&amp;y&#38;z&lt;\" p:b=\"1\">"
      "a&amp;b&#65;<![CDATA[c]]><![CDATA[d]]>e<!--n--><?pi data?>"
      "<p:e/>\r\n  <f> </f></r><?after?>";
  EXPECT_EQ(TraceOf(xml),
            "0 ! [top]\n"
            "0 <r xmlns:p=urn:p a=x&y&z< p:b=1\n"
            "1 t [a&bA]\n"
            "1 c [cd]\n"  // adjacent sections are one node, as in the document model
            "1 t [e]\n"
            "1 ! [n]\n"
            "1 ?pi [data]\n"
            "1 <p:e\n"
            "1 </p:e\n"
            "1 t [\n  ]\n"  // indentation is a node here; the model drops it
            "1 <f\n"
            "2 t [ ]\n"
            "1 </f\n"
            "0 </r\n"
            "0 ?after\n");
}

TEST(XmlPullReader, LineEndsAreLfAsInTheDocumentModel) {
  // CR LF and a lone CR, in text and in CDATA, also split across the blocks
  // in which the parser hands a long CDATA section out.
  std::string body;
  for (int i = 0; i < 2000; ++i) body += std::string(i % 7, 'x') + (i % 3 == 0 ? "\r" : "\r\n");
  const std::string xml = "<r><a>1\r\n2\r3</a><b><![CDATA[" + body + "]]></b>" +
                          "<c><![CDATA[x\r]]><![CDATA[\ny]]></c></r>";
  const XmlDocument doc = XmlDocument::Load(xml);
  XmlPullReader r(xml);
  for (const char* name : {"a", "b", "c"}) {
    while (r.Read() && !(r.Kind() == XmlPullNode::StartElement && r.Name() == name)) {
    }
    ASSERT_TRUE(r.Read()) << name;
    EXPECT_EQ(ToUtf16(r.Value()), doc.DocumentElement().FindChild(ToUtf16(name)).Text()) << name;
  }
}

namespace {

// A document's text in one of the encodings a document may be in.
struct Encoding {
  const char* name;
  const char16_t* declared;  // nullptr: no declaration
  enum Form { Utf8, Utf16Le, Utf16Be, Latin1, Iconv } form;
  bool mark;                 // a byte-order mark first
  const char* iconv = nullptr;  // the Iconv form: iconv's name of the encoding
  // Three texts of characters beyond ASCII that the encoding holds, which
  // the line ends of the document stand next to.
  std::array<const char16_t*, 3> script = {u"\U0001F600", u"\u00E4", u"\u4E2D"};
};

const Encoding kEncodings[] = {
    {"UTF-8", u"UTF-8", Encoding::Utf8, false},
    {"UTF-8, no declaration", nullptr, Encoding::Utf8, false},
    {"UTF-8 with mark", u"UTF-8", Encoding::Utf8, true},
    {"UTF-16LE with mark", u"UTF-16", Encoding::Utf16Le, true},
    {"UTF-16LE", u"UTF-16", Encoding::Utf16Le, false},
    {"UTF-16BE with mark", u"UTF-16", Encoding::Utf16Be, true},
    {"UTF-16BE", u"UTF-16", Encoding::Utf16Be, false},
    {"ISO-8859-1", u"ISO-8859-1", Encoding::Latin1, false},
    {"windows-1252", u"windows-1252", Encoding::Latin1, false},
    // Multi-byte code pages; Shift_JIS as code page 932, where 0x5C is "\\"
    // and 0x7E "~", in which Windows writes it.
    {"Shift_JIS", u"Shift_JIS", Encoding::Iconv, false, "CP932", {u"\u65E5\\", u"~\uFF71", u"\u8868"}},
    {"EUC-JP", u"EUC-JP", Encoding::Iconv, false, "EUC-JP", {u"\u65E5", u"\u3042", u"\u8868"}},
    {"GB18030", u"GB18030", Encoding::Iconv, false, "GB18030", {u"\U0001F600", u"\u00E4", u"\u4E2D"}},
    {"Big5", u"Big5", Encoding::Iconv, false, "BIG5", {u"\u6E2C", u"\u8A66", u"\u4E2D"}},
    {"EUC-KR", u"EUC-KR", Encoding::Iconv, false, "EUC-KR", {u"\uD55C", u"\uAE00", u"\u4E2D"}},
    // ICU's converter for this name, iconv's for EUC-KR write the same bytes.
    {"KS_C_5601-1987", u"KS_C_5601-1987", Encoding::Iconv, false, "EUC-KR", {u"\uD55C", u"\uAE00", u"\u4E2D"}},
    // Shift states that last across line ends.
    {"ISO-2022-JP", u"ISO-2022-JP", Encoding::Iconv, false, "ISO-2022-JP", {u"\u65E5", u"\u3042", u"\u8868"}},
    {"UCS-4LE", nullptr, Encoding::Iconv, false, "UCS-4LE"},
    {"UCS-4BE", u"UCS-4", Encoding::Iconv, false, "UCS-4BE"},
};

// Text (declaration and all) in the encoding E; in a byte-wide one every
// character beyond it becomes "?".
std::string Encode(const Encoding& e, std::u16string_view text) {
  std::string out;
  switch (e.form) {
    case Encoding::Utf8:
      return (e.mark ? "\xEF\xBB\xBF" : "") + ToUtf8(text);
    case Encoding::Utf16Le:
      return (e.mark ? std::string("\xFF\xFE") : std::string()) + Utf16LeBytes(text);
    case Encoding::Utf16Be:
      if (e.mark) out = "\xFE\xFF";
      for (const char16_t c : text) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
      }
      return out;
    case Encoding::Latin1:
      for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00) ++i;  // one character, not two
        out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
      }
      return out;
    case Encoding::Iconv:
      return kx::testing::IconvFromUtf8(ToUtf8(text), e.iconv);
  }
  return out;
}

std::u16string Declaration(const Encoding& e) {
  return e.declared == nullptr ? u""
                               : u"<?xml version=\"1.0\" encoding=\"" + std::u16string(e.declared) + u"\"?>\r\n";
}

// Line ends of every kind, with characters beyond ASCII among them.
std::u16string Ends(const Encoding& e) {
  return u"x\r\ny\rz\n\r\nw\r\r\nv" + std::u16string(e.script[0]) + u"\r\n" + e.script[1] + u"\r" + e.script[2] +
         u"\n\r";
}

// A document that holds Ends in every place a document holds text: an
// attribute value (where XML makes each line end a blank), a text after Lead
// characters (with CR as a reference too, which stays CR), a CDATA section,
// a comment and a processing instruction; a CR ends the input. Head is what
// comes before Lead.
std::u16string LineEndHead(const Encoding& e) {
  return Declaration(e) + u"<r><t a=\"" + Ends(e) + u"t&#13;\nu\">";
}
std::u16string LineEndDocument(const Encoding& e, size_t lead) {
  const std::u16string run(400, u'.');
  const std::u16string ends = Ends(e);
  return LineEndHead(e) + std::u16string(lead, u'.') + ends + u"v&#13;\nu&#13;&#10;s\r</t>" + u"<c><![CDATA[" +
         run + ends + u"]]><![CDATA[\nh]]></c>\r\n<!--" + ends + u"-->\r<?p " + ends + u"?>\n</r>\r";
}

// The trace Read gives, or the refusal it raises.
template <class F>
std::vector<std::string> TraceOrRefusal(F&& read) {
  try {
    return read();
  } catch (const EDOMParseError& e) {
    return {"refused: " + ToUtf8(e.Message)};
  }
}

// A stream that answers at most Most bytes a read.
class TrickleStream : public ReadOnlyMemoryStream {
 public:
  TrickleStream(std::string_view bytes, int64_t most) : ReadOnlyMemoryStream(bytes), most_(most) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    return ReadOnlyMemoryStream::Read(Buffer, std::min(Count, most_));
  }

 private:
  int64_t most_;
};

}  // namespace

// Wherever the reader's slices of the input end, and however a stream
// hands its bytes over, the reader gives every node as the document model,
// which reads the whole text at once, does.
TEST(XmlPullReader, ReadsAsTheDocumentModelWhereverTheInputIsCut) {
  using kx::platform::ModelTrace;
  using kx::platform::PullTrace;
  using kx::platform::SetXmlPullSliceForTesting;
  struct Cut {
    size_t slice;      // bytes handed to the parser at a time; 0: the reader's own
    int64_t readSize;  // bytes a stream answers a read; 0: read from memory
  };
  const Cut cuts[] = {{1, 0}, {2, 0}, {3, 0}, {7, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {5, 7}};
  for (const Encoding& e : kEncodings) {
    // Given a few bytes at a time, the parser hands a text out once it holds
    // 300 bytes of it (as UTF-8), to the end of what it holds: the line ends
    // move across that point.
    for (size_t lead = 300 - Ends(e).size() - 8; lead < 310; ++lead) {
      const std::string xml = Encode(e, LineEndDocument(e, lead));
      const std::vector<std::string> model = TraceOrRefusal([&] { return ModelTrace(xml); });
      // Each multi-byte encoding reads as the same document in UTF-8.
      if (e.form == Encoding::Iconv) {
        Encoding utf8 = e;
        utf8.form = Encoding::Utf8;
        utf8.declared = u"UTF-8";
        EXPECT_EQ(model, ModelTrace(Encode(utf8, LineEndDocument(utf8, lead)))) << e.name << ", lead " << lead;
      }
      for (const Cut& c : cuts) {
        SetXmlPullSliceForTesting(c.slice);
        TrickleStream stream(xml, c.readSize);
        auto r = c.readSize > 0 ? std::make_unique<XmlPullReader>(stream)
                                : std::make_unique<XmlPullReader>(std::string_view(xml));
        EXPECT_EQ(TraceOrRefusal([&] { return PullTrace(*r); }), model)
            << e.name << ", lead " << lead << ", slice " << c.slice << ", reads of " << c.readSize;
      }
    }
  }
  SetXmlPullSliceForTesting(0);
  // The reader's own slices: each unit of the text's line ends at the end of
  // the first one (the parser may get the first 4 bytes before it).
  for (const Encoding& e : kEncodings) {
    const size_t unit = Encode(e, u"..").size() - Encode(e, u".").size();
    const size_t reach = (4 + 16 * 1024 - Encode(e, LineEndHead(e)).size()) / unit;
    const size_t span = (Encode(e, Ends(e)).size() - Encode(e, u"").size()) / unit + 4;
    for (size_t lead = reach - span; lead < reach + 8; ++lead) {
      const std::string xml = Encode(e, LineEndDocument(e, lead));
      XmlPullReader r{std::string_view(xml)};
      EXPECT_EQ(TraceOrRefusal([&] { return PullTrace(r); }), TraceOrRefusal([&] { return ModelTrace(xml); }))
          << e.name << ", lead " << lead;
    }
  }
}

TEST(XmlPullReader, AcceptsAndRefusesAsTheDocumentModel) {
  const std::string cases[] = {
      "<a/>",
      "",
      "   ",
      "<a>",
      "<a></b>",
      "<a/><b/>",
      "<a/>trailing",
      "<a x='1' x='2'/>",
      "<a>&unknown;</a>",
      "<!DOCTYPE a [<!ENTITY e 'v'>]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e 'v'>]><a x='&e;'/>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY % p 'x'> %p;]><a/>",
      "<!DOCTYPE a SYSTEM 'http://example.invalid/a.dtd'><a>&e;</a>",
      "<!DOCTYPE a [<!ATTLIST a d CDATA 'dflt'>]><a/>",
      "<a>&#0;</a>",
      "<a>\x01</a>",
      "<a>\xC3</a>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE4</a>",
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
      "<?xml version=\"1.0\" encoding=\"no-such-thing\"?><a/>",
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x81\xFF</a>",
      "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>\xFF\xFF\xFF</a>",
      "<?xml version=\"1.0\" encoding=\"ASCII\"?><a>\xE4</a>",
      "\xEF\xBB\xBF<a/>",
      std::string("\xFF\xFE<\0a\0/\0>\0", 10),
      "<a><![CDATA[x]]</a>",
      "<a><![CDATA[" + std::string(400, '\x10') + "]]></a>",  // the parser once went round here for ever
      "<a><![CDATA[\xC1\x87]]></a>",  // overlong forms of "G" and "A"
      "<a><![CDATA[" + std::string(400, 'x') + "\xE0\x81\x81]]></a>",
      "<a><![CDATA[\xF0\x80\x81\x81]]></a>",
      "<p:a/>",
      "<a xmlns:p='u'><p:b/></a>",
      "<a><!-- x -- y --></a>",
      std::string("<a/>\0", 5),  // a zero character after the document element ends the text
      std::string("<a/><!--c--> \0<b/>", 18),
      std::string("<a>\0</a>", 8),
      std::string("\0<a/>", 5),
  };
  for (const std::string& xml : cases) {
    const std::string pull = PullComplaint(xml);
    const std::string dom = DomComplaint(xml);
    EXPECT_EQ(pull.empty(), dom.empty()) << xml << "\npull: " << pull << "\ndom: " << dom;
  }
  EXPECT_NE(PullComplaint("<a>&e;</a>").find("reference to the entity '&e;' is not allowed"),
            std::string::npos);
  EXPECT_EQ(PullComplaint("<a>\n <b></c></a>"),
            DomComplaint("<a>\n <b></c></a>"));  // same text, same line and column
}

namespace {

std::string Declared(const std::string& encoding) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n";
}

std::string Ucs4(std::u16string_view text, bool little) {
  return kx::testing::IconvFromUtf8(ToUtf8(text), little ? "UCS-4LE" : "UCS-4BE");
}

}  // namespace

// Both readers take or refuse the same bytes: every encoding the parser has
// a converter for but those they would read differently, declared or told
// by the first bytes; a document in one of these fails before its first
// node, with the same text at the same place in both, where the parser
// refuses a name it does not know. Bytes that do not convert fail wherever
// they stand, after the document element too.
TEST(XmlPullReader, TakesTheEncodingsAndBytesTheDocumentModelTakes) {
  const std::string z9 =
      "<z9Document FormatVersion=\"1.5\" Type=\"Default\"><Content RootNode=\"/k\">"
      "<Property Name=\"A\" DataType=\"UCS2STR\">x</Property></Content></z9Document>";
  const auto declared = Declared;
  const std::string unconverted = "the input cannot be read in its encoding";
  const std::string refused = "(any reason)";
  const std::string at = "the XML document is not well-formed (line 1, column ";
  struct Case {
    std::string xml;
    std::string complaint;  // how both readers' texts end; "" when both read the document
  };
  const Case cases[] = {
      // An export file in UTF-7 with a byte after the document element that
      // does not convert in it. UTF-7 may write a CR without a 0x0D byte.
      {declared("UTF-7") + z9 + "\xFF", at + "37): Unsupported encoding UTF-7"},
      {declared("UTF-7") + "<a>+AA0ACg-</a>", at + "37): Unsupported encoding UTF-7"},
      {declared("UTF-7-IMAP") + "<a/>", at + "42): Unsupported encoding UTF-7-IMAP"},
      {declared("unicode-1-1-utf-7") + "<a/>", at + "49): Unsupported encoding unicode-1-1-utf-7"},  // ICU's
      // ICU's converters with a state or with characters a piece may cut,
      // which the parser hands every piece as the last one.
      {declared("HZ") + "<a/>", at + "34): Unsupported encoding HZ"},
      {declared("HZ-GB-2312") + "<a>~{<:Ky2~}</a>", at + "42): Unsupported encoding HZ-GB-2312"},
      {declared("SCSU") + "<a/>", at + "36): Unsupported encoding SCSU"},
      {declared("CESU-8") + "<a/>", at + "38): Unsupported encoding CESU-8"},
      // ICU's multi-byte code pages of more than two bytes a character.
      {declared("x-euc-jp") + "<a>\xC6\xFC</a>", at + "40): Unsupported encoding x-euc-jp"},
      // A name the parser has no converter for: its own refusal, in the same place.
      {declared("no-such-thing") + "<a/>", at + "45): Unsupported encoding no-such-thing"},
      {declared("UTF-8") + z9, ""},
      {declared("utf8") + z9, ""},
      {declared("ISO-8859-1") + "<a>\xE4</a>", ""},
      {declared("iso_8859-15") + "<a>\xA4</a>", ""},
      {declared("latin1") + "<a>\xE4</a>", ""},
      {declared("windows-1252") + "<a>\x80</a>", ""},
      {declared("CP1251") + "<a>\xC0</a>", ""},
      {declared("KOI8-R") + "<a>\xC1</a>", ""},
      {declared("US-ASCII") + "<a/>", ""},
      // Their registered aliases and Java's names.
      {declared("csISOLatin1") + "<a>\xE4</a>", ""},
      {declared("IBM819") + "<a>\xE4</a>", ""},
      {declared("ISO646-US") + "<a/>", ""},
      {declared("greek") + "<a>\xE1</a>", ""},
      {declared("ISO-8859-8-I") + "<a>\xE0</a>", ""},
      {declared("TIS-620") + "<a>\xA1</a>", ""},
      {declared("x-MacRoman") + "<a>\x80</a>", ""},
      // Multi-byte code pages, stateful ones among them, and other
      // encodings iconv or ICU read (x-mac-cyrillic, KS_C_5601-1987, x-gbk).
      {declared("Shift_JIS") + "<a>\x93\xFA\x96\x7B</a>", ""},
      {declared("EUC-JP") + "<a>\xC6\xFC</a>", ""},
      {declared("ISO-2022-JP") + "<a>\x1B$BF|\x1B(B</a>", ""},
      {declared("GBK") + "<a>\xD6\xD0</a>", ""},
      {declared("GB18030") + "<a>\x95\x32\x82\x36</a>", ""},
      {declared("Big5") + "<a>\xA4\xA4</a>", ""},
      {declared("EUC-KR") + "<a>\xC7\xD1</a>", ""},
      {declared("ISO-2022-KR") + "\x1B$)C<a>\x0E\x47\x51\x0F</a>", ""},
      {declared("KS_C_5601-1987") + "<a>\xC7\xD1</a>", ""},
      {declared("x-gbk") + "<a>\xD6\xD0</a>", ""},
      {declared("x-mac-cyrillic") + "<a>\x80</a>", ""},
      {declared("VISCII") + "<a>\x02</a>", ""},
      {kx::testing::IconvFromUtf8(declared("IBM1047") + "<a>[x]</a>", "IBM1047"), ""},
      {"\xFF\xFE" + Utf16LeBytes(u"<a>\u00E4</a>"), ""},
      {Utf16LeBytes(u"<?xml version=\"1.0\" encoding=\"UCS-2\"?><a>\u00E4</a>"), ""},
      // UTF-16 without a byte-order mark, in the order its first bytes show,
      // whichever name of 16-bit units it declares, characters beyond the
      // BMP too.
      {Utf16LeBytes(u"<?xml version=\"1.0\" encoding=\"UCS-2LE\"?><a>" + std::u16string(400, u'.') +
                    u"\U0001F600</a>"),
       ""},
      {Utf16LeBytes(u"<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><a>\U0001F600</a>"), ""},
      {Utf16LeBytes(u"<?xml version=\"1.0\" encoding=\"ISO-10646-UCS-2\"?><a>" + std::u16string(400, u'.') +
                    u"\u00E4</a>"),
       ""},
      {Encode({"UTF-16BE", nullptr, Encoding::Utf16Be, false},
              u"<?xml version=\"1.0\" encoding=\"UCS-2\"?><a>\u00E4</a>"),
       ""},
      // UCS-4 without a byte-order mark likewise, in 32-bit units.
      {Ucs4(u"<a>\u00E4\U0001F600</a>", true), ""},
      {Ucs4(u"<?xml version=\"1.0\" encoding=\"UCS-4\"?>\r\n<a>\u00E4</a>", false), ""},
      {Ucs4(u"<?xml version=\"1.0\" encoding=\"UTF-32\"?>\r\n<a>\u00E4</a>", true), ""},
      {Ucs4(u"<a/>\n<b/>", true), refused},  // zero bytes in characters end nothing
      {Ucs4(u"<a/>", true) + std::string(4, '\0') + "junk", ""},
      // Bytes that do not convert, after the document element too.
      {declared("windows-1252") + "<a>\x81</a>", refused},
      {declared("windows-1252") + "<a/>\x81", unconverted},
      {declared("windows-1252") + "<a/>\r\n<!--\x81-->", refused},
      {declared("ASCII") + "<a/>\xE4", unconverted},
      {declared("Shift_JIS") + "<a/>\x81", unconverted},  // half a character
      // A lead byte whose next byte does not continue it, wherever the
      // input is cut (ICU's converter dropped the lead byte at a piece's end).
      {declared("KS_C_5601-1987") + "<a>xx\xC7\r</a>", refused},
      {declared("KS_C_5601-1987") + "<a/>\xC7", unconverted},  // half a character
      {"\xFF\xFE" + Utf16LeBytes(u"<a/>") + "\x20", unconverted},  // half a character
      {"\xFF\xFE" + Utf16LeBytes(u"<a/>\xD800"), unconverted},       // half a pair
      {"\xFF\xFE" + Utf16LeBytes(u"<a/>\xDC00"), refused},           // a lone low surrogate
      {Ucs4(u"<a/>", false) + std::string(2, '\0'), unconverted},  // half a character
      // A zero character after the document element ends the text, but
      // for bytes before it that do not convert.
      {declared("windows-1252") + "<a/>" + std::string("\0\x81", 2), ""},
      {declared("windows-1252") + "<a/>" + std::string("\x81\0", 2), unconverted},
      {declared("Shift_JIS") + "<a/>\r" + std::string("\xFF\0", 2), unconverted},
      {"\xFF\xFE" + Utf16LeBytes(std::u16string(u"<a/>\0\xD800", 6)), ""},
  };
  for (const Case& c : cases) {
    const std::string pull = PullComplaint(c.xml);
    const std::string dom = DomComplaint(c.xml);
    for (const std::string& said : {pull, dom}) {
      EXPECT_EQ(said.empty(), c.complaint.empty()) << c.xml << "\n" << said;
      if (c.complaint != refused) {
        EXPECT_TRUE(said.ends_with(c.complaint)) << c.xml << "\n" << said;
      }
    }
    if (c.complaint.starts_with(at)) {
      EXPECT_EQ(pull, dom) << c.xml;
    }
  }
  // An ASCII declaration naming EBCDIC: the parser reads on in EBCDIC after
  // the name and fails there.
  for (const std::string& said : {PullComplaint(declared("IBM037") + "<a/>"), DomComplaint(declared("IBM037") + "<a/>")})
    EXPECT_TRUE(said.starts_with(at + "38)")) << said;
  // ICU's code pages whatever the slices: a lead byte whose next byte does
  // not continue it, or that ends the input, fails.
  for (const size_t slice : {1, 2, 3, 5, 7}) {
    kx::platform::SetXmlPullSliceForTesting(slice);
    for (const char* xml : {"<a>xx\xC7\r</a>", "<a>x\xC7\x0A</a>", "<a/>\xC7"})
      EXPECT_FALSE(PullComplaint(declared("KS_C_5601-1987") + xml).empty()) << xml << ", slice " << slice;
  }
  kx::platform::SetXmlPullSliceForTesting(0);
}

// A name of UTF-8 written otherwise reads as UTF-8, and bytes that are no
// UTF-8 fail as they do under "UTF-8" (a converter found for the name would
// drop them).
TEST(XmlPullReader, ReadsUtf8ByAnyName) {
  const std::string z9 =
      "<z9Document FormatVersion=\"1.5\" Type=\"Default\"><Content RootNode=\"/k\">"
      "<Property Name=\"A\" DataType=\"UCS2STR\">x</Property></Content></z9Document>";
  const std::string bodies[] = {"<a>x\xC3\xA4y</a>", "<a>x\xE4y</a>", z9 + "\xED\xA0\x80", "<a/>\xC3"};
  // Declarations of one length, so that the texts name the same columns.
  auto declared = [](const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"" + name + "\"" + std::string(6 - name.size(), ' ') + "?>";
  };
  for (const std::string& body : bodies) {
    const std::string utf8 = declared("UTF-8") + body;
    const std::vector<std::string> want = TraceOrRefusal([&] { return kx::platform::ModelTrace(utf8); });
    for (const char* name : {"utf_8", "UTF_8", "UTF--8", "utf8"}) {
      const std::string xml = declared(name) + body;
      EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::ModelTrace(xml); }), want) << xml;
      EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::PullTrace(xml); }), want) << xml;
    }
  }
}

// The names of Shift_JIS read as code page 932, in which Windows writes it:
// 0x5C is "\" and 0x7E "~", also as the second byte of a character.
TEST(XmlPullReader, ReadsShiftJisAsCodePage932) {
  const std::string body = ToUtf8(u"<a p=\"C:\\Temp\\x~1\">\u8868\\\u65E5~\u2460\uFF71</a>");
  const std::vector<std::string> want = kx::platform::ModelTrace(body);
  for (const char* name : {"Shift_JIS", "shift-jis", "SJIS", "MS_Kanji", "csShiftJIS", "x-sjis", "MS932",
                           "windows-31j", "CP932"}) {
    const std::string xml = Declared(name) + kx::testing::IconvFromUtf8(body, "CP932");
    EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::ModelTrace(xml); }), want) << name;
    EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::PullTrace(xml); }), want) << name;
  }
}

// ICU's code pages of one- and two-byte characters read alike in both
// readers however many other encoding names the process has met before: a
// long-running host reads documents under hundreds of names and spellings.
TEST(XmlPullReader, ReadsIcuCodePagesAfterManyOtherNames) {
  for (int i = 0; i < 300; ++i) {
    const std::string xml = Declared("no-such-encoding-" + std::to_string(i)) + "<a/>";
    PullComplaint(xml);
    DomComplaint(xml);
  }
  const struct {
    const char* name;  // names that reach ICU's converter only, met here first
    std::string bytes;
    const char16_t* text;
  } cases[] = {
      {"windows-949", "\xC7\xD1\xB1\xDB", u"\uD55C\uAE00"},
      {"ms949", "\xC7\xD1", u"\uD55C"},
      {"csbig5", "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
      {"ibm-1386", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> want =
        kx::platform::ModelTrace(ToUtf8(u"<a>" + std::u16string(c.text) + u"</a>"));
    const std::string xml = Declared(c.name) + "<a>" + c.bytes + "</a>";
    EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::ModelTrace(xml); }), want) << c.name;
    EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::PullTrace(xml); }), want) << c.name;
  }
  // Spellings that differ in "-" and "_" alone may reach different
  // converters: EUC-JP iconv's, EUC_JP ICU's of three-byte characters, which
  // the readers refuse. Each keeps its own answer, whichever came first.
  for (const char* name : {"eUc_Jp", "eUc-Jp", "eUc_Jp"}) {
    const std::string xml = Declared(name) + "<a>\xC6\xFC</a>";
    const std::string want = std::string_view(name) == "eUc-Jp"
                                 ? ""
                                 : "the XML document is not well-formed (line 1, column 38): Unsupported encoding eUc_Jp";
    EXPECT_EQ(PullComplaint(xml), want) << name;
    EXPECT_EQ(DomComplaint(xml), want) << name;
  }
}

// The blanks of a declaration change nothing: one padded beyond a kilobyte,
// before the encoding's name or after it, names its encoding as a short one
// does, in both readers, from memory and from a stream, in every form a
// declaration is read in.
TEST(XmlPullReader, ALongDeclarationReadsAsAShortOne) {
  const std::u16string text = u"<a p=\"C:\\Temp\">\u8868\\~</a>";
  const struct {
    const char* name;   // the name declared
    const char* bytes;  // iconv's name of the encoding the document is in
  } cases[] = {
      {"Shift_JIS", "CP932"},
      {"utf_8", "UTF-8"},
      {"UTF-16", "UTF-8"},  // a host's UTF-16 text as UTF-8
      {"KS_C_5601-1987", "EUC-KR"},
      {"ISO-2022-JP", "ISO-2022-JP"},
      {"windows-1252", "UTF-8"},  // bytes beyond ASCII read as windows-1252
      {"UTF-16BE", "UTF-16LE"},   // no byte-order mark: the order of the first bytes
      {"UCS-4", "UCS-4LE"},
  };
  for (const auto& c : cases) {
    auto declared = [&](size_t blanks, bool after) {
      const std::u16string pad(blanks, u' ');
      const std::u16string xml = u"<?xml version=\"1.0\"" + (after ? u" " : pad) + u"encoding=\"" + ToUtf16(c.name) +
                                 u"\"" + (after ? pad : u"") + u"?>" + text;
      return kx::testing::IconvFromUtf8(ToUtf8(xml), c.bytes);
    };
    const std::vector<std::string> want = TraceOrRefusal([&] { return kx::platform::ModelTrace(declared(1, false)); });
    ASSERT_EQ(want, TraceOrRefusal([&] { return kx::platform::PullTrace(declared(1, false)); })) << c.name;
    for (const size_t blanks : {1100, 5000}) {
      for (const bool after : {false, true}) {
        const std::string xml = declared(blanks, after);
        const std::string what = std::string(c.name) + ", " + std::to_string(blanks) + (after ? " after" : " before");
        EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::ModelTrace(xml); }), want) << what;
        EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::PullTrace(xml); }), want) << what;
        TrickleStream stream(xml, 7);
        XmlPullReader r(stream);
        EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::PullTrace(r); }), want) << what << ", reads of 7";
      }
    }
  }
}

// A declaration must end, or have named its encoding, within the first
// mebibyte of the document: beyond it both readers refuse it in the same
// words, from memory and from a stream, in every form a declaration is read
// in. Within it, or after the name, it reads.
TEST(XmlPullReader, ADeclarationNamesItsEncodingWithinAMebibyte) {
  constexpr size_t kMebibyte = 1024 * 1024;
  const std::vector<std::string> refused = {
      "refused: the XML document is too large (an XML declaration of more than 1048576 bytes)"};
  const std::string utf8 = ToUtf8(u"<a>C:\\\u8868</a>");
  const std::vector<std::string> read = kx::platform::ModelTrace(utf8);
  const std::string body = kx::testing::IconvFromUtf8(utf8, "CP932");
  // Blanks before "encoding" and after the name.
  auto declared = [&](size_t before, size_t after) {
    return "<?xml version=\"1.0\"" + std::string(before, ' ') + "encoding=\"Shift_JIS\"" + std::string(after, ' ') +
           "?>" + body;
  };
  const size_t shortest = declared(0, 0).size() - body.size() - 2;  // to the name's closing quote
  const struct {
    std::string xml;
    std::vector<std::string> want;
    const char* what;
  } cases[] = {
      {declared(kMebibyte - shortest, 0), read, "the name ends at the mebibyte's last byte"},
      {declared(kMebibyte - shortest + 1, 0), refused, "one byte beyond it"},
      {declared(1, 2 * kMebibyte), read, "blanks after the name"},
      {"<?xml version=\"1.0\"" + std::string(kMebibyte, ' ') + "?><a/>", refused, "no encoding named"},
      {"<?xml version=\"1." + std::string(kMebibyte, '0') + "\"?><a/>", refused, "a long version"},
      {Utf16LeBytes(u"<?xml version=\"1.0\"" + std::u16string(kMebibyte / 2, u' ') + u"?><a/>"), refused,
       "UTF-16 without a byte-order mark"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::ModelTrace(c.xml); }), c.want) << c.what;
    EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::PullTrace(c.xml); }), c.want) << c.what;
    TrickleStream stream(c.xml, 4096);
    XmlPullReader r(stream);
    EXPECT_EQ(TraceOrRefusal([&] { return kx::platform::PullTrace(r); }), c.want) << c.what << ", from a stream";
  }
  // A declaration cut off by the end of a shorter document is the parser's
  // to refuse, as ever.
  const std::string cut = "<?xml version=\"1.0\"" + std::string(5000, ' ');
  EXPECT_NE(PullComplaint(cut).find("parsing XML declaration"), std::string::npos);
  EXPECT_FALSE(DomComplaint(cut).empty());
}

// A UTF-16 document without a byte-order mark whose declaration names UTF-16
// in the other byte order, or another name of 16-bit units, is taken or
// refused alike by both readers wherever the input is cut: the readers must
// not switch the byte order at a point that depends on how much of the
// input the parser has converted by then.
TEST(XmlPullReader, ADeclaredUtf16OrderReadsAlikeWhereverTheInputIsCut) {
  auto big = [](std::u16string_view text) { return Encode({"UTF-16BE", nullptr, Encoding::Utf16Be, false}, text); };
  auto little = [](std::u16string_view text) { return Utf16LeBytes(text); };
  // A refusal counts as one, whatever its words.
  auto outcome = [](auto&& read) {
    try {
      return read();
    } catch (const EDOMParseError&) {
      return std::vector<std::string>{"refused"};
    }
  };
  // The declared name and where the rest stands, for the failure's text.
  std::vector<std::pair<std::string, std::string>> documents;
  for (const char16_t* name : {u"UTF-16BE", u"UCS-2BE", u"UNICODEBIG"}) {
    const std::u16string head = u"<?xml version=\"1.0\" encoding=\"" + std::u16string(name) + u"\"?>";
    documents.push_back({little(head) + big(u"<a>\u00E4</a>"), ToUtf8(name) + ", rest in its order"});
    documents.push_back({little(head + u"<a>\u00E4</a>"), ToUtf8(name) + ", all in the order of \"<?\""});
  }
  for (const char16_t* name : {u"UTF-16LE", u"UCS-2LE", u"UNICODELITTLE"}) {
    const std::u16string head = u"<?xml version=\"1.0\" encoding=\"" + std::u16string(name) + u"\"?>";
    documents.push_back({big(head) + little(u"<a>\u00E4</a>"), ToUtf8(name) + ", rest in its order"});
    documents.push_back({big(head + u"<a>\u00E4</a>"), ToUtf8(name) + ", all in the order of \"<?\""});
  }
  for (const auto& [xml, what] : documents) {
    const std::vector<std::string> model = outcome([&] { return kx::platform::ModelTrace(xml); });
    for (const size_t slice : {0, 1, 2, 3, 7}) {
      kx::platform::SetXmlPullSliceForTesting(slice);
      EXPECT_EQ(outcome([&] { return kx::platform::PullTrace(xml); }), model) << what << ", slice " << slice;
    }
    kx::platform::SetXmlPullSliceForTesting(0);
    for (const int64_t most : {1, 2, 3, 5, 7}) {
      TrickleStream stream(xml, most);
      XmlPullReader r(stream);
      EXPECT_EQ(outcome([&] { return kx::platform::PullTrace(r); }), model) << what << ", reads of " << most;
    }
  }
}

namespace {

// Entities that each refer ten times to the one before: "&e9;" stands for
// a billion "lol"s, in a text of a few hundred bytes.
std::string Laughs(const std::string& body, const std::string& more = "") {
  std::string decls = "<!ENTITY e0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    std::string refs;
    for (int k = 0; k < 10; ++k) refs += "&e" + std::to_string(i - 1) + ";";
    decls += "<!ENTITY e" + std::to_string(i) + " \"" + refs + "\">";
  }
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE r [" + decls + more + "]>\n" + body;
}

}  // namespace

TEST(XmlPullReader, RefusesDeclaredEntitiesBeforeExpandingAny) {
  const std::string cases[] = {
      Laughs("<r>&e9;</r>"),
      Laughs("<r a=\"&e9;\"/>"),
      Laughs("<r>&amp;<x/><x a=\"1\">&e9;</x></r>"),
      Laughs("<r/>", "<!ATTLIST r a CDATA \"&e9;\">"),  // an attribute's default value
  };
  for (const std::string& xml : cases) {
    const std::string pull = PullComplaint(xml);
    EXPECT_NE(pull.find("reference to the entity '&e9;' is not allowed"), std::string::npos)
        << xml << "\n" << pull;
    EXPECT_EQ(pull, DomComplaint(xml)) << xml;
  }
  // Declarations that nothing uses harm nothing.
  EXPECT_EQ(PullComplaint(Laughs("<r>&amp;</r>")), "");
  EXPECT_EQ(DomComplaint(Laughs("<r>&amp;</r>")), "");
  // Nothing of an entity reaches the caller before the refusal (the parser
  // gets to the reference while the caller takes the text in pieces).
  const std::string xml =
      "<!DOCTYPE r [<!ENTITY e \"text\">]><r>" + std::string(40000, '.') + "&e;</r>";
  XmlPullReader r(xml);
  ASSERT_TRUE(r.Read());
  ASSERT_EQ(r.Kind(), XmlPullNode::StartElement);
  std::string handedOn;
  EXPECT_THROW(r.ReadText([&](std::string_view piece) { handedOn.append(piece); }), EDOMParseError);
  EXPECT_EQ(handedOn.find("text"), std::string::npos);
}

// Beyond these shapes the parser's work grows with the square of the text.
TEST(XmlPullReader, RefusesWhatPassesTheParsersLimitsAsTheDocumentModel) {
  const auto repeat = [](size_t count, const auto& unit) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += unit(i);
    return s;
  };
  const auto names = [&](size_t n) {
    return "<r>" + repeat(n, [](size_t i) { return "<n" + std::to_string(i) + "/>"; }) + "</r>";
  };
  const auto attributes = [&](size_t n) {
    return "<r><e" + repeat(n, [](size_t i) { return " a" + std::to_string(i) + "='1'"; }) + "/></r>";
  };
  const std::string kTooLarge = "the XML document is too large (";
  struct Case {
    std::string xml;
    std::string complaint;  // "" when the document is read
  };
  const Case cases[] = {
      {names(60000), ""},
      {names(kx::platform::kMaxXmlNames + 100), kTooLarge + "more than 65536 distinct names)"},
      {attributes(kx::platform::kMaxXmlAttributes), ""},
      {attributes(2100), kTooLarge + "an element with more than 1024 attributes)"},
      // One start tag the parser would get whole only at its end.
      {attributes(20000), kTooLarge + "an element with more than 1024 attributes)"},
      {repeat(2100, [](size_t i) { return "<e xmlns:p" + std::to_string(i) + "='u'>"; }) +
           repeat(2100, [](size_t) { return std::string("</e>"); }),
       kTooLarge + "more than 1024 namespace declarations in scope)"},
      {"<!DOCTYPE r [" + repeat(1100, [](size_t i) {
         return "<!ATTLIST r a" + std::to_string(i) + " CDATA 'x'>";
       }) + "]><r/>",
       kTooLarge + "more than 1024 attribute declarations)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PullComplaint(c.xml), c.complaint) << c.xml.substr(0, 60);
    EXPECT_EQ(DomComplaint(c.xml), c.complaint) << c.xml.substr(0, 60);
  }
  // Declarations after a fault, which stops the document model's reports of
  // them while its parser goes on keeping their defaults: it reads no more.
  const std::string declarations =
      "<!-- a -- b --><!DOCTYPE r [" + repeat(20000, [](size_t i) {
        return "<!ATTLIST r a" + std::to_string(i) + " CDATA 'x'>";
      }) + "]><r/>";
  EXPECT_EQ(PullComplaint(declarations).rfind("the XML document is not well-formed", 0), 0u);
  EXPECT_EQ(DomComplaint(declarations).rfind("the XML document is not well-formed", 0), 0u);
  // The document model keeps short texts with the names; the reader does not.
  const std::string digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::string texts = "<r>" + repeat(70000, [&](size_t i) {
                              return "<t>" + std::string{digits[i % 62], digits[i / 62 % 62], digits[i / 3844]} +
                                     "</t>";
                            }) + "</r>";
  EXPECT_EQ(PullComplaint(texts), "");
  EXPECT_EQ(DomComplaint(texts), kTooLarge + "more than 65536 distinct names)");
}

TEST(XmlPullReader, DefaultedAttributesAreNotThere) {
  EXPECT_EQ(TraceOf("<!DOCTYPE a [<!ATTLIST a d CDATA 'dflt'>]><a e='1'/>"), "0 <a e=1\n0 </a\n");
}

TEST(XmlPullReader, NothingReachesTheThreadsErrorHandlers) {
  static int calls = 0;
  struct Handler {
    static void Generic(void*, const char*, ...) { ++calls; }
    static void Structured(void*, xmlError*) { ++calls; }
  };
  xmlSetGenericErrorFunc(nullptr, &Handler::Generic);
  xmlSetStructuredErrorFunc(nullptr, &Handler::Structured);
  // An encoding conversion that fails is reported without a parser context.
  EXPECT_FALSE(PullComplaint("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x81</a>").empty());
  EXPECT_FALSE(PullComplaint("<a></b>").empty());
  EXPECT_FALSE(PullComplaint(std::string("<\0\0\0\0\0\0\0", 8)).empty());  // the first four bytes already
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(xmlGenericError, &Handler::Generic);  // put back as it was
  EXPECT_EQ(xmlStructuredError, &Handler::Structured);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

TEST(XmlPullReader, ReadTextHandsTheOneTextOnInPieces) {
  struct Case {
    std::string xml;
    std::string text;
    XmlTextShape shape;
  };
  const Case cases[] = {
      {"<d/>", "", {}},
      {"<d></d>", "", {}},
      {"<d><![CDATA[]]></d>", "", {.Texts = 1, .CData = true}},
      {"<d>a&amp;b</d>", "a&b", {.Texts = 1}},
      {"<d><![CDATA[ab]]><![CDATA[c]]></d>", "abc", {.Texts = 1, .CData = true}},
      {"<d> <![CDATA[ab]]></d>", " ", {.Texts = 2, .CData = true}},
      {"<d>ab<x>deep</x></d>", "ab", {.Texts = 1, .Elements = true}},
      {"<d><x>deep</x>ab</d>", "", {.Texts = 1, .Elements = true}},
      {"<d>ab<!--c--></d>", "ab", {.Texts = 1, .Other = true}},
      {"<d><?p?>ab</d>", "", {.Texts = 1, .Other = true}},
  };
  for (const Case& c : cases) {
    const auto [text, shape] = StreamedText(c.xml);
    EXPECT_EQ(text, c.text) << c.xml;
    EXPECT_EQ(shape.Texts, c.shape.Texts) << c.xml;
    EXPECT_EQ(shape.Elements, c.shape.Elements) << c.xml;
    EXPECT_EQ(shape.Other, c.shape.Other) << c.xml;
    EXPECT_EQ(shape.CData, c.shape.CData) << c.xml;
    // Single() is what the document model reads as the element's text.
    const XmlDocument doc = XmlDocument::Load(c.xml);
    bool modelReads = true;
    try {
      EXPECT_EQ(ToUtf8(doc.DocumentElement().Text()), text) << c.xml;
    } catch (const EXMLDocError&) {
      modelReads = false;
    }
    EXPECT_EQ(shape.Single(), modelReads) << c.xml;
  }
}

TEST(XmlPullReader, LongTextsStreamFromMemoryAndFromStreams) {
  std::string body;
  std::string plain;  // what the parser makes of it
  for (int i = 0; body.size() < 3'000'000; ++i) {
    body += std::to_string(i) + (i % 5 ? " " : "\r\n");
    plain += std::to_string(i) + (i % 5 ? " " : "\n");
  }
  for (const bool cdata : {false, true}) {
    const std::string xml = "<r><x>lead</x><d>" + (cdata ? "<![CDATA[" + body + "]]>" : body) +
                            "</d><y/></r>";
    ReadOnlyMemoryStream stream(xml);
    XmlPullReader fromMemory(xml);
    XmlPullReader fromStream(stream);
    for (XmlPullReader* r : {&fromMemory, &fromStream}) {
      ASSERT_TRUE(r->Read());
      ASSERT_TRUE(r->NextChild(0));
      EXPECT_EQ(r->Name(), "x");
      ASSERT_TRUE(r->NextChild(0));
      EXPECT_EQ(r->Name(), "d");
      std::string text;
      size_t pieces = 0;
      EXPECT_TRUE(r->ReadText([&](std::string_view p) {
                     text.append(p);
                     ++pieces;
                   }).Single());
      EXPECT_TRUE(text == plain) << "cdata " << cdata;
      EXPECT_GT(pieces, 100u);  // handed on as it came, not gathered
      ASSERT_TRUE(r->NextChild(0));
      EXPECT_EQ(r->Name(), "y");
      EXPECT_FALSE(r->NextChild(0));
      EXPECT_EQ(r->Kind(), XmlPullNode::EndElement);
      EXPECT_FALSE(r->Read());
    }
  }
}

// The sanitizers' allocator reports a full memory instead of raising
// std::bad_alloc: the plain build alone runs this.
#if !defined(__SANITIZE_ADDRESS__)
namespace {

// "<d>" + Size bytes of text + "</d>", made as it is read.
class GeneratedStream : public Stream {
 public:
  explicit GeneratedStream(int64_t Size) : size_(Size + 7) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    auto* out = static_cast<char*>(Buffer);
    const int64_t n = std::min(Count, size_ - position_);
    for (int64_t i = 0; i < n; ++i, ++position_)
      out[i] = position_ < 3 ? "<d>"[position_] : position_ >= size_ - 4 ? "</d>"[position_ - size_ + 4] : 'x';
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == soBeginning) position_ = Offset;
    if (Origin == soCurrent) position_ += Offset;
    if (Origin == soEnd) position_ = size_ + Offset;
    return position_;
  }
  void SetSize(int64_t) override {}
  int64_t Size() override { return size_; }

 private:
  int64_t size_;
  int64_t position_ = 0;
};

}  // namespace

// A stream is read ahead by a few blocks at most, whatever its size: a text
// of 64 MiB streams through a reader that may take 16 MiB.
TEST(XmlPullReader, AStreamIsReadInLittleMemory) {
  constexpr int64_t kText = int64_t{64} << 20;
  auto readWithLittleMemory = [] {
    GeneratedStream stream(kText);
    kx::testing::LimitAddressSpace(uint64_t{16} << 20);
    try {
      XmlPullReader r(stream);
      int64_t text = 0;
      const bool single = r.Read() && r.ReadText([&](std::string_view p) { text += std::ssize(p); }).Single();
      std::_Exit(single && !r.Read() && text == kText ? 0 : 1);
    } catch (const std::bad_alloc&) {
      std::_Exit(2);
    }
  };
  EXPECT_EXIT(readWithLittleMemory(), ::testing::ExitedWithCode(0), "");
}

// What the readers remember of the encodings they met stays small however
// long the names documents declare: a declaration may run to a mebibyte, and
// a host that reads a hundred documents each naming another made-up
// encoding of nearly that length keeps none of them. Each is refused as an
// encoding the parser does not know, in a process that may grow by 64 MiB.
TEST(XmlPullReader, LongEncodingNamesAreNotKept) {
  const std::string report = kx::testing::InChild([] {
    kx::testing::LimitAddressSpace(uint64_t{64} << 20);
    int refused = 0;
    try {
      for (int i = 0; i < 120; ++i) {
        std::string name = "X" + std::to_string(i) + "-";
        name.resize(1000 * 1000, 'A');
        const std::string xml = "<?xml version=\"1.0\" encoding=\"" + name + "\"?><a/>";
        for (const std::string& said : {PullComplaint(xml), DomComplaint(xml)})
          refused += said.find("Unsupported encoding X" + std::to_string(i) + "-AAA") != std::string::npos;
      }
    } catch (const std::bad_alloc&) {
      return "out of memory after " + std::to_string(refused) + " refusals";
    }
    return std::to_string(refused) + " refusals";
  });
  EXPECT_EQ(report, "240 refusals");
}
#endif

TEST(XmlPullReader, SkipAndNextChildPassOverContent) {
  const std::string xml =
      "<r>t0<a>x<b>y</b><![CDATA[z]]></a>t1<!--c--><b k='v'>t2<c/></b>t3</r>";
  XmlPullReader r(xml);
  ASSERT_TRUE(r.Read());
  ASSERT_TRUE(r.NextChild(0));
  EXPECT_EQ(r.Name(), "a");
  ASSERT_TRUE(r.Read());  // "x": into the child, then on to the next one
  EXPECT_EQ(r.Value(), "x");
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.Name(), "b");
  ASSERT_TRUE(r.NextChild(0));
  EXPECT_EQ(r.Name(), "b");
  ASSERT_NE(r.Attribute("k"), nullptr);
  EXPECT_EQ(*r.Attribute("k"), "v");
  EXPECT_EQ(r.Attribute("K"), nullptr);
  r.Skip();
  EXPECT_EQ(r.Kind(), XmlPullNode::EndElement);
  EXPECT_EQ(r.Name(), "b");
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.Value(), "t3");
  EXPECT_FALSE(r.NextChild(0));
  EXPECT_EQ(r.Name(), "r");
  EXPECT_FALSE(r.NextChild(0));  // stays at the end
  EXPECT_FALSE(r.Read());
}

TEST(XmlPullReader, AnErrorOfThePieceEndsTheReader) {
  const std::string xml = "<r><d>" + std::string(100000, 'a') + "</d></r>";
  XmlPullReader r(xml);
  ASSERT_TRUE(r.Read());
  ASSERT_TRUE(r.NextChild(0));
  EXPECT_THROW(r.ReadText([](std::string_view) { throw std::runtime_error("full"); }),
               std::runtime_error);
  EXPECT_THROW(r.Read(), std::runtime_error);
}

TEST(XmlPullReader, ParseErrorsCarryTheirPosition) {
  try {
    XmlPullReader r("<r>\n<a>1</a>\n<b></c>\n</r>");
    while (r.Read()) {
    }
    FAIL() << "no error";
  } catch (const EDOMParseError& e) {
    EXPECT_EQ(e.Line, 3);
    EXPECT_GT(e.Column, 0);
  }
}
