#include "platform/xml/XmlParseSupport.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/dict.h>
#include <libxml/globals.h>
#include <libxml/hash.h>
#include <libxml/tree.h>
#include <unicode/ucnv.h>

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

// The encoding an ASCII declaration at the very start of Head names, as
// written, and where the quote that closes the name ends; an empty name
// when there is none.
struct Declaration {
  std::string_view Name;
  size_t End = 0;
};
Declaration DeclaredEncoding(std::string_view b) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (b.size() < 6 || b.substr(0, 5) != "<?xml" || !space(b[5])) return {};
  std::string_view decl = b.substr(0, 1024);  // a declaration is short
  decl = decl.substr(0, decl.find("?>"));
  const size_t key = decl.find("encoding");
  if (key == std::string_view::npos) return {};
  size_t p = key + 8;
  while (p < decl.size() && space(decl[p])) ++p;
  if (p >= decl.size() || decl[p] != '=') return {};
  ++p;
  while (p < decl.size() && space(decl[p])) ++p;
  if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return {};
  const size_t close = decl.find(decl[p], p + 1);
  if (close == std::string_view::npos) return {};
  return {decl.substr(p + 1, close - p - 1), close + 1};
}

// The first characters of a text in code units of Unit bytes, in the order
// Little says, as far as they are ASCII.
std::string AsciiHead(std::string_view b, size_t unit, bool little) {
  std::string head;
  for (size_t i = 0; i + unit <= b.size(); i += unit) {
    const std::string_view u = b.substr(i, unit);
    const char c = little ? u.front() : u.back();
    const std::string_view high = little ? u.substr(1) : u.substr(0, unit - 1);
    if (c <= 0 || high.find_first_not_of('\0') != std::string_view::npos) break;
    head.push_back(c);
  }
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

// The width of the code units of the encoding named Name: half the bytes
// that its converter writes for "aaa" more than for "a", each written by a
// converter of its own at once (a byte-order mark or a shift back at the
// end, which such a converter may add, counts in both); 0 when the parser
// has no converter for it.
size_t UnitOf(const char* Name) {
  auto written = [Name](const char* text) {
    xmlCharEncodingHandler* converter = xmlFindCharEncodingHandler(Name);
    if (converter == nullptr) return -1;
    xmlBuffer* in = xmlBufferCreate();
    xmlBuffer* out = xmlBufferCreate();
    int bytes = -1;
    if (in != nullptr && out != nullptr && xmlBufferCat(in, reinterpret_cast<const xmlChar*>(text)) == 0 &&
        xmlCharEncOutFunc(converter, out, in) >= 0)
      bytes = xmlBufferLength(out);
    xmlBufferFree(in);
    xmlBufferFree(out);
    xmlCharEncCloseFunc(converter);
    return bytes;
  };
  const int one = written("a");
  const int three = written("aaa");
  return one > 0 && three > one ? static_cast<size_t>(three - one) / 2 : 0;
}

// What the readers need to know of the parser's converter for an encoding.
struct ConverterKind {
  size_t Unit = 0;     // see UnitOf; 0 when the parser has no converter
  bool Alike = false;  // see ReadsAlike, the width aside
  LeadBytes Leads;     // see XmlReading
};

ConverterKind Examine(const char* Name) {
  xmlCharEncodingHandler* converter = xmlFindCharEncodingHandler(Name);
  if (converter == nullptr) return {};
  ConverterKind kind;
  if (converter->input != nullptr) {
    kind.Alike = true;  // built into the parser
  } else if (converter->uconv_in != nullptr) {
    UConverter* icu = converter->uconv_in->uconv;
    switch (ucnv_getType(icu)) {
      case UCNV_SBCS:
      case UCNV_LATIN_1:
      case UCNV_US_ASCII:
        kind.Alike = true;
        break;
      case UCNV_MBCS:
        // A code page of one- and two-byte characters: the readers cut its
        // text only where a character ends.
        if (ucnv_getMaxCharSize(icu) == 2) {
          auto leads = std::make_shared<std::array<bool, 256>>();
          UBool starters[256] = {};
          UErrorCode error = U_ZERO_ERROR;
          ucnv_getStarters(icu, starters, &error);
          if (U_SUCCESS(error)) {
            for (size_t b = 0; b < 256; ++b) (*leads)[b] = starters[b] != 0;
            kind.Leads = std::move(leads);
            kind.Alike = true;
          }
        }
        break;
      default:
        break;
    }
  } else {
    // One of iconv's, which keeps its state from piece to piece.
    kind.Alike = !EncodingKey(Name).starts_with("UTF7");
  }
  xmlCharEncCloseFunc(converter);
  kind.Unit = UnitOf(Name);
  return kind;
}

// Examine, remembered for the names seen first: asking the converters costs
// more than a short document's parse, and what they answer never changes.
ConverterKind KindOf(const std::string& Name) {
  static std::mutex lock;
  static std::unordered_map<std::string, ConverterKind> known;
  {
    const std::lock_guard<std::mutex> hold(lock);
    if (const auto it = known.find(Name); it != known.end()) return it->second;
  }
  const ConverterKind kind = Examine(Name.c_str());
  const std::lock_guard<std::mutex> hold(lock);
  if (known.size() < 256) known.emplace(Name, kind);
  return kind;
}

void Ignore(void*, const char*, ...) {}

}  // namespace

