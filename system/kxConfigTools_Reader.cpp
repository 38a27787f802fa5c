// TkxConfigTools: the reader and the lookups.
#include "system/kxConfigTools.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Trim.h"
#include "platform/xml/XmlDocument.h"
#include "system/kxBase64.h"
#include "system/kxFiles.h"
#include "system/kxTypes.h"
#include "system/kxXML.h"
#include "text/kxConversion.h"
#include "text/kxStrings.h"

using kx::platform::XmlAttribute;
using kx::platform::XmlDocument;
using kx::platform::XmlElement;
using kx::platform::XmlNode;
using kx::platform::XmlNodeKind;

namespace {

// The element's text and CDATA children joined, and whether it has any.
// Values that the writer compressed or encoded may sit next to the child
// elements of longer paths, so the element need not hold a single text.
bool DirectText(const XmlElement& Element, UnicodeString& Text) {
  bool any = false;
  for (XmlNode n = Element.FirstChild(); n; n = n.NextSibling()) {
    if (n.Kind() != XmlNodeKind::Text && n.Kind() != XmlNodeKind::CData) continue;
    Text += n.Text();
    any = true;
  }
  return any;
}

// A + B + C in one allocation: the reader builds a long name per element.
UnicodeString Joined(std::u16string_view A, std::u16string_view B, std::u16string_view C = {}) {
  UnicodeString s;
  s.reserve(A.size() + B.size() + C.size());
  s.append(A).append(B).append(C);
  return s;
}

// Visits the elements below Root depth first, each before its children,
// without recursion (the depth of a configuration string is the sender's
// choice): Visit(element, depth, prefix) answers the prefix of the
// element's children; the root's children have depth 1 and an empty
// prefix.
template <typename Prefix, typename Visitor>
void WalkElements(const XmlElement& Root, Visitor&& Visit) {
  struct Level {
    XmlNode next;
    Prefix prefix;
  };
  std::vector<Level> levels;
  levels.push_back({Root.FirstChild(), Prefix()});
  while (!levels.empty()) {
    XmlNode node = levels.back().next;
    while (node && node.Kind() != XmlNodeKind::Element) node = node.NextSibling();
    if (!node) {
      levels.pop_back();
      continue;
    }
    levels.back().next = node.NextSibling();
    const XmlElement element = node.AsElement();
    Prefix children = Visit(element, levels.size(), std::as_const(levels.back().prefix));
    // Pushed after the visit: the push may move the levels and the prefix
    // with them.
    if (element.HasChildNodes()) levels.push_back({element.FirstChild(), std::move(children)});
  }
}

// With change protection, the reader checks every choice of at most this
// many elements that may only enclose others (see CheckWithoutEnclosing).
constexpr size_t kMaxEnclosingChoice = 10;

// What the names of a string of Size bytes may come to by the default rule.
uint64_t NameBudget(size_t Size) {
  return std::max<uint64_t>(kMaxConfigNameChars, uint64_t{Size} * kMaxConfigNameCharsPerByte);
}

bool HasChildElement(const XmlElement& Element) {
  for (XmlNode n = Element.FirstChild(); n; n = n.NextSibling())
    if (n.Kind() == XmlNodeKind::Element) return true;
  return false;
}

// Whether the value's text is empty; a value without a text counts as not
// empty (it is a value all the same).
bool HasEmptyText(const Variant& V) {
  try {
    return VarToStr(V).empty();
  } catch (...) {
    return false;
  }
}

}  // namespace

// ---- The reader -----------------------------------------------------------------

TkxCfgFormatVersion TkxConfigTools::GetConfigFormatVersion(const UnicodeString& FStr) {
  for (size_t i = 0; i < std::size(kxCfgFormatVersionTexts); ++i)
    if (FStr == kxCfgFormatVersionTexts[i]) return static_cast<TkxCfgFormatVersion>(i);
  return kxFV_Unknown;
}

// One reading of a configuration string: the root's format attributes, then
// every element below the root into a list (depth first, a parent before its
// children), then the change protection.
class TkxConfigTools::Reader {
 public:
  // ConfigSize, the string's length in bytes, bounds the names read. With
  // the tools' ChangeProtection the elements that only enclose others are
  // noted. The values of a compressed string are charged to a reader's
  // budget of ConfigSize, raised by the setting (which is read here).
  Reader(TkxConfigTools& Tools, const XmlElement& Root, size_t ConfigSize) : Reader(Tools, Root, ConfigSize, 0) {
    if (compressed_) inflate_ = &own_.emplace(ConfigSize, TkxStrings::TrustedInflateLimit());
  }

