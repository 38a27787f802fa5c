#include "text/kxStrings_PlaceHolders.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "system/kxToolsEvo2_Identity.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using namespace std::string_literals;
using TkxStrings::CheckDefaultPlaceHolders;

// Friday, 5 January 2024, 08:07:09.045, under the C locale's settings.
class PlaceHolders : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings() = TFormatSettings::Invariant();
    kx::platform::SetClockForTesting([this] {
      ++reads_;
      return EncodeDateTime(2024, 1, 5, 8, 7, 9, 45);
    });
  }
  void TearDown() override {
    kx::platform::SetClockForTesting(nullptr);
    FormatSettings() = saved_;
  }
  TFormatSettings saved_;
  std::atomic<int> reads_{0};
};

TEST_F(PlaceHolders, ExpandsEachInTheTablesOrder) {
  struct Row {
    std::u16string text, want;
  };
  const Row rows[] = {
      {u"", u""},
      {u"no place-holder", u"no place-holder"},
      {u"%date|%DATE|%shortdate|%ddddd", u"2024-01-05|2024-01-05|2024-01-05|2024-01-05"},
      {u"%Date", u"5ate"},  // not the date: its %D is the day of the month
      {u"C:\\out\\100%done\\", u"C:\\out\\1005one\\"},
      {u"%timestamp", u"20240105080709045"},
      {u"%longdate|%dddddd", u"Friday, 5 January 2024|Friday, 5 January 2024"},
      {u"%time|%longtime|%shorttime", u"08:07:09|08:07:09|08:07"},
      {u"%dayname|%day|%dddd|%ddd|%dd|%d", u"Friday|Friday|Friday|Fri|05|5"},
      {u"%month|%mmmm|%mmm|%mm|%m", u"January|January|Jan|01|1"},
      {u"%year|%yyyy|%yy", u"2024|2024|24"},
      {u"%hour|%hh|%minute|%nn|%ss|%zzz", u"08|08|07|07|09|045"},
      {u"%quarter", u"1"},
      {u"%username|%USER|%user", u"alice|alice|alice"},
      {u"%host|%computer|%COMPUTERNAME", u"box|box|box"},
      {u"%Username", u"%Username"},  // neither all lower nor all upper case
      {u"%%date%", u"%2024-01-05%"},
      {u"%dddddd%ddd", u"Friday, 5 January 2024Fri"},  // the longest first
  };
  for (const auto& r : rows)
    EXPECT_EQ(CheckDefaultPlaceHolders(r.text, u"alice", u"box"), r.want) << ToUtf8(r.text);
}

TEST_F(PlaceHolders, EmptyNamesAreTheSystemsAndSomeIgnoreTheGivenOnes) {
  EXPECT_EQ(CheckDefaultPlaceHolders(u"%user@%host", u"", u""),
            TkxTools::GetUserName() + u"@" + TkxTools::GetComputerName());
  EXPECT_EQ(CheckDefaultPlaceHolders(u"%userprincipal", u"alice", u"box"),
            TkxTools::GetUserNameEx(8));
  EXPECT_EQ(CheckDefaultPlaceHolders(u"%hostdnsfullqualified", u"alice", u"box"),
            TkxTools::GetComputerNameEx(3));
}

