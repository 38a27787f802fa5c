// config/kxConfigManager_Z9File.h — the export file of the configuration
// store ("z9Document"), its forms alone: no database here. Export writes it,
// Import and the package readers read it.
//
//   <?xml version="1.0" encoding="UTF-8"?>            (or "UTF-16", FF FE first)
//   <z9Document FormatVersion="1.5" Type="Package"     ("Default" for a plain export)
//       PackageName=".." PackageVersion=".." PackageDate="yyyy-mm-dd hh:nn:ss"
//       PackageId=".." Hash=".." ReleaseRequired="..">  (packages only)
//     <Info Contains="MarkDown">text</Info>             (new files with an info text)
//     <Content RootNode="/vanto/x" [Complete="false"]>  (one per export into the file)
//       <Property Name="A" DataType="INT" [User=".." Date=".."] [Compressed="true"]>5</Property>
//       <Node Name="sub%2Fname" [Complete="false"]> ...values, then sub-nodes... </Node>
//     </Content>
//   </z9Document>
//
// "Hash" is the MD5 digest of the UTF-8 bytes of PackageName + PackageVersion
// + PackageId + PackageDate (id before date). Date texts use "-" and ":"
// whatever the locale.
//
// Format 1.2 writes no "User", "Date" or "Compressed", dates as time-stamp
// texts, binaries as their stored Base64 text, and in a UTF-8 file a
// property's name and text in the byte form: each UTF-8 byte of the text
// stored as the Windows-1252 character of that byte. From 1.3 on a binary is
// compressed (CompressString) and written as one Base64 line, while the
// file stays within what its import may inflate (TkxStrings::InflateBudget);
// a binary beyond is written as the one Base64 line of its bytes, without
// "Compressed".
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>
#include <vector>

#include "config/kxConfigManager.h"
#include "platform/xml/XmlWriter.h"
#include "text/kxStrings_PlaceHolders.h"

namespace kx::platform {
class XmlElement;
class XmlPullReader;
}  // namespace kx::platform

namespace kxZ9File {

// "yyyy-mm-dd hh:nn:ss" with a literal "-" and ":".
UnicodeString DateText(TDateTime Value);
// Reads DateText's form (a date alone too); 0 when it does not read.
TDateTime ReadDateText(const UnicodeString& Text);
// The package hash: MD5 of the UTF-8 bytes of Name + Version + Id + Date.
AnsiString PackageHash(const UnicodeString& Name, const UnicodeString& Version, const UnicodeString& Id,
                       const UnicodeString& Date);

// The 1.2 byte form and back.
//   ToByteForm(u"\u00E4") == u"\u00C3\u00A4";  FromByteForm(u"\u00C3\u00A4") == u"\u00E4"
UnicodeString ToByteForm(const UnicodeString& Text);
// A text is decoded only when every character has a Windows-1252 byte and
// those bytes are valid UTF-8; any other text (one written as it is into a
// UTF-16 file) is kept.
//   FromByteForm(u"\u0441") == u"\u0441"
UnicodeString FromByteForm(const UnicodeString& Text);

// The version a file is written in: kxEFV_Unknown writes 1.5.
TkxExportFormatVersion WrittenVersion(TkxExportFormatVersion Version);

// A "Property" element as written.
struct PropertyForm {
  UnicodeString Name;
  UnicodeString DataType;
  UnicodeString User;  // with Date; empty: neither is written
  UnicodeString Date;
  UnicodeString Text;
  bool Compressed = false;
};
// The form of a value read from the store (typed, not raw). A binary is
// compressed only when Budget, the budget of the file's compressed values
// grown to the file's size once the form is written (Written bytes before
// it), takes its size: the import reads back what the export writes.
PropertyForm MakePropertyForm(const TProperty& Value, TkxExportFormatVersion Version, TCharEncodeType Encoding,
                              bool IncludeChangeInfos, TkxStrings::InflateBudget& Budget, uint64_t Written);
// Charges to Budget (a new one), in document order, the declared sizes of
// the compressed values in Root: the root element of a file of FileSize
// bytes that an export appends to, and so writes again in Encoding. Written
// again the file may be smaller than it was (in UTF-8 after UTF-16, or
// without the CRs of its texts' line ends, which reading it drops): Budget
// grows to what Root then takes, and a value that the file's own import
// took but Budget no longer does is unpacked in Root into the one Base64
// line of its bytes, without "Compressed". So an appended file imports
// whenever the file did before.
void FitCompressedValues(const kx::platform::XmlElement& Root, uint64_t FileSize, TCharEncodeType Encoding,
                         TkxStrings::InflateBudget& Budget);
void WriteProperty(kx::platform::XmlWriter& W, const PropertyForm& Form);

// Counts the bytes a writer writes (the size of a file so far), passing
// them on to Target when there is one.
class CountingSink final : public kx::platform::XmlSink {
 public:
  explicit CountingSink(kx::platform::XmlSink* Target = nullptr) : target_(Target) {}
  void Write(std::string_view Bytes) override {
    if (target_ != nullptr) target_->Write(Bytes);
    Count += Bytes.size();
  }
  void Flush() override {
    if (target_ != nullptr) target_->Flush();
  }