  // The writer's reading of its own string: the compressed values are
  // charged to Budget. With Check they are charged in document order and
  // read as empty values, inflating nothing, and the bounds of depth and
  // name size do not apply (see Charged).
  Reader(TkxConfigTools& Tools, const XmlElement& Root, size_t ConfigSize, TkxStrings::InflateBudget& Budget,
         bool Check)
      : Reader(Tools, Root, ConfigSize, 0) {
    inflate_ = &Budget;
    check_ = Check;
  }

  // The elements below the root as parameters, each in the lowest free slot
  // of List (which is empty, and takes one slot per child of the root at
  // first). Raises beyond the bounds of depth and name size, and for
  // compressed values beyond the budget, once the whole string is walked:
  // the text names the value that passed it and the way through, what the
  // values of the whole string declare (counted after it, inflating
  // nothing). The list then ends with that value's slot, without a value.
  void ReadParts(TkxConfigList& List) {
    Walk(List);
    if (!refusal_.empty()) throw Exception(u"configuration string refused: " + refusal_ + inflate_->WayThrough());
  }

  // With Check: the text of the compressed value that passes the budget,
  // "the compressed value of the parameter \"name\" declares ...", or ""
  // when all fit.
  UnicodeString Charged() {
    TkxConfigList scratch;
    Walk(scratch);
    return refusal_;
  }

  // Checks the root's "Hash" against List; raises "change protection hash
  // mismatch" when it does not match.
  void CheckChangeProtection(TkxConfigList& List) const {
    UnicodeString stored;
    try {
      stored = root_.GetAttribute(u"Hash").substr(0, 32);
    } catch (...) {
      throw Exception(u"cannot read change protection hash");
    }
    if (!Accepts(stored, List)) throw Exception(u"change protection hash mismatch");
  }

  // Whether the hash Stored matches List as read, with or without the
  // elements that only enclose others.
  bool Accepts(const UnicodeString& Stored, TkxConfigList& List) const {
    int32_t check = CheckChangeProtectionHash(Stored, List);
    if (check == 1 && !enclosing_.empty()) check = CheckWithoutEnclosing(Stored, List);
    return check == 0;
  }

  // The slots of the elements read that may only enclose others: no text,
  // no Type, no extra attribute (with change protection).
  const std::vector<size_t>& Enclosing() const { return enclosing_; }

  // The names of the parameters, each with the names of the elements
  // around it, counted as ReadPart counts them, reading nothing else: in
  // all, and at the element (in document order) at which they pass Budget.
  struct NameCount {
    uint64_t total = 0;
    size_t passedAt = std::string::npos;  // npos: they do not pass it
    uint64_t reached = 0;                 // the count at that element
  };
  NameCount CountNames(uint64_t Budget) const {
    NameCount count;
    size_t index = 0;
    // Each level holds the length of the prefix of its elements' names.
    WalkElements<uint64_t>(root_, [&](const XmlElement& Element, size_t, uint64_t Prefix) {
      const UnicodeString elementName = Element.Name();
      const bool hasName = Element.HasAttribute(u"Name");
      const UnicodeString nameAttribute = hasName ? Element.GetAttribute(u"Name") : UnicodeString();
      const size_t name = namesFromAttribute_ && !nameAttribute.empty() ? nameAttribute.size() : elementName.size();
      count.total += (pathPrefix_ ? Prefix : 0) + name;
      if (count.total > Budget && count.passedAt == std::string::npos) {
        count.passedAt = index;
        count.reached = count.total;
      }
      ++index;
      return Prefix + (hasName ? nameAttribute.size() : elementName.size()) + 1;
    });
    return count;
  }

 private:
  // The format attributes read, without a budget yet.
  Reader(TkxConfigTools& Tools, const XmlElement& Root, size_t ConfigSize, int)
      : root_(Root),
        changeProtection_(Tools.ChangeProtection),
        nameBudget_(NameBudget(ConfigSize)) {
    ReadFormat(Tools);
  }

