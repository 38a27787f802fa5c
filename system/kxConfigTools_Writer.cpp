// TkxConfigTools: names and keys, the parameter list, the change-protection
// hash and the writer.
#include "system/kxConfigTools.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Trim.h"
#include "platform/xml/XmlDocument.h"
#include "system/kxBase64.h"
#include "system/kxFiles.h"
#include "system/kxMD5.h"
#include "system/kxToolsEvo2_SystemInfo.h"
#include "system/kxTypes.h"
#include "system/kxXML.h"
#include "text/kxStrings.h"

using kx::platform::XmlDocument;
using kx::platform::XmlElement;

namespace {

// The texts written as element text or attribute value after PrepareString:
// wide, 8-bit and UTF-16 strings (not the argument codes 72 and 74).
bool IsWrittenAsString(const Variant& V) {
  const TVarType t = V.VarType();
  return t == varOleStr || t == varString || t == varUString;
}

// The raw bytes of a binary value.
AnsiString BinaryBytes(const Variant& V) {
  if (V.IsEmpty() || V.IsNull()) return AnsiString();
  return V.ToAnsiString();
}

// CR LF and a lone CR count as LF in the hash: a value's line breaks come
// back from a configuration string as CR LF whatever they were written as.
UnicodeString WithLfLineEnds(const UnicodeString& S) {
  UnicodeString out;
  out.reserve(S.size());
  const size_t n = S.size();
  for (size_t i = 0; i < n; ++i) {
    if (S[i] == u'\r') {
      out += u'\n';
      if (i + 1 < n && S[i + 1] == u'\n') ++i;
    } else {
      out += S[i];
    }
  }
  return out;
}

}  // namespace

TkxConfigTools::TkxConfigTools() = default;
TkxConfigTools::~TkxConfigTools() = default;

// ---- Names and keys -------------------------------------------------------------

UnicodeString TkxConfigTools::TrimPathSlashes(const UnicodeString& S) {
  std::u16string_view v = TrimWhiteSpace(S);
  if (!v.empty() && v.front() == u'/') v = TrimWhiteSpace(v.substr(1));
  return UnicodeString(v);
}

void TkxConfigTools::SplitConfigPath(const UnicodeString& S, TWideStringArray& List) {
  List.clear();
  const UnicodeString path = TrimPathSlashes(S);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'/', start);
    if (end == UnicodeString::npos) end = path.size();
    if (end > start) List.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}

UnicodeString TkxConfigTools::PrefixNumericName(const UnicodeString& S) {
  return !S.empty() && S[0] >= u'0' && S[0] <= u'9' ? u"_" + S : S;
}

UnicodeString TkxConfigTools::PrefixXmlName(const UnicodeString& S) {
  return UpperText(S.substr(0, 3)) == u"XML" ? u"_" + S : S;
}

namespace {

// Segment made safe (see GetSafeNodeName), appended to Out: "_" in front of
// one that starts with a digit or, in any case, with "XML".
void AppendSafeSegment(UnicodeString& Out, std::u16string_view Segment) {
  const bool digit = Segment[0] >= u'0' && Segment[0] <= u'9';
  if (digit || (Segment.size() >= 3 && UpperText(UnicodeString(Segment.substr(0, 3))) == u"XML"))
    Out += u'_';
  Out += Segment;
}

}  // namespace

