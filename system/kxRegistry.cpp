/*
 * Reads and writes values below a root key through kx::platform::registry, converting between
 * Variant and stored bytes. SetValue stores integers and booleans as 4-byte little-endian
 * REG_DWORD. Everything else becomes zero-terminated UTF-16LE REG_SZ text, floats through
 * RealToStr and dates as yyyy-mm-dd. GetValue turns the stored type back into a Variant, letting
 * Default's type choose number, date or boolean. Verification reads the value back. DeleteValue
 * and RenameKey count a missing key as success.
 */
#include "system/kxRegistry.h"

#include <cstdint>
#include <optional>

#include "platform/rtl/FormatSettings.h"
#include "system/kxDateTime.h"
#include "system/kxTypes_Variant.h"
#include "text/kxConversion.h"

namespace TkxRegistry {
namespace {

namespace store = kx::platform::registry;

// The UTF-16 units of raw data; an odd last byte is dropped.
UnicodeString Units(const std::string& data) {
  // Byte pairs are read low byte first: bytes 0x41 0x00 give u'A', and 5 bytes give 2 units.
  UnicodeString units(data.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                     (static_cast<unsigned char>(data[2 * i + 1]) << 8));
  return units;
}

// A stored string: up to its first zero unit.
UnicodeString StringOf(const std::string& data) {
  UnicodeString text = Units(data);
  const size_t zero = text.find(u'\0');
  if (zero != UnicodeString::npos) text.resize(zero);
  return text;
}

// Appends one zero unit as terminator, where StringOf cuts on reading.
std::string StringData(const UnicodeString& text) { return Utf16LeBytes(text) + std::string(2, '\0'); }

std::string DwordData(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  // Low byte first: 0x01020304 becomes bytes 04 03 02 01.
  std::string data(4, '\0');
  for (int i = 0; i < 4; ++i)
    data[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return data;
}

std::optional<int32_t> DwordOf(const std::string& data) {
  // Anything but exactly four bytes is no number, and callers fall back.
  if (data.size() != 4) return std::nullopt;
  uint32_t v = 0;
  // Walks from the last byte down so the first byte ends lowest, undoing DwordData.
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

Variant StoredString(const UnicodeString& text, const Variant& Default) {
  switch (VarType(Default)) {
    case varSingle:
    case varDouble:
    case varCurrency:
      // Empty text gives 0.0, not Default; only a parse that throws returns Default.
      if (text.empty()) return Variant::FromDouble(0.0);
      try {
        return Variant::FromDouble(TkxConversion::StrToReal(text, true, 0.0));
      } catch (...) {
        return Default;
      }
    case varDate: {
      // yyyy-mm-dd is the form SetValue writes dates in; the other two are listed with it.
      const std::vector<AnsiString> formats = {"yyyy-mm-dd", "dd.mm.yyyy", ShortDateFormatA()};
      return Variant::FromDate(TkxDateTime::StrToDateExt(text, formats, TDateTime(0.0)));
    }
    default:
      return Variant::FromUString(text);
  }
}

// Zero-terminated strings up to an empty one or the end of the data, each
// followed by CR LF.
UnicodeString StringSequence(const std::string& data) {
  const UnicodeString units = Units(data);
  UnicodeString result;
  size_t pos = 0;
  while (pos < units.size()) {
    size_t end = units.find(u'\0', pos);
    if (end == UnicodeString::npos) end = units.size();
    // An empty string ends the sequence: units "a", 0, "b", 0, 0 give "a\r\nb\r\n".
    if (end == pos) break;
    result.append(units, pos, end - pos);
    result += u"\r\n";
    pos = end + 1;
  }
  return result;
}

// How SetValue stores a value and how Verify reads it back.
enum class Stored { Integer, Boolean, Text };

}  // namespace

Variant GetValue(HKEY MyRootKey, const UnicodeString& Key, const UnicodeString& Attribute,
                 const Variant& Default, bool CanCreate) {
  try {
    const std::optional<store::RegistryValue> value = store::QueryValue(MyRootKey, Key, Attribute);
    if (!value) {
      // A missing value is written only when CanCreate is set and its key exists, with Default and
      // no verify; Default is returned either way.
      if (CanCreate && store::KeyExists(MyRootKey, Key))
        SetValue(MyRootKey, Key, Attribute, Default, false);
      return Default;
    }
    switch (value->Type) {
      case REG_SZ:
      case REG_EXPAND_SZ:
        return StoredString(StringOf(value->Data), Default);
      case REG_DWORD: {
        const std::optional<int32_t> number = DwordOf(value->Data);
        if (!number) return Default;
        // With a boolean Default any non-zero number reads as true.
        if (VarType(Default) == varBoolean) return Variant::FromBoolean(*number != 0);
        return Variant::FromInteger(*number);
      }
      case REG_BINARY:
        return Variant::FromString(value->Data);
      default:
        // Any other type is read as a sequence of strings; empty data gives Default.
        if (value->Data.empty()) return Default;
        return Variant::FromUString(StringSequence(value->Data));
    }
  } catch (...) {
    return Default;
  }
}

bool SetValue(HKEY MyRootKey, const UnicodeString& Key, const UnicodeString& Attribute,
              const Variant& Value, bool Verify) {
  try {
    const TVarType type = VarType(Value);
    // Null and arrays have no stored form.
    if (type == varNull || VarIsArray(Value)) return false;
    Stored how = Stored::Text;
    std::string data;
    UnicodeString text;
    if (IsIntegerVarType(type)) {
      // A long word keeps its 32 bits; a 64-bit number that needs more is
      // never cut.
      const int64_t v = Value.ToInt64();
      // Only varInt64 is range-checked: 5000000000 returns false.
      if (type == varInt64 && (v < INT32_MIN || v > INT32_MAX)) return false;
      how = Stored::Integer;
      data = DwordData(static_cast<int32_t>(v));
    } else {
      switch (type) {
        case varSingle:
        case varDouble:
        case varCurrency:
          text = ToUtf16(TkxConversion::RealToStr(Value.ToDouble(), -1));
          break;
        case varDate:
          text = FormatDateTime(u"yyyy-mm-dd", Value.ToDateTime());
          break;
        case varBoolean:
          how = Stored::Boolean;
          data = DwordData(Value.ToBoolean() ? 1 : 0);
          break;
        default:
          text = VarToStr(Value);  // Empty gives ""
          break;
      }
    }
    if (how == Stored::Text) data = StringData(text);
    const uint32_t regType = how == Stored::Text ? REG_SZ : REG_DWORD;
    if (!store::SetValue(MyRootKey, Key, Attribute, regType, data)) return false;
    // Without Verify the store's answer is the result.
    if (!Verify) return true;

    const std::optional<store::RegistryValue> back = store::QueryValue(MyRootKey, Key, Attribute);
    if (!back || back->Type != regType) return false;
    switch (how) {
      case Stored::Integer: {
        const std::optional<int32_t> number = DwordOf(back->Data);
        // Compares widened, so the stored 32 bits must give back the same 64-bit value.
        return number && int64_t{*number} == Value.ToInt64();
      }
      case Stored::Boolean: {
        const std::optional<int32_t> number = DwordOf(back->Data);
        return number && (*number != 0) == Value.ToBoolean();
      }
      case Stored::Text:
        // Compares up to the first zero unit of what was read.
        return StringOf(back->Data) == text;
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool ValueExists(HKEY MyRootKey, const UnicodeString& Key, const UnicodeString& Attribute) {
  return store::QueryValue(MyRootKey, Key, Attribute).has_value();
}

bool KeyExists(HKEY MyRootKey, const UnicodeString& Key) {
  return store::KeyExists(MyRootKey, Key);
}

bool DeleteValue(HKEY MyRootKey, const UnicodeString& Key, const UnicodeString& Attribute,
                 bool Verify) {
  // A missing key counts as a deleted value.
  if (!store::KeyExists(MyRootKey, Key)) return true;
  const bool deleted = store::DeleteValue(MyRootKey, Key, Attribute);
  // With Verify the result is whether the value is gone, not what the delete reported.
  return Verify ? !ValueExists(MyRootKey, Key, Attribute) : deleted;
}

bool DeleteKey(HKEY MyRootKey, const UnicodeString& Key) {
  return store::DeleteKey(MyRootKey, Key);
}

bool RenameKey(HKEY MyRootKey, const UnicodeString& OldKey, const UnicodeString& NewKey) {
  // A missing old key counts as renamed, with nothing moved.
  if (!store::KeyExists(MyRootKey, OldKey)) return true;
  return store::MoveKey(MyRootKey, OldKey, NewKey);
}

namespace {

template <class Lister>
bool ListKey(HKEY root, const UnicodeString& key, TStringList* list, bool canCreate,
             Lister lister) {
  if (list == nullptr) return false;
  try {
    const std::optional<std::vector<UnicodeString>> names = lister(root, key);
    // When the lister returns nothing, the list is left untouched. With canCreate the result is
    // whether creating the key worked.
    if (!names) return canCreate ? store::CreateKey(root, key) : true;
    list->Clear();
    for (const UnicodeString& name : *names) list->Add(name);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool GetAttributes(HKEY MyRootKey, const UnicodeString& Key, TStringList* List, bool CanCreate) {
  return ListKey(MyRootKey, Key, List, CanCreate, store::ValueNames);
}

bool GetSubKeys(HKEY MyRootKey, const UnicodeString& Key, TStringList* List, bool CanCreate) {
  return ListKey(MyRootKey, Key, List, CanCreate, store::SubKeyNames);
}

bool ClassIDAvailable(const AnsiString& CLSID) {
  return store::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\" + ToUtf16(CLSID));
}

// Builds the same key as the text form, from GUIDToString's text.
bool ClassIDAvailable(const TGUID& CLSID) {
  return store::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\" + GUIDToString(CLSID));
}

}  // namespace TkxRegistry