  // Reads the elements into List; after a value beyond the budget only
  // counts what the others declare.
  void Walk(TkxConfigList& List) {
    List.resize(root_.ChildNodes().size());
    size_t filled = 0;  // the slots below are taken
    WalkElements<UnicodeString>(root_, [&](const XmlElement& Element, size_t Depth, const UnicodeString& Prefix) {
      if (!refusal_.empty()) {
        Count(Element);
        return UnicodeString();
      }
      if (!check_ && Depth > kMaxConfigDepth)
        throw Exception(u"configuration string nested deeper than " +
                        IntToStr(static_cast<int32_t>(kMaxConfigDepth)) + u" levels");
      const int32_t id = GetFreeConfigPart(List, filled);
      filled = static_cast<size_t>(id) + 1;
      return ReadPart(Element, Prefix, static_cast<size_t>(id), List);
    });
  }

 private:
  // The format attributes of the root; unreadable ones count as none.
  void ReadFormat(TkxConfigTools& Tools) {
    TkxCfgFormatVersion version = kxFV_Unknown;
    try {
      version = Tools.GetConfigFormatVersion(root_.GetAttribute(u"FormatVersion"));
      compressed_ = TkxConversion::StrToBool(root_.GetAttribute(u"Compressed"));
    } catch (...) {
      version = kxFV_Unknown;
      compressed_ = false;
    }
    namesFromAttribute_ = version >= kxFV_14;
    pathPrefix_ = version >= kxFV_16;
    extraAttributes_ = version >= kxFV_13;
  }

  // Fills the slot Id of List from Element, below the path Prefix, and
  // answers the path prefix of its children.
  UnicodeString ReadPart(const XmlElement& Element, const UnicodeString& Prefix, size_t Id,
                         TkxConfigList& List) {
    TkxConfigPart& part = List[Id];
    part.Active = true;
    const UnicodeString elementName = Element.Name();
    const bool hasName = Element.HasAttribute(u"Name");
    const UnicodeString nameAttribute = hasName ? Element.GetAttribute(u"Name") : UnicodeString();
    UnicodeString name = elementName;
    if (namesFromAttribute_ && !nameAttribute.empty()) name = nameAttribute;
    part.Param = pathPrefix_ ? Joined(Prefix, name) : name;
    // Every parameter's name holds the names of the elements around it, so
    // what a string yields grows with its depth times its size: both are
    // bounded, and reading stays linear in the string.
    nameChars_ += part.Param.size();
    if (nameChars_ > nameBudget_ && !check_) NamesBeyondBudget();
    part.SORTL = LookupKey(part.Param);
    const UnicodeString type = Element.GetAttribute(u"Type");
    part.Binary = UpperText(type) == u"BINARY";
    part.Value = ReadValue(Element, type, part.Binary, part.Param);
    if (extraAttributes_) {
      for (const XmlAttribute& a : Element.Attributes())
        if (a.Name != u"Name" && a.Name != u"Type")
          part.Attributes.push_back({a.Name, Variant::FromOleStr(a.Value)});
    }
    // The writer makes an element with no text, no Type and no extra
    // attribute for every leading segment of a path without holding a
    // parameter for it.
    if (changeProtection_ && type.empty() && part.Attributes.empty() && HasChildElement(Element) &&
        HasEmptyText(part.Value))
      enclosing_.push_back(Id);
    if (!Element.HasChildNodes()) return UnicodeString();
    return Joined(Prefix, hasName ? nameAttribute : elementName, u"/");
  }

  // The names read have passed the budget: the setting may raise it (it is
  // read once, here); beyond that too raises, naming the count that lets
  // the whole string through.
  void NamesBeyondBudget() {
    if (!trustedAsked_) {
      trustedAsked_ = true;
      nameBudget_ = std::max(nameBudget_, TkxStrings::TrustedInflateLimit());
      if (nameChars_ <= nameBudget_) return;
    }
    throw Exception(u"configuration string too large: its parameter names exceed " + UIntToStr(nameBudget_) +
                    u" characters" +
                    TkxStrings::InflateWayThrough(UIntToStr(CountNames(UINT64_MAX).total),
                                                  u"what its parameter names hold in all"));
  }

