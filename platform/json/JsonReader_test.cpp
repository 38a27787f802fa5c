/*
 * Tests the JSON parser against a reference parser and against its own rules: number kinds,
 * strings left in place, member lookup by decoded name, error texts with line and column, repeated
 * names, and the nesting limit. Parsed and Streamed reduce a document to one string: Dump for a
 * value, the error text for a failure. Comparing the two checks that parsing from memory and from
 * a stream agree on values and on errors. Streamed tries every block size together with several
 * large-string thresholds.
 */
#include "platform/json/JsonReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/rtl/Stream.h"
#include "tests/support/JsonForTesting.h"

namespace {

using kx::platform::BsonValueToJson;
using kx::platform::JsonDocument;
using kx::platform::JsonReadSizes;
using kx::platform::JsonValue;
using kx::platform::ParseJsonToBson;

// The error text of parsing Text, or "" when it parses.
std::string ErrorOf(const std::string& Text) {
  // An lvalue string binds to the string_view overload, so the text outlives the document, which
  // is dropped at once because only the error matters here.
  try {
    JsonDocument::Parse(Text);
  } catch (const EJsonError& e) {
    return e.what();
  }
  return "";
}

// Each text is parsed by both parsers and compared twice: as written JSON and as BsonValue.
// ordered_json keeps members in text order, so member order is part of the comparison.
TEST(JsonReader, ReadsWhatNlohmannReads) {
  const std::string texts[] = {
      R"({})",
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
      " \t\r\n{ \"s\" : \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00fc\\u20AC\\ud83d\\ude00\" } \n",
      R"({"n":[0,-0,2147483647,-2147483648,2147483648,-2147483649,9223372036854775807,-9223372036854775808]})",
      R"({"big":[9223372036854775808,18446744073709551615,-9223372036854775809,123456789012345678901234]})",
      R"({"f":[0.5,-1.25e3,1E-7,1e+2,0.0,-0.0,1e-400,4.9e-324,1.7976931348623157e308]})",
      "{\"utf8\":\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"}",
      R"({"deep":[[[[{"x":[[]]}]]]],"empty":"","o":{}})",
  };
  for (const std::string& text : texts) {
    const BsonValue ours = ParseJsonToBson(text);
    const BsonValue theirs = kx::platform::NlohmannToBson(nlohmann::ordered_json::parse(text));
    EXPECT_EQ(BsonValueToJson(ours), BsonValueToJson(theirs)) << text;
    EXPECT_EQ(ours, theirs) << text;
  }
}

