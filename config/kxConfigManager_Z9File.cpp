#include "config/kxConfigManager_Z9File.h"

#include <algorithm>
#include <string>
#include <utility>

#include "config/kxConfigManager_Internal.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberText.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlPullReader.h"
#include "platform/xml/XmlWriter.h"
#include "system/kxBase64.h"
#include "system/kxConfigTools.h"
#include "system/kxDateTime.h"
#include "system/kxMD5.h"
#include "system/kxTypes_Variant.h"
#include "system/kxVersionTools.h"
#include "text/kxConversion.h"
#include "text/kxStrings_PlaceHolders.h"

using kx::platform::XmlElement;
using kx::platform::XmlNode;
using kx::platform::XmlNodeKind;
using kx::platform::XmlPullNode;
using kx::platform::XmlPullReader;
using kx::platform::XmlWriter;
using kxConfigDetail::TrimName;

namespace kxZ9File {

namespace {

constexpr char16_t kRoot[] = u"z9Document";
constexpr char16_t kContent[] = u"Content";
constexpr char16_t kBinary[] = u"BINARY";
constexpr TVarType kDateType = 7;

UnicodeString VersionText(TkxExportFormatVersion Version) {
  return TkxConfigManager::GetExportFormatVersionStr(WrittenVersion(Version));
}

// A child element's name, trimmed and upper-cased, as the readers compare it.
UnicodeString ChildName(const XmlNode& Node) { return UpperText(TrimName(Node.Name())); }

bool ReadsTrue(const UnicodeString& Text) { return TkxConversion::StrToBool(Text); }

// Every LF becomes CR LF, in place, unless the text holds CR LF already.
void MakeCrLfLineEnds(UnicodeString& Text) {
  if (Text.find(u"\r\n") != UnicodeString::npos) return;
  const size_t lfs = static_cast<size_t>(std::count(Text.begin(), Text.end(), u'\n'));
  if (lfs == 0) return;
  size_t from = Text.size();
  Text.resize(Text.size() + lfs);
  for (size_t to = Text.size(); from > 0;) {
    const char16_t c = Text[--from];
    Text[--to] = c;
    if (c == u'\n') Text[--to] = u'\r';
  }
}

TDataTypeStr TypeName(const UnicodeString& Text) { return TDataTypeStr(ToUtf8(Text)); }

bool IsTextType(const UnicodeString& Type) {
  return Type == u"UCS2STR" || Type == u"USTRARG" || Type == u"STRING" || Type == u"UCS4STR";
}

}  // namespace

// ---- Forms --------------------------------------------------------------------------------

UnicodeString DateText(TDateTime Value) { return FormatDateTime(u"yyyy\"-\"mm\"-\"dd hh\":\"nn\":\"ss", Value); }

TDateTime ReadDateText(const UnicodeString& Text) {
  return TkxDateTime::StrToDateTimeExt(Text, std::vector<UnicodeString>{u"yyyy-mm-dd"},
                                       std::vector<UnicodeString>{u"hh:nn:ss"}, TDateTime(0));
}

AnsiString PackageHash(const UnicodeString& Name, const UnicodeString& Version, const UnicodeString& Id,
                       const UnicodeString& Date) {
  return TkxMD5::GetMD5FromString(ToUtf8(Name + Version + Id + Date));
}

UnicodeString ToByteForm(const UnicodeString& Text) { return Windows1252ToUtf16(ToUtf8(Text)); }

UnicodeString FromByteForm(const UnicodeString& Text) {
  bool exact = false;
  const std::string bytes = Utf16ToWindows1252(Text, &exact);
  if (!exact || !IsValidUtf8(bytes)) return Text;
  return ToUtf16(bytes);
}

TkxExportFormatVersion WrittenVersion(TkxExportFormatVersion Version) {
  return Version == kxEFV_Unknown ? kxEFV_V1_5 : Version;
}

PropertyForm MakePropertyForm(const TProperty& Value, TkxExportFormatVersion Version, TCharEncodeType Encoding,
                              bool IncludeChangeInfos, TkxStrings::InflateBudget& Budget, uint64_t Written) {
  PropertyForm f;
  f.Name = Value.Name;
  f.DataType = ToUtf16(Value.DataType.View());
  if (WrittenVersion(Version) == kxEFV_V1_2) {
    if (TkxTypes::GetVarTypeFromStr(f.DataType, 13) == kDateType) {
      if (!Value.Value.IsNull() && !Value.Value.IsEmpty())
        f.Text = ToUtf16(TkxDateTime::DateTimeToTimeStampStr(Value.Value.ToDateTime(), false));
    } else {
      f.Text = TkxTypes::VarToStrExt(Value.Value);
    }
    if (Encoding != kxCE_UTF16) {
      f.Name = ToByteForm(f.Name);
      f.Text = ToByteForm(f.Text);
    }
    return f;
  }
  if (IncludeChangeInfos && !Value.User.empty()) {
    f.User = Value.User;
    f.Date = DateText(Value.Changed);
  }
  if (f.DataType == kBinary) {
    const AnsiString bytes = TkxBase64::Base64ToStr(ToUtf8(TkxTypes::VarToStrExt(Value.Value)));
    if (!bytes.empty()) {
      AnsiString text = TkxBase64::StrToBase64(TkxStrings::CompressString(bytes), false);
      const uint64_t unit = Encoding == kxCE_UTF16 ? 2 : 1;
      Budget.Grow(Written + unit * text.size());
      f.Compressed = Budget.Take(bytes.size());
      if (!f.Compressed) text = TkxBase64::StrToBase64(bytes, false);
      f.Text = ToUtf16(text);
    }
  } else {
    f.Text = TkxTypes::VarToStrExt(Value.Value);
  }
  return f;
}

void FitCompressedValues(const XmlElement& Root, uint64_t FileSize, TCharEncodeType Encoding,
                         TkxStrings::InflateBudget& Budget) {
  if (WrittenVersion(TkxConfigManager::GetExportFormatVersion(Root.GetAttribute(u"FormatVersion"))) ==
      kxEFV_V1_2)
    return;
  // The compressed binaries in document order, the order their import
  // charges them in.
  struct Packed {
    XmlElement Element;
    uint64_t Declared;
  };
  std::vector<Packed> packed;
  uint64_t declared = 0;
  std::vector<XmlNode> pending{Root};
  while (!pending.empty()) {
    const XmlNode n = pending.back();
    pending.pop_back();
    if (n.Kind() != XmlNodeKind::Element) continue;
    const XmlElement e = n.AsElement();
    if (ChildName(e) != u"PROPERTY") {
      const size_t at = pending.size();
      for (XmlNode c = e.FirstChild(); c; c = c.NextSibling()) pending.push_back(c);
      std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
      continue;
    }
    if (!ReadsTrue(e.GetAttribute(u"Compressed")) ||
        ToUtf16(TypeName(UpperText(TrimName(e.GetAttribute(u"DataType")))).View()) != kBinary)
      continue;
    // A value that does not unpack charges nothing: the import refuses it
    // whatever the budget.
    try {
      packed.push_back({e, TkxStrings::DeclaredSize(TkxBase64::Base64ToStr(ToUtf8(ElementText(e))))});
    } catch (const EZDecompressionError&) {
      continue;
    }
    declared = std::min(declared, UINT64_MAX - packed.back().Declared) + packed.back().Declared;
  }
  // Within the floor the values fit whatever the file's size.
  if (declared > TkxStrings::kInflateFloor) {
    CountingSink sink;
    XmlWriter w(sink, Encoding == kxCE_UTF16 ? kx::platform::XmlOutputEncoding::Utf16
                                             : kx::platform::XmlOutputEncoding::Utf8);
    Root.WriteTo(w, true);
    Budget.Grow(sink.Count);
  }
  TkxStrings::InflateBudget own(FileSize);
  for (Packed& p : packed) {
    const bool tookBefore = own.Take(p.Declared);
    if (Budget.Take(p.Declared)) continue;
    // One the file's import refused stays as it is: unpacking it would be
    // what that refusal guards against.
    if (!tookBefore) {
      Budget.Charge(p.Declared);
      continue;
    }
    AnsiString bytes;
    try {
      bytes = TkxStrings::DecompressString(TkxBase64::Base64ToStr(ToUtf8(ElementText(p.Element))));
    } catch (const EZDecompressionError&) {
      Budget.Charge(p.Declared);
      continue;
    }
    p.Element.SetText(ToUtf16(TkxBase64::StrToBase64(bytes, false)));
    p.Element.RemoveAttribute(u"Compressed");
  }
}

void WriteProperty(XmlWriter& W, const PropertyForm& Form) {
  W.StartElement("Property");
  W.Attribute(u"Name", Form.Name);
  W.Attribute(u"DataType", Form.DataType);
  if (!Form.User.empty()) {
    W.Attribute(u"User", Form.User);
    W.Attribute(u"Date", Form.Date);
  }
  if (Form.Compressed) W.Attribute("Compressed", "true");
  W.Text(Form.Text);
  W.EndElement();
}

void StartDocument(XmlWriter& W, TkxExportFormatVersion Version, bool AsPackage, const PackageHeader& Header,
                   const UnicodeString& InfoText, TkxPackageDescriptionType InfoTextType) {
  W.StartElement(kRoot);
  W.Attribute(u"FormatVersion", VersionText(Version));
  W.Attribute(u"Type", AsPackage ? u"Package" : u"Default");
  if (AsPackage) {
    W.Attribute(u"PackageName", Header.Name);
    W.Attribute(u"PackageVersion", Header.Version);
    W.Attribute(u"PackageDate", Header.Date);
    W.Attribute(u"PackageId", Header.Id);
    W.Attribute(u"Hash", ToUtf16(PackageHash(Header.Name, Header.Version, Header.Id, Header.Date)));
    W.Attribute(u"ReleaseRequired", Header.ReleaseRequired);
  }
  if (!InfoText.empty()) {
    W.StartElement("Info");
    W.Attribute(u"Contains", TkxConfigManager::GetPackageDescriptionTypeStr(InfoTextType));
    W.Text(InfoText);
    W.EndElement();
  }
}

// ---- Reading ------------------------------------------------------------------------------

ReadBudget::ReadBudget(size_t FileSize)
    : limit_(FileSize > kMaxConfigNameChars / kMaxConfigNameCharsPerByte ? FileSize * kMaxConfigNameCharsPerByte
                                                                         : kMaxConfigNameChars) {}

void ReadBudget::Take(size_t Depth, size_t Chars) {
  if (Depth > kMaxKeyDepth)
    throw Exception(u"export file nested deeper than " + IntToStr(static_cast<int32_t>(kMaxKeyDepth)) +
                    u" levels");
  if (Chars > limit_ - used_)
    throw Exception(u"export file too large: its node keys exceed " + IntToStr(static_cast<int64_t>(limit_)) +
                    u" characters");
  used_ += Chars;
}

UnicodeString ElementText(const XmlElement& Element) {
  const XmlNode first = Element.FirstChild();
  if (!first || (first.Kind() != XmlNodeKind::Text && first.Kind() != XmlNodeKind::CData)) return {};
  return first.Text();
}

namespace {

// Fills Info from the root's attributes (Attribute answers "" for one that
// is missing) but Description and DescriptionType, and checks a package's
// hash.
template <class AttributeOfRoot>
InformationState ReadPackageHeader(const AttributeOfRoot& Attribute, Tz9PackageInformation& Info) {
  Info.FormatVersion = TkxConfigManager::GetExportFormatVersion(Attribute(u"FormatVersion"));
  Info.IsPackage = UpperText(Attribute(u"Type")) == u"PACKAGE";
  Info.NodeList.clear();
  Info.Name = Attribute(u"PackageName");
  Info.Id = TIdType(ToUtf8(Attribute(u"PackageId")));
  Info.Hash = TIdType(ToUtf8(Attribute(u"Hash")));
  Info.Date = ReadDateText(Attribute(u"PackageDate"));
  const UnicodeString version = Attribute(u"PackageVersion");
  Info.Version = TkxVersionTools::GetVersionFromStr(version);
  Info.ReleaseRequired = TkxVersionTools::GetVersionFromStr(Attribute(u"ReleaseRequired"));
  const UnicodeString hash = ToUtf16(Info.Hash.View());
  if (Info.IsPackage && !TrimName(hash).empty()) {
    const AnsiString expected =
        PackageHash(Info.Name, version, ToUtf16(Info.Id.View()), DateText(Info.Date));
    if (ToUtf16(expected) != hash) return InformationState::HashMismatch;
  }
  return InformationState::Read;
}

}  // namespace

InformationState ReadPackageInformation(const XmlElement& Root, Tz9PackageInformation& Info) {
  if (!Root || Root.Name() != kRoot) return InformationState::UnknownFileType;
  const InformationState state =
      ReadPackageHeader([&](const char16_t* Name) { return Root.GetAttribute(Name); }, Info);
  const XmlElement info = Root.FindChild(u"Info");
  Info.Description = info ? ElementText(info) : UnicodeString();
  const UnicodeString contains = info && info.HasAttribute(u"Contains") ? info.GetAttribute(u"Contains")
                                                                         : UnicodeString(u"MarkDown");
  Info.DescriptionType = TkxConfigManager::GetPackageDescriptionType(contains);
  if (state == InformationState::Read) MakeCrLfLineEnds(Info.Description);
  return state;
}

namespace {

// Walks the "Node" elements below a "Content" depth first, a node before its
// sub-nodes, with an explicit stack (the depth is the file's). Each key is
// taken from Budget before Visit gets its element with the key and level (1
// for the "Content" itself) and answers the index of its entry; Child then
// gets every other child element of it.
template <class Visit, class Child>
void WalkContent(const XmlElement& Content, const UnicodeString& StartKey, ReadBudget& Budget, Visit&& visit,
                 Child&& child) {
  struct Frame {
    XmlNode next;  // the next child to look at
    UnicodeString key;
    int32_t level;
    size_t depth;  // of the key, in levels
    size_t entry;
  };
  const size_t startDepth = static_cast<size_t>(std::count(StartKey.begin(), StartKey.end(), u'/'));
  Budget.Take(startDepth, StartKey.size());
  std::vector<Frame> stack;
  stack.push_back({Content.FirstChild(), StartKey, 1, startDepth, visit(Content, StartKey, 1)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (!top.next) {
      stack.pop_back();
      continue;
    }
    const XmlNode node = top.next;
    top.next = node.NextSibling();
    if (node.Kind() != XmlNodeKind::Element) continue;
    const XmlElement e = node.AsElement();
    if (ChildName(e) == u"NODE") {
      const UnicodeString name = e.GetAttribute(u"Name");
      const size_t depth = top.depth + 1 + static_cast<size_t>(std::count(name.begin(), name.end(), u'/'));
      Budget.Take(depth, name.empty() ? top.key.size() : top.key.size() + name.size() + 1);
      UnicodeString key = name.empty() ? top.key : top.key + name + u"/";
      const int32_t level = top.level + 1;
      const size_t parentEntry = top.entry;
      child(parentEntry, e, true);
      const size_t entry = visit(e, key, level);
      stack.push_back({e.FirstChild(), std::move(key), level, depth, entry});  // top is invalid now
    } else {
      child(top.entry, e, false);
    }
  }
}

}  // namespace

void ReadPackageNodes(const XmlElement& Root, TkxExportFormatVersion Version, bool IncludeProperties,
                      ReadBudget& Budget, TkxPackageNodes& Nodes) {
  for (XmlNode n = Root ? Root.FirstChild() : XmlNode(); n; n = n.NextSibling()) {
    if (n.Kind() != XmlNodeKind::Element || n.Name() != kContent) continue;
    const XmlElement content = n.AsElement();
    WalkContent(
        content, TkxConfigManager::PrepareKey(content.GetAttribute(u"RootNode")), Budget,
        [&](const XmlElement& e, const UnicodeString& key, int32_t level) {
          TkxPackageNode entry;
          entry.NodeName = key;
          entry.RootNode = level == 1;
          entry.Complete = !e.HasAttribute(u"Complete") || ReadsTrue(e.GetAttribute(u"Complete"));
          Nodes.push_back(std::move(entry));
          return Nodes.size() - 1;
        },
        [&](size_t entry, const XmlElement& e, bool isNode) {
          if (isNode) {
            Nodes[entry].HasSubNodes = true;
          } else if (IncludeProperties && ChildName(e) == u"PROPERTY") {
            const UnicodeString name = e.GetAttribute(u"Name");
            Nodes[entry].Properties.push_back(Version == kxEFV_V1_2 ? FromByteForm(name) : name);
          }
        });
  }
}

// ---- Reading for an import -------------------------------------------------------------

namespace {

bool IsBlankText(std::string_view Text) {
  return Text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The text of the element whose start tag the reader stands on, as the
// document model's ElementText reads it: its first child node when that is
// a text or CDATA node, a blank text passed over where the element has child
// elements (the model drops it as indentation); "" otherwise. Leaves the
// reader on the element's end tag. A text is decoded straight from the
// reader, once, never copied as bytes first.
UnicodeString ReadElementText(XmlPullReader& R) {
  const int32_t depth = R.Depth();
  struct Child {
    bool Seen = false;
    bool Text = false;
    UnicodeString Value;
  } first, kept;  // the first child, and the first but blank texts when that is another
  bool keptIsFirst = false;
  bool elements = false;
  auto note = [&R](Child& c, bool Text) {
    c.Seen = true;
    c.Text = Text;
    if (Text) c.Value = ToUtf16(R.Value());
  };
  while (R.Read() && !(R.Kind() == XmlPullNode::EndElement && R.Depth() == depth)) {
    const XmlPullNode kind = R.Kind();
    const bool text = kind == XmlPullNode::Text || kind == XmlPullNode::CData;
    const bool blank = kind == XmlPullNode::Text && IsBlankText(R.Value());
    if (!first.Seen) {
      note(first, text);
      keptIsFirst = !blank;
    } else if (!keptIsFirst && !kept.Seen && !blank) {
      note(kept, text);
    }
    if (kind == XmlPullNode::StartElement) {
      elements = true;
      R.Skip();
    }
  }
  Child& c = elements && !keptIsFirst ? kept : first;
  return c.Text ? std::move(c.Value) : UnicodeString();
}

// An attribute of the element the reader stands on; "" when it has none.
UnicodeString AttributeOf(const XmlPullReader& R, std::string_view Name) {
  const std::string_view* value = R.Attribute(Name);
  return value == nullptr ? UnicodeString() : ToUtf16(*value);
}

// A child element's name, trimmed and upper-cased, as the readers compare it.
UnicodeString ChildName(const XmlPullReader& R) { return UpperText(TrimName(ToUtf16(R.Name()))); }

// The value of a text as StrToVarExt makes it for the type name TypeName,
// the text moved rather than copied where the value is the text.
Variant TypedValue(UnicodeString&& Text, const UnicodeString& TypeName) {
  const UnicodeString name = TypeName.starts_with(u"CDT_") ? TypeName.substr(4) : TypeName;
  const TVarType type = TkxTypes::GetVarTypeFromStr(name, varUnknown);
  const bool converted = type == varEmpty || type == varNull
                             ? Text.empty()
                             : IsIntegerVarType(type) || type == varSingle || type == varDouble ||
                                   type == varCurrency || type == varDate || type == varBoolean;
  if (converted) return TkxTypes::StrToVarExt(Text, type);
  return Variant::FromUString(std::move(Text));
}

}  // namespace

UnicodeString ImportContent::KeyOf(size_t Node) const {
  std::vector<size_t> path;
  for (size_t n = Node; n != 0; n = nodes_[n].Parent) path.push_back(n);
  UnicodeString key = writeKey_;
  for (auto n = path.rbegin(); n != path.rend(); ++n) {
    const Span& name = nodes_[*n].Name;
    if (name.Size != 0) key.append(std::u16string_view(chars_).substr(name.At, name.Size)).append(u"/");
  }
  return key;
}

ImportContent::Span ImportContent::Keep(std::u16string_view Text) {
  const Span span{chars_.size(), Text.size()};
  chars_.append(Text);
  return span;
}

void ImportContent::TakeEntries(const std::function<void(ImportEntry&)>& Visit) {
  // Values come in document order: those of a node that stand after its
  // sub-nodes go back to their node.
  std::stable_sort(values_.begin(), values_.end(), [](const Value& A, const Value& B) { return A.Node < B.Node; });
  auto text = [&](const Span& S) { return UnicodeString(std::u16string_view(chars_).substr(S.At, S.Size)); };
  std::vector<std::pair<size_t, UnicodeString>> path;  // the keys of the nodes above
  size_t next = 0;
  for (size_t n = 0; n < nodes_.size(); ++n) {
    ImportEntry entry;
    if (n == 0) {
      entry.Key = writeKey_;
    } else {
      while (path.back().first != nodes_[n].Parent) path.pop_back();
      entry.Key = path.back().second;
      if (nodes_[n].Name.Size != 0) entry.Key += text(nodes_[n].Name) + u"/";
    }
    path.emplace_back(n, entry.Key);
    for (; next < values_.size() && values_[next].Node == n; ++next) {
      Value& v = values_[next];
      ImportValue out{text(v.Name), v.DataType, text(v.User), v.Changed, Variant()};
      UnicodeString value = v.Long ? std::move(longTexts_[v.Text.At]) : text(v.Text);
      out.Value = v.Typed ? TypedValue(std::move(value), ToUtf16(v.DataType.View()))
                          : Variant::FromOleStr(std::move(value));
      entry.Values.push_back(std::move(out));
    }
    Visit(entry);
  }
}

// Reads the "Content" element that a reader stands on into an ImportContent.
class ContentReader {
 public:
  // Texts longer than this are kept apart, to be moved into their values.
  static constexpr size_t kLongText = 256;