TEST_F(PlaceHolders, IdsAreNewPerCallButOnePerText) {
  const UnicodeString a = CheckDefaultPlaceHolders(u"%id/%ID", u"u", u"h");
  ASSERT_EQ(a.size(), 65u);
  EXPECT_EQ(a.substr(0, 32), a.substr(33));
  EXPECT_EQ(ToUtf8(a.substr(0, 32)).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_NE(CheckDefaultPlaceHolders(u"%id", u"u", u"h"), a.substr(0, 32));
  const UnicodeString g = CheckDefaultPlaceHolders(u"%guid", u"u", u"h");
  ASSERT_EQ(g.size(), 38u);
  EXPECT_EQ(g.front(), u'{');
  EXPECT_EQ(g.back(), u'}');
  EXPECT_EQ(TkxStrings::CreateGuidStr().size(), 38u);
  EXPECT_EQ(TkxStrings::CreateId().Length(), 32u);
}

// Each date or time place-holder that occurs reads the clock once; nothing
// else does.
TEST_F(PlaceHolders, ReadsTheClockOnlyForDatesThatOccur) {
  CheckDefaultPlaceHolders(u"no place-holder at all", u"", u"");
  CheckDefaultPlaceHolders(u"100% %user %id", u"u", u"h");
  EXPECT_EQ(reads_, 0);
  CheckDefaultPlaceHolders(u"%date %TIME %date", u"u", u"h");
  EXPECT_EQ(reads_, 2);
}

// --- Compressed strings ------------------------------------------------------------------

std::string TempFile(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp") + "/" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a Python program with the file name as its argument; nullopt when
// python3 is not there or fails.
std::optional<std::string> Python(const std::string& program, const std::string& file) {
  const std::string command = "python3 -c '" + program + "' '" + file + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  if (::pclose(pipe.release()) != 0) return std::nullopt;
  return out;
}

std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// A zlib stream of Content as it stands, made by zlib itself: counts and
// tails that CompressString would never write.
std::string ZlibStream(const std::string& Content) {
  uLongf size = compressBound(Content.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(Content.data()), Content.size(), 9);
  out.resize(size);
  return out;
}

TEST(CompressString, EmptyPayloadIsFourZeroBytesBehind78DA) {
  const AnsiString z = TkxStrings::CompressString("");
  ASSERT_GE(z.size(), 2u);
  EXPECT_EQ(z.substr(0, 2), "\x78\xDA");
  EXPECT_EQ(TkxStrings::DecompressString(z), "");
}

TEST(CompressString, RoundTripsAnyBytes) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string cases[] = {"", "a", "\0\0\0"s, all, std::string(100000, 'x'), Bytes(300000, 1)};
  for (const auto& s : cases)
    EXPECT_EQ(TkxStrings::DecompressString(TkxStrings::CompressString(s)), s);
}

// Python's zlib is the other side of the format: it inflates ours to the
// count and the bytes, and what it compresses reads back here; its gzip and
// raw deflate forms of the same content are refused.
TEST(CompressString, PythonReadsOursAndWeReadPythons) {
  const std::string payload = "H\xC3\xA9llo\0\xFF"s + std::string(1000, 'z');
  const std::string base = TempFile("peer");
  WriteFile(base + ".ours", TkxStrings::CompressString(payload));
  const auto inflated = Python(
      "import sys, zlib, gzip, struct\n"
      "base = sys.argv[1]\n"
      "def put(suffix, data): open(base + suffix, \"wb\").write(data)\n"
      "put(\".inflated\", zlib.decompress(open(base + \".ours\", \"rb\").read()))\n"
      "p = bytes(range(256)) * 3\n"
      "put(\".theirs\", zlib.compress(struct.pack(\"<I\", len(p)) + p))\n"
      "put(\".gzip\", gzip.compress(b\"\\x03\\0\\0\\0abc\"))\n"
      "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
      "put(\".raw\", c.compress(b\"\\x03\\0\\0\\0abc\") + c.flush())\n",
      base);
  if (!inflated) GTEST_SKIP() << "python3 is not there";
  const uint32_t n = static_cast<uint32_t>(payload.size());
  const std::string count{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), 0, 0};
  EXPECT_EQ(ReadFile(base + ".inflated"), count + payload);

  std::string want;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) want.push_back(static_cast<char>(i));
  EXPECT_EQ(TkxStrings::DecompressString(ReadFile(base + ".theirs")), want);
  for (const char* other : {".gzip", ".raw"})
    EXPECT_THROW(TkxStrings::DecompressString(ReadFile(base + other)), EZDecompressionError)
        << other;
}

TEST(DecompressString, RaisesForWhatIsNoWholeCompressedString) {
  const AnsiString good = TkxStrings::CompressString(std::string(5000, 'q') + Bytes(5000, 2));
  AnsiString badAdler = good;
  badAdler.back() = static_cast<char>(badAdler.back() ^ 1);
  AnsiString badData = good;
  badData[good.size() / 2] = static_cast<char>(badData[good.size() / 2] ^ 0x55);
  const std::pair<const char*, AnsiString> cases[] = {
      {"empty input", ""},
      {"plain text", "plain text, no zlib header"},
      {"cut short", good.substr(0, good.size() - 5)},
      {"header only", good.substr(0, 2)},
      {"damaged checksum", badAdler},
      {"damaged data", badData},
      {"content under 4 bytes", ZlibStream("\x01\x02"s)},
      {"fewer bytes than counted", ZlibStream("\x05\0\0\0abcd"s)},
      {"a count of 4 GiB", ZlibStream("\xFF\xFF\xFF\xFF"
                                  "abc"s)},
  };
  for (const auto& [what, input] : cases) {
    try {
      TkxStrings::DecompressString(input);
      ADD_FAILURE() << "no exception: " << what;
    } catch (const EZDecompressionError& e) {
      EXPECT_EQ(e.ClassName(), u"EZDecompressionError");
    }
  }
}

