#include "platform/xml/XmlParseSupport.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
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
// when there is none. Unfinished: Head ends within what may still be a
// declaration (blanks, names, "=", quoted values of the characters versions,
// encoding names and "yes" or "no" are made of), before "?>" and before a
// name of its encoding has ended.
struct Declaration {
  std::string_view Name;
  size_t End = 0;
  bool Unfinished = false;
};
Declaration DeclaredEncoding(std::string_view b) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto valued = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'; };
  if (b.size() < 6 || b.substr(0, 5) != "<?xml" || !space(b[5])) return {};
  const Declaration unfinished{{}, 0, true};
  for (size_t p = 5;;) {
    while (p < b.size() && space(b[p])) ++p;
    if (p == b.size()) return unfinished;
    const size_t name = p;
    while (p < b.size() && letter(b[p])) ++p;
    if (p == b.size()) return unfinished;
    if (p == name) return {};  // "?>" or something no declaration holds
    const std::string_view key = b.substr(name, p - name);
    while (p < b.size() && space(b[p])) ++p;
    if (p == b.size()) return unfinished;
    if (b[p++] != '=') return {};
    while (p < b.size() && space(b[p])) ++p;
    if (p == b.size()) return unfinished;
    const char quote = b[p++];
    if (quote != '"' && quote != '\'') return {};
    const size_t value = p;
    while (p < b.size() && valued(b[p])) ++p;
    if (p == b.size()) return unfinished;
    if (b[p++] != quote) return {};
    if (key == "encoding") return {b.substr(value, p - 1 - value), p, false};
  }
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

// Whether the encoding named Name reads the characters of an ASCII
// declaration as themselves (EBCDIC does not).
bool ReadsAsciiDeclaration(const char* Name) {
  static constexpr std::string_view kDeclaration =
      "<?xml version=\"1.0\" encoding='ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789._-'\t\r\n?>";
  xmlCharEncodingHandler* converter = xmlFindCharEncodingHandler(Name);
  if (converter == nullptr) return false;
  xmlBuffer* in = xmlBufferCreate();
  xmlBuffer* out = xmlBufferCreate();
  bool same = false;
  if (in != nullptr && out != nullptr &&
      xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(kDeclaration.data()), static_cast<int>(kDeclaration.size())) ==
          0 &&
      xmlCharEncInFunc(converter, out, in) >= 0)
    same = std::string_view(reinterpret_cast<const char*>(xmlBufferContent(out)),
                            static_cast<size_t>(xmlBufferLength(out))) == kDeclaration;
  xmlBufferFree(in);
  xmlBufferFree(out);
  xmlCharEncCloseFunc(converter);
  return same;
}

// What the readers need to know of the parser's converter for an encoding.
struct ConverterKind {
  size_t Unit = 0;     // see UnitOf; 0 when the parser has no converter
  bool Alike = false;  // see ReadsAlike, the width aside
  LeadBytes Leads;     // see XmlReading
  bool Ascii = false;  // see ReadsAsciiDeclaration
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
  kind.Ascii = kind.Unit == 1 && ReadsAsciiDeclaration(Name);
  return kind;
}

// Examine, remembered: asking the converters costs more than a short
// document's parse, and what they answer never changes. A name is kept in
// upper case, as the parser and the converters it asks ignore case; no
// other spellings are one ("EUC-JP" reaches iconv's converter, "EUC_JP"
// ICU's). The memo starts afresh when it holds kMemo names, so that names
// made up without end keep it small and a host's names in use are kept.
// A name longer than any converter's (a declaration may carry a mebibyte of
// one) is asked about each time and never kept.
ConverterKind KindOf(const std::string& Name) {
  constexpr size_t kMemo = 256, kLongestKept = 64;
  if (Name.size() > kLongestKept) return Examine(Name.c_str());
  static std::mutex lock;
  static std::unordered_map<std::string, ConverterKind> known;
  const std::string key = AsciiUpper(Name);
  {
    const std::lock_guard<std::mutex> hold(lock);
    if (const auto it = known.find(key); it != known.end()) return it->second;
  }
  const ConverterKind kind = Examine(Name.c_str());
  const std::lock_guard<std::mutex> hold(lock);
  if (known.size() >= kMemo) known.clear();
  known.emplace(key, kind);
  return kind;
}

// ReadsAlike for a converter of Kind. Lead bytes compare as tables: a
// converter asked twice answers two equal ones.
bool Alike(const ConverterKind& Kind, const XmlReading& Reading) {
  const bool sameLeads = Kind.Leads == nullptr || Reading.Leads == nullptr ? Kind.Leads == Reading.Leads
                                                                           : *Kind.Leads == *Reading.Leads;
  return Kind.Unit == Reading.Unit && Kind.Alike && sameLeads;
}

void Ignore(void*, const char*, ...) {}

}  // namespace