// Without a list of segments: the reader makes the key of every parameter,
// whose name holds the names of all the elements around it.
UnicodeString TkxConfigTools::GetSafeNodeName(const UnicodeString& S) {
  std::u16string_view trimmed = TrimWhiteSpace(S);  // TrimPathSlashes, without a copy
  if (!trimmed.empty() && trimmed.front() == u'/') trimmed = TrimWhiteSpace(trimmed.substr(1));
  UnicodeString s(trimmed);
  for (char16_t& c : s)
    if (c == u' ' || c == u':') c = u'_';
  // The segments of a path are taken after trimming once more, as
  // SplitConfigPath does; empty segments drop out.
  std::u16string_view path = TrimWhiteSpace(s);
  if (!path.empty() && path.front() == u'/') path = TrimWhiteSpace(path.substr(1));
  UnicodeString result;
  result.reserve(path.size() + 4);
  while (!path.empty()) {
    const size_t end = std::min(path.find(u'/'), path.size());
    if (end > 0) {
      if (!result.empty()) result += u'/';
      AppendSafeSegment(result, path.substr(0, end));
    }
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return result;
}

// The element name of one segment as the writer uses it. The segment is
// made safe as it stands, not trimmed: a blank at the edge of an inner
// segment ("x/ a") becomes "_" as in the parameter's key, and the Name
// attribute carries the segment as written, so the reader finds the same
// key again. Changed tells whether the name differs from the segment.
UnicodeString TkxConfigTools::GetSafeNodeNameEx(const UnicodeString& S, bool& Changed) {
  UnicodeString s = S;
  for (char16_t& c : s)
    if (c == u' ' || c == u':') c = u'_';
  s = PrefixXmlName(PrefixNumericName(s));
  Changed = s != S;
  return s;
}

UnicodeString TkxConfigTools::LookupKey(const UnicodeString& Name) {
  return UpperText(GetSafeNodeName(Name));
}

// ---- The list -------------------------------------------------------------------------

int32_t TkxConfigTools::GetFreeConfigPart(TkxConfigList& CfgList, size_t From) {
  for (size_t i = From; i < CfgList.size(); ++i)
    if (!CfgList[i].Active) return static_cast<int32_t>(i);
  const size_t first = CfgList.size();
  CfgList.resize(first == 0 ? 100 : first * 2);
  return static_cast<int32_t>(first);
}

void TkxConfigTools::TrimConfigList(TkxConfigList& CfgList) {
  for (size_t i = CfgList.size(); i > 0; --i) {
    if (CfgList[i - 1].Active) {
      CfgList.resize(i);
      return;
    }
  }
}

bool TkxConfigTools::HasPathParams(const TkxConfigList& CfgList) {
  for (const TkxConfigPart& part : CfgList)
    if (part.Param.find(u'/') != UnicodeString::npos) return true;
  return false;
}

int32_t TkxConfigTools::FindParam(const TkxConfigList& CfgList, const UnicodeString& Key) {
  for (size_t i = 0; i < CfgList.size(); ++i)
    if (CfgList[i].Active && CfgList[i].SORTL == Key) return static_cast<int32_t>(i);
  return -1;
}

bool TkxConfigTools::ClearConfig() {
  for (TkxConfigPart& part : ConfigList) part.Active = false;
  ConfigList.clear();
  return true;
}

bool TkxConfigTools::InitList(TkxConfigList& CfgList, int32_t ItemCount) {
  if (ItemCount < 0) return false;
  CfgList.resize(static_cast<size_t>(ItemCount));
  return true;
}

bool TkxConfigTools::InitList(int32_t ItemCount) { return InitList(ConfigList, ItemCount); }

int32_t TkxConfigTools::AddConfigParam(const UnicodeString& Param, const Variant& Value,
                                       bool Binary, bool Replace) {
  try {
    const UnicodeString key = LookupKey(Param);
    if (key.empty()) return -1;
    int32_t id = -1;
    if (!AllowMultiParams || Replace) id = FindParam(ConfigList, key);
    if (id < 0) id = GetFreeConfigPart(ConfigList);
    TkxConfigPart& part = ConfigList[static_cast<size_t>(id)];
    part.Active = true;
    part.Param = TrimPathSlashes(Param);
    part.SORTL = key;
    part.Value = Value;
    part.Binary = Binary;
    return id;
  } catch (...) {
    return -1;
  }
}

int32_t TkxConfigTools::AddConfigParam(const TWideStringArray& Param, const Variant& Value,
                                       bool Binary, bool Replace) {
  return AddConfigParam(GetPathString(Param, false), Value, Binary, Replace);
}

int32_t TkxConfigTools::AddConfigParam(TkxConfigList& CfgList, const UnicodeString& Param,
                                       const Variant& Value, bool Binary) {
  try {
    const UnicodeString p = TrimPathSlashes(Param);
    if (p.empty()) return -1;
    const int32_t id = GetFreeConfigPart(CfgList);
    TkxConfigPart& part = CfgList[static_cast<size_t>(id)];
    part.Active = true;
    part.Param = p;
    part.SORTL = LookupKey(p);
    part.Value = Value;
    part.Binary = Binary;
    return id;
  } catch (...) {
    return -1;
  }
}

bool TkxConfigTools::AddBlobConfigParam(const UnicodeString& Param, const AnsiString& FileName) {
  try {
    const UnicodeString p = TrimPathSlashes(Param);
    if (p.empty()) return false;
    AnsiString bytes;
    if (!TkxFiles::LoadFileToString(ToUtf16(FileName), bytes)) return false;
    const int32_t id = GetFreeConfigPart(ConfigList);
    TkxConfigPart& part = ConfigList[static_cast<size_t>(id)];
    part.Active = true;
    part.Param = p;
    part.SORTL = LookupKey(p);
    part.Value = Variant::FromString(std::move(bytes));
    part.Binary = true;
    return true;
  } catch (...) {
    return false;
  }
}

bool TkxConfigTools::AddAttribute(TkxConfigList& CfgList, int32_t ConfigId,
                                  const UnicodeString& Attribute, const Variant& Value) {
  try {
    const UnicodeString upper = UpperText(Attribute);
    if (upper == u"TYPE" || (upper == u"NAME" && !AllowNameAttribute)) return false;
    if (ConfigId < 0 || static_cast<size_t>(ConfigId) >= CfgList.size()) return false;
    TkxAttributes& attributes = CfgList[static_cast<size_t>(ConfigId)].Attributes;
    for (const TkxAttribute& a : attributes)
      if (a.Name == Attribute) return true;
    attributes.push_back({Attribute, Value});
    return true;
  } catch (...) {
    return false;
  }
}

bool TkxConfigTools::AddAttribute(int32_t ConfigId, const UnicodeString& Attribute,
                                  const Variant& Value) {
  return AddAttribute(ConfigList, ConfigId, Attribute, Value);
}

UnicodeString TkxConfigTools::GetPathString(const TWideStringArray& Param, bool Prepare) {
  UnicodeString path;
  for (const UnicodeString& element : Param) {
    if (element.empty()) continue;
    path += u'/';
    path += TrimPathSlashes(element);
  }
  return Prepare ? TrimPathSlashes(path) : path;
}

// ---- Value texts and the change-protection hash ------------------------------------------

UnicodeString TkxConfigTools::PrepareConfigValue(const Variant& Value) {
  return TkxTools::PrepareXMLStringW(TkxTypes::VarToStrExt(Value), false);
}

UnicodeString TkxConfigTools::ElementValueText(const Variant& Value, bool Enhanced) {
  if (IsWrittenAsString(Value)) return TkxXMLTools::PrepareString(VarToStr(Value), false, false);
  if (Enhanced) return PrepareConfigValue(Value);
  return kx::platform::XmlValueText(Value);
}

UnicodeString TkxConfigTools::AttributeValueText(const Variant& Value) {
  if (IsWrittenAsString(Value)) return TkxXMLTools::PrepareString(VarToStr(Value), false, false);
  return kx::platform::XmlValueText(Value);
}

// Decimal texts of a few constants, some computed, joined when asked for;
// the whole salt stands nowhere in the program.
UnicodeString TkxConfigTools::GetChangeProtectionSalt() {
  constexpr int32_t kSeed = 73;
  constexpr int32_t kYear = 1931;
  constexpr int32_t kParts[] = {kSeed,          kSeed * 29 + 11, kYear,          (kYear % 89) * 7,
                                4,              kSeed * kSeed - 3, 608,          (kYear ^ kSeed) % 1000};
  UnicodeString salt;
  for (const int32_t part : kParts) salt += IntToStr(part);
  return salt;
}

// Over a list as the reader reads it (the writer hashes its string read
// back): an attribute counts with its text as written (a Boolean as "true").
AnsiString TkxConfigTools::GetChangeProtectionHash(const TkxConfigList& CfgList) {
  UnicodeString text;
  for (const TkxConfigPart& part : CfgList) {
    if (!part.Active) continue;
    text += part.Param;
    text += PrepareConfigValue(part.Value);
    for (const TkxAttribute& a : part.Attributes) {
      text += a.Name;
      text += AttributeValueText(a.Value);
    }
  }
  text = WithLfLineEnds(text);
  text += GetChangeProtectionSalt();
  return TkxMD5::GetMD5FromString(ToUtf8(text));
}

int32_t TkxConfigTools::CheckChangeProtectionHash(const UnicodeString& Stored,
                                                  const TkxConfigList& CfgList) {
  auto blankOrControl = [](char16_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0x9F); };
  if (std::all_of(Stored.begin(), Stored.end(), blankOrControl)) return 2;
  return ToUtf16(GetChangeProtectionHash(CfgList)) == Stored ? 0 : 1;
}