  uint64_t Count = 0;

 private:
  kx::platform::XmlSink* target_;
};

// The header of a package; ignored for a plain export.
struct PackageHeader {
  UnicodeString Name;
  UnicodeString Version;
  UnicodeString Date;  // DateText
  UnicodeString Id;
  UnicodeString ReleaseRequired;
};
// Opens the root element of a new file with its attributes and writes
// "Info" when InfoText is not empty. The root stays open.
void StartDocument(kx::platform::XmlWriter& W, TkxExportFormatVersion Version, bool AsPackage,
                   const PackageHeader& Header, const UnicodeString& InfoText,
                   TkxPackageDescriptionType InfoTextType);

// ---- Reading ----

// What reading one file may take. The store walks a key level by level and
// every node read holds its whole key, so both are bounded: a key reaches
// at most kMaxKeyDepth levels (the names of the start key, then one level
// per "Node" element and one more per "/" in its name), and the keys of one
// file together hold at most kMaxConfigNameCharsPerByte characters per byte
// of the file, or kMaxConfigNameChars when that is more. Beyond either the
// reading raises "export file nested deeper than 256 levels" or "export
// file too large: its node keys exceed N characters". Both lie far beyond
// any tree the store keeps; they keep reading and importing a file in
// proportion to its size.
inline constexpr size_t kMaxKeyDepth = 256;
class ReadBudget {
 public:
  explicit ReadBudget(size_t FileSize);
  // Takes one key of Depth levels and Chars characters, or raises.
  void Take(size_t Depth, size_t Chars);

 private:
  size_t limit_;
  size_t used_ = 0;
};

// The text of an element as the document model's node value: its first
// child's when that is a text; "" otherwise.
UnicodeString ElementText(const kx::platform::XmlElement& Element);

enum class InformationState { Read, UnknownFileType, HashMismatch };
// Fills Info (but FileName and NodeList) from the root. UnknownFileType
// leaves it unfilled; HashMismatch leaves the description's line ends as
// they are.
InformationState ReadPackageInformation(const kx::platform::XmlElement& Root, Tz9PackageInformation& Info);

// Appends the nodes of every "Content" of Root, depth first, a node before
// its sub-nodes; value names only with IncludeProperties.
void ReadPackageNodes(const kx::platform::XmlElement& Root, TkxExportFormatVersion Version,
                      bool IncludeProperties, ReadBudget& Budget, TkxPackageNodes& Nodes);

// ---- Reading for an import ----
//
// An import reads its file in one pass without building it: the package
// information of the root, then the nodes and values of every "Content",
// kept compactly (names and texts in one buffer, long texts apart) until
// they are written. The whole file is parsed before anything is handed
// out, so a file that is not well-formed writes nothing.

// One value of an import entry, as Import writes it.
struct ImportValue {
  UnicodeString Name;
  TDataTypeStr DataType;
  UnicodeString User;
  TDateTime Changed;
  Variant Value;
};

// One node of a "Content" and its values.
struct ImportEntry {
  UnicodeString Key;  // prepared form
  std::vector<ImportValue> Values;
};

// The nodes of one "Content" below the key it is written under, in document
// order (a node before its sub-nodes), each with its values in document
// order, by the format version's rules: 1.2 reads names and texts back
// from the byte form (types trimmed, case kept, no user, a zero date); from
// 1.3 on types are upper-cased and "User" and "Date" read, and a compressed
// "BINARY" text is unpacked to its stored Base64 text. Types are cut to 8
// characters; text types and 1.2 values get CR LF line ends when they have
// none; a value becomes TkxTypes::StrToVarExt of its text, a text or binary
// value the text itself.
class ImportContent {
 public:
  UnicodeString StartKey;  // its "RootNode", prepared
  // The text of the last "Info" element inside it, when it holds one.
  bool HasInfo = false;
  UnicodeString InfoText;