  // The element's value (of the parameter Param): compressed, Base64 for a
  // binary one, else the text read as Type. A compressed value's declared
  // size is charged to the string's inflate budget before it is inflated;
  // one beyond it is noted and read as the empty value.
  Variant ReadValue(const XmlElement& Element, const UnicodeString& Type, bool Binary, const UnicodeString& Param) {
    if (compressed_) {
      // An element without text (the parent of a longer path) is the
      // empty value; there is nothing to decode.
      UnicodeString text;
      AnsiString bytes;
      if (DirectText(Element, text)) {
        const AnsiString packed = TkxBase64::Base64ToStr(ToUtf8(text));
        if (check_ ? !inflate_->Take(TkxStrings::DeclaredSize(packed)) : !inflate_->Inflate(packed, bytes))
          refusal_ = u"the compressed value of the parameter \"" + Param + u"\" " + inflate_->Refusal();
      }
      return Binary ? Variant::FromString(std::move(bytes)) : Variant::FromOleStr(ToUtf16(bytes));
    }
    if (Binary) {
      UnicodeString text;
      DirectText(Element, text);
      return Variant::FromString(TkxBase64::Base64ToStr(ToUtf8(text)));
    }
    const TVarType varType = TkxTypes::GetVarTypeFromStr(Type, varOleStr);
    const Variant value = TkxIXMLDocumentTools::GetNodeValue(Element);
    // GetNodeValue has turned LF into CR LF already.
    return TkxTypes::StrToVarExt(value.IsNull() ? UnicodeString() : VarToStr(value), varType);
  }

  // Counts what the compressed value of Element declares, inflating
  // nothing; one that does not unpack counts nothing.
  void Count(const XmlElement& Element) {
    UnicodeString text;
    if (!compressed_ || !DirectText(Element, text)) return;
    try {
      inflate_->Count(TkxStrings::DeclaredSize(TkxBase64::Base64ToStr(ToUtf8(text))));
    } catch (const EZDecompressionError&) {
    }
  }

  // The writer hashed its own list, which had no parameters for the
  // elements that merely enclose a path, but may have had an empty one
  // (written without Type) that encloses a path as well: checks again with
  // each choice of them kept, none kept first. Beyond a few such elements
  // only the list without any of them is checked. Every part is active
  // again afterwards.
  int32_t CheckWithoutEnclosing(const UnicodeString& Stored, TkxConfigList& List) const {
    const size_t n = enclosing_.size();
    const uint32_t choices = n <= kMaxEnclosingChoice ? (1u << n) - 1 : 1;  // all kept was checked
    struct Reactivate {
      TkxConfigList& List;
      const std::vector<size_t>& Enclosing;
      ~Reactivate() {
        for (const size_t i : Enclosing) List[i].Active = true;
      }
    } reactivate{List, enclosing_};
    int32_t check = 1;
    for (uint32_t kept = 0; check == 1 && kept < choices; ++kept) {
      for (size_t b = 0; b < n; ++b)
        List[enclosing_[b]].Active = b < kMaxEnclosingChoice && ((kept >> b) & 1u) != 0;
      check = CheckChangeProtectionHash(Stored, List);
    }
    return check;
  }

  const XmlElement root_;  // a handle, valid while its document lives
  bool changeProtection_;
  bool compressed_ = false;
  bool namesFromAttribute_ = false;
  bool pathPrefix_ = false;
  bool extraAttributes_ = false;
  uint64_t nameBudget_;
  uint64_t nameChars_ = 0;
  bool trustedAsked_ = false;  // nameBudget_ holds the setting's count
  std::optional<TkxStrings::InflateBudget> own_;
  TkxStrings::InflateBudget* inflate_ = nullptr;  // set for a compressed string
  bool check_ = false;
  UnicodeString refusal_;  // of the value beyond the budget
  // Slots of the elements that only enclose others (with change protection).
  std::vector<size_t> enclosing_;
};

// ---- The writer's reading of its own string ------------------------------------------------

UnicodeString TkxConfigTools::BeyondReadersBudget(const XmlDocument& Compressed, size_t Size) {
  TkxStrings::InflateBudget budget(Size);
  return Reader(*this, Compressed.DocumentElement(), Size, budget, true).Charged();
}

