#include "config/kxConfigManager_Z9File.h"

#include <algorithm>
#include <utility>

#include "config/kxConfigManager_Internal.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberText.h"
#include "platform/xml/XmlDocument.h"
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

// Every LF becomes CR LF, unless the text holds CR LF already.
UnicodeString CrLfLineEnds(const UnicodeString& Text) {
  if (Text.find(u"\r\n") != UnicodeString::npos || Text.find(u'\n') == UnicodeString::npos) return Text;
  UnicodeString out;
  out.reserve(Text.size() + 16);
  for (char16_t c : Text) {
    if (c == u'\n') out.push_back(u'\r');
    out.push_back(c);
  }
  return out;
}

TDataTypeStr TypeName(const UnicodeString& Text) { return TDataTypeStr(ToUtf8(Text)); }

bool IsTextType(const UnicodeString& Type) {
  return Type == u"UCS2STR" || Type == u"USTRARG" || Type == u"STRING" || Type == u"UCS4STR";
}

TProperty ReadProperty(const XmlElement& E, TkxExportFormatVersion Version) {
  if (Version == kxEFV_Unknown) throw Exception(u"unknown z9 import format version");
  TProperty p;
  UnicodeString text = ElementText(E);
  UnicodeString type = TrimName(E.GetAttribute(u"DataType"));
  if (Version == kxEFV_V1_2) {
    p.Name = FromByteForm(E.GetAttribute(u"Name"));
    text = CrLfLineEnds(FromByteForm(text));
    p.DataType = TypeName(type);
    p.Value = TkxTypes::StrToVarExt(text, ToUtf16(p.DataType.View()));
  } else {
    p.Name = E.GetAttribute(u"Name");
    p.DataType = TypeName(UpperText(type));
    p.User = E.GetAttribute(u"User");
    p.Changed = ReadDateText(E.GetAttribute(u"Date"));
    const UnicodeString cut = ToUtf16(p.DataType.View());
    if (cut == kBinary) {
      AnsiString bytes = ToUtf8(text);
      if (ReadsTrue(E.GetAttribute(u"Compressed")))
        bytes = TkxBase64::StrToBase64(TkxStrings::DecompressString(TkxBase64::Base64ToStr(bytes)), false);
      p.Value = Variant::FromString(bytes);
    } else {
      if (IsTextType(cut)) text = CrLfLineEnds(text);
      p.Value = TkxTypes::StrToVarExt(text, cut);
    }
  }
  p.SORTL = UpperText(p.Name);
  return p;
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
                              bool IncludeChangeInfos) {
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
      f.Text = ToUtf16(TkxBase64::StrToBase64(TkxStrings::CompressString(bytes), false));
      f.Compressed = true;
    }
  } else {
    f.Text = TkxTypes::VarToStrExt(Value.Value);
  }
  return f;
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

InformationState ReadPackageInformation(const XmlElement& Root, Tz9PackageInformation& Info) {
  if (!Root || Root.Name() != kRoot) return InformationState::UnknownFileType;
  Info.FormatVersion = TkxConfigManager::GetExportFormatVersion(Root.GetAttribute(u"FormatVersion"));
  Info.IsPackage = UpperText(Root.GetAttribute(u"Type")) == u"PACKAGE";
  Info.NodeList.clear();
  Info.Name = Root.GetAttribute(u"PackageName");
  Info.Id = TIdType(ToUtf8(Root.GetAttribute(u"PackageId")));
  Info.Hash = TIdType(ToUtf8(Root.GetAttribute(u"Hash")));
  Info.Date = ReadDateText(Root.GetAttribute(u"PackageDate"));
  const XmlElement info = Root.FindChild(u"Info");
  Info.Description = info ? ElementText(info) : UnicodeString();
  const UnicodeString contains = info && info.HasAttribute(u"Contains") ? info.GetAttribute(u"Contains")
                                                                         : UnicodeString(u"MarkDown");
  Info.DescriptionType = TkxConfigManager::GetPackageDescriptionType(contains);
  const UnicodeString version = Root.GetAttribute(u"PackageVersion");
  Info.Version = TkxVersionTools::GetVersionFromStr(version);
  Info.ReleaseRequired = TkxVersionTools::GetVersionFromStr(Root.GetAttribute(u"ReleaseRequired"));
  const UnicodeString hash = ToUtf16(Info.Hash.View());
  if (Info.IsPackage && !TrimName(hash).empty()) {
    const AnsiString expected =
        PackageHash(Info.Name, version, ToUtf16(Info.Id.View()), DateText(Info.Date));
    if (ToUtf16(expected) != hash) return InformationState::HashMismatch;
  }
  Info.Description = CrLfLineEnds(Info.Description);
  return InformationState::Read;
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

void ReadImportContent(const XmlElement& Content, const UnicodeString& WriteKey, TkxExportFormatVersion Version,
                       ReadBudget& Budget, ImportEntries& Entries, UnicodeString& InfoText) {
  WalkContent(
      Content, WriteKey, Budget,
      [&](const XmlElement&, const UnicodeString& key, int32_t) {
        Entries.push_back({key, {}});
        return Entries.size() - 1;
      },
      [&](size_t entry, const XmlElement& e, bool isNode) {
        if (isNode) return;
        const UnicodeString name = ChildName(e);
        if (name == u"PROPERTY")
          Entries[entry].Values.push_back(ReadProperty(e, Version));
        else if (name == u"INFO")
          InfoText = ElementText(e);
      });
}

}  // namespace kxZ9File
