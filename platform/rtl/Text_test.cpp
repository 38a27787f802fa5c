#include "platform/rtl/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Codec, EveryByteValueSurvivesTheRoundTrip) {
  // Each byte alone, and all 256 in one text: valid ASCII passes, every other
  // lone byte is invalid UTF-8 and must come back unchanged.
  std::string all;
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const UnicodeString wide = ToUtf16(one);
    ASSERT_EQ(wide.size(), 1u) << b;
    EXPECT_EQ(wide[0], b < 0x80 ? char16_t(b) : char16_t(0xDC00 + b)) << b;
    EXPECT_EQ(ToUtf8(wide), one) << b;
    all.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(ToUtf8(ToUtf16(all)), all);
}

TEST(Codec, ValidUtf8OfEveryLengthDecodes) {
  struct Case { std::string utf8; UnicodeString utf16; };
  const Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},                      // two bytes
      {"\xE2\x82\xAC", u"\u20AC"},                  // three bytes
      {"\xF0\x9F\x98\x80", u"\U0001F600"},          // four bytes: a surrogate pair
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},          // the last code point
      {std::string("a\0b", 3), UnicodeString(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.utf8;
    EXPECT_EQ(ToUtf8Strict(c.utf16), c.utf8) << c.utf8;
    EXPECT_TRUE(IsValidUtf8(c.utf8)) << c.utf8;
  }
}

TEST(Codec, InvalidSequencesAreEscapedByteByByte) {
  struct Case { std::string bytes; UnicodeString want; };
  const Case cases[] = {
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                 // overlong "/"
      {"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},       // overlong, three bytes
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},       // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // above U+10FFFF
      {"\xE2\x82", u"\xDCE2\xDC82"},                 // truncated at the end
      {"\xE2\x82x", u"\xDCE2\xDC82x"},               // truncated inside
      {"a\xFF\xC3\xA9", u"a\xDCFF\u00E9"},           // valid text after a bad byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf16(c.bytes), c.want);
    EXPECT_EQ(ToUtf8(ToUtf16(c.bytes)), c.bytes);
    EXPECT_FALSE(IsValidUtf8(c.bytes));
  }
}

// ASCII is decoded and encoded in blocks: runs of every length around the
// block sizes, before and after other sequences, and a bad byte inside a
// block. U+0080 and U+0100 are the first units past ASCII in the low and the
// high byte; DEL is the last ASCII one.
TEST(Codec, AsciiRunsOfEveryLengthBesideOtherSequences) {
  struct Piece { std::string bytes; UnicodeString units; };
  const Piece others[] = {
      {"\xC3\xA9", u"\u00E9"}, {"\xF0\x9F\x98\x80", u"\U0001F600"}, {"\xFF", u"\xDCFF"},
      {"\xE2\x82", u"\xDCE2\xDC82"}, {std::string(1, '\0'), UnicodeString(1, u'\0')},
      {"\xC2\x80", u"\u0080"}, {"\xC4\x80", u"\u0100"}, {"\x7F", u"\x7F"}, {"?", u"\xD800"}};
  for (size_t before = 0; before <= 33; ++before)
    for (size_t after = 0; after <= 33; ++after)
      for (const Piece& other : others) {
        const std::string runBefore(before, 'a'), runAfter(after, '~');
        const UnicodeString want = UnicodeString(before, u'a') + other.units + UnicodeString(after, u'~');
        const std::string bytes = runBefore + other.bytes + runAfter;
        if (other.units != u"\xD800") {  // a lone surrogate has no bytes that decode to it
          ASSERT_EQ(ToUtf16(bytes), want) << before << " " << after << " " << other.bytes;
        }
        ASSERT_EQ(ToUtf8(want), bytes) << before << " " << after << " " << other.bytes;
      }
}

TEST(Codec, LoneSurrogatesBecomeQuestionMarks) {
  // exact: ToUtf8Exact succeeds (no "?" stands for a unit).
  struct Case { UnicodeString text; std::string lossless, strict; bool exact; };
  const Case cases[] = {
      {u"a\xD800" "b", "a?b", "a?b", false},            // lone high surrogate
      {u"\xDC00", "?", "?", false},                     // low surrogate outside the byte escape
      {u"\xDCFF", "\xFF", "?", true},                   // a byte escape: raw only in the lossless form
      {u"\xDBFF", "?", "?", false},                     // high surrogate at the end
      {u"\xDE00\xD83D\xDE00", "?\xF0\x9F\x98\x80", "?\xF0\x9F\x98\x80", false},  // reversed pair
      {u"?\xD83D\xDE00", "?\xF0\x9F\x98\x80", "?\xF0\x9F\x98\x80", true},  // a real "?" is exact
  };
  for (const auto& c : cases) {
    std::string exact;
    EXPECT_EQ(ToUtf8Exact(c.text, exact), c.exact) << c.lossless;
    if (c.exact) {
      EXPECT_EQ(exact, c.lossless);
    }
    EXPECT_EQ(ToUtf8(c.text), c.lossless) << c.lossless;
    EXPECT_EQ(ToUtf8Strict(c.text), c.strict) << c.strict;
    EXPECT_TRUE(IsValidUtf8(ToUtf8Strict(c.text)));
  }
}

