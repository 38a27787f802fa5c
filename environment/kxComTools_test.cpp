#include "environment/kxComTools.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/NameLookup.h"
#include "platform/rtl/CaseMapping.h"
#include "system/kxBase64.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/Process.h"
#include "tests/support/TaggedServer.h"
#include "text/kxStrings_PlaceHolders.h"

namespace {

using namespace std::string_literals;
using kx::testing::TaggedServer;
using namespace TkxComTools;

std::string Hex(const std::string& Bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
std::string Unhex(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i + 1 < Text.size(); i += 2) out += static_cast<char>(std::stoi(Text.substr(i, 2), nullptr, 16));
  return out;
}

// ---- Building and reading --------------------------------------------------------------

TEST(ComStrings, BuildAndParse) {
  TComRes parts;
  EXPECT_TRUE(AddComParam("a", "1", parts));
  EXPECT_TRUE(AddComParam("b", "2", parts));
  TComRes plain = parts;
  const AnsiString text = BuiltComString("Q", false, false, plain);
  EXPECT_EQ(text, "<Q><enc=none><comp=false><a=1><b=2></Q>");
  EXPECT_EQ(plain, parts);

  AnsiString type;
  TComResExt records;
  ASSERT_TRUE(ParseComAnswer(text, type, records, true));
  EXPECT_EQ(type, "Q");
  EXPECT_EQ(records, (TComResExt{{"A", "a", "1"}, {"B", "b", "2"}}));
  ASSERT_TRUE(ParseComAnswer(text, type, records, false));
  EXPECT_EQ(records, (TComResExt{{"0", "", "enc=none"}, {"1", "", "comp=false"}, {"2", "", "a=1"}, {"3", "", "b=2"}}));

  TComRes packed = parts;
  const AnsiString compressed = BuiltComString("Q", false, true, packed);
  EXPECT_EQ(compressed.substr(0, 25), "<Q><enc=mime><comp=true><");
  // The caller's list holds the encoded parts.
  EXPECT_EQ(packed[0], TkxBase64::StrToBase64(TkxStrings::CompressString("a=1"), false));
  ASSERT_TRUE(ParseComAnswer(compressed, type, records, true));
  EXPECT_EQ(records, (TComResExt{{"A", "a", "1"}, {"B", "b", "2"}}));
  TComRes encoded = parts;
  ASSERT_TRUE(ParseComAnswer(BuiltComString("Q", true, false, encoded), type, records, true));
  EXPECT_EQ(records, (TComResExt{{"A", "a", "1"}, {"B", "b", "2"}}));
}

TEST(ComStrings, ParseEdgeCases) {
  struct Case {
    std::string text;
    bool ok;
    std::string type;
    TComResExt records;
  };
  const std::string noEq = TkxBase64::StrToBase64("just text", false);
  const Case cases[] = {
      {"<q><enc=none><comp=false><a=1></Q>", true, "Q", {{"A", "a", "1"}}},  // other case closes
      {"<Q><a=1></R>", false, "", {}},
      {"<Q><a=1>", false, "", {}},
      {"<Q>", false, "", {}},
      {"", false, "", {}},
      {"<ALIVE><></ALIVE>", true, "ALIVE", {}},
      {"<Q><obj(pdf)=%PDF></Q>", true, "Q", {{"OBJ(PDF)", "obj(pdf)", "%PDF"}}},
      {"<Q><ENC=MIME><" + noEq + "></Q>", true, "Q", {{"", "", "just text"}}},  // marks in any case
      {"junk<Q> between <x=1> and <y=a=b> </Q>tail", true, "Q", {{"X", "x", "1"}, {"Y", "y", "a=b"}}},
      {"<Q><comp=true><enc=mime><" + TkxBase64::StrToBase64("not zlib", false) + "></Q>", false, "", {}},
      {"<Q><enc=none><a=1><b></Q>", true, "Q", {{"A", "a", "1"}, {"", "", "b"}}},
      // Marks are dropped until both were found; a later one is a part.
      {"<Q><a=1><comp=true><comp=false><enc=none><comp=true><b=2></Q>", true, "Q",
       {{"A", "a", "1"}, {"COMP", "comp", "true"}, {"B", "b", "2"}}},
  };
  for (const Case& c : cases) {
    AnsiString type = "stale";
    TComResExt records{{"old", "", ""}};
    EXPECT_EQ(ParseComAnswer(c.text, type, records, true), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(type, c.type) << c.text;
      EXPECT_EQ(records, c.records) << c.text;
    }
  }
  EXPECT_EQ(GetComType("  < q x \t>rest"), "Q X");
  EXPECT_EQ(GetComType("no tag"), "");
  EXPECT_EQ(GetComType("abc>def"), "ABC");
}

// Compressed parts may decode to far more than the answer's size: the
// decoded size of the whole answer is held to the receive cap, and a part
// that would pass it is refused by the size it declares, before it is
// inflated.
TEST(ComStrings, DecodedSizeOfAnAnswerIsCapped) {
  auto text = [](std::vector<std::string> Parts, bool Compress) {
    TComRes list(Parts.begin(), Parts.end());
    return BuiltComString("R", true, Compress, list);
  };
  const std::string big = "x=" + std::string(30000, 'z');  // compresses to about 70 bytes
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  } cases[] = {
      {"one part within", text({big}, true), true},
      {"two parts within", text({big, "y=1"}, true), true},
      {"one part past", text({"x=" + std::string(50001, 'z')}, true), false},
      {"two parts past together", text({big, big}, true), false},
  };
  detail::SetAnswerCapForTesting(50000);
  for (const Case& c : cases) {
    EXPECT_LT(c.text.size(), 50000u) << c.what;
    AnsiString type;
    TComResExt records{{"old", "", ""}};
    EXPECT_EQ(ParseComAnswer(c.text, type, records, true), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_TRUE(records.empty()) << c.what;
    }
  }
  detail::SetAnswerCapForTesting(0);
  AnsiString type;
  TComResExt records;
  EXPECT_TRUE(ParseComAnswer(text({big, big}, true), type, records, true));
  EXPECT_EQ(records.size(), 2u);
}