// No "." and no exponent gives an integer kind: 7 fits Int32, and -2147483649 is one below the
// Int32 minimum, so Int64. 9223372036854775808 is one above the Int64 maximum, so Double. "7.0"
// and "7e0" are Doubles even though their values are whole.
TEST(JsonReader, NumberKinds) {
  const std::string text =
      R"({"a":7,"b":-2147483649,"c":9223372036854775808,"d":7.0,"e":7e0,"f":NaN,"g":Infinity,"h":-Infinity})";
  const JsonDocument doc = JsonDocument::Parse(text);
  const JsonValue root = doc.Root();
  EXPECT_EQ(root.Find(u"a")->Kind(), BsonKind::Int32);
  EXPECT_EQ(root.Find(u"b")->AsInt64(), -2147483649);
  EXPECT_EQ(root.Find(u"c")->AsDouble(), 9223372036854775808.0);
  EXPECT_EQ(root.Find(u"d")->AsDouble(), 7.0);
  EXPECT_EQ(root.Find(u"e")->Kind(), BsonKind::Double);
  EXPECT_TRUE(std::isnan(root.Find(u"f")->AsDouble()));
  EXPECT_EQ(root.Find(u"g")->AsDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(root.Find(u"h")->AsDouble(), -std::numeric_limits<double>::infinity());
  // The value is Int32, so reading it as Int64 raises; no kind is ever widened.
  EXPECT_THROW(root.Find(u"a")->AsInt64(), EJsonError);  // no conversion between kinds
  // Beyond a double's range: an infinity or zero, as strtod gives.
  EXPECT_EQ(BsonValueToJson(ParseJsonToBson(R"({"x":[1e400,-1e400,1e-400,-0.1e-400,1000e306,0.001e-322]})")),
            R"({ "x" : [Infinity, -Infinity, 0.0, 0.0, Infinity, 0.0] })");
}

TEST(JsonReader, StringsStayInPlaceUntilRead) {
  // The text opens with a byte-order mark, which the parser skips; find() still gives the right
  // offsets because it searches the whole text, mark included.
  const std::string text = "\xEF\xBB\xBF{\"plain\":\"QUJD\",\"esc\":\"a\\tb\\udcff\\ud800\",\"raw\":\"x\xFFy\"}";
  const JsonDocument doc = JsonDocument::Parse(text);
  const JsonValue plain = *doc.Root().Find(u"plain");
  std::vector<const char*> pieces;
  plain.BytePieces([&](std::string_view piece) { pieces.push_back(piece.data()); });
  // Exactly one piece, and its pointer is the string's place in the input, which shows the parser
  // made no copy.
  EXPECT_EQ(pieces, std::vector<const char*>{text.data() + text.find("QUJD")});  // a view into the input
  EXPECT_FALSE(plain.HasEscapes());
  const JsonValue esc = *doc.Root().Find(u"esc");
  EXPECT_TRUE(esc.HasEscapes());
  EXPECT_EQ(esc.RawLength(), 16u);  // as it stands between the quotes
  EXPECT_EQ(esc.Text(), std::u16string(u"a\tb\xDCFF\xD800"));
  // The lone low surrogate comes back as the raw byte it stands for, and the lone high surrogate
  // becomes "?".
  EXPECT_EQ(esc.Bytes(), "a\tb\xFF?");  // an escaped raw byte comes back as the byte
  const JsonValue raw = *doc.Root().Find(u"raw");
  EXPECT_EQ(raw.Text(), std::u16string(u"x\xDCFFy"));  // invalid UTF-8 kept by the codec
  EXPECT_EQ(raw.Bytes(), "x\xFFy");
}

TEST(JsonReader, MembersAreFoundByDecodedName) {
  // The second name is written with an escape; lookup and MemberName both see it after decoding.
  const std::string text = R"({"Id":1,"\u0049d2":2,"\u00fc":3,"id":4})";
  const JsonDocument doc = JsonDocument::Parse(text);
  const JsonValue root = doc.Root();
  EXPECT_EQ(root.Find(u"Id")->AsInt32(), 1);
  EXPECT_EQ(root.Find(u"Id2")->AsInt32(), 2);
  EXPECT_EQ(root.Find(u"\u00fc")->AsInt32(), 3);
  EXPECT_EQ(root.Find(u"id")->AsInt32(), 4);  // case matters
  EXPECT_FALSE(root.Find(u"ID").has_value());
  EXPECT_EQ(root.MemberName(1), u"Id2");
}

// Each want is matched as a substring, so short wants check only the message and full ones also
// check the position.
TEST(JsonReader, RefusesWithLineAndColumn) {
  struct Case { std::string text; std::string want; };
  const Case cases[] = {
      {"", "JSON syntax error at line 1, column 1: the JSON text is empty"},
      {"  \n ", "line 2, column 2: the JSON text is empty"},
      {"[1]", "line 1, column 1: the top-level value is not an object"},
      {"\"s\"", "the top-level value is not an object"},
      {"{\"a\":1}x", "line 1, column 8: expected the end of the JSON text"},
      {"{\"a\":1,}", "line 1, column 8: expected a member name"},  // trailing comma
      {"{\"a\":[1,]}", "line 1, column 9: unexpected character"},
      {"{'a':1}", "line 1, column 2: expected a member name"},
      {"{\"a\":1 // c\n}", "expected ',' or '}'"},
      {"{\"a\" 1}", "line 1, column 6: expected ':'"},
      {"{\"a\":01}", "line 1, column 6: leading zero in a number"},
      {"{\"a\":-01}", "leading zero in a number"},
      {"{\"a\":1.}", "expected a digit after '.'"},
      {"{\"a\":.5}", "unexpected character"},
      {"{\"a\":+1}", "unexpected character"},
      {"{\"a\":1e}", "expected a digit in the exponent"},
      {"{\"a\":nan}", "unexpected character"},
      {"{\"a\":-Inf}", "unexpected character"},
      {"{\"a\":tru}", "unexpected character"},
      {"{\"a\":\"x\ty\"}", "line 1, column 8: control character in a string"},
      {"{\"a\":\"\\x\"}", "invalid escape"},
      {"{\"a\":\"\\u12G4\"}", "invalid \\u escape"},
      {"{\"a\":\"abc", "unterminated string"},
      {"{\"a\":1", "expected ',' or '}'"},
      {"{\n  \"\xC3\xA4\" : [1 2]}", "line 2, column 12: expected ',' or ']'"},  // columns count characters
  };
  for (const auto& c : cases) {
    const std::string error = ErrorOf(c.text);
    EXPECT_NE(error.find(c.want), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST(JsonReader, RefusesRepeatedNames) {
  EXPECT_EQ(ErrorOf("{\"a\":1,\n \"b\":{\"a\":2},\"a\":3}"),
            "JSON member name \"a\" repeated at line 2, column 14");
  // The escaped second name decodes to "Id". The message shows the decoded name, with column 9 at
  // that name's opening quote.
  EXPECT_EQ(ErrorOf(R"({"Id":1,"\u0049d":2})"), "JSON member name \"Id\" repeated at line 1, column 9");
  // Large objects go through a hash set, with and without escaped names.
  for (const bool escaped : {false, true}) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i) text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += escaped ? "\"\\u006d17\":0}" : "\"m17\":0}";
    EXPECT_NE(ErrorOf(text).find("JSON member name \"m17\" repeated"), std::string::npos) << text;
  }
}

// Everything a value holds, strings read every way they can be.
std::string Dump(const JsonValue& V) {
  switch (V.Kind()) {
    case BsonKind::String: {
      std::string pieces;
      V.BytePieces([&](std::string_view piece) { pieces += piece; });
      EXPECT_EQ(pieces, V.Bytes());
      EXPECT_LE(pieces.size(), V.RawLength());
      std::string text;
      for (char16_t c : V.Text()) text += std::to_string(c) + ",";
      return "s(" + pieces + "|" + text + ")";
    }
    case BsonKind::Document:
    case BsonKind::Array: {
      std::string out = V.Kind() == BsonKind::Document ? "{" : "[";
      for (size_t i = 0; i < V.Count(); ++i) {
        if (V.Kind() == BsonKind::Document) out += ToUtf8(V.MemberName(i)) + ":";
        out += Dump(V.Item(i)) + ";";
      }
      return out + "}";
    }
    default:
      return BsonValueToJson(BsonValue::Document({{u"v", kx::platform::ToBsonValue(V)}}));
  }
}

// The value, or the error, of Text parsed from memory ...
std::string Parsed(const std::string& Text) {
  try {
    return Dump(JsonDocument::Parse(Text).Root());
  } catch (const EJsonError& e) {
    return e.what();
  }
}

// ... and from a stream, in blocks of Block bytes, strings of LargeString
// bytes and more left in the stream.
std::string Streamed(const std::string& Text, size_t Block, size_t LargeString) {
  // The stream reads from Text, which outlives the document and its large strings, because Dump
  // runs before return.
  ReadOnlyMemoryStream stream(Text);
  try {
    return Dump(JsonDocument::Parse(stream, JsonReadSizes{Block, LargeString}).Root());
  } catch (const EJsonError& e) {
    return e.what();
  }
}

// Every text, good or bad, must give the same dump or the same error from a stream as from memory.
TEST(JsonReader, StreamsReadAsTextsWithEveryBlockEdge) {
  const std::string texts[] = {
      "\xEF\xBB\xBF { \"a\" : [1, -2.5e3, 2147483648, -Infinity, NaN, true, false, null], \"b\":{}}",
      "{\"s\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00fcx\\u20AC\\ud83d\\ude00 \\udcff\\ud800\"}",
      // Escaped high surrogates before raw bytes that are no UTF-8 (they
      // pair with the units the codec gives those bytes) and before ASCII.
      "{\"s\":\"\\ud800\xC3\xC3" "A\\ud800B\\ud800\\udc00\\u0041\xF0\x9F\x98\x80\xE2\x82\xAC\xFF\"}",
      "{\"plain\":\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xC3QUJDRA==\",\"k\":12345678901234567890123}",
      "{\"\\u0061\":1,\"b\\u00fc\":\"x\",\"names as long as values\":\"0123456789\"}",
      "{\n \"a\":1,\n \"b\":2,\n \"a\":3}",  // a repeated name, its place from the file
      "{\"a\":\"abc",                          // unterminated
      "{\"a\":\"ab\\",                        // a backslash at the end
      "{\"a\":\"ab\\u12",                     // an escape cut short
      "{\"a\":\"ab\\u12G4\"}",
      "{\"a\":\"a\tb\"}",
      "{\"a\":-Inf}",
      "{\"a\":-",
      "{\"a\":1.5-2}",
      "{\"a\":tru",
      "{\"a\":[1,2",
      "{\"\xC3\xA4\":[1 2]}",
      "{} x",
      "  ",
  };
  for (const std::string& text : texts) {
    const std::string want = Parsed(text);
    // Block sizes run from 1 byte up to one more than the text, so a block edge falls at every
    // offset. A large threshold of 1 leaves every non-empty string in the stream, and 1000 copies
    // them all.
    for (size_t block = 1; block <= text.size() + 1; ++block)
      for (size_t large : {size_t{1}, size_t{3}, size_t{8}, size_t{1000}})
        ASSERT_EQ(Streamed(text, block, large), want) << text << " block " << block << " large " << large;
  }
}

// The 300000-byte string is well past the default 64 KiB threshold, so it stays in the stream.
TEST(JsonReader, LargeStringsStayInTheStream) {
  const std::string data(300000, 'Q');
  const std::string text = "{\"small\":\"s\",\"large\":\"" + data + "\",\"esc\":\"" + data + "\\u00fc\"}";
  ReadOnlyMemoryStream stream(text);
  const JsonDocument doc = JsonDocument::Parse(stream);
  const JsonValue large = *doc.Root().Find(u"large");
  // Read again from the stream block by block, never as one piece.
  std::vector<size_t> sizes;
  size_t total = 0;
  large.BytePieces([&](std::string_view piece) {
    sizes.push_back(piece.size());
    total += piece.size();
    EXPECT_EQ(piece.find_first_not_of('Q'), std::string_view::npos);
  });
  EXPECT_EQ(total, data.size());
  // 300000 is more than one 262144-byte default block, so the string comes in at least two pieces,
  // the largest a full block.
  EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), kx::platform::kJsonReadBlock);
  // The string with an escape is decoded while it is read back from the stream. It ends with the
  // escape's UTF-8 bytes.
  EXPECT_EQ(doc.Root().Find(u"esc")->Bytes(), data + "\xC3\xBC");
  EXPECT_EQ(doc.Root().Find(u"esc")->Text(), ToUtf16(data) + u"\u00fc");
  EXPECT_EQ(doc.Root().Find(u"small")->Text(), u"s");
}

TEST(JsonReader, NestingHasALimit) {
  // nested(n) puts n-1 arrays inside the top-level object, so its depth is exactly n.
  auto nested = [](int levels) {
    std::string text = "{\"a\":";
    for (int i = 1; i < levels; ++i) text += "[";
    text += "0";
    for (int i = 1; i < levels; ++i) text += "]";
    return text + "}";
  };
  EXPECT_EQ(ErrorOf(nested(kx::platform::kJsonMaxDepth)), "");
  EXPECT_NE(ErrorOf(nested(kx::platform::kJsonMaxDepth + 1)).find("nest too deep"), std::string::npos);
  // A million levels is refused at level 257, since the parser recurses no deeper than the limit.
  EXPECT_NE(ErrorOf(nested(1000000)).find("nest too deep"), std::string::npos);  // no stack overflow
  const std::string deep = nested(kx::platform::kJsonMaxDepth + 1);
  EXPECT_EQ(Streamed(deep, 7, 3), Parsed(deep));
}

}  // namespace