TEST(DecompressString, KeepsOnlyTheCountedBytes) {
  const std::string out = ZlibStream("\x02\0\0\0abcdef"s);
  EXPECT_EQ(TkxStrings::DecompressString(out), "ab");
  EXPECT_EQ(TkxStrings::DecompressString(out + "trailing bytes"), "ab");  // after the stream
}

// Inflating stops once the counted bytes are out: what the stream holds
// after them, however long, is never inflated, so neither its damage nor
// its end is seen. (A stream that ends right after its counted bytes still
// has its end and checksum checked.)
TEST(DecompressString, NothingAfterTheCountedBytesIsInflated) {
  const std::string zeros = ZlibStream("\x03\0\0\0abc"s + std::string(1 << 20, '\0'));
  const std::string noise = ZlibStream("\x03\0\0\0abc"s + Bytes(100000, 3));
  std::string badAdler = zeros;
  badAdler.back() = static_cast<char>(badAdler.back() ^ 1);
  std::string badData = noise;
  for (size_t i = noise.size() / 2; i < noise.size(); ++i) badData[i] = '\xFF';
  const std::pair<const char*, std::string> cases[] = {
      {"a megabyte of zeros behind", zeros},
      {"zeros behind, damaged checksum", badAdler},
      {"noise behind, cut in the middle", noise.substr(0, noise.size() / 2)},
      {"noise behind, damaged in the middle", badData},
  };
  for (const auto& [what, input] : cases) {
    try {
      EXPECT_EQ(TkxStrings::DecompressString(input), "abc") << what;
    } catch (const EZDecompressionError& e) {
      ADD_FAILURE() << what << ": " << ToUtf8(e.Message);
    }
  }
}

// The declared size is the count in front, found without inflating what
// follows it: a stream that declares 4 GiB and holds three bytes gives its
// count, so does one damaged after the count. What DecompressString
// refuses before the count is out is refused alike.
TEST(DeclaredSize, IsTheCountInFront) {
  const std::string noise = ZlibStream("\x03\0\0\0abc"s + Bytes(100000, 3));
  const std::pair<const char*, std::string> counts[] = {
      {"empty", TkxStrings::CompressString("")},
      {"70000 bytes", TkxStrings::CompressString(std::string(70000, 'q'))},
      {"4 GiB declared, three bytes held", ZlibStream("\xFF\xFF\xFF\xFF"
                                                     "abc"s)},
      {"cut after the count", noise.substr(0, noise.size() / 2)},
  };
  const uint64_t want[] = {0, 70000, 4294967295u, 3};
  for (size_t i = 0; i < std::size(counts); ++i)
    EXPECT_EQ(TkxStrings::DeclaredSize(counts[i].second), want[i]) << counts[i].first;
  const std::pair<const char*, std::string> refused[] = {
      {"empty input", ""},
      {"plain text", "plain text, no zlib header"},
      {"header only", TkxStrings::CompressString("abc").substr(0, 2)},
      {"content under 4 bytes", ZlibStream("\x01\x02"s)},
  };
  for (const auto& [what, input] : refused)
    EXPECT_THROW(TkxStrings::DeclaredSize(input), EZDecompressionError) << what;
}

// One budget per input: 100 times the input's size, at least 16 MiB. The
// charges add up; one that passes what is left is refused and charges
// nothing.
TEST(InflateBudget, ChargesAddUpToTheInputsLimit) {
  constexpr uint64_t MiB = uint64_t{1} << 20;
  const std::pair<uint64_t, uint64_t> limits[] = {
      {0, 16 * MiB}, {167772, 16 * MiB}, {167773, 16777300}, {1000000, 100000000}, {UINT64_MAX, UINT64_MAX}};
  for (const auto& [size, limit] : limits) EXPECT_EQ(TkxStrings::InflateLimit(size), limit) << size;

  TkxStrings::InflateBudget budget(1000);
  EXPECT_EQ(budget.Limit(), 16 * MiB);
  EXPECT_TRUE(budget.Take(10 * MiB));
  EXPECT_FALSE(budget.Take(6 * MiB + 1));
  EXPECT_TRUE(budget.Take(6 * MiB));
  EXPECT_FALSE(budget.Take(1));
  EXPECT_TRUE(budget.Take(0));
  EXPECT_EQ(budget.Taken(), 16 * MiB);
}

