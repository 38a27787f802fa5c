// platform/xml/XmlParseSupport.h — what the two readers of this folder (the
// document model and the pull reader) share about running libxml2's parser,
// so both accept and refuse exactly the same texts. For platform/xml only.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Text.h"

namespace kx::platform::xml_detail {

// The options of every parse: blob-sized text nodes, no network, nothing
// printed. No entity substitution, DTD loading, default attributes or
// XInclude.
inline constexpr int kParseOptions =
    XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// How the parser is to read a document, as its first bytes tell. A
// byte-order mark decides the encoding by itself, and so do the first
// bytes of UTF-16 without one ("<?" in either order) when the declaration
// names an encoding of 16-bit units, of either order or none (the parser
// would switch to the order of its converter for the name where it has
// converted so far, which depends on where the input is cut), and the
// first bytes of UCS-4 ("<" in either order) when it names no encoding or
// one of 32-bit units. Where the declaration reads as ASCII, a name of an
// encoding of 16- or 32-bit units is wrong (hosts convert UTF-16 text to
// UTF-8 and leave the declaration as it was), and a name that is UTF-8
// written otherwise ("utf_8", "UTF--8") means UTF-8, which the parser
// reads without a converter; a converter found under such a name would
// drop what is no UTF-8. In these cases the declared encoding is ignored.
// The names of Shift_JIS (Shift_JIS, SJIS, MS_Kanji, csShiftJIS, x-sjis,
// MS932, windows-31j) are read as code page 932 (windows-31j), as the
// WHATWG Encoding Standard reads them: the converter of Shift_JIS itself
// reads 0x5C as "¥" and 0x7E as "‾", and would change every Windows path.
// A declaration is read whole, however many blanks it holds; one that goes
// on beyond kDeclarationBytes is refused. The encoding it names (but
// UTF-8 and UTF-16) is read from the first byte on, as the parser would
// read it from the end of the name on.
inline constexpr size_t kDeclarationBytes = 1024 * 1024;
// The bytes that start a character of two bytes in a code page; the
// others are characters by themselves.
using LeadBytes = std::shared_ptr<const std::array<bool, 256>>;

struct XmlReading {
  int Options = kParseOptions;
  // The converter to read with, whatever the document declares; "" for
  // the parser's own choice.
  std::string Encoding;
  // The width of the code units the parser reads: 2 for UTF-16, 4 for
  // UCS-4, else 1.
  size_t Unit = 1;
  // Where a refusal of the document's encoding stands: right after the
  // name its declaration gives, where the parser refuses a name it does not
  // know; the start without one.
  int Line = 1;
  int Column = 1;
  // The encoding the declaration names when the parser would switch to a
  // converter for it that ReadsAlike refuses; "" else.
  std::string Refused;
  // For one of ICU's code pages of one- and two-byte characters, its lead
  // bytes: the readers hand the parser its text in pieces that end where a
  // character ends (CharacterCut). Null for other encodings.
  LeadBytes Leads;
  // The limit the declaration passes, as PassedLimit says it: "an XML
  // declaration of more than 1048576 bytes"; "" else.
  std::string Passed;
};
// First(N): the document's first N bytes, fewer only where it is shorter.
// It is asked for more as long as the declaration goes on.
XmlReading ReadingFor(const std::function<std::string_view(size_t)>& First);

// The parser's refusals. The parser context's _private must point to a
// ParseRefusal while it runs with these as its getEntity,
// getParameterEntity, entityDecl and startDocument handlers.
//
// Entities: a reference to any entity but the five predefined ones, in
// content, in an attribute value or in an attribute's default value, is
// noted (the first one, where it stood) and answered "none", and the parse
// fails there, so nothing declared is ever expanded (an entity that refers
// to others costs the parser work that grows with the product of their
// references, so no expansion may start). Declarations may refer to each
// other; they are kept but never used.
//
// Encodings: a document in an encoding that ReadsAlike refuses, declared or
// told by its first bytes, fails before its first node with the text of
// one in an encoding the parser does not know, at the place of Reading;
// one whose declaration passes a limit, with LimitText.
struct ParseRefusal {
  bool Refused = false;
  std::string Entity;    // "&name;" or "%name;"
  std::string Encoding;  // the encoding refused, when it was no entity
  std::string Limit;     // Reading.Passed, when it was that
  int Line = 0;
  int Column = 0;
  void* Owner = nullptr;  // free for the parser's user
  // The entity whose declaration the parser is completing: it looks that
  // one up once, to keep the declaration's text with it.
  const xmlChar* Declaring = nullptr;
  // How the document is read: ReadingFor its first bytes.
  XmlReading Reading;
};
xmlEntity* RefusingGetEntity(void* Ctx, const xmlChar* Name);
xmlEntity* RefusingGetParameterEntity(void* Ctx, const xmlChar* Name);
void NotingEntityDecl(void* Ctx, const xmlChar* Name, int Type, const xmlChar* PublicId,
                      const xmlChar* SystemId, xmlChar* Content);
// Notes a reference the parser reports without asking first.
void RefuseReference(xmlParserCtxt* Ctxt, const xmlChar* Name);
// Notes the refusal of the document's encoding, the one named Name, at the
// place of Refusal.Reading (unless a refusal is noted already).
void RefuseEncoding(ParseRefusal& Refusal, const char* Name) noexcept;
// Refusal.Reading := ReadingFor(First), noting the refusal of the declared
// encoding or of the declaration when ReadingFor refuses it already.
void BeginReading(ParseRefusal& Refusal, const std::function<std::string_view(size_t)>& First);
void CheckingStartDocument(void* Ctx);

// Whether both readers read a document alike in the encoding named Name,
// with the parser's converter for it, when they read it as Reading says:
// every encoding the parser finds a converter for, unless
//  - its code units are of another width than Reading.Unit, which the
//    readers would cut and end the text at differently;
//  - the converter is one of ICU's but for a byte-wide encoding or a code
//    page of one- and two-byte characters whose lead bytes Reading.Leads
//    holds: the parser hands ICU every piece of the input as if it were
//    the last, and ICU then reads a text cut into pieces otherwise than the
//    same text whole: it loses a shift state (HZ, ISO-2022, SCSU, BOCU-1)
//    and drops a lead byte that ends a piece when the next one does not
//    continue it (in its multi-byte code pages and UTF-8 forms), which
//    pieces that end where a character ends avoid;
//  - it is UTF-7 (also its IMAP form), which may write a CR without a byte
//    0x0D, so no byte tells the pull reader where not to cut the input
//    between a CR and its LF.
// UTF-8 the parser reads without a converter; false for a name it has none
// for.
bool ReadsAlike(const std::string& Name, const XmlReading& Reading);

// For Text in a code page with the lead bytes Leads, from the start of a
// character on: where the last character that ends within its first Want
// bytes ends, or the first one after them when none does; Text.size() when
// no character ends within it. The parser holds a 0x0D byte back at the
// end of a piece (a CR whose LF may come with the next one), so a piece
// never ends with a lead byte and 0x0D.
size_t CharacterCut(std::string_view Text, size_t Want, const std::array<bool, 256>& Leads);
// Whether Text, from the start of a character on, ends where one ends: a
// lead byte at the end of the input is a character cut off, which ICU's
// converter drops without a word.
bool EndsWithWholeCharacter(std::string_view Text, const std::array<bool, 256>& Leads);

// Whether the parser's input ended with bytes that did not convert from
// the document's encoding: a byte the encoding has no character for, or a
// character cut off at the end. The parser takes its input for ended there,
// without a fault of its own; the readers fail with kUnconverted, after the
// document element too. Reading stops at a zero character after the
// document element, which ends the text: the bytes after it count for
// nothing.
bool InputLeftUnconverted(const xmlParserCtxt* Ctxt);
inline constexpr std::string_view kUnconverted = "the input cannot be read in its encoding";

// "the XML document is not well-formed (line L, column C): " + the first
// line of Detail (libxml2's own words).
UnicodeString ParseErrorText(std::string_view Detail, int Line, int Column);
// The text for a refused entity reference, encoding or declaration.
UnicodeString RefusalText(const ParseRefusal& Refusal);

// The limit of XmlDocument.h (kMaxXmlNames, kMaxXmlAttributes) that the
// parse has passed so far, as the end of the refusal's text ("more than
// 65536 distinct names"); "" while it is within them. The parser's table
// of names stops growing at a few thousand slots, so each new name costs a
// walk along chains that grow with the names before it; each attribute of
// a start tag (declared defaults included) is compared with every other
// one, and each namespace declaration with those in scope. An element's
// attributes are seen through the parser's array for them, which grows in
// steps: one with more than kMaxXmlAttributes may pass, one with twice as
// many never does.
std::string PassedLimit(const xmlParserCtxt* Ctxt);
// "the XML document is too large (" + Passed + ")".
UnicodeString LimitText(std::string_view Passed);
// The limits of an element's attributes and of attribute declarations, as
// PassedLimit says them.
std::string AttributeLimit();
std::string DeclarationLimit();

// libxml2 reports a few faults without a parser context (a failed encoding
// conversion, for one) through the calling thread's error handlers, whose
// default prints to stderr, and a host's handler would hear of our input.
// While one exists, the calling thread's handlers are silent ones; they are
// put back when it goes, so neither the host nor another thread sees a
// change. What went wrong still reaches the parser context.
class QuietParserErrors {
 public:
  QuietParserErrors();
  ~QuietParserErrors();
  QuietParserErrors(const QuietParserErrors&) = delete;
  QuietParserErrors& operator=(const QuietParserErrors&) = delete;

 private:
  xmlGenericErrorFunc generic_;
  void* genericContext_;
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
};

}  // namespace kx::platform::xml_detail