  size_t NodeCount() const { return nodes_.size(); }
  // Hands the nodes to Visit in order, each once; the long texts move into
  // the values handed out.
  void TakeEntries(const std::function<void(ImportEntry&)>& Visit);

 private:
  friend class ContentReader;
  struct Span {
    size_t At = 0;
    size_t Size = 0;
  };
  struct Node {
    size_t Parent;  // the content's own node (the first) has none
    Span Name;
  };
  struct Value {
    size_t Node;
    Span Name, User, Text;  // a long Text is Text.At of longTexts_
    bool Long = false;
    bool Typed = false;  // StrToVarExt of the text, else the text itself
    TDataTypeStr DataType;
    TDateTime Changed;
  };
  Span Keep(std::u16string_view Text);
  // The key (prepared form) of the node Node.
  UnicodeString KeyOf(size_t Node) const;

  UnicodeString writeKey_;
  std::vector<Node> nodes_;
  std::vector<Value> values_;
  UnicodeString chars_;
  std::vector<UnicodeString> longTexts_;
};

// An export file read for an import.
struct ImportFile {
  // Info as ReadPackageInformation fills it (without Description and
  // DescriptionType).
  InformationState State = InformationState::UnknownFileType;
  Tz9PackageInformation Info;
  std::vector<ImportContent> Contents;
  // What reading the last of Contents raised (a limit of ReadBudget, a
  // value in a file of unknown format version, a compressed value that does
  // not unpack, a full memory): that content holds only what it read of
  // "Info" before, and the file's further contents are not read.
  std::exception_ptr Failure;
  // The sizes that its compressed values declared, each charged to the
  // inflate budget before the value was inflated.
  uint64_t Inflated = 0;
  // Set when they passed the budget (what ReadImportFile then raised, or
  // the text's fault when it is not well-formed further on), with the text
  // that names the value that passed it: "export file F refused: the
  // compressed value ..." as below, without the way through.
  bool OverInflateLimit = false;
  UnicodeString Refusal;
};

// Where a file read for an import comes from, and what its compressed
// values are charged to.
struct ImportSource {
  // The file the user gave: the export file itself, or the archive that
  // holds it as the member Member.
  UnicodeString FileName;
  UnicodeString Member;  // its name in the archive; empty for a file of its own
  // The budget of what the user gave: the file's own, or one for all the
  // archive's members.
  TkxStrings::InflateBudget* Inflate = nullptr;
  // Charges the compressed values' declared sizes without inflating
  // anything and keeps no value: an archive's members are all charged so
  // before the first is imported. Such a reading does not raise for the
  // budget: File.OverInflateLimit and File.Refusal tell, and the caller
  // counts the other members before it raises.
  bool CountOnly = false;
};

// Reads the document of Reader (which stands before it) for an import;
// FileSize is its size in bytes, for the key budget. WriteKey gives the key
// (prepared) below which a "Content" with the start key StartKey is
// written, from the package information. A property in a file of unknown
// format version fails with "unknown z9 import format version"; a
// compressed value that does not unpack with "export file F: the compressed
// value \"/key/name\" cannot be unpacked (" + the decompressor's text + ")"
// ("archive A: the compressed value ... of its member \"m\" ..." for a
// member).
//
// Two faults raise, whatever the contents, once the whole text is parsed:
// a text that is not well-formed (EDOMParseError), and compressed values
// that declare together more than Source's budget takes, each declared size
// charged before its value is inflated: "export file F refused: the
// compressed value \"/key/name\" " + TkxStrings::InflateBudget::Refusal
// ("archive A refused: ... of its member \"m\" ..."), naming the value
// that passed it, then the budget's WayThrough. After that value the file
// is read on, inflating nothing and keeping no value: the sizes that the
// rest declares are counted, so that the way through names what the whole
// input declares. So an import writes nothing of such a file.
void ReadImportFile(kx::platform::XmlPullReader& Reader, const ImportSource& Source, size_t FileSize,
                    const std::function<UnicodeString(const UnicodeString& StartKey,
                                                      const Tz9PackageInformation& Info)>& WriteKey,
                    ImportFile& File);
// A file of its own, FileName, with a reader's budget of its size (raised by
// TkxStrings::TrustedInflateLimit, which may raise).
void ReadImportFile(kx::platform::XmlPullReader& Reader, const UnicodeString& FileName, size_t FileSize,
                    const std::function<UnicodeString(const UnicodeString& StartKey,
                                                      const Tz9PackageInformation& Info)>& WriteKey,
                    ImportFile& File);

}  // namespace kxZ9File