// ---- The writer ----------------------------------------------------------------------------

// The elements the writer makes, kept beside its document: the first child
// of a name is found by a lookup (the document's own search goes through
// all the children, so that many parameters under one path cost their
// count squared), and the elements' document order and what each was made
// for are known without reading the document.
class TkxConfigTools::ElementTree {
 public:
  explicit ElementTree(const XmlElement& Root) { nodes_.push_back({Root, 0, false, {}, {}, 0}); }

  static constexpr size_t kRoot = 0;

  void SetText(size_t Node, const UnicodeString& Text) { nodes_[Node].element.SetText(Text); }

  void SetAttribute(size_t Node, const UnicodeString& Name, const UnicodeString& Value) {
    nodes_[Node].element.SetAttribute(Name, Value);
    mostAttributes_ = std::max(mostAttributes_, ++nodes_[Node].attributes);
    entries_ += 2;
    if (!namespaced_) namespaced_ = Name.find(u':') != UnicodeString::npos || Name.starts_with(u"xmlns");
  }

  // Whether the document may pass a limit of the document model: more
  // distinct names than kMaxXmlNames (of elements and attributes; short
  // texts and attribute values count with them), an element with more
  // attributes than kMaxXmlAttributes, or more namespace declarations in
  // scope than that. Counted from above: every element's name and text,
  // every attribute's name and value. An attribute named with a prefix
  // ("p:q") or declaring a namespace ("xmlns", "xmlns:p") gives the model
  // more names than that (the prefix, the local name and the whole name)
  // and declarations that count on every element below: with any such
  // attribute the document may pass them whatever the count.
  bool MayPassDocumentLimits() const {
    return namespaced_ || entries_ > kx::platform::kMaxXmlNames ||
           mostAttributes_ > kx::platform::kMaxXmlAttributes;
  }