// The heap bytes a text holds; a short text lives inside its record.
size_t Held(const std::string& Text) {
  return Text.capacity() > std::string().capacity() ? Text.capacity() : 0;
}

// An answer holds about what it decodes to: no value keeps room beyond its
// bytes, however small its part and however long the name cut off it.
TEST(ComStrings, AnAnswerHoldsAboutWhatItDecodesTo) {
  std::vector<std::string> small, longNames;
  for (int i = 0; i < 2000; ++i) small.push_back("x=" + std::to_string(i) + std::string(20, 'v'));
  for (int i = 0; i < 200; ++i) longNames.push_back(std::string(2000, 'n') + "=" + std::to_string(i));
  struct Case {
    const char* what;
    const std::vector<std::string>& parts;
    bool compress;
  } cases[] = {
      {"small compressed parts", small, true},
      {"long names, encoded", longNames, false},
      {"long names, compressed", longNames, true},
  };
  for (const Case& c : cases) {
    TComRes list(c.parts.begin(), c.parts.end());
    AnsiString type;
    TComResExt records;
    ASSERT_TRUE(ParseComAnswer(BuiltComString("R", true, c.compress, list), type, records, true)) << c.what;
    ASSERT_EQ(records.size(), c.parts.size()) << c.what;
    size_t size = 0, held = 0;
    for (const TComPart& p : records) {
      size += p.Value.size();
      held += Held(p.Value);
    }
    EXPECT_LE(held, 2 * size + 65536) << c.what << ": " << held << " bytes held for " << size;
  }
}

// The cap counts what an answer holds, its records as well as their texts:
// many tiny parts cannot hold far more than their bytes say.
TEST(ComStrings, TheCapCountsWhatIsHeld) {
  std::string text = "<R><enc=none><comp=false>";
  for (int i = 0; i < 5000; ++i) text += "<a=>";
  text += "</R>";
  AnsiString type;
  TComResExt records;
  detail::SetAnswerCapForTesting(200000);  // 20 KB of answer, far more in 5,000 records
  EXPECT_FALSE(ParseComAnswer(text, type, records, true));
  EXPECT_TRUE(records.empty());
  detail::SetAnswerCapForTesting(0);
  EXPECT_TRUE(ParseComAnswer(text, type, records, true));
  EXPECT_EQ(records.size(), 5000u);
}