void TkxConfigTools::CheckNameSizes(const XmlDocument& Doc, size_t Size, const std::vector<WrittenElement>& Elements,
                                    const TkxConfigList& CfgList) {
  TkxStrings::InflateBudget unused(Size);
  const Reader reader(*this, Doc.DocumentElement(), Size, unused, true);
  const uint64_t budget = NameBudget(Size);
  const Reader::NameCount names = reader.CountNames(budget);
  if (names.passedAt == std::string::npos) return;
  throw Exception(u"configuration string not written: its parameter names, each with the names of the elements "
                  u"around it, come to " + UIntToStr(names.reached) + u" characters at the parameter \"" +
                  CfgList[Elements.at(names.passedAt).Slot].Param + u"\", more than the " + UIntToStr(budget) +
                  u" characters that its reader reads in a string of " + UIntToStr(Size) + u" bytes (" +
                  UIntToStr(names.total) + u" characters in all)");
}

UnicodeString TkxConfigTools::ReadBackHash(const AnsiString& Written, const std::vector<WrittenElement>& Elements,
                                           const TkxConfigList& CfgList) {
  const XmlDocument doc = LoadWritten(Written);
  TkxStrings::InflateBudget unlimited(0, UINT64_MAX);
  Reader reader(*this, doc.DocumentElement(), Written.size(), unlimited, false);
  TkxConfigList back;
  reader.ReadParts(back);
  TrimConfigList(back);
  if (back.size() != Elements.size()) throw Exception(u"configuration string not written: it reads back otherwise");
  for (size_t i = 0; i < back.size(); ++i) back[i].Active = Elements[i].Holds;
  const UnicodeString hash = ToUtf16(GetChangeProtectionHash(back));
  for (TkxConfigPart& part : back) part.Active = true;
  if (reader.Accepts(hash, back)) return hash;
  // An empty parameter without Type that encloses a path looks like the
  // elements made only for a path, and the reader tries only so many
  // choices of them.
  // All of them look alike to the reader, the parameter's own element
  // among them: it is refused when they are more than it tells apart.
  const std::vector<size_t>& enclosing = reader.Enclosing();
  for (const size_t i : enclosing) {
    if (!Elements[i].Holds) continue;
    throw Exception(u"configuration string not written: its reader cannot check its change protection: the "
                    u"parameter \"" + CfgList[Elements[i].Slot].Param +
                    u"\", empty and without Type, encloses a path as " + UIntToStr(enclosing.size()) +
                    u" elements do that hold no parameter, and its reader tells at most " +
                    UIntToStr(kMaxEnclosingChoice) + u" such elements apart");
  }
  throw Exception(u"configuration string not written: its reader cannot check its change protection");
}

UnicodeString TkxConfigTools::ReadsBackOtherwise(const XmlDocument& Compressed, size_t CompressedSize,
                                                 const AnsiString& Plain) {
  TkxConfigList back;
  UnicodeString root;
  if (!ParseConfigString(back, Plain, root, false)) return Message;
  TkxStrings::InflateBudget unlimited(0, UINT64_MAX);
  TkxConfigList meant;
  Reader(*this, Compressed.DocumentElement(), CompressedSize, unlimited, false).ReadParts(meant);
  TrimConfigList(meant);
  // Values as texts: a compressed value reads back as its text, an
  // uncompressed one as StrToVarExt of its text for its Type.
  const auto same = [](const TkxConfigPart& A, const TkxConfigPart& B) {
    if (A.Active != B.Active || A.Param != B.Param || A.Binary != B.Binary ||
        A.Attributes.size() != B.Attributes.size())
      return false;
    if (A.Binary ? A.Value.ToAnsiString() != B.Value.ToAnsiString() : VarToStr(A.Value) != VarToStr(B.Value))
      return false;
    for (size_t i = 0; i < A.Attributes.size(); ++i)
      if (A.Attributes[i].Name != B.Attributes[i].Name ||
          VarToStr(A.Attributes[i].Value) != VarToStr(B.Attributes[i].Value))
        return false;
    return true;
  };
  for (size_t i = 0; i < std::max(meant.size(), back.size()); ++i) {
    if (i < meant.size() && i < back.size() && same(meant[i], back[i])) continue;
    const UnicodeString name = i < meant.size() ? meant[i].Param : back[i].Param;
    return u"the value of the parameter \"" + name + u"\" differs";
  }
  return {};
}