// A writer's budget grows with its output and never shrinks; what an input
// holds already is charged whether or not it fits, and leaves nothing to
// take. A refusal's text gives what the string declares, what is left and
// what the input may declare in all.
TEST(InflateBudget, GrowsWithTheInputAndSaysWhyItRefuses) {
  constexpr uint64_t MiB = uint64_t{1} << 20;
  TkxStrings::InflateBudget budget(0);
  EXPECT_FALSE(budget.Take(24 * MiB));
  EXPECT_EQ(budget.Refusal(), u"declares 25165824 bytes, more than the 16777216 bytes that its compressed "
                              u"values may declare in all");
  budget.Grow(300000);
  EXPECT_EQ(budget.Limit(), 30000000u);
  budget.Grow(1000);
  EXPECT_EQ(budget.Limit(), 30000000u);
  EXPECT_TRUE(budget.Take(24 * MiB));
  EXPECT_FALSE(budget.Take(8 * MiB));
  EXPECT_EQ(budget.Refusal(), u"declares 8388608 bytes, more than the 4834176 bytes left of the 30000000 "
                              u"bytes that its compressed values may declare in all");
  budget.Charge(UINT64_MAX);
  EXPECT_EQ(budget.Taken(), UINT64_MAX);
  EXPECT_FALSE(budget.Take(1));
  EXPECT_EQ(budget.Refusal(), u"declares 1 byte, more than the 0 bytes left of the 30000000 bytes that its "
                              u"compressed values may declare in all");
  EXPECT_TRUE(budget.Take(0));
}