// An answer costs its length to parse, whatever it holds: ">" after ">"
// past its last "<", or a mark repeated many times before the other one
// (each is dropped). Where each cost the rest of the answer, 8 MiB of
// either took minutes; the parse is given 30 s of CPU time, which a busy
// machine does not shorten.
TEST(ComStrings, AnAnswerParsesInTimeLinearInItsLength) {
  constexpr size_t kBytes = 8u << 20;
  const std::string closers = "<R><x=1></R>" + std::string(kBytes, '>');
  const std::string marks = [] {
    std::string text = "<R>";
    while (text.size() < kBytes) text += "<comp=false>";
    return text + "<enc=none><x=1></R>";
  }();
  const auto parse = [&] {
    rlimit cpu{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    cpu.rlim_cur = std::min<rlim_t>(30, cpu.rlim_max);
    ::setrlimit(RLIMIT_CPU, &cpu);
    bool ok = true;
    for (const std::string* text : {&closers, &marks}) {
      AnsiString type;
      TComResExt records;
      ok = ParseComAnswer(*text, type, records, true) && type == "R" && records == TComResExt{{"X", "x", "1"}} && ok;
    }
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(parse(), ::testing::ExitedWithCode(0), "");
}

#if !defined(__SANITIZE_ADDRESS__)
// 300,000 small compressed parts (6.6 MB of answer) parse within a few
// hundred MiB: each holds its few bytes, not a block of its own.
TEST(ComStrings, ManySmallCompressedPartsParseInLittleMemory) {
  constexpr size_t kParts = 300000;
  TComRes list;
  for (size_t i = 0; i < kParts; ++i) list.push_back("x=" + std::to_string(i % 10));
  const AnsiString text = BuiltComString("R", true, true, list);
  auto parseWithLittleMemory = [&] {
    kx::testing::LimitAddressSpace(256u << 20);
    AnsiString type;
    TComResExt records;
    const bool ok = ParseComAnswer(text, type, records, true);
    std::fprintf(stderr, "answer %d, %zu records\n", ok, records.size());
    std::_Exit(ok && records.size() == kParts ? 0 : 1);
  };
  EXPECT_EXIT(parseWithLittleMemory(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(ComStrings, ObjectParts) {
  const std::filesystem::path folder = std::filesystem::path(std::getenv("TMPDIR")) / "com_objects";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Report.PDF", std::ios::binary) << "%PDF\0<x>"s;
  TComRes parts;
  EXPECT_TRUE(AddObjectComParam((folder / "Report.PDF").string(), parts));
  EXPECT_FALSE(AddObjectComParam((folder / "missing.pdf").string(), parts));
  EXPECT_FALSE(AddObjectComParam(folder.string(), parts));  // a folder is no file
  EXPECT_TRUE(AddObjectContentComParam("dir.v2/name", "c", parts));
  EXPECT_TRUE(AddObjectContentComParam("dir.v2\\name", "c", parts));
  EXPECT_TRUE(AddObjectContentComParam("C:name", "c", parts));
  EXPECT_TRUE(AddObjectContentComParam("a.b.TXT", "c", parts));
  EXPECT_EQ(parts, (TComRes{"obj(pdf)=%PDF\0<x>"s, "obj()=c", "obj()=c", "obj()=c", "obj(txt)=c"}));
  // Zero bytes and "<" travel intact only encoded.
  AnsiString type;
  TComResExt records;
  ASSERT_TRUE(ParseComAnswer(BuiltComString("F", true, false, parts), type, records, true));
  EXPECT_EQ(records[0].Param, "OBJ(PDF)");
  EXPECT_EQ(records[0].Value, "%PDF\0<x>"s);
  std::filesystem::remove_all(folder);
}

TEST(ComStrings, Lookups) {
  const TComResExt list = {{"ID", "Id", "12345"}, {"", "", "free"}, {"NAME", "name", "x=y"}, {"Mixed", "", "m"}};
  EXPECT_TRUE(ComParamExists(list, "id"));
  EXPECT_TRUE(ComParamExists(list, "MIXED"));  // both sides upper-cased
  EXPECT_EQ(GetComParamId(list, "mixed"), -1);  // the others upper-case only the wanted name
  EXPECT_EQ(GetComParamId(list, "name"), 2);
  EXPECT_EQ(GetComParam(list, "name"), "x=y");
  EXPECT_EQ(GetComParam(list, "none"), "");
  EXPECT_EQ(GetComParamExt(list, "none", "d"), "d");
  EXPECT_EQ(GetComParamSize(list, "id"), 5u);
  EXPECT_EQ(GetComParamSize(list, "none"), 0u);
  EXPECT_EQ(GetFreeComParam(list), 1);
  EXPECT_EQ(GetFreeComParam({}), -1);
  const std::string longValue(100000, 'v');
  EXPECT_EQ(GetComListParamExt({"x=1", "ID=" + longValue + "=z"}, "id", "d"), longValue + "=z");
  EXPECT_EQ(GetComListParamExt({"id=1"}, "id", "d"), "d");  // the stored name is not upper-cased
  EXPECT_EQ(GetComListParamExt({"novalue"}, "", "d"), "novalue");
}

TEST(ComStrings, AgainstAnIndependentReaderAndWriter) {
  struct Message {
    std::string type;
    bool encode, compress;
    std::vector<std::string> parts;
  };
  const std::string binary = "obj(bin)="s + std::string("\0\x01\xff<>=\r\n", 9) + std::string(70000, 'z');
  const Message messages[] = {
      {"Q", false, false, {"a=1", "b=2", "c=", "=d"}},
      {"DOC", true, false, {"name=M\xC3\xBCller", binary, "noequals"}},
      {"Put", true, true, {"x=" + std::string(200000, 'x'), binary, ""}},
      {"E", false, true, {}},
  };
  nlohmann::json ops = nlohmann::json::array();
  std::vector<std::string> ours;
  for (const Message& m : messages) {
    nlohmann::json parts = nlohmann::json::array();
    for (const std::string& p : m.parts) parts.push_back(Hex(p));
    ops.push_back({{"op", "build"}, {"type", Hex(m.type)}, {"encode", m.encode}, {"compress", m.compress}, {"parts", parts}});
    TComRes list(m.parts.begin(), m.parts.end());
    ours.push_back(BuiltComString(m.type, m.encode, m.compress, list));
    ops.push_back({{"op", "parse"}, {"text", Hex(ours.back())}});
  }
  const auto run = kx::testing::RunBounded(
      {"python3", std::string(std::getenv("KX_SOURCE_DIR")) + "/tests/support/com_oracle.py"}, 60000, ops.dump());
  if (run.ExitCode == -1 && !run.TimedOut) GTEST_SKIP() << "python3 is not there";
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const nlohmann::json out = nlohmann::json::parse(run.Output);
  for (size_t i = 0; i < std::size(messages); ++i) {
    const Message& m = messages[i];
    const std::string theirs = Unhex(out[2 * i]["text"]);
    // Built the same to the byte (the same zlib at level 9 on both sides).
    EXPECT_EQ(Hex(theirs), Hex(ours[i])) << m.type;
    // Theirs read by us.
    AnsiString type;
    TComResExt records;
    ASSERT_TRUE(ParseComAnswer(theirs, type, records, true)) << m.type;
    EXPECT_EQ(type, AsciiUpper(m.type));
    ASSERT_EQ(records.size(), m.parts.size());
    // Ours read by them.
    const nlohmann::json& parsed = out[2 * i + 1];
    ASSERT_TRUE(parsed["ok"].get<bool>()) << m.type;
    ASSERT_EQ(parsed["records"].size(), records.size());
    for (size_t r = 0; r < records.size(); ++r) {
      EXPECT_EQ(Unhex(parsed["records"][r][0]), records[r].Param);
      EXPECT_EQ(Unhex(parsed["records"][r][1]), records[r].OrgParam);
      EXPECT_EQ(Unhex(parsed["records"][r][2]), records[r].Value);
      const size_t eq = m.parts[r].find('=');
      EXPECT_EQ(records[r].Value, eq == std::string::npos ? m.parts[r] : m.parts[r].substr(eq + 1));
    }
  }
}

// ---- Asking servers ---------------------------------------------------------------------

const AnsiString kQuest = "<Q><enc=none><comp=false><a=1></Q>";

std::string Answer(const std::string& Body) { return "<R><enc=none><comp=false>" + Body + "</R>"; }

TEST(AskServer, AnswersAsTheyCome) {
  struct Case {
    const char* what;
    TaggedServer::Behaviour behaviour;
    int resWait;
    bool raw, parsed;
    std::string rawText;
  };
  const std::string normal = Answer("<x=1>");
  const Case cases[] = {
      {"whole", {TaggedServer::Delivery::Whole, [&](const std::string&) { return normal; }}, 3000, true, true, normal},
      {"small delayed blocks", {TaggedServer::Delivery::Blocks, [&](const std::string&) { return normal; }, 3, 10}, 3000,
       true, true, normal},
      // What comes before the zero byte is no whole answer.
      {"a zero byte ends the answer", {TaggedServer::Delivery::Whole, [](const std::string&) {
         return "<R><enc=none><comp=false><x=1>\0<y=2></R>"s;
       }}, 300, false, false, ""},
      {"nothing", {TaggedServer::Delivery::Silent, {}}, 300, false, false, ""},
      {"closed at once", {TaggedServer::Delivery::Close, {}}, 3000, false, false, ""},
      {"no closing", {TaggedServer::Delivery::Whole, [](const std::string&) { return "<R><x=1"s; }}, 300, false, false, "<R><x=1"},
  };
  for (const Case& c : cases) {
    TaggedServer server(c.behaviour);
    AnsiString raw = "stale";
    EXPECT_EQ(AskServer(u"127.0.0.1", server.Port(), 2000, c.resWait, kQuest, raw), c.raw) << c.what;
    EXPECT_EQ(raw, c.rawText) << c.what;
    AnsiString type;
    TComResExt records{{"old", "", ""}};
    EXPECT_EQ(AskServer(u"127.0.0.1", server.Port(), 2000, c.resWait, kQuest, type, records), c.parsed) << c.what;
    if (c.parsed) {
      EXPECT_EQ(type, "R");
      EXPECT_EQ(records, (TComResExt{{"X", "x", "1"}}));
    } else {
      EXPECT_TRUE(records.empty()) << c.what;
    }
    EXPECT_EQ(server.Requests().front(), kQuest);
  }
}

// Answers of different sizes one after the other, each read whole and as
// it came, in both forms: nothing of an earlier, larger answer is left in
// a later one.
TEST(AskServer, AnswersOfEverySizeInTurnComeWhole) {
  std::vector<std::string> values;
  for (size_t size : {100000u, 3u, 25000u, 10000u, 250000u, 0u})
    values.push_back(std::string(size, static_cast<char>('a' + values.size())));
  std::vector<std::string> answers;
  for (const std::string& v : values) answers.push_back(Answer("<v=" + v + ">"));
  std::atomic<size_t> next{0};
  TaggedServer server({TaggedServer::Delivery::Whole, [&](const std::string&) {
                         return answers[next++ % answers.size()];
                       }});
  for (size_t round = 0; round < 2; ++round)
    for (size_t i = 0; i < answers.size(); ++i) {
      AnsiString raw;
      EXPECT_TRUE(AskServer(u"127.0.0.1", server.Port(), 2000, 2000, kQuest, raw));
      EXPECT_TRUE(raw == answers[i]) << i << ": " << raw.size() << " bytes";
    }
  next = 0;
  for (size_t i = 0; i < answers.size(); ++i) {
    AnsiString type;
    TComResExt records;
    EXPECT_TRUE(AskServer(u"127.0.0.1", server.Port(), 2000, 2000, kQuest, type, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].Value == values[i]) << i;
  }
}

TEST(AskServer, TheReceiveEndsAtTheClosingTag) {
  // The server keeps the connection open: only the closing tag ends the
  // receive, and it is compared in its case.
  TaggedServer::Behaviour same{TaggedServer::Delivery::Blocks, [](const std::string&) { return Answer("<x=1>"); }, 5, 5};
  same.KeepOpen = true;
  TaggedServer::Behaviour other{TaggedServer::Delivery::Whole, [](const std::string&) { return "<r><enc=none><x=1></R>"s; }};
  other.KeepOpen = true;
  TaggedServer closing(same), lower(other);
  AnsiString type;
  TComResExt records;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(AskServer(u"127.0.0.1", closing.Port(), 2000, 20000, kQuest, type, records));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(AskServer(u"127.0.0.1", lower.Port(), 2000, 400, kQuest, type, records));
  // Only the time-out of 400 ms ended it; a receive that stopped at the tag
  // would take a few ms. The clocks of the time-out and of this test may
  // part by a rounding, hence the margin.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(type, "R");
}

// What an answer gives in both forms.
struct Received {
  bool rawOk = false;
  AnsiString raw;
  bool parsedOk = false;
  AnsiString type;
  TComResExt records;
};

std::string Describe(const Received& R) {
  std::string records;
  for (const TComPart& p : R.records) records += " {" + p.Param + "," + p.OrgParam + "," + Hex(p.Value) + "}";
  return "raw " + std::to_string(R.rawOk) + " \"" + Hex(R.raw) + "\", parsed " + std::to_string(R.parsedOk) + " " +
         R.type + records;
}

Received AskBothWays(TaggedServer::Behaviour Behaviour) {
  TaggedServer server(std::move(Behaviour));
  Received r;
  r.rawOk = AskServer(u"127.0.0.1", server.Port(), 2000, 3000, kQuest, r.raw);
  r.parsedOk = AskServer(u"127.0.0.1", server.Port(), 2000, 3000, kQuest, r.type, r.records);
  return r;
}

// An answer gives the same, raw and parsed, however the peer's bytes are
// cut: in pieces of 1, 2, 3 and 7 bytes and cut in two at every offset (a
// long answer at every offset near a "<" or ">"). The receive ends with the
// byte that completes the closing tag of the answer's type, or at a zero
// byte, never where a piece happens to end.
TEST(AskServer, AnAnswerReadsTheSameHoweverItIsCut) {
  std::string twelve = "<R><enc=none><comp=false>";
  for (size_t i = 0; i < 12; ++i) twelve += "<p" + std::to_string(i) + "=" + std::string(200, 'v') + ">";
  twelve += "</R>";
  const std::string lawful = "<A><enc=none><comp=false><p=ab/A><q=2></A>";
  const std::string base64 = "<A><enc=mime><comp=false><eD0xAA/A></A>";  // "x=1\0\x0f\xc0"
  const std::string longer = "<A><enc=none><comp=false><x=1></AB>";
  const std::string trailing = "<A><enc=none><comp=false><x=1></A><y=2>";
  struct Case {
    const char* what;
    std::string answer;
    std::optional<Received> whole;  // what the whole answer gives, where a row says
  };
  const Case cases[] = {
      {"a part ending in the type after a slash", lawful,
       Received{true, lawful, true, "A", {{"P", "p", "ab/A"}, {"Q", "q", "2"}}}},
      {"a Base64 part ending in the type after a slash", base64,
       Received{true, base64, true, "A", {{"X", "x", "1\0\x0f\xc0"s}}}},
      {"a zero byte inside a part", "<A><enc=none><comp=false><p=x\0y><q=2></A>"s, Received{}},
      // Read until the server closes, as for any other closing tag.
      {"closed by </AB>", longer, Received{true, longer, false, "", {}}},
      {"bytes after the closing tag", trailing,
       Received{true, "<A><enc=none><comp=false><x=1></A>", true, "A", {{"X", "x", "1"}}}},
      {"a complete answer, then a zero byte", "<A><x=1></A>\0<y=2></A>"s,
       Received{true, "<A><x=1></A>", true, "A", {{"X", "x", "1"}}}},
      {"a zero byte after the other case's closing tag", "<q><x=1></Q>\0"s, Received{}},
      // The answers of the other tests.
      {"plain", Answer("<x=1>"), std::nullopt},
      {"empty value", Answer("<v=>"), std::nullopt},
      {"the request echoed", kQuest, std::nullopt},
      {"the probe's answer", "<ALIVE><enc=none><comp=false></ALIVE>", std::nullopt},
      {"a zero byte ends the answer", "<R><enc=none><comp=false><x=1>\0<y=2></R>"s, std::nullopt},
      {"no closing", "<R><x=1", std::nullopt},
      {"no closing tag", "<R>no closing tag>", std::nullopt},
      {"closed in another case", "<r><enc=none><x=1></R>", std::nullopt},
      {"closed in another case, short", "<q><x=1></Q>", std::nullopt},
      {"twelve parts", twelve, std::nullopt},
  };
  std::vector<std::vector<std::string>> faults(std::size(cases));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i)
    threads.emplace_back([&, i] {
      const Case& c = cases[i];
      const auto answer = [&](const std::string&) { return c.answer; };
      const Received whole = AskBothWays({TaggedServer::Delivery::Whole, answer});
      if (c.whole && Describe(whole) != Describe(*c.whole))
        faults[i].push_back("whole: " + Describe(whole) + ", not " + Describe(*c.whole));
      const auto expect = [&](const std::string& Delivery, size_t First, size_t Size) {
        TaggedServer::Behaviour b{TaggedServer::Delivery::Blocks, answer, Size, 1};
        b.FirstBlockSize = First;
        const Received cut = AskBothWays(b);
        if (Describe(cut) != Describe(whole))
          faults[i].push_back(Delivery + ": " + Describe(cut) + ", whole: " + Describe(whole));
      };
      for (size_t size : {1u, 2u, 3u, 7u})
        if (c.answer.size() < 100 || size == 7) expect("pieces of " + std::to_string(size), 0, size);
      for (size_t at = 1; at < c.answer.size(); ++at) {
        const size_t near = c.answer.find_first_of("<>", at < 3 ? 0 : at - 3);
        if (c.answer.size() < 100 || (near != std::string::npos && near <= at + 3))
          expect("cut at " + std::to_string(at), at, c.answer.size());
      }
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(faults[i].empty()) << cases[i].what << ": " << faults[i].size() << " deliveries differ, first "
                                   << faults[i].front();
  }
}

// A peer held to its progress, asked in both forms.
struct PeerCase {
  const char* what;
  TaggedServer::Behaviour behaviour;
  int conWait, resWait;
  bool ok;          // in both forms
  std::string raw;  // what the raw form keeps
};

// Asks every case in both forms at once, each against a server of its own
// (slow peers take seconds each; side by side they take them once), and
// checks each against its case: the parsed form gives what the raw text
// parses to, or nothing. Every receive must end within Bound.
void ExpectSideBySide(const std::vector<PeerCase>& Cases, std::chrono::seconds Bound) {
  struct Outcome {
    bool ok = false;
    AnsiString raw = "stale", type;
    TComResExt records{{"old", "", ""}};
    std::chrono::steady_clock::duration took{};
  };
  std::vector<Outcome> raw(Cases.size()), parsed(Cases.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < Cases.size(); ++i)
    for (bool parse : {false, true})
      threads.emplace_back([&, i, parse] {
        const PeerCase& c = Cases[i];
        Outcome& o = parse ? parsed[i] : raw[i];
        TaggedServer server(c.behaviour);
        const auto start = std::chrono::steady_clock::now();
        o.ok = parse ? AskServer(u"127.0.0.1", server.Port(), c.conWait, c.resWait, kQuest, o.type, o.records)
                     : AskServer(u"127.0.0.1", server.Port(), c.conWait, c.resWait, kQuest, o.raw);
        o.took = std::chrono::steady_clock::now() - start;
      });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < Cases.size(); ++i) {
    const PeerCase& c = Cases[i];
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    EXPECT_EQ(raw[i].ok, c.ok) << c.what << " (raw): " << raw[i].raw.size() << " bytes after " << seconds(raw[i].took) << " s";
    EXPECT_TRUE(raw[i].raw == c.raw) << c.what << " (raw): " << raw[i].raw.size() << " bytes";
    EXPECT_LT(raw[i].took, Bound) << c.what << " (raw)";
    EXPECT_EQ(parsed[i].ok, c.ok) << c.what << " (parsed): after " << seconds(parsed[i].took) << " s";
    AnsiString type;
    TComResExt records;
    if (c.ok) {
      ASSERT_TRUE(ParseComAnswer(c.raw, type, records, true)) << c.what;
      EXPECT_EQ(parsed[i].type, type) << c.what;
    }
    EXPECT_EQ(parsed[i].records, records) << c.what << " (parsed)";
    EXPECT_LT(parsed[i].took, Bound) << c.what << " (parsed)";
  }
}

// "<q><x=1></Q>", complete only to a reader that ignores case, on a
// connection kept open: only a silence of ResWait ends it. Blocks with a
// BlockSize, else whole.
TaggedServer::Behaviour OtherCaseKeptOpen(size_t BlockSize = 0, int DelayMs = 0) {
  TaggedServer::Behaviour b{BlockSize != 0 ? TaggedServer::Delivery::Blocks : TaggedServer::Delivery::Whole,
                            [](const std::string&) { return "<q><x=1></Q>"s; }, BlockSize, DelayMs};
  b.KeepOpen = true;
  return b;
}

// Once the answer has begun, every window must bring 4 KiB (or the rest):
// a long answer that keeps coming is read whole however long it takes; one
// that trickles, a byte within every wait, ends within about two windows.
// The peers that are ended would run 40 to 60 s.
TEST(AskServer, ASlowServerIsEndedALongOneIsNot) {
  const std::string steady = Answer("<v=" + std::string(1000000, 'v') + ">");
  const std::string trickled = Answer("<x=" + std::string(200, 'x') + ">");
  const std::vector<PeerCase> cases = {
      // 51 blocks, 15 s: longer than four times ConWait and ResWait
      // together, so that no bound on the whole exchange can let it through,
      // while its pauses stay far under ResWait on a busy machine too.
      {"20 KB every 300 ms", {TaggedServer::Delivery::Blocks, [&](const std::string&) { return steady; }, 20000, 300},
       1000, 2000, true, steady},
      {"a byte every 200 ms", {TaggedServer::Delivery::Blocks, [&](const std::string&) { return trickled; }, 1, 200},
       100, 1000, false, ""},
      // A zero byte ends the receive at once, however much the peer would
      // still send.
      {"a zero byte every 200 ms",
       {TaggedServer::Delivery::Blocks, [](const std::string&) { return std::string(200, '\0'); }, 1, 200}, 100, 1000,
       false, ""},
      {"4 KiB of zero bytes every 1.8 s",
       {TaggedServer::Delivery::Blocks, [](const std::string&) { return std::string(33 * 4096, '\0') + "</R>"; }, 4096,
        1800},
       2000, 2000, false, ""},
      {"closed in another case", OtherCaseKeptOpen(), 100, 300, true, "<q><x=1></Q>"},
  };
  ExpectSideBySide(cases, std::chrono::seconds(30));
}

// A receive that the window ends is a failure: nothing is kept, whatever
// the text so far ends with. The window lasts ResWait but at least 5 s, so
// a short answer whose pauses all stay under ResWait is read whole at small
// waits too.
TEST(AskServer, AnAnswerComesWholeOrNotAtAll) {
  // 2,491 bytes in 12 blocks of 208 bytes (the last 203), each ending with
  // a part's ">": cut after any of them, the text would end with ">".
  std::string twelve = "<R><enc=none><comp=false>";
  for (size_t i = 0; i < 12; ++i) {
    const size_t end = i < 11 ? 208 * (i + 1) : 2491 - 4;
    twelve += "<p" + std::to_string(i) + "=";
    twelve += std::string(end - twelve.size() - 1, 'v') + ">";
  }
  twelve += "</R>";
  ASSERT_EQ(twelve.size(), 2491u);
  // 60 s of tags, a whole one every 100 ms: the text so far always ends with ">".
  std::string tags;
  for (int i = 0; i < 600; ++i) tags += "<x=1>";
  tags = Answer(tags);
  const std::vector<PeerCase> cases = {
      {"12 blocks 60 ms apart", {TaggedServer::Delivery::Blocks, [&](const std::string&) { return twelve; }, 208, 60},
       100, 300, true, twelve},
      {"12 blocks 150 ms apart", {TaggedServer::Delivery::Blocks, [&](const std::string&) { return twelve; }, 208, 150},
       1000, 1000, true, twelve},
      {"a tag every 100 ms", {TaggedServer::Delivery::Blocks, [&](const std::string&) { return tags; }, 5, 100}, 1000,
       1000, false, ""},
      // Answers that only a silence of ResWait ends: one whose rest came
      // within its window late, and one in a window no longer than ResWait.
      {"another case in two blocks 2 s apart", OtherCaseKeptOpen(6, 2000), 100, 4000, true, "<q><x=1></Q>"},
      {"another case, ResWait above 5 s", OtherCaseKeptOpen(), 100, 6000, true, "<q><x=1></Q>"},
  };
  ExpectSideBySide(cases, std::chrono::seconds(30));
}

TEST(AskServer, FailuresOfTheConnection) {
  AnsiString type, raw;
  TComResExt records{{"old", "", ""}};
  EXPECT_FALSE(AskServer(u"127.0.0.1", kx::testing::RefusedPort(), 2000, 2000, kQuest, type, records));
  EXPECT_TRUE(records.empty());
  EXPECT_FALSE(AskServer(u"no-such-host.invalid", 1, 2000, 2000, kQuest, raw));
  EXPECT_FALSE(AskServer(u"1.2.3", 1, 2000, 2000, kQuest, raw));  // a number, so an address: a bad one
  // A name goes through the name lookup.
  TaggedServer server({TaggedServer::Delivery::Whole, [](const std::string&) { return Answer("<n=1>"); }});
  kx::platform::net::SetResolverForTesting([](const std::string&, auto, bool) {
    return kx::platform::net::HostLookup{"", "", {"127.0.0.1"}};
  });
  EXPECT_TRUE(AskServer(u"tagged.test", server.Port(), 2000, 2000, kQuest, raw));
  kx::platform::net::SetResolverForTesting(nullptr);
  // An answer past the cap fails.
  TaggedServer big({TaggedServer::Delivery::Whole, [](const std::string&) { return Answer("<x=" + std::string(50000, 'x') + ">"); }});
  detail::SetAnswerCapForTesting(40000);
  EXPECT_FALSE(AskServer(u"127.0.0.1", big.Port(), 2000, 2000, kQuest, raw));
  EXPECT_EQ(raw, "");
  detail::SetAnswerCapForTesting(0);
  EXPECT_TRUE(AskServer(u"127.0.0.1", big.Port(), 2000, 2000, kQuest, raw));
}

TEST(AskServer, ServerLists) {
  TaggedServer a, b, c;  // echo servers: the request comes back and parses
  auto list = [&](bool aa, bool ba, bool ca) {
    TServerList l;
    l.Server = {{aa, u"127.0.0.1", a.Port()}, {ba, u"127.0.0.1", b.Port()}, {ca, u"127.0.0.1", c.Port()}};
    return l;
  };
  AnsiString type;
  TComResExt records;
  int32_t id = 99;

  // Rotation: after the last server comes the first.
  TServerList rotating = list(true, true, true);
  rotating.Rotate = true;
  rotating.ActId = 2;
  EXPECT_TRUE(AskServer(rotating, 2000, 2000, kQuest, type, records, id));
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(AskServer(rotating, 2000, 2000, kQuest, type, records, id));
  EXPECT_EQ(id, 1);
  TServerList fixed = list(false, true, true);
  fixed.ActId = 2;
  EXPECT_TRUE(AskServer(fixed, 2000, 2000, kQuest, type, records, id));
  EXPECT_EQ(id, 2);
  EXPECT_EQ(type, "Q");

  // A server that refuses is marked inactive and the next one is used.
  TServerList refusing = list(false, true, true);
  refusing.Server[1].Port = kx::testing::RefusedPort();
  refusing.ActId = 1;
  EXPECT_TRUE(AskServer(refusing, 2000, 2000, kQuest, type, records, id));
  EXPECT_EQ(id, 2);
  EXPECT_FALSE(refusing.Server[1].Active);

  // None active: every server is probed, nothing is sent, the call fails.
  TServerList down = list(false, false, false);
  down.Server[1].Port = kx::testing::RefusedPort();
  down.ActId = 2;
  const size_t before = a.Requests().size();
  EXPECT_FALSE(AskServer(down, 2000, 2000, kQuest, type, records, id));
  EXPECT_EQ(id, 0);
  EXPECT_EQ(down.ActId, 0);
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(down.Server[0].Active);
  EXPECT_FALSE(down.Server[1].Active);
  EXPECT_TRUE(down.Server[2].Active);
  EXPECT_EQ(a.Requests().size(), before + 1);
  EXPECT_EQ(a.Requests().back(), "<ALIVE><></ALIVE>");

  TServerList empty;
  EXPECT_FALSE(AskServer(empty, 2000, 2000, kQuest, type, records, id));
  EXPECT_EQ(id, -1);
}

TEST(AskServer, AListThatKeepsFailingEnds) {
  // Servers that answer what does not parse stay active; each is tried once.
  auto garbage = [](const std::string&) { return "<R>no closing tag>"s; };
  TaggedServer a({TaggedServer::Delivery::Whole, garbage}), b({TaggedServer::Delivery::Whole, garbage});
  for (bool rotate : {false, true}) {
    TServerList l;
    l.Rotate = rotate;
    l.Server = {{true, u"127.0.0.1", a.Port()}, {true, u"127.0.0.1", b.Port()}};
    const int before = a.Connections() + b.Connections();
    AnsiString type;
    TComResExt records{{"old", "", ""}};
    int32_t id = -5;
    EXPECT_FALSE(AskServer(l, 2000, 300, kQuest, type, records, id));
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(l.Server[0].Active);
    EXPECT_TRUE(l.Server[1].Active);
    // Without rotation the first server is tried and chosen again; with it both.
    EXPECT_EQ(a.Connections() + b.Connections() - before, rotate ? 2 : 1);
  }
}

}  // namespace