bool TkxConfigTools::ParseConfigString(TkxConfigList& CfgList, const AnsiString& Config,
                                       UnicodeString& Root, bool RaiseExceptions) {
  CfgList.clear();
  if (TrimBlanks(Config).empty()) return true;
  bool loaded = false;
  try {
    const XmlDocument doc = XmlDocument::Load(Config);
    loaded = true;
    const XmlElement root = doc.DocumentElement();
    Root = root.Name();
    Reader reader(*this, root, Config.size());
    reader.ReadParts(CfgList);
    if (ChangeProtection) reader.CheckChangeProtection(CfgList);
    TrimConfigList(CfgList);
    Message.clear();
    return true;
  } catch (const std::exception& e) {
    if (loaded) TrimConfigList(CfgList);
    const auto* error = dynamic_cast<const Exception*>(&e);
    Message = error != nullptr ? error->Message : ToUtf16(e.what());
    if (RaiseExceptions) throw;
    return false;
  }
}

bool TkxConfigTools::ParseConfigString(const AnsiString& Config, UnicodeString& Root,
                                       bool RaiseExceptions) {
  try {
    const bool result = ParseConfigString(ConfigList, Config, Root, RaiseExceptions);
    RootNodeName = Root;
    return result;
  } catch (...) {
    RootNodeName = Root;
    throw;
  }
}

bool TkxConfigTools::ParseConfigString(const AnsiString& Config) {
  return ParseConfigString(Config, RootNodeName, false);
}

bool TkxConfigTools::LoadConfig(const UnicodeString& FileName) {
  try {
    AnsiString config;
    if (!TkxFiles::LoadFileToString(FileName, config)) {
      ConfigList.clear();
      return false;
    }
    return ParseConfigString(config, RootNodeName, false);
  } catch (...) {
    return false;
  }
}

// ---- Lookups ------------------------------------------------------------------------

bool TkxConfigTools::ConfigParamExists(const UnicodeString& Param) {
  return FindParam(ConfigList, LookupKey(Param)) >= 0;
}

bool TkxConfigTools::ConfigParamExists(const TWideStringArray& Param) {
  return ConfigParamExists(GetPathString(Param, true));
}

int32_t TkxConfigTools::GetEmptyConfigParam() {
  for (size_t i = 0; i < ConfigList.size(); ++i)
    if (!ConfigList[i].Active && ConfigList[i].Param.empty()) return static_cast<int32_t>(i);
  return -1;
}

Variant TkxConfigTools::GetConfigParam(const UnicodeString& Param) {
  const int32_t id = FindParam(ConfigList, LookupKey(Param));
  return id < 0 ? Variant::FromOleStr(UnicodeString()) : ConfigList[static_cast<size_t>(id)].Value;
}

Variant TkxConfigTools::GetConfigParam(const UnicodeString& Param, const Variant& Default) {
  return GetConfigParam(ConfigList, Param, Default);
}

Variant TkxConfigTools::GetConfigParam(const TkxConfigList& CfgList, const UnicodeString& Param,
                                       const Variant& Default) {
  const int32_t id = FindParam(CfgList, LookupKey(Param));
  if (id < 0) return Default;
  const Variant& value = CfgList[static_cast<size_t>(id)].Value;
  if (!value.IsEmpty() && !HasEmptyText(value)) return value;
  // An empty text stands for "not set" where a number, date or Boolean is
  // asked for; where a text is asked for, it is the value.
  const TVarType type = VarType(Default);
  if ((type >= varSmallint && type <= varDate) || type == varBoolean ||
      (type >= varByte && type <= varInt64))
    return Default;
  return value;
}

Variant TkxConfigTools::GetConfigParam(const TkxConfigList& CfgList, const TWideStringArray& Param,
                                       const Variant& Default) {
  return GetConfigParam(CfgList, GetPathString(Param, false), Default);
}

Variant TkxConfigTools::GetConfigParam(const TWideStringArray& Param, const Variant& Default) {
  return GetConfigParam(ConfigList, GetPathString(Param, false), Default);
}

int32_t TkxConfigTools::GetConfigParamListId(const UnicodeString& Param) {
  return FindParam(ConfigList, LookupKey(Param));
}

bool TkxConfigTools::DeleteConfigParam(const UnicodeString& Param) {
  const UnicodeString key = LookupKey(Param);
  bool deleted = false;
  for (;;) {
    const int32_t id = FindParam(ConfigList, key);
    if (id < 0) break;
    TkxConfigPart& part = ConfigList[static_cast<size_t>(id)];
    part.Active = false;
    part.Param.clear();
    part.SORTL.clear();
    part.Value = Variant();
    part.Attributes.clear();
    deleted = true;
    if (!AllowMultiParams) break;
  }
  return deleted;
}