  // The first child element of Parent named Name, or a new one appended
  // for the parameter of Slot.
  size_t Child(size_t Parent, const UnicodeString& Name, size_t Slot, bool& Added) {
    const auto found = nodes_[Parent].byName.find(Name);
    Added = found == nodes_[Parent].byName.end();
    return Added ? Add(Parent, Name, Slot) : found->second;
  }

  // A new child element of Parent, appended after its last, for the
  // parameter of Slot.
  size_t Add(size_t Parent, const UnicodeString& Name, size_t Slot) {
    const size_t node = nodes_.size();
    XmlElement element = nodes_[Parent].element.AddChild(Name);
    nodes_.push_back({std::move(element), Slot, false, {}, {}, 0});
    nodes_[Parent].children.push_back(node);
    entries_ += 2;
    nodes_[Parent].byName.try_emplace(Name, node);
    return node;
  }

  // The element holds the parameter of Slot (the first to do so names it).
  void Hold(size_t Node, size_t Slot) {
    if (!nodes_[Node].holds) nodes_[Node].slot = Slot;
    nodes_[Node].holds = true;
  }

  // The elements below the root in document order, as the reader meets
  // them: each before its children.
  std::vector<WrittenElement> InDocumentOrder() const {
    std::vector<WrittenElement> order;
    order.reserve(nodes_.size() - 1);
    std::vector<std::pair<size_t, size_t>> levels{{kRoot, 0}};  // node, next child
    while (!levels.empty()) {
      auto& [node, next] = levels.back();
      if (next == nodes_[node].children.size()) {
        levels.pop_back();
        continue;
      }
      const size_t child = nodes_[node].children[next++];
      order.push_back({nodes_[child].slot, nodes_[child].holds});
      levels.emplace_back(child, 0);
    }
    return order;
  }