  ContentReader(XmlPullReader& Reader, const ImportSource& Source, TkxExportFormatVersion Version,
                ReadBudget& Budget)
      : r_(Reader), source_(Source), version_(Version), budget_(Budget), inflate_(*Source.Inflate) {}

  // Set once a compressed value has passed the file's inflate budget, with
  // the text that names it. The values after it are only counted.
  bool OverInflateLimit = false;
  UnicodeString Refusal;

  void Read(ImportContent& Content, const UnicodeString& WriteKey) {
    c_ = &Content;
    Content.writeKey_ = WriteKey;
    // Walks the "Node" elements depth first with a stack of its own (the
    // depth is the file's). A key is taken from the budget before its node
    // is read.
    struct Frame {
      int32_t depth;  // of the element in the document
      size_t node;
      size_t keyChars;
      size_t keyLevels;
    };
    const size_t levels = static_cast<size_t>(std::count(WriteKey.begin(), WriteKey.end(), u'/'));
    budget_.Take(levels, WriteKey.size());
    Content.nodes_.push_back({0, {}});
    std::vector<Frame> stack{{r_.Depth(), 0, WriteKey.size(), levels}};
    while (!stack.empty() && r_.Read()) {
      const Frame top = stack.back();
      if (r_.Kind() == XmlPullNode::EndElement && r_.Depth() == top.depth) {
        stack.pop_back();
        continue;
      }
      if (r_.Kind() != XmlPullNode::StartElement) continue;  // a text, comment or instruction in it
      const UnicodeString name = ChildName(r_);
      if (name == u"NODE") {
        const UnicodeString nodeName = AttributeOf(r_, "Name");
        const size_t keyLevels =
            top.keyLevels + 1 + static_cast<size_t>(std::count(nodeName.begin(), nodeName.end(), u'/'));
        const size_t keyChars = nodeName.empty() ? top.keyChars : top.keyChars + nodeName.size() + 1;
        budget_.Take(keyLevels, keyChars);
        Content.nodes_.push_back({top.node, Content.Keep(nodeName)});
        stack.push_back({r_.Depth(), Content.nodes_.size() - 1, keyChars, keyLevels});
      } else if (name == u"PROPERTY") {
        ReadProperty(top.node);
      } else if (name == u"INFO") {
        Content.InfoText = ReadElementText(r_);
        Content.HasInfo = true;
      } else {
        r_.Skip();
      }
    }
  }

