/*
 * Tests TkxRegistry's typed reads and writes, key and value deletion, renaming, listing and
 * class-ID lookup against the registry store. The fixture gives each test a fresh temporary folder
 * and points VANTO_REGISTRY_DIR at it, so keys written by one test are gone before the next. Put
 * and Stored go straight to the store layer with raw type and bytes, while the checks go through
 * TkxRegistry. Each table row therefore compares the class's conversions with the exact bytes
 * underneath. Two tests are table-driven: one reads every row back with a default, the other
 * writes every row to its own value name.
 */
#include "system/kxRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/RegistryData.h"

namespace {

using namespace std::string_literals;
namespace store = kx::platform::registry;

using kx::testing::Sz;

// Key used by the value tables and by the Put and Stored helpers, under the local machine root.
const UnicodeString kKey = u"SOFTWARE\\vanto\\System";

// A registry folder of its own for every test.
class Registry : public ::testing::Test {
 protected:
  // Saves any existing VANTO_REGISTRY_DIR so TearDown can put it back. It then makes a fresh
  // folder under TMPDIR, or /tmp when that is unset. mkdtemp replaces the six X's in place, which
  // is why pattern is a mutable string. If the ASSERT fails, the test stops before dir_ is set or
  // the variable changed.
  void SetUp() override {
    if (const char* v = std::getenv("VANTO_REGISTRY_DIR")) saved_ = v;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/kxregistry.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::setenv("VANTO_REGISTRY_DIR", dir_.c_str(), 1);
  }
  // Restores the variable saved in SetUp and deletes the test's folder with everything written
  // into it.
  void TearDown() override {
    ::setenv("VANTO_REGISTRY_DIR", saved_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // Writes raw type and bytes, bypassing TkxRegistry's conversions. ASSERT_TRUE in a void helper
  // returns only from the helper, so a failed write is recorded while the calling loop goes on.
  static void Put(uint32_t type, const std::string& data, const UnicodeString& name = u"v") {
    ASSERT_TRUE(store::SetValue(HKEY_LOCAL_MACHINE, kKey, name, type, data));
  }
  // Raw stored value under kKey; nullopt means no value of that name exists.
  static std::optional<store::RegistryValue> Stored(const UnicodeString& name = u"v") {
    return store::QueryValue(HKEY_LOCAL_MACHINE, kKey, name);
  }

  // dir_ is the per-test folder; saved_ stays empty when the variable was unset.
  std::string dir_, saved_;
};

TEST_F(Registry, GetValueFollowsTheStoredType) {
  // Expected result of both date-text rows, a date with no time part.
  const TDateTime jan15 = EncodeDate(2024, 1, 15);
  // what labels a failing row; def is the default passed to GetValue and want the exact Variant,
  // type included.
  struct Row {
    const char* what;
    uint32_t type;
    std::string data;
    Variant def;
    Variant want;
  };
  // Traced: the DWORD bytes 05 00 00 00 read as Integer 5, or as true under a Boolean default.
  // All-FF bytes give Integer -1 even under an Int64 default. Two bytes are too short and give the
  // default 9. Text under a Double, Single or Currency default becomes a Double, taking a comma
  // decimal or the written exponent form. Letters give that default, but empty text gives 0.0.
  // Under a date default, ISO and day.month.year text both parse, and letters give date 0. Any
  // other default keeps the text.
  const Row rows[] = {
      {"number, text default", REG_DWORD, "\5\0\0\0"s, Variant::FromUString(u"x"),
       Variant::FromInteger(5)},
      {"number, Boolean default", REG_DWORD, "\5\0\0\0"s, Variant::FromBoolean(false),
       Variant::FromBoolean(true)},
      {"negative number", REG_DWORD, "\xFF\xFF\xFF\xFF"s, Variant::FromInt64(0),
       Variant::FromInteger(-1)},
      {"number of 2 bytes", REG_DWORD, "\5\0"s, Variant::FromInteger(9), Variant::FromInteger(9)},
      {"decimal text", REG_SZ, Sz(u"3.5"), Variant::FromDouble(0.0), Variant::FromDouble(3.5)},
      {"written decimal", REG_SZ, Sz(u" 3.50000000000000E+0000"), Variant::FromSingle(0),
       Variant::FromDouble(3.5)},
      {"letters, double default", REG_SZ, Sz(u"abc"), Variant::FromDouble(1.5),
       Variant::FromDouble(1.5)},
      {"empty, double default", REG_SZ, Sz(u""), Variant::FromDouble(1.5),
       Variant::FromDouble(0.0)},
      {"comma, currency default", REG_SZ, Sz(u"2,5"), Variant::FromCurrency(Currency{}),
       Variant::FromDouble(2.5)},
      {"ISO date", REG_SZ, Sz(u"2024-01-15"), Variant::FromDate(TDateTime(1.0)),
       Variant::FromDate(jan15)},
      {"German date", REG_SZ, Sz(u"15.01.2024"), Variant::FromDate(TDateTime(1.0)),
       Variant::FromDate(jan15)},
      {"no date", REG_SZ, Sz(u"letters"), Variant::FromDate(TDateTime(1.0)),
       Variant::FromDate(TDateTime(0.0))},
      {"text, integer default", REG_SZ, Sz(u"42"), Variant::FromInteger(0),
       Variant::FromUString(u"42")},
      {"text ends at a zero", REG_SZ, Sz(u"a\0b"s), Variant(), Variant::FromUString(u"a")},
      {"text without its zero", REG_SZ, "a\0b\0"s, Variant(), Variant::FromUString(u"ab")},
      {"expandable, not expanded", REG_EXPAND_SZ, Sz(u"%TEMP%"), Variant(),
       Variant::FromUString(u"%TEMP%")},
      {"binary", REG_BINARY, "\0\x80\xFF"s, Variant(), Variant::FromString("\0\x80\xFF"s)},
      {"multi-string", REG_MULTI_SZ, Sz(u"a\0b\0"s), Variant(),
       Variant::FromUString(u"a\r\nb\r\n")},
      {"multi-string, none", REG_MULTI_SZ, "\0\0"s, Variant::FromInteger(1),
       Variant::FromUString(u"")},
      {"multi-string, no data", REG_MULTI_SZ, "", Variant::FromInteger(1), Variant::FromInteger(1)},
      {"odd last byte dropped", REG_MULTI_SZ, "a\0b"s, Variant(), Variant::FromUString(u"a\r\n")},
      {"64-bit number", REG_QWORD, "A\0\0\0\0\0\0\0"s, Variant(), Variant::FromUString(u"A\r\n")},
  };
  // All rows share the name v, each Put replacing the last. Text stops at its first zero
  // character, and an odd trailing byte is dropped. Multi-string parts are joined, each followed
  // by CR LF; an empty list gives empty text and no bytes at all give the default. Binary data
  // comes back as an 8-bit string of the same bytes, and a REG_QWORD value is read like a
  // multi-string.
  for (const auto& r : rows) {
    Put(r.type, r.data);
    // Reading V after writing v checks that value names match without case. false keeps GetValue
    // from creating anything.
    const Variant got = TkxRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey, u"V", r.def, false);
    EXPECT_EQ(got, r.want) << r.what << ": type " << got.VarType() << " " << ToUtf8(VarToStr(got));
  }
}

// With CanCreate true, GetValue stores the default only under a key that already exists. A missing
// key and its parents stay absent, while an existing key gets the default as a DWORD: 42 in four
// little-endian bytes.
TEST_F(Registry, GetValueCreatesOnlyAMissingValueOfAnExistingKey) {
  const Variant def = Variant::FromInteger(42);
  EXPECT_EQ(TkxRegistry::GetValue(HKEY_LOCAL_MACHINE, u"Missing\\Key", u"v", def, true), def);
  EXPECT_FALSE(TkxRegistry::KeyExists(HKEY_LOCAL_MACHINE, u"Missing\\Key"));
  EXPECT_FALSE(TkxRegistry::KeyExists(HKEY_LOCAL_MACHINE, u"Missing"));

  ASSERT_TRUE(store::CreateKey(HKEY_LOCAL_MACHINE, kKey));
  // CanCreate false only hands back the default, storing nothing.
  EXPECT_EQ(TkxRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey, u"v", def, false), def);
  EXPECT_FALSE(Stored().has_value());
  EXPECT_EQ(TkxRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey, u"v", def, true), def);
  EXPECT_EQ(Stored(), (store::RegistryValue{REG_DWORD, "\x2A\0\0\0"s}));
  // Unknown roots give Default.
  EXPECT_EQ(TkxRegistry::GetValue(HKEY(1), kKey, u"v", def, true), def);
}

