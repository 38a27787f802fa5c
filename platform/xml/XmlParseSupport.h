// platform/xml/XmlParseSupport.h — what the two readers of this folder (the
// document model and the pull reader) share about running libxml2's parser,
// so both accept and refuse exactly the same texts. For platform/xml only.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <string>
#include <string_view>

#include "platform/rtl/Text.h"

namespace kx::platform::xml_detail {

// The options of every parse: blob-sized text nodes, no network, nothing
// printed. No entity substitution, DTD loading, default attributes or
// XInclude.
inline constexpr int kParseOptions =
    XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// kParseOptions plus what Bytes, the first bytes of a document (a
// kilobyte suffices), need: a byte-order mark decides the encoding by
// itself; so do the first bytes of UTF-16 without one ("<?" in either
// order) when the declaration names UTF-16, UCS-2 or ISO-10646-UCS-2,
// which say no order (the parser would take the order of its converter
// for the name); and a declaration of a 16- or 32-bit encoding on a text
// whose declaration reads as ASCII is wrong (hosts convert UTF-16 text to
// UTF-8 and leave the declaration as it was). All three ignore the
// declared encoding.
int ParseOptionsFor(std::string_view Bytes);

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
// Encodings: a document in an encoding not on the list of IsXmlEncoding,
// declared or told by its first bytes, fails before its first node, as one
// in an encoding the parser does not know.
struct ParseRefusal {
  bool Refused = false;
  std::string Entity;    // "&name;" or "%name;"
  std::string Encoding;  // the encoding refused, when it was no entity
  int Line = 0;
  int Column = 0;
  void* Owner = nullptr;  // free for the parser's user
  // The entity whose declaration the parser is completing: it looks that
  // one up once, to keep the declaration's text with it.
  const xmlChar* Declaring = nullptr;
};
xmlEntity* RefusingGetEntity(void* Ctx, const xmlChar* Name);
xmlEntity* RefusingGetParameterEntity(void* Ctx, const xmlChar* Name);
void NotingEntityDecl(void* Ctx, const xmlChar* Name, int Type, const xmlChar* PublicId,
                      const xmlChar* SystemId, xmlChar* Content);
// Notes a reference the parser reports without asking first.
void RefuseReference(xmlParserCtxt* Ctxt, const xmlChar* Name);
void CheckingStartDocument(void* Ctx);

// Whether a document may be in the encoding of the parser's converter
// named Name: UTF-16 (also named UCS-2) and the byte-wide encodings (ASCII,
// ISO-8859-1 to -16, windows-874 and -1250 to -1258, KOI8-R and -U, the
// DOS code pages 437, 850, 852, 858 and 866, Macintosh), by their own names
// and, for the byte-wide ones, their registered aliases ("l1", "csISOLatin1",
// "IBM819", "TIS-620") and Java's names ("x-MacRoman"), whatever case and
// "-", "_" or blanks these are written with. UTF-8 the parser reads without
// a converter. Both readers take these and no other; the parser knows many
// more (UTF-7, the multi-byte code pages, UCS-4), which no file of this
// system is in.
//   IsXmlEncoding("windows-1252") && IsXmlEncoding("ISO_8859-1") && !IsXmlEncoding("UTF-7")
bool IsXmlEncoding(std::string_view Name);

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
// The text for a refused entity reference or encoding.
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