// The stored form where lone surrogates must survive: each lone surrogate
// as the three bytes of its code point, everything else as ToUtf8 writes it;
// read back unit for unit. Anything else that is no UTF-8 reads as U+FFFD,
// one for each maximal subpart.
TEST(Codec, LoneSurrogatesInTheirThreeByteForm) {
  struct Case { UnicodeString text; std::string bytes; };
  const Case cases[] = {
      {u"", ""},
      {u"Stra\u00DFe \U0001F600", "Stra\xC3\x9F" "e \xF0\x9F\x98\x80"},  // no lone surrogate: ToUtf8's bytes
      {u"a\xD800" u"b", "a\xED\xA0\x80" "b"},
      {u"\xDBFF", "\xED\xAF\xBF"},
      {u"\xDC80\xDCFF", "\xED\xB2\x80\xED\xB3\xBF"},  // byte escapes too: no raw bytes
      {u"\xDE00\xD83D\xDE00", "\xED\xB8\x80\xF0\x9F\x98\x80"},  // reversed pair
  };
  for (const auto& c : cases) {
    std::string bytes = "x";
    AppendToUtf8WithSurrogates(bytes, c.text);
    EXPECT_EQ(bytes, "x" + c.bytes);
    EXPECT_EQ(Utf8WithSurrogatesToUtf16(c.bytes), c.text) << c.bytes;
  }
  const Case foreign[] = {
      {u"a\uFFFD", "a\xFF"},
      {u"\uFFFD\uFFFD", "\xED\xA0"},  // a surrogate's form cut short starts no UTF-8
      {u"\uFFFD\uFFFDx", "\xED\xA0x"},
      {u"\uFFFD", "\xED\x9F"},  // the start of U+D7C0..U+D7FF, cut short
      {u"\uFFFD\uFFFD", "\xC0\xAF"},
      {u"\xD800\uFFFD", "\xED\xA0\x80\xFF"},
  };
  for (const auto& c : foreign) EXPECT_EQ(Utf8WithSurrogatesToUtf16(c.bytes), c.text) << c.bytes;
}

TEST(CP850, EveryByteDecodesToOneCharacterAndBack) {
  // The page is a bijection between the 256 bytes and 256 BMP characters, so
  // every byte comes back and no two bytes share a character.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const UnicodeString wide = CP850ToUtf16(all);
  ASSERT_EQ(wide.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    if (b < 0x80) {
      EXPECT_EQ(wide[b], char16_t(b)) << b;
    } else {
      EXPECT_GE(wide[b], 0x80) << b;  // never "?", which marks what has no byte
    }
  }
  EXPECT_EQ(Utf16ToCP850(wide), all);
}

TEST(CP850, KnownCharactersAndWhatHasNoByte) {
  struct Case { std::string cp850; UnicodeString utf16; };
  const Case both_ways[] = {
      {"\x81" "ber", u"\u00FCber"},
      {"\x9C\xD5\xF2\xFE", u"\u00A3\u0131\u2017\u25A0"},
      {"\xC9\xCD\xBB", u"\u2554\u2550\u2557"},  // box drawing
      {"\xFF", u"\u00A0"},
      {std::string("a\0b", 3), UnicodeString(u"a\0b", 3)},  // zero is a character
  };
  for (const auto& c : both_ways) {
    EXPECT_EQ(CP850ToUtf16(c.cp850), c.utf16) << c.cp850;
    EXPECT_EQ(Utf16ToCP850(c.utf16), c.cp850) << c.cp850;
  }
  struct Lossy { UnicodeString utf16; std::string cp850; };
  const Lossy to_question_mark[] = {
      {u"\u20AC1", "?1"},                  // not in the page
      {u"\xDCFF", "?"},                    // a raw byte escape
      {u"a\xD800", "a?"},                  // a lone surrogate
      {u"\U0001F600x", "?x"},              // a pair is one character
  };
  for (const auto& c : to_question_mark) EXPECT_EQ(Utf16ToCP850(c.utf16), c.cp850) << c.cp850;
}