// Each row writes a Variant with Verify true to its own name, v0, v1 and so on. It then checks the
// result and the raw type and bytes stored; type 0 marks rows where nothing may be stored at all.
TEST_F(Registry, SetValueStoresByTheValuesType) {
  Variant array = VarArrayCreate(0, 1, varInteger);
  struct Row {
    const char* what;
    Variant value;
    bool ok;  // stored (and verified)
    uint32_t type;
    std::string data;
  };
  // Traced: Boolean, Integer, Word, ShortInt and LongWord become a four-byte DWORD, with Word
  // 65535 as FF FF 00 00 and ShortInt -1 sign-extended to all FF. An Int64 is stored only when it
  // fits 32 signed bits: INT32_MIN fits, 2^31 is refused. Double and Currency become exponent-form
  // text, Currency raw 12500 reading 1.25. A date keeps only its date, and an empty Variant stores
  // empty text. Null and arrays are refused.
  const Row rows[] = {
      {"true", Variant::FromBoolean(true), true, REG_DWORD, "\1\0\0\0"s},
      {"false", Variant::FromBoolean(false), true, REG_DWORD, "\0\0\0\0"s},
      {"integer", Variant::FromInteger(-5), true, REG_DWORD, "\xFB\xFF\xFF\xFF"s},
      {"word", Variant::FromWord(65535), true, REG_DWORD, "\xFF\xFF\0\0"s},
      {"short int", Variant::FromShortInt(-1), true, REG_DWORD, "\xFF\xFF\xFF\xFF"s},
      {"long word 5", Variant::FromLongWord(5), true, REG_DWORD, "\5\0\0\0"s},
      // Stored as its 32-bit pattern, which reads back negative: Verify fails.
      {"long word 3e9", Variant::FromLongWord(3'000'000'000u), false, REG_DWORD,
       "\x00\x5E\xD0\xB2"s},
      {"int64 in range", Variant::FromInt64(INT32_MIN), true, REG_DWORD, "\0\0\0\x80"s},
      {"int64 too big", Variant::FromInt64(int64_t{1} << 31), false, 0, ""},  // refused, never cut
      {"double", Variant::FromDouble(3.5), true, REG_SZ, Sz(u" 3.50000000000000E+0000")},
      {"currency", Variant::FromCurrency(Currency::FromRaw(12'500)), true, REG_SZ,
       Sz(u" 1.25000000000000E+0000")},
      {"date", Variant::FromDate(EncodeDateTime(2024, 1, 15, 13, 0, 0, 0)), true, REG_SZ,
       Sz(u"2024-01-15")},
      {"text", Variant::FromUString(u"Stra\u00DFe"), true, REG_SZ, Sz(u"Stra\u00DFe")},
      {"8-bit text", Variant::FromString("\xC3\xA4"), true, REG_SZ, Sz(u"\u00E4")},
      {"empty", Variant(), true, REG_SZ, Sz(u"")},
      {"null", Variant::Null(), false, 0, ""},
      {"array", array, false, 0, ""},
  };
  // i gives each row its own value name, so index 11, the date row, can be read back after the
  // loop as v11.
  int i = 0;
  for (const auto& r : rows) {
    const UnicodeString name = u"v" + ToUtf16(std::to_string(i++));
    EXPECT_EQ(TkxRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, name, r.value, true), r.ok) << r.what;
    const auto stored = Stored(name);
    // The stored value must be absent exactly for the refused Int64, Null and array rows.
    EXPECT_EQ(stored.has_value(), r.type != 0) << r.what;
    if (stored) {
      EXPECT_EQ(*stored, (store::RegistryValue{r.type, r.data})) << r.what;
    }
  }
  // Without Verify the long word is stored and reported stored.
  EXPECT_TRUE(TkxRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, u"lw",
                                    Variant::FromLongWord(3'000'000'000u), false));
  // A date comes back without its time.
  EXPECT_EQ(TkxRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey, u"v11",
                                  Variant::FromDate(TDateTime(1.0)), false),
            Variant::FromDate(EncodeDate(2024, 1, 15)));
  // An unknown root makes SetValue report false.
  EXPECT_FALSE(TkxRegistry::SetValue(HKEY(7), kKey, u"v", Variant::FromInteger(1), false));
}

// A missing key counts as done for DeleteValue and RenameKey, but DeleteKey reports false for it.
// A missing value under an existing key gives false unless the last argument is true.
TEST_F(Registry, DeletesAndRenamesAnswerAsTheirTwinsDo) {
  // SetValue creates the whole path A\B as needed, leaving A, A\B holding v, and Other.
  ASSERT_TRUE(
      TkxRegistry::SetValue(HKEY_CURRENT_USER, u"A\\B", u"v", Variant::FromInteger(1), false));
  ASSERT_TRUE(store::CreateKey(HKEY_CURRENT_USER, u"Other"));

  EXPECT_TRUE(TkxRegistry::DeleteValue(HKEY_CURRENT_USER, u"Missing", u"v", false));
  EXPECT_FALSE(TkxRegistry::DeleteValue(HKEY_CURRENT_USER, u"A\\B", u"missing", false));
  EXPECT_TRUE(TkxRegistry::DeleteValue(HKEY_CURRENT_USER, u"A\\B", u"missing", true));

  // Renaming a missing key reports true yet creates nothing under the new name.
  EXPECT_TRUE(TkxRegistry::RenameKey(HKEY_CURRENT_USER, u"Missing", u"New"));
  EXPECT_FALSE(TkxRegistry::KeyExists(HKEY_CURRENT_USER, u"New"));
  // Targets are compared without case, so OTHER clashes with Other. a\B\C is inside A's own
  // subtree, also without case. Both refusals leave every key as it was, as the next three checks
  // confirm.
  EXPECT_FALSE(TkxRegistry::RenameKey(HKEY_CURRENT_USER, u"A", u"OTHER"));    // exists
  EXPECT_FALSE(TkxRegistry::RenameKey(HKEY_CURRENT_USER, u"A", u"a\\B\\C"));  // own subtree
  EXPECT_TRUE(TkxRegistry::KeyExists(HKEY_CURRENT_USER, u"A\\B"));
  EXPECT_TRUE(TkxRegistry::KeyExists(HKEY_CURRENT_USER, u"Other"));
  EXPECT_FALSE(TkxRegistry::KeyExists(HKEY_CURRENT_USER, u"Other\\B"));
  // A rename moves the whole subtree with its values, and the value is still found as V.
  EXPECT_TRUE(TkxRegistry::RenameKey(HKEY_CURRENT_USER, u"A", u"Moved"));
  EXPECT_TRUE(TkxRegistry::ValueExists(HKEY_CURRENT_USER, u"Moved\\B", u"V"));

  EXPECT_FALSE(TkxRegistry::DeleteKey(HKEY_CURRENT_USER, u"Missing"));
  EXPECT_FALSE(TkxRegistry::DeleteKey(HKEY_CURRENT_USER, u""));  // the root stays
  EXPECT_TRUE(TkxRegistry::DeleteKey(HKEY_CURRENT_USER, u"Moved"));
  EXPECT_FALSE(TkxRegistry::KeyExists(HKEY_CURRENT_USER, u"Moved\\B"));
  EXPECT_TRUE(TkxRegistry::KeyExists(HKEY_CURRENT_USER, u"Other"));

  // Deleting V removes v: value names are deleted without case too.
  ASSERT_TRUE(TkxRegistry::SetValue(HKEY_CURRENT_USER, u"K", u"v", Variant::FromInteger(1), false));
  EXPECT_TRUE(TkxRegistry::DeleteValue(HKEY_CURRENT_USER, u"K", u"V", false));
  EXPECT_FALSE(TkxRegistry::ValueExists(HKEY_CURRENT_USER, u"K", u"v"));
}

// GetAttributes lists value names in the order they were written, and GetSubKeys lists subkeys in
// name order. Each call replaces the list's contents, so "old" is gone after the first.
TEST_F(Registry, ListsNamesOrCreatesTheMissingKey) {
  ASSERT_TRUE(
      TkxRegistry::SetValue(HKEY_CLASSES_ROOT, u"K", u"second", Variant::FromInteger(1), false));
  ASSERT_TRUE(
      TkxRegistry::SetValue(HKEY_CLASSES_ROOT, u"K", u"First", Variant::FromInteger(1), false));
  ASSERT_TRUE(store::CreateKey(HKEY_CLASSES_ROOT, u"K\\sub2"));
  ASSERT_TRUE(store::CreateKey(HKEY_CLASSES_ROOT, u"K\\Sub1"));

  TStringList list;
  list.Add(u"old");
  EXPECT_TRUE(TkxRegistry::GetAttributes(HKEY_CLASSES_ROOT, u"K", &list, false));
  EXPECT_EQ(list.CommaText(), u"second,First");
  // The key is given as k: key paths match without case as well.
  EXPECT_TRUE(TkxRegistry::GetSubKeys(HKEY_CLASSES_ROOT, u"k", &list, false));
  EXPECT_EQ(list.CommaText(), u"Sub1,sub2");

  // A missing key: created with CanCreate, the list left alone either way.
  EXPECT_TRUE(TkxRegistry::GetSubKeys(HKEY_CLASSES_ROOT, u"Missing", &list, false));
  EXPECT_FALSE(TkxRegistry::KeyExists(HKEY_CLASSES_ROOT, u"Missing"));
  EXPECT_TRUE(TkxRegistry::GetAttributes(HKEY_CLASSES_ROOT, u"Missing", &list, true));
  EXPECT_TRUE(TkxRegistry::KeyExists(HKEY_CLASSES_ROOT, u"Missing"));
  EXPECT_EQ(list.CommaText(), u"Sub1,sub2");
  // A null list gives false even for an existing key with CanCreate true.
  EXPECT_FALSE(TkxRegistry::GetAttributes(HKEY_CLASSES_ROOT, u"K", nullptr, true));
  EXPECT_FALSE(TkxRegistry::GetSubKeys(HKEY_CLASSES_ROOT, u"K", nullptr, true));
}

// ClassIDAvailable looks for CLSID\{guid} under the classes root. It accepts a TGUID or braced
// text whose hex digits match without case; the same digits without braces are not found.
TEST_F(Registry, ClassIDAvailableLooksBelowTheClassesRoot) {
  const TGUID id{0x00020906, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_FALSE(TkxRegistry::ClassIDAvailable(id));
  ASSERT_TRUE(
      store::CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{00020906-0000-0000-C000-000000000046}"));
  EXPECT_TRUE(TkxRegistry::ClassIDAvailable(id));
  EXPECT_TRUE(TkxRegistry::ClassIDAvailable("{00020906-0000-0000-c000-000000000046}"));
  EXPECT_FALSE(TkxRegistry::ClassIDAvailable("00020906-0000-0000-C000-000000000046"));
  // The local machine root is another hive.
  EXPECT_FALSE(TkxRegistry::KeyExists(HKEY_LOCAL_MACHINE, u"CLSID"));
}

}  // namespace