 private:
  // A "Property" element of the node Node.
  void ReadProperty(size_t Node) {
    if (version_ == kxEFV_Unknown) throw Exception(u"unknown z9 import format version");
    UnicodeString name = AttributeOf(r_, "Name");
    const UnicodeString type = TrimName(AttributeOf(r_, "DataType"));
    UnicodeString user;
    TDateTime changed;
    bool compressed = false;
    if (version_ != kxEFV_V1_2) {
      user = AttributeOf(r_, "User");
      changed = ReadDateText(AttributeOf(r_, "Date"));
      compressed = ReadsTrue(AttributeOf(r_, "Compressed"));
    }
    ImportContent::Value v;
    v.Node = Node;
    v.Typed = true;
    v.DataType = TypeName(version_ == kxEFV_V1_2 ? type : UpperText(type));
    const UnicodeString cut = ToUtf16(v.DataType.View());
    UnicodeString text = ReadElementText(r_);
    // Beyond the budget (in this file or, for an archive, before it) the
    // rest of the input is only counted.
    if (source_.CountOnly || inflate_.Refused()) {
      if (compressed && cut == kBinary) Charge(text, Node, name);
      return;
    }
    if (version_ == kxEFV_V1_2) {
      name = FromByteForm(name);
      text = FromByteForm(text);
      MakeCrLfLineEnds(text);
    } else if (cut == kBinary) {
      // A binary keeps its (Base64) text: the text itself is the value.
      if (compressed) {
        text = Unpacked(text, Node, name);
        if (OverInflateLimit) return;
      }
      v.Typed = false;
    } else if (IsTextType(cut)) {
      MakeCrLfLineEnds(text);
    }
    v.Changed = changed;
    v.Name = c_->Keep(name);
    v.User = c_->Keep(user);
    if (text.size() > kLongText) {
      v.Long = true;
      v.Text = {c_->longTexts_.size(), text.size()};
      c_->longTexts_.push_back(std::move(text));
    } else {
      v.Text = c_->Keep(text);
    }
    c_->values_.push_back(std::move(v));
  }