bool TkxConfigTools::DeleteConfigParam(const TWideStringArray& Param) {
  return DeleteConfigParam(GetPathString(Param, true));
}

Variant TkxConfigTools::GetAttribute(int32_t ConfigId, const UnicodeString& Attribute,
                                     const Variant& Default, bool AcceptEmptyAttributeValue) {
  if (ConfigId < 0 || static_cast<size_t>(ConfigId) >= ConfigList.size()) return Default;
  for (const TkxAttribute& a : ConfigList[static_cast<size_t>(ConfigId)].Attributes) {
    if (a.Name != Attribute) continue;
    if (AcceptEmptyAttributeValue || !HasEmptyText(a.Value)) return a.Value;
  }
  return Default;
}

Variant TkxConfigTools::GetAttribute(const UnicodeString& Param, const UnicodeString& Attribute,
                                     const Variant& Default, bool AcceptEmptyAttributeValue) {
  return GetAttribute(GetConfigParamListId(Param), Attribute, Default, AcceptEmptyAttributeValue);
}

int32_t TkxConfigTools::GetListSize() {
  int32_t count = 0;
  for (const TkxConfigPart& part : ConfigList)
    if (part.Active) ++count;
  return count;
}

// ---- Below a path -----------------------------------------------------------------------

bool TkxConfigTools::IsBelowPath(const TkxConfigPart& Part, const UnicodeString& Key,
                                 size_t Length) {
  if (!Part.Active) return false;
  if (Length == 0) return true;
  if (Part.SORTL == Key) return true;
  return Part.SORTL.size() > Key.size() && Part.SORTL.compare(0, Key.size(), Key) == 0 &&
         Part.SORTL[Key.size()] == u'/';
}

namespace {
// The name after the path and one separator; empty for the parameter at
// the path itself.
UnicodeString Remainder(const UnicodeString& Param, size_t Length) {
  return Param.size() > Length + 1 ? Param.substr(Length + 1) : UnicodeString();
}
}  // namespace

bool TkxConfigTools::GetConfigList(const UnicodeString& Path, TkxConfigList& CfgList,
                                   bool KeepOrgPath) {
  CfgList.clear();
  const UnicodeString key = LookupKey(Path);
  const size_t n = TrimPathSlashes(Path).size();
  size_t filled = 0;  // the slots below are taken
  for (const TkxConfigPart& part : ConfigList) {
    if (!IsBelowPath(part, key, n)) continue;
    const int32_t id = GetFreeConfigPart(CfgList, filled);
    filled = static_cast<size_t>(id) + 1;
    TkxConfigPart& copy = CfgList[static_cast<size_t>(id)];
    copy = part;
    if (n > 0 && !KeepOrgPath) {
      copy.Param = Remainder(part.Param, n);
      copy.SORTL = LookupKey(copy.Param);
    }
  }
  TrimConfigList(CfgList);
  return true;
}

bool TkxConfigTools::GetConfigList(const TWideStringArray& Path, TkxConfigList& CfgList,
                                   bool KeepOrgPath) {
  return GetConfigList(GetPathString(Path, false), CfgList, KeepOrgPath);
}

bool TkxConfigTools::GetNodeElements(const UnicodeString& Path, TStrings& List, bool GetFullPath) {
  List.SetCaseSensitive(false);
  List.SetDuplicates(dupIgnore);
  List.SetSorted(true);
  const UnicodeString key = LookupKey(Path);
  const UnicodeString p = TrimPathSlashes(Path);
  const size_t n = p.size();
  for (const TkxConfigPart& part : ConfigList) {
    if (!IsBelowPath(part, key, n)) continue;
    UnicodeString name = n > 0 ? Remainder(part.Param, n) : part.Param;
    const size_t slash = name.find(u'/');
    if (slash != UnicodeString::npos) name.resize(slash);
    List.Add(GetFullPath ? p + u"/" + name : name);
  }
  return true;
}

bool TkxConfigTools::GetNodeElements(const TWideStringArray& Path, TStrings& List) {
  return GetNodeElements(GetPathString(Path, true), List, false);
}

std::unique_ptr<TStringList> TkxConfigTools::GetNodeElements(const TWideStringArray& Path) {
  auto list = std::make_unique<TStringList>();
  GetNodeElements(Path, *list);
  return list;
}