// KX_INFLATE_LIMIT is a byte count of decimal digits alone; empty or
// absent it is not set; anything else raises with its name and value. A
// reader's budget takes the larger of the input's rule and the count; the
// writer's keeps the rule. After a refusal the reader counts what the rest
// declares, and the way through names all of it.
TEST(InflateBudget, ASettingRaisesAReadersLimitAndRefusalsSayHow) {
  constexpr uint64_t MiB = uint64_t{1} << 20;
  kx::testing::ScopedEnvironment setting("KX_INFLATE_LIMIT", nullptr);
  const struct {
    const char* value;  // nullptr: absent
    uint64_t count;
    bool valid;
  } cases[] = {
      {nullptr, 0, true},
      {"", 0, true},
      {"0", 0, true},
      {"00104857600", 104857600, true},
      {"18446744073709551615", UINT64_MAX, true},
      {"18446744073709551616", 0, false},
      {"99999999999999999999", 0, false},
      {"12x", 0, false},
      {"-1", 0, false},
      {"+5", 0, false},
      {" 5", 0, false},
      {"1e9", 0, false},
      {"64MiB", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "absent" : c.value);
    setting.Set(c.value);
    if (c.valid) {
      EXPECT_EQ(TkxStrings::TrustedInflateLimit(), c.count);
      continue;
    }
    try {
      TkxStrings::TrustedInflateLimit();
      ADD_FAILURE() << "taken";
    } catch (const Exception& e) {
      EXPECT_EQ(ToUtf8(e.Message), "KX_INFLATE_LIMIT=\"" + std::string(c.value) +
                                       "\" is no byte count: give decimal digits only, at most "
                                       "18446744073709551615");
    }
  }
  // The value is shown as kxhost shows texts: control characters, quotes
  // and bytes that are no UTF-8 escaped; a long one cut at a character's
  // start after at most 64 bytes, with its length.
  const struct {
    std::string value;
    std::string shown;
  } shown[] = {
      {"5\n", "5\\n"},
      {"\x1B[31m12", "\\u001B[31m12"},
      {"1\"2\\3\t", "1\\u00222\\\\3\\t"},
      {"12\xFF\xC3", "12\\uDCFF\\uDCC3"},
      {"\xC3\xA4\xE2\x82\xAC", "\xC3\xA4\xE2\x82\xAC"},
      {std::string(100, '7') + "x", std::string(64, '7') + "... (101 bytes)"},
      {std::string(63, '7') + "\xC3\xA4" + "7", std::string(63, '7') + "... (66 bytes)"},
      {std::string(62, '7') + "\xC3\xA4" + "7", std::string(62, '7') + "\xC3\xA4... (65 bytes)"},
      {std::string(62, '7') + "\xF0\x9F\x98\x80", std::string(62, '7') + "... (66 bytes)"},
      {std::string(64, '7') + "\x01", std::string(64, '7') + "... (65 bytes)"},
  };
  for (const auto& c : shown) {
    SCOPED_TRACE(c.shown);
    setting.Set(c.value.c_str());
    try {
      TkxStrings::TrustedInflateLimit();
      ADD_FAILURE() << "taken";
    } catch (const Exception& e) {
      EXPECT_EQ(ToUtf8(e.Message), "KX_INFLATE_LIMIT=\"" + c.shown +
                                       "\" is no byte count: give decimal digits only, at most "
                                       "18446744073709551615");
    }
  }

  EXPECT_EQ(TkxStrings::InflateBudget(1000, 100 * MiB).Limit(), 100 * MiB);
  EXPECT_EQ(TkxStrings::InflateBudget(1000000, MiB).Limit(), 100000000u);
  EXPECT_EQ(TkxStrings::InflateBudget(1000, UINT64_MAX).Limit(), UINT64_MAX);

  TkxStrings::InflateBudget budget(0, 0);
  EXPECT_TRUE(budget.Take(10 * MiB));
  EXPECT_FALSE(budget.Refused());
  EXPECT_FALSE(budget.Take(8 * MiB));
  EXPECT_TRUE(budget.Refused());
  budget.Count(3 * MiB);
  budget.Count(0);
  EXPECT_EQ(budget.Taken(), 10 * MiB);
  EXPECT_EQ(budget.Needed(), 21 * MiB);
  EXPECT_EQ(budget.Refusal(), u"declares 8388608 bytes, more than the 6291456 bytes left of the 16777216 bytes "
                              u"that its compressed values may declare in all");
  EXPECT_EQ(budget.WayThrough(), u"; to let it through if you trust it, set KX_INFLATE_LIMIT to 22020096 (what "
                                 u"its compressed values declare in all)");
  budget.Count(UINT64_MAX);
  EXPECT_EQ(budget.Needed(), UINT64_MAX);
  // With the setting at that count the input passes whole.
  TkxStrings::InflateBudget trusted(0, 21 * MiB);
  for (const uint64_t size : {10 * MiB, 8 * MiB, 3 * MiB}) EXPECT_TRUE(trusted.Take(size));
}

// Inflate charges the declared size before it inflates, from the one
// stream: a string beyond what is left is refused, nothing charged or
// inflated, and what cannot be inflated raises as DecompressString does.
TEST(InflateBudget, InflatesWhatFits) {
  TkxStrings::InflateBudget budget(0);
  AnsiString bytes;
  ASSERT_TRUE(budget.Inflate(TkxStrings::CompressString(std::string(10 << 20, 'a')), bytes));
  EXPECT_EQ(bytes, std::string(10 << 20, 'a'));
  bytes = "kept";
  EXPECT_FALSE(budget.Inflate(TkxStrings::CompressString(std::string(7 << 20, 'b')), bytes));
  EXPECT_EQ(bytes, "kept");
  EXPECT_EQ(budget.Taken(), uint64_t{10} << 20);
  EXPECT_THROW(budget.Inflate(ZlibStream("\x05\0\0\0abc"s), bytes), EZDecompressionError);
  EXPECT_THROW(budget.Inflate("no stream", bytes), EZDecompressionError);
}

// The result holds its bytes and hardly more: its room is sized from the
// count as the bytes come, never a fixed block per string.
TEST(DecompressString, TheResultHoldsNoSlack) {
  for (size_t n : {size_t{20}, size_t{1000}, size_t{65536}, size_t{70000}, size_t{300000}}) {
    const std::string s = Bytes(n, 4);
    const std::string got = TkxStrings::DecompressString(TkxStrings::CompressString(s));
    EXPECT_EQ(got, s) << n;
    EXPECT_LE(got.capacity(), got.size() + 16) << n;
  }
}

}  // namespace
