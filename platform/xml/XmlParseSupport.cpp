#include "platform/xml/XmlParseSupport.h"

#include <algorithm>
#include <iterator>

#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/globals.h>
#include <libxml/hash.h>
#include <libxml/tree.h>

#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Trim.h"
#include "platform/xml/XmlDocument.h"

namespace kx::platform::xml_detail {
namespace {

std::string_view View(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

void Refuse(xmlParserCtxt* ctxt, const xmlChar* name, bool parameter) {
  // The parse has failed: the parser then neither looks the entity up by
  // itself (it does while the document is still well-formed) nor expands
  // it, nor hands anything more to the handlers.
  ctxt->wellFormed = 0;
  if (ctxt->recovery == 0) ctxt->disableSAX = 1;
  auto* state = static_cast<ParseRefusal*>(ctxt->_private);
  if (state == nullptr || state->Refused) return;
  state->Refused = true;
  try {
    state->Entity = (parameter ? "%" : "&") + std::string(View(name)) + ";";
  } catch (...) {  // called by the parser: nothing may leave; the refusal stands
  }
  state->Line = xmlSAX2GetLineNumber(ctxt);
  state->Column = xmlSAX2GetColumnNumber(ctxt);
}

bool HasByteOrderMark(std::string_view b) {
  auto starts = [&](std::string_view p) { return b.substr(0, p.size()) == p; };
  using namespace std::string_view_literals;
  return starts("\xEF\xBB\xBF"sv) || starts("\xFE\xFF"sv) || starts("\xFF\xFE"sv) ||
         starts("\x00\x00\xFE\xFF"sv);
}

// The encoding named in an ASCII declaration at the very start; "" when
// there is none.
std::string DeclaredEncoding(std::string_view b) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (b.size() < 6 || b.substr(0, 5) != "<?xml" || !space(b[5])) return std::string();
  std::string_view decl = b.substr(0, 1024);  // a declaration is short
  decl = decl.substr(0, decl.find("?>"));
  const size_t key = decl.find("encoding");
  if (key == std::string_view::npos) return std::string();
  size_t p = key + 8;
  while (p < decl.size() && space(decl[p])) ++p;
  if (p >= decl.size() || decl[p] != '=') return std::string();
  ++p;
  while (p < decl.size() && space(decl[p])) ++p;
  if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return std::string();
  const size_t close = decl.find(decl[p], p + 1);
  if (close == std::string_view::npos) return std::string();
  return AsciiUpper(decl.substr(p + 1, close - p - 1));
}

// The first bytes of a text in UTF-16 without a byte-order mark ("<?" in
// UTF-16 of either order), as far as they are ASCII; "" for another text.
std::string Utf16Head(std::string_view b) {
  using namespace std::string_view_literals;
  const size_t low = b.starts_with("<\0?\0"sv) ? 0 : b.starts_with("\0<\0?"sv) ? 1 : 2;
  std::string head;
  if (low == 2) return head;
  for (size_t i = 0; i + 1 < b.size() && b[i + 1 - low] == 0 && b[i + low] != 0; i += 2)
    head.push_back(b[i + low]);
  return head;
}

// An encoding's name as names are compared: upper case, without "-", "_"
// and blanks ("iso_8859-1" and "ISO-8859-1" are one).
std::string EncodingKey(std::string_view Name) {
  std::string key;
  for (const char c : Name)
    if (c != '-' && c != '_' && c != ' ') key.push_back(c);
  return AsciiUpper(key);
}

void Ignore(void*, const char*, ...) {}

}  // namespace

int ParseOptionsFor(std::string_view Bytes) {
  bool ignore = HasByteOrderMark(Bytes);
  const std::string utf16 = EncodingKey(DeclaredEncoding(Utf16Head(Bytes.substr(0, 1024))));
  if (utf16 == "UTF16" || utf16 == "UCS2" || utf16 == "ISO10646UCS2") ignore = true;
  const std::string enc = DeclaredEncoding(Bytes);
  for (std::string_view wide : {"UTF-16", "UTF16", "UTF-32", "UTF32", "UCS-2", "UCS2", "UCS-4",
                                "UCS4", "ISO-10646-UCS-2", "ISO-10646-UCS-4"})
    if (enc.compare(0, wide.size(), wide) == 0) ignore = true;
  return ignore ? kParseOptions | XML_PARSE_IGNORE_ENC : kParseOptions;
}

xmlEntity* RefusingGetEntity(void* Ctx, const xmlChar* Name) {
  auto* ctxt = static_cast<xmlParserCtxt*>(Ctx);
  auto* state = static_cast<ParseRefusal*>(ctxt->_private);
  // Names are the parser's interned strings: the declared one comes back
  // as the same pointer.
  if (ctxt->inSubset != 0 && state != nullptr && Name != nullptr && Name == state->Declaring) {
    state->Declaring = nullptr;
    return xmlSAX2GetEntity(Ctx, Name);
  }
  Refuse(ctxt, Name, false);
  return nullptr;
}

void NotingEntityDecl(void* Ctx, const xmlChar* Name, int Type, const xmlChar* PublicId,
                      const xmlChar* SystemId, xmlChar* Content) {
  auto* ctxt = static_cast<xmlParserCtxt*>(Ctx);
  if (auto* state = static_cast<ParseRefusal*>(ctxt->_private)) state->Declaring = Name;
  xmlSAX2EntityDecl(Ctx, Name, Type, PublicId, SystemId, Content);
}

xmlEntity* RefusingGetParameterEntity(void* Ctx, const xmlChar* Name) {
  Refuse(static_cast<xmlParserCtxt*>(Ctx), Name, true);
  return nullptr;
}

void RefuseReference(xmlParserCtxt* Ctxt, const xmlChar* Name) { Refuse(Ctxt, Name, false); }

bool IsXmlEncoding(std::string_view Name) {
  // Names as they stand once upper-cased, without "-", "_" and blanks: each
  // encoding's own, the aliases IANA registers for the byte-wide ones (the
  // names documents are to give their encoding) and Java's name of them.
  static constexpr std::string_view kEncodings[] = {
      "UTF16", "UTF16LE", "UTF16BE", "UCS2", "ISO10646UCS2",
      "ASCII", "USASCII", "ANSIX3.41968", "ANSIX3.41986", "ISOIR6", "ISO646US", "US", "IBM367", "CP367", "CSASCII",
      "ISO88591", "LATIN1", "ISOLATIN1", "ISOIR100", "L1", "IBM819", "CP819", "CSISOLATIN1",
      "ISO88592", "LATIN2", "ISOIR101", "L2", "CSISOLATIN2",
      "ISO88593", "LATIN3", "ISOIR109", "L3", "CSISOLATIN3",
      "ISO88594", "LATIN4", "ISOIR110", "L4", "CSISOLATIN4",
      "ISO88595", "ISOIR144", "CYRILLIC", "CSISOLATINCYRILLIC",
      "ISO88596", "ISOIR127", "ECMA114", "ASMO708", "ARABIC", "CSISOLATINARABIC", "ISO88596E", "ISO88596I",
      "CSISO88596E", "CSISO88596I",
      "ISO88597", "ISOIR126", "ELOT928", "ECMA118", "GREEK", "GREEK8", "CSISOLATINGREEK",
      "ISO88598", "ISOIR138", "HEBREW", "CSISOLATINHEBREW", "ISO88598E", "ISO88598I", "CSISO88598E",
      "CSISO88598I",
      "ISO88599", "LATIN5", "ISOIR148", "L5", "CSISOLATIN5",
      "ISO885910", "LATIN6", "ISOIR157", "L6", "CSISOLATIN6",
      "ISO885911", "TIS620", "CSTIS620",
      "ISO885913", "LATIN7", "CSISO885913",
      "ISO885914", "LATIN8", "ISOIR199", "L8", "ISOCELTIC", "CSISO885914",
      "ISO885915", "LATIN9", "CSISO885915",
      "ISO885916", "LATIN10", "ISOIR226", "L10", "CSISO885916",
      "WINDOWS874", "CP874", "CSWINDOWS874", "XWINDOWS874",
      "WINDOWS1250", "WINDOWS1251", "WINDOWS1252", "WINDOWS1253", "WINDOWS1254", "WINDOWS1255", "WINDOWS1256",
      "WINDOWS1257", "WINDOWS1258",
      "CP1250", "CP1251", "CP1252", "CP1253", "CP1254", "CP1255", "CP1256", "CP1257", "CP1258",
      "CSWINDOWS1250", "CSWINDOWS1251", "CSWINDOWS1252", "CSWINDOWS1253", "CSWINDOWS1254", "CSWINDOWS1255",
      "CSWINDOWS1256", "CSWINDOWS1257", "CSWINDOWS1258",
      "KOI8R", "CSKOI8R", "KOI8U", "CSKOI8U",
      "IBM437", "CP437", "CSPC8CODEPAGE437",
      "IBM850", "CP850", "CSPC850MULTILINGUAL",
      "IBM852", "CP852", "CSPCP852",
      "IBM858", "CP858", "IBM00858", "CCSID00858", "CP00858", "PCMULTILINGUAL850+EURO", "CSIBM00858",
      "IBM866", "CP866", "CSIBM866",
      "MACINTOSH", "MAC", "MACROMAN", "CSMACINTOSH", "XMACROMAN",
  };
  const std::string name = EncodingKey(Name);
  return std::find(std::begin(kEncodings), std::end(kEncodings), name) != std::end(kEncodings);
}

bool InputLeftUnconverted(const xmlParserCtxt* Ctxt) {
  const xmlParserInput* in = Ctxt->input;
  if (in == nullptr || in->buf == nullptr) return false;
  return in->buf->error != 0 || (in->buf->raw != nullptr && xmlBufUse(in->buf->raw) > 0);
}

void CheckingStartDocument(void* Ctx) {
  auto* ctxt = static_cast<xmlParserCtxt*>(Ctx);
  const xmlParserInput* in = ctxt->input;
  const xmlCharEncodingHandler* converter =
      in != nullptr && in->buf != nullptr ? in->buf->encoder : nullptr;
  if (converter != nullptr && converter->name != nullptr && !IsXmlEncoding(converter->name)) {
    ctxt->wellFormed = 0;
    ctxt->disableSAX = 1;
    auto* state = static_cast<ParseRefusal*>(ctxt->_private);
    if (state != nullptr && !state->Refused) {
      state->Refused = true;
      try {
        state->Encoding = converter->name;
      } catch (...) {  // called by the parser: nothing may leave; the refusal stands
        state->Encoding = "?";
      }
      state->Line = xmlSAX2GetLineNumber(ctxt);
      state->Column = xmlSAX2GetColumnNumber(ctxt);
    }
    xmlStopParser(ctxt);
    return;
  }
  xmlSAX2StartDocument(Ctx);
}

std::string PassedLimit(const xmlParserCtxt* Ctxt) {
  const auto number = [](size_t n) { return std::to_string(n); };
  if (Ctxt->dict != nullptr && xmlDictSize(Ctxt->dict) > static_cast<int>(kMaxXmlNames))
    return "more than " + number(kMaxXmlNames) + " distinct names";
  // The array holds five entries an attribute and grows to twice what the
  // element needs.
  if (static_cast<size_t>(Ctxt->maxatts) > 10 * kMaxXmlAttributes)
    return AttributeLimit();
  // Two entries a namespace in scope.
  if (static_cast<size_t>(Ctxt->nsMax) > 4 * kMaxXmlAttributes)
    return "more than " + number(kMaxXmlAttributes) + " namespace declarations in scope";
  const xmlDtd* dtd = Ctxt->myDoc != nullptr ? Ctxt->myDoc->intSubset : nullptr;
  if (dtd != nullptr && dtd->attributes != nullptr &&
      xmlHashSize(static_cast<xmlHashTable*>(dtd->attributes)) > static_cast<int>(kMaxXmlAttributes))
    return DeclarationLimit();
  return std::string();
}

std::string DeclarationLimit() {
  return "more than " + std::to_string(kMaxXmlAttributes) + " attribute declarations";
}

std::string AttributeLimit() {
  return "an element with more than " + std::to_string(kMaxXmlAttributes) + " attributes";
}

UnicodeString LimitText(std::string_view Passed) {
  return u"the XML document is too large (" + ToUtf16(Passed) + u")";
}

UnicodeString ParseErrorText(std::string_view Detail, int Line, int Column) {
  UnicodeString text = u"the XML document is not well-formed";
  if (Line > 0) {
    text += u" (line " + IntToStr(int32_t{Line});
    if (Column > 0) text += u", column " + IntToStr(int32_t{Column});
    text += u")";
  }
  // libxml2's own words, first line only (some add the offending bytes).
  Detail = TrimBlanksRight(Detail.substr(0, Detail.find('\n')));
  if (!Detail.empty()) text += u": " + ToUtf16(Detail);
  return text;
}

UnicodeString RefusalText(const ParseRefusal& Refusal) {
  if (!Refusal.Encoding.empty())  // libxml2's words for an encoding it does not know
    return ParseErrorText("Unsupported encoding " + Refusal.Encoding, Refusal.Line, Refusal.Column);
  return ParseErrorText("reference to the entity '" + Refusal.Entity + "' is not allowed",
                        Refusal.Line, Refusal.Column);
}

QuietParserErrors::QuietParserErrors()
    : generic_(xmlGenericError),
      genericContext_(xmlGenericErrorContext),
      structured_(xmlStructuredError),
      structuredContext_(xmlStructuredErrorContext) {
  xmlSetGenericErrorFunc(nullptr, &Ignore);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

QuietParserErrors::~QuietParserErrors() {
  xmlSetGenericErrorFunc(genericContext_, generic_);
  xmlSetStructuredErrorFunc(structuredContext_, structured_);
}

}  // namespace kx::platform::xml_detail