  // The Base64 text of the bytes that the compressed binary value Name of
  // the node Node packs (Text: its Base64 text), its declared size charged
  // to the budget before it is inflated; "" when the budget refuses it.
  UnicodeString Unpacked(const UnicodeString& Text, size_t Node, const UnicodeString& Name) {
    AnsiString bytes;
    bool fits = false;
    try {
      fits = inflate_.Inflate(TkxBase64::Base64ToStr(ToUtf8(Text)), bytes);
    } catch (const EZDecompressionError& e) {
      throw EZDecompressionError(ValueText(u"", Node, Name) + u" cannot be unpacked (" + e.Message + u")");
    }
    if (!fits) {
      Refuse(Node, Name);
      return {};
    }
    return ToUtf16(TkxBase64::StrToBase64(bytes, false));
  }

  // Charges the declared size of the compressed value Name of the node
  // Node, inflating nothing else; beyond the budget it is only counted. A
  // value that does not unpack is left to the import, which refuses it.
  void Charge(const UnicodeString& Text, size_t Node, const UnicodeString& Name) {
    uint64_t declared = 0;
    try {
      declared = TkxStrings::DeclaredSize(TkxBase64::Base64ToStr(ToUtf8(Text)));
    } catch (const EZDecompressionError&) {
      return;
    }
    if (inflate_.Refused())
      inflate_.Count(declared);
    else if (!inflate_.Take(declared))
      Refuse(Node, Name);
  }