TEST(Windows1252, EveryByteRoundTripsAndEveryUtf8ByteSurvives) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const UnicodeString wide = Windows1252ToUtf16(all);
  ASSERT_EQ(wide.size(), 256u);
  bool exact = false;
  EXPECT_EQ(Utf16ToWindows1252(wide, &exact), all);
  EXPECT_TRUE(exact);
  // The open bytes stand for the control characters of the same number, so
  // the byte form of any UTF-8 text (whose bytes are 0x80-0xBF after a lead)
  // comes back whole.
  for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(wide[b], char16_t(b));
  const std::string utf8 = ToUtf8(u"äΐсн😀");
  EXPECT_EQ(Utf16ToWindows1252(Windows1252ToUtf16(utf8)), utf8);
}

TEST(Windows1252, KnownCharactersAndWhatHasNoByte) {
  struct Case { std::string cp; UnicodeString utf16; };
  const Case both_ways[] = {
      {"\x80\x9F\x8A", u"\u20AC\u0178\u0160"},
      {"\xC3\xA4", u"\u00C3\u00A4"},  // the byte form of "\u00E4"
      {std::string("a\0b", 3), UnicodeString(u"a\0b", 3)},
  };
  for (const auto& c : both_ways) {
    EXPECT_EQ(Windows1252ToUtf16(c.cp), c.utf16) << c.cp;
    bool exact = false;
    EXPECT_EQ(Utf16ToWindows1252(c.utf16, &exact), c.cp) << c.cp;
    EXPECT_TRUE(exact);
  }
  struct Lossy { UnicodeString utf16; std::string cp; };
  const Lossy to_question_mark[] = {
      {u"\u0441x", "?x"},       // not in the page
      {u"\xDCFF", "?"},         // a raw byte escape
      {u"\U0001F600x", "?x"},   // a pair is one character
  };
  for (const auto& c : to_question_mark) {
    bool exact = true;
    EXPECT_EQ(Utf16ToWindows1252(c.utf16, &exact), c.cp) << c.cp;
    EXPECT_FALSE(exact);
  }
}

TEST(FindBytes, FindsEachPlaceFromWhereItIsAsked) {
  using namespace std::string_literals;
  const std::string bytes = "--ab--ab\0--a"s;
  struct Case {
    std::string needle;
    size_t from, want;
  } cases[] = {
      {"--ab", 0, 0},
      {"--ab", 1, 4},                   // the next one, not the one begun before From
      {"b--a", 0, 3},
      {"-\0-"s, 0, std::string::npos},  // bytes after a zero count too
      {"\0--a"s, 0, 8},
      {"--a", 10, std::string::npos},   // runs past the end
      {"a", 11, 11},
      {"a", 12, std::string::npos},     // From at the end
      {"a", 99, std::string::npos},     // and beyond it
      {"", 0, std::string::npos},       // an empty needle is never found
  };
  for (const Case& c : cases) EXPECT_EQ(FindBytes(bytes, c.needle, c.from), c.want) << c.needle << " from " << c.from;
}

// Texts shown in output and diagnostics: nothing in them acts on a
// terminal or breaks a line, and a long one is cut where a character starts.
TEST(ShownBytes, EscapesWhatTerminalsActOnAndCutsAtACharacter) {
  EXPECT_EQ(EscapedText(u"a\\b\tc\nd\re\"f\x01g\xD800h\U0001F600\u00e4\x7F\x9B\xA0\xDC80"),
            "a\\\\b\\tc\\nd\\re\\u0022f\\u0001g\\uD800h\xF0\x9F\x98\x80\xC3\xA4\\u007F\\u009B\xC2\xA0\\uDC80");
  EXPECT_EQ(EscapedText(u"\xDBFF"), "\\uDBFF");  // a high surrogate at the end
  struct Case {
    std::string bytes;
    size_t max;
    std::string want;
  } cases[] = {
      {"\x1B[2J", 8, "\\u001B[2J"},
      {"a\xFF\xC3", 8, "a\\uDCFF\\uDCC3"},  // bytes that are no UTF-8
      {"1234", 4, "1234"},
      {"12345", 4, "1234... (5 bytes)"},
      {"123\xC3\xA4", 4, "123... (5 bytes)"},              // not inside a character
      {"12\xC3\xA4x", 4, "12\xC3\xA4... (5 bytes)"},
      {"1\xF0\x9F\x98\x80", 4, "1... (5 bytes)"},
      {"1\x80\x80\x80\x80\x80", 4, "1... (6 bytes)"},  // never more than 3 bytes back
  };
  for (const Case& c : cases) EXPECT_EQ(ShownBytes(c.bytes, c.max), c.want) << c.want;
}

}  // namespace