XmlReading ReadingFor(const std::function<std::string_view(size_t)>& First) {
  using namespace std::string_view_literals;
  const QuietParserErrors quiet;  // a converter asked about an encoding may complain
  // The bytes read so far: Reach of them and one more, which tells whether
  // the document goes on.
  size_t reach = 1024;
  std::string_view b = First(reach + 1);
  XmlReading reading;
  bool ignore = HasByteOrderMark(b);
  // The code units the declaration is read in, 0 when it is not read, and
  // their order.
  size_t width = 0;
  bool little = false;
  if (b.starts_with("\xFF\xFE"sv) || b.starts_with("\xFE\xFF"sv)) {
    reading.Unit = 2;
  } else if (b.starts_with("<\0?\0"sv) || b.starts_with("\0<\0?"sv)) {
    reading.Unit = width = 2;
    little = b[0] == '<';
  } else if (b.starts_with("<\0\0\0"sv) || b.starts_with("\0\0\0<"sv)) {
    // The parser's converter for UCS-4 reads big-endian whatever the first
    // bytes show.
    reading.Unit = width = 4;
    little = b[0] == '<';
    reading.Encoding = little ? "UCS-4LE" : "UCS-4BE";
  } else if (!ignore) {
    width = 1;
  }
  // The declaration as ASCII.
  std::string ascii;
  auto headOf = [&](std::string_view bytes) -> std::string_view {
    if (width <= 1) return width == 1 ? bytes : std::string_view();
    ascii = AsciiHead(bytes, width, little);
    return ascii;
  };
  std::string_view head = headOf(b.substr(0, reach));
  Declaration declared = DeclaredEncoding(head);
  // Read on while it goes on beyond the bytes read, in units that all read
  // as ASCII, and so does the document.
  while (declared.Unfinished && b.size() > reach && head.size() == reach / width) {
    if (reach >= kDeclarationBytes) {
      reading.Passed = "an XML declaration of more than " + std::to_string(kDeclarationBytes) + " bytes";
      return reading;
    }
    reach = std::min(2 * reach, kDeclarationBytes);
    b = First(reach + 1);
    head = headOf(b.substr(0, reach));
    declared = DeclaredEncoding(head);
  }
  if (declared.End > 0) {
    const size_t line = head.rfind('\n', declared.End - 1);
    reading.Line = 1 + static_cast<int>(std::count(head.begin(), head.begin() + declared.End, '\n'));
    reading.Column = static_cast<int>(declared.End - (line == std::string_view::npos ? 0 : line + 1)) + 1;
  }
  const std::string key = EncodingKey(declared.Name);
  const std::string name(declared.Name);
  // The parser's converter for the name, asked once.
  std::optional<ConverterKind> asked;
  auto kind = [&]() -> const ConverterKind& {
    if (!asked) asked = KindOf(name);
    return *asked;
  };
  if (reading.Unit == 2) {
    // UTF-16 without a byte-order mark reads in the order of its first
    // bytes whatever 16-bit name it declares: the parser would switch to
    // the declared order where it has converted so far, which depends on
    // where the input is cut.
    ignore = ignore || key == "UTF16" || key == "UCS2" || key == "ISO10646UCS2" ||
             (!key.empty() && kind().Unit == 2);
  } else if (reading.Unit == 4) {
    ignore = key.empty() || kind().Unit == 4;
  } else if (!ignore && !key.empty()) {
    static constexpr std::string_view kShiftJis[] = {"SHIFTJIS", "SJIS",  "MSKANJI",   "CSSHIFTJIS",
                                                     "XSJIS",    "MS932", "WINDOWS31J"};
    if (std::find(std::begin(kShiftJis), std::end(kShiftJis), key) != std::end(kShiftJis))
      reading.Encoding = "CP932";
    ignore = key == "UTF8" || !reading.Encoding.empty() || kind().Unit > 1;
  }
  if (ignore) reading.Options |= XML_PARSE_IGNORE_ENC;
  // The converter the parser would switch to at the declaration, which it
  // does for any name but these. Refused here, its refusal stands before
  // anything the parser may find wrong between the name and the document
  // element, wherever the input is cut. Taken, it reads the document from
  // its first byte on where it reads the declaration as it stands: the
  // parser switching to it in the declaration holds only the first bytes
  // after the name converted, and stops at the end of them when it reads a
  // long declaration in pieces. One that reads ASCII otherwise (EBCDIC) is
  // left to the parser, which fails such a document where it did.
  const std::string upper = AsciiUpper(name);
  const bool native = upper == "UTF-8" || upper == "UTF8" || upper == "UTF-16" || upper == "UTF16";
  if (!ignore && !native && !key.empty() && kind().Unit > 0) {
    reading.Leads = kind().Leads;
    if (!Alike(kind(), reading)) {
      reading.Refused = name;
    } else if (kind().Ascii) {
      reading.Encoding = name;
      reading.Options |= XML_PARSE_IGNORE_ENC;
    }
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

bool ReadsAlike(const std::string& Name, const XmlReading& Reading) { return Alike(KindOf(Name), Reading); }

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

void BeginReading(ParseRefusal& Refusal, const std::function<std::string_view(size_t)>& First) {
  Refusal.Reading = ReadingFor(First);
  if (!Refusal.Reading.Passed.empty() && !Refusal.Refused) {
    Refusal.Refused = true;
    Refusal.Limit = Refusal.Reading.Passed;
    Refusal.Line = Refusal.Column = 0;
  }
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
  if (!Refusal.Limit.empty()) return LimitText(Refusal.Limit);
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