  void Refuse(size_t Node, const UnicodeString& Name) {
    OverInflateLimit = true;
    Refusal = ValueText(u" refused", Node, Name) + u" " + inflate_.Refusal();
  }

  // "export file F" + Verdict + ": the compressed value \"/key/name\"", or
  // for a member "archive A" + Verdict + ": ... of its member \"m\"".
  UnicodeString ValueText(const char16_t* Verdict, size_t Node, const UnicodeString& Name) const {
    UnicodeString text = (source_.Member.empty() ? u"export file " : u"archive ") + source_.FileName + Verdict +
                         u": the compressed value \"" + TkxConfigManager::Convert2VisKey(c_->KeyOf(Node)) + u"/" +
                         Name + u"\"";
    if (!source_.Member.empty()) text += u" of its member \"" + source_.Member + u"\"";
    return text;
  }

  XmlPullReader& r_;
  const ImportSource& source_;
  TkxExportFormatVersion version_;
  ReadBudget& budget_;
  TkxStrings::InflateBudget& inflate_;
  ImportContent* c_ = nullptr;
};

void ReadImportFile(XmlPullReader& Reader, const ImportSource& Source, size_t FileSize,
                    const std::function<UnicodeString(const UnicodeString&, const Tz9PackageInformation&)>& WriteKey,
                    ImportFile& File) {
  while (Reader.Read() && Reader.Kind() != XmlPullNode::StartElement) {
  }
  if (Reader.Name() == "z9Document")
    File.State = ReadPackageHeader([&](const char16_t* Name) { return AttributeOf(Reader, ToUtf8(Name)); },
                                   File.Info);
  ReadBudget budget(FileSize);
  const uint64_t takenBefore = Source.Inflate->Taken();
  ContentReader reader(Reader, Source, File.Info.FormatVersion, budget);
  // After a content that fails, the rest of the file is parsed only: a text
  // that is not well-formed is refused whatever came before. After a value
  // beyond the budget the file is read on, its compressed values counted.
  while (Reader.Read()) {
    if (Reader.Kind() != XmlPullNode::StartElement || Reader.Depth() != 1) continue;
    if (File.Failure || Reader.Name() != "Content") {
      Reader.Skip();
      continue;
    }
    ImportContent& content = File.Contents.emplace_back();
    try {
      content.StartKey = TkxConfigManager::PrepareKey(AttributeOf(Reader, "RootNode"));
      reader.Read(content, WriteKey(content.StartKey, File.Info));
    } catch (...) {
      File.Failure = std::current_exception();
      ImportContent failed;
      failed.HasInfo = content.HasInfo;
      failed.InfoText = std::move(content.InfoText);
      content = std::move(failed);
    }
    // Known at once: a text found not well-formed further on raises
    // instead, and the file has passed its budget all the same.
    File.OverInflateLimit = reader.OverInflateLimit;
    File.Refusal = reader.Refusal;
  }
  File.Inflated = Source.Inflate->Taken() - takenBefore;
  if (File.OverInflateLimit && !Source.CountOnly)
    throw Exception(File.Refusal + Source.Inflate->WayThrough());
}

void ReadImportFile(XmlPullReader& Reader, const UnicodeString& FileName, size_t FileSize,
                    const std::function<UnicodeString(const UnicodeString&, const Tz9PackageInformation&)>& WriteKey,
                    ImportFile& File) {
  TkxStrings::InflateBudget inflate(FileSize, TkxStrings::TrustedInflateLimit());
  ReadImportFile(Reader, ImportSource{FileName, {}, &inflate, false}, FileSize, WriteKey, File);
}

}  // namespace kxZ9File