 private:
  struct Node {
    XmlElement element;
    size_t slot;
    bool holds;
    std::vector<size_t> children;
    std::unordered_map<UnicodeString, size_t> byName;  // the first child of each name
    size_t attributes;  // set, replaced ones too
  };
  std::vector<Node> nodes_;
  size_t entries_ = 16;  // the root's name and text, and the few names the parser holds of its own
  size_t mostAttributes_ = 0;
  bool namespaced_ = false;  // an attribute named with a prefix or "xmlns"
};

XmlDocument TkxConfigTools::LoadWritten(const AnsiString& Written) {
  try {
    return XmlDocument::Load(Written);
  } catch (const EDOMParseError& e) {
    throw Exception(u"configuration string not written: its reader refuses it: " + e.Message);
  }
}

AnsiString TkxConfigTools::BuiltConfigString(const TkxConfigList& CfgList,
                                             const UnicodeString& ConfigType, bool Compress,
                                             bool Enhanced, bool NodeNameByAttrib) {
  try {
    if (NodeNameByAttrib && HasPathParams(CfgList))
      throw Exception(u"node paths and nodenamebyattribute is not supported");
    uint64_t declared = 0;  // what the compressed values declare in all
    // One form of the string: its document, what each element was made
    // for, and its text.
    struct Form {
      XmlDocument doc;
      std::vector<WrittenElement> elements;
      AnsiString text;
      bool mayPassDocumentLimits = false;
    };
    const auto build = [&](bool Compressed) {
      Form form;
      const XmlElement root = form.doc.AddDocumentElement(ConfigType);
      ElementTree tree(root);
      tree.SetAttribute(ElementTree::kRoot, u"FormatVersion", kxCfgFormatVersionTexts[kxFV_20]);
      tree.SetAttribute(ElementTree::kRoot, u"Compressed", Compressed ? u"true" : u"false");
      tree.SetAttribute(ElementTree::kRoot, u"Encoding", Compressed ? u"Base64" : u"none");
      // The hash takes its place when the string is known: a text of its length.
      if (ChangeProtection) tree.SetAttribute(ElementTree::kRoot, u"Hash", UnicodeString(32, u'0'));
      TWideStringArray segments;
      for (size_t slot = 0; slot < CfgList.size(); ++slot) {
        const TkxConfigPart& part = CfgList[slot];
        if (!part.Active) continue;
        SplitConfigPath(part.Param, segments);
        if (segments.empty()) continue;
        // The reader reads no deeper: each segment is an element below the last.
        if (segments.size() > kMaxConfigDepth)
          throw Exception(u"configuration string not written: the parameter \"" + part.Param + u"\" lies " +
                          UIntToStr(segments.size()) + u" levels deep, more than the " +
                          UIntToStr(kMaxConfigDepth) + u" levels that its reader reads");
        size_t node = ElementTree::kRoot;
        bool changed = false;
        if (segments.size() == 1) {
          // Every one-segment parameter has an element of its own, so
          // repeated names give repeated elements.
          if (NodeNameByAttrib) {
            node = tree.Add(node, DefaultNodeName, slot);
            tree.SetAttribute(node, u"Name", segments[0]);
          } else {
            node = tree.Add(node, GetSafeNodeNameEx(segments[0], changed), slot);
            if (changed) tree.SetAttribute(node, u"Name", segments[0]);
          }
        } else {
          // Parameters that share leading segments share their elements.
          for (const UnicodeString& segment : segments) {
            const UnicodeString name = GetSafeNodeNameEx(segment, changed);
            bool added = false;
            node = tree.Child(node, name, slot, added);
            if (added && changed) tree.SetAttribute(node, u"Name", segment);
          }
        }
        tree.Hold(node, slot);
        if (part.Binary)
          tree.SetAttribute(node, u"Type", u"BINARY");
        else if (Enhanced)
          tree.SetAttribute(node, u"Type", TkxTypes::GetVarTypeStr(VarType(part.Value)));

        UnicodeString text;
        if (Compressed) {
          const AnsiString bytes = part.Binary ? BinaryBytes(part.Value) : ToUtf8(VarToStr(part.Value));
          declared += bytes.size();
          text = ToUtf16(TkxBase64::StrToBase64(TkxStrings::CompressString(bytes), true));
        } else if (part.Binary) {
          text = ToUtf16(TkxBase64::StrToBase64(BinaryBytes(part.Value), true));
        } else {
          text = ElementValueText(part.Value, Enhanced);
        }
        tree.SetText(node, text);
        for (const TkxAttribute& a : part.Attributes) tree.SetAttribute(node, a.Name, AttributeValueText(a.Value));
      }
      form.elements = tree.InDocumentOrder();
      form.mayPassDocumentLimits = tree.MayPassDocumentLimits();
      form.text = form.doc.SaveToString();
      return form;
    };
    // The form written: within what its reader reads of names, and with the
    // hash of what it reads back.
    const auto finish = [&](Form& F) {
      CheckNameSizes(F.doc, F.text.size(), F.elements, CfgList);
      if (ChangeProtection) {
        F.doc.DocumentElement().SetAttribute(u"Hash", ReadBackHash(F.text, F.elements, CfgList));
        F.text = F.doc.SaveToString();
      } else if (F.mayPassDocumentLimits) {
        LoadWritten(F.text);
      }
    };
    Form form = build(Compress);
    bool finished = false;
    // The reader's budget of this string, by its default rule: beyond it
    // the uncompressed form, when that reads back the same list. Values
    // that declare no more than it in all fit, whatever their order.
    if (Compress && declared > TkxStrings::InflateLimit(form.text.size())) {
      const UnicodeString refusal = BeyondReadersBudget(form.doc, form.text.size());
      if (!refusal.empty()) {
        Form plain = build(false);
        finish(plain);
        const UnicodeString otherwise = ReadsBackOtherwise(form.doc, form.text.size(), plain.text);
        if (!otherwise.empty())
          throw Exception(u"configuration string not written: " + refusal +
                          u", and its uncompressed form reads back otherwise (" + otherwise + u")");
        form = std::move(plain);
        finished = true;
      }
    }
    if (!finished) finish(form);
    Message.clear();
    return std::move(form.text);
  } catch (const Exception& e) {
    Message = e.Message;
    throw;
  } catch (const std::exception& e) {
    Message = ToUtf16(e.what());
    throw;
  }
}

AnsiString TkxConfigTools::BuiltConfigString(const UnicodeString& ConfigType, bool Compress,
                                             bool Enhanced, bool NodeNameByAttrib) {
  return BuiltConfigString(ConfigList, ConfigType, Compress, Enhanced, NodeNameByAttrib);
}

bool TkxConfigTools::SaveConfig(const UnicodeString& FileName, const UnicodeString& ConfigType,
                                bool Compress, bool Enhanced) {
  const AnsiString config = BuiltConfigString(ConfigType, Compress, Enhanced, false);
  return TkxFiles::SaveStringToFile(FileName, config, false, false, AnsiString());
}