XmlReading ReadingFor(std::string_view Bytes) {
  using namespace std::string_view_literals;
  const QuietParserErrors quiet;  // a converter asked about an encoding may complain
  const std::string_view b = Bytes.substr(0, 1024);
  XmlReading reading;
  bool ignore = HasByteOrderMark(b);
  // The declaration as ASCII, in the code units of the first bytes.
  std::string head;
  if (b.starts_with("\xFF\xFE"sv) || b.starts_with("\xFE\xFF"sv)) {
    reading.Unit = 2;
  } else if (b.starts_with("<\0?\0"sv) || b.starts_with("\0<\0?"sv)) {
    reading.Unit = 2;
    head = AsciiHead(b, 2, b[0] == '<');
  } else if (b.starts_with("<\0\0\0"sv) || b.starts_with("\0\0\0<"sv)) {
    // The parser's converter for UCS-4 reads big-endian whatever the first
    // bytes show.
    reading.Unit = 4;
    reading.Encoding = b[0] == '<' ? "UCS-4LE" : "UCS-4BE";
    head = AsciiHead(b, 4, b[0] == '<');
  } else if (!ignore) {
    head = b;
  }
  const Declaration declared = DeclaredEncoding(head);
  if (declared.End > 0) {
    const size_t line = head.rfind('\n', declared.End - 1);
    reading.Line = 1 + static_cast<int>(std::count(head.begin(), head.begin() + declared.End, '\n'));
    reading.Column = static_cast<int>(declared.End - (line == std::string::npos ? 0 : line + 1)) + 1;
  }
  const std::string key = EncodingKey(declared.Name);
  const std::string name(declared.Name);
  if (reading.Unit == 2) {
    ignore = ignore || key == "UTF16" || key == "UCS2" || key == "ISO10646UCS2";
  } else if (reading.Unit == 4) {
    ignore = key.empty() || KindOf(name).Unit == 4;
  } else if (!ignore && !key.empty()) {
    static constexpr std::string_view kShiftJis[] = {"SHIFTJIS", "SJIS",  "MSKANJI",   "CSSHIFTJIS",
                                                     "XSJIS",    "MS932", "WINDOWS31J"};
    if (std::find(std::begin(kShiftJis), std::end(kShiftJis), key) != std::end(kShiftJis))
      reading.Encoding = "CP932";
    ignore = key == "UTF8" || reading.Encoding != nullptr || KindOf(name).Unit > 1;
  }
  if (ignore) reading.Options |= XML_PARSE_IGNORE_ENC;
  // The converter the parser switches to at the declaration, which it
  // does for any name but these. Refused here, its refusal stands before
  // anything the parser may find wrong between the name and the document
  // element, wherever the input is cut.
  const std::string upper = AsciiUpper(name);
  const bool native = upper == "UTF-8" || upper == "UTF8" || upper == "UTF-16" || upper == "UTF16";
  if (!ignore && !native && !key.empty() && KindOf(name).Unit > 0) {
    reading.Leads = KindOf(name).Leads;
    if (!ReadsAlike(name, reading)) reading.Refused = name;
  }
  return reading;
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

bool ReadsAlike(const std::string& Name, const XmlReading& Reading) {
  const ConverterKind kind = KindOf(Name);
  return kind.Unit == Reading.Unit && kind.Alike && kind.Leads == Reading.Leads;
}

size_t CharacterCut(std::string_view Text, size_t Want, const std::array<bool, 256>& Leads) {
  size_t cut = 0;
  for (size_t at = 0; at < Text.size();) {
    const bool pair = Leads[static_cast<unsigned char>(Text[at])];
    const size_t end = at + (pair ? 2 : 1);
    if (end > Text.size() || (end > Want && cut != 0)) break;
    // The parser would hold back the 0x0D byte of such a pair, so cutting it.
    if (!pair || Text[end - 1] != '\r') cut = end;
    at = end;
  }
  return cut != 0 ? cut : Text.size();
}

bool EndsWithWholeCharacter(std::string_view Text, const std::array<bool, 256>& Leads) {
  size_t at = 0;
  while (at < Text.size()) at += Leads[static_cast<unsigned char>(Text[at])] ? 2 : 1;
  return at == Text.size();
}

bool InputLeftUnconverted(const xmlParserCtxt* Ctxt) {
  const xmlParserInput* in = Ctxt->input;
  if (in == nullptr || in->buf == nullptr) return false;
  return in->buf->error != 0 || (in->buf->raw != nullptr && xmlBufUse(in->buf->raw) > 0);
}

void RefuseEncoding(ParseRefusal& Refusal, const char* Name) noexcept {
  if (Refusal.Refused) return;
  Refusal.Refused = true;
  try {
    Refusal.Encoding = Name != nullptr && *Name != 0 ? Name : "?";
  } catch (...) {  // no memory for the name: the refusal stands
  }
  Refusal.Line = Refusal.Reading.Line;
  Refusal.Column = Refusal.Reading.Column;
}

void BeginReading(ParseRefusal& Refusal, std::string_view Bytes) {
  Refusal.Reading = ReadingFor(Bytes);
  if (!Refusal.Reading.Refused.empty()) RefuseEncoding(Refusal, Refusal.Reading.Refused.c_str());
}

void CheckingStartDocument(void* Ctx) {
  auto* ctxt = static_cast<xmlParserCtxt*>(Ctx);
  const xmlParserInput* in = ctxt->input;
  const xmlCharEncodingHandler* converter =
      in != nullptr && in->buf != nullptr ? in->buf->encoder : nullptr;
  auto* state = static_cast<ParseRefusal*>(ctxt->_private);
  if (converter != nullptr &&
      !ReadsAlike(converter->name != nullptr ? converter->name : "", state != nullptr ? state->Reading : XmlReading())) {
    ctxt->wellFormed = 0;
    ctxt->disableSAX = 1;
    if (state != nullptr) RefuseEncoding(*state, converter->name);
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
