// Stemming and OCR clean-up against the standard tools on the same input:
// - StemStringW on 1,000,000 English words (no stop words) drawn from a
//   vocabulary of about 7,000 distinct words (roots with and without
//   suffixes, as inflected text has them; the program prints the count), against
//   stemwords (libstemmer's own command) stemming the same words, one per
//   line, from a file; its run includes starting the process and reading the
//   file from the page cache, its output goes to a file. Ours runs as a whole
//   process too (kxbenchtool stem: start, read and decode the same file,
//   StemStringW, write every stem as a line, to a file as well), both started
//   without a shell; and inside this program on the words as one UTF-16 text
//   in memory, which excludes the start of a process and the file. Before
//   anything is timed, our process's output must be stemwords' to the byte;
// - PrepareOCRText on 1 MB of OCR-like text, against
//   "tr -c <allowed characters> ' '" piped into "tr -s ' '" over a file of the
//   same text (tr works on bytes: the umlauts of the allowed set are given as
//   their UTF-8 bytes, and it does none of the run and lone-character rules).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "text/kxStrings_OCR.h"
#include "text/kxStrings_Stem.h"

namespace {

constexpr size_t kWords = 1000000;
constexpr size_t kOCRBytes = 1000u * 1000;

// Every root with every suffix: the words of the vocabulary, each once.
const std::vector<std::string>& Vocabulary() {
  static const std::vector<std::string> words = [] {
    const char* const roots[] = {
        "account", "act", "adjust", "admit", "agree", "allow", "amount", "announce", "appear", "apply",
        "approve", "argue", "arrange", "assign", "attach", "attend", "balance", "bank", "bill", "book",
        "build", "calculate", "call", "cancel", "carry", "cause", "change", "charge", "check", "claim",
        "clean", "clear", "close", "collect", "commit", "compare", "complete", "compute", "confirm", "connect",
        "consider", "contain", "contract", "control", "convert", "correct", "cost", "count", "cover", "create",
        "credit", "custom", "damage", "date", "deal", "debit", "decide", "declare", "deliver", "demand",
        "depend", "deposit", "describe", "design", "detect", "develop", "differ", "direct", "discount",
        "display", "distribute", "divide", "document", "draft", "drive", "earn", "edit", "effect", "employ",
        "enable", "end", "enter", "equip", "estimate", "evaluate", "exchange", "expect", "expense", "explain",
        "export", "express", "extend", "fail", "file", "fill", "finance", "finish", "fix", "follow", "form",
        "found", "fund", "general", "govern", "grant", "grow", "handle", "help", "hold", "identify", "import",
        "improve", "include", "increase", "indicate", "inform", "insert", "insure", "intend", "invest",
        "invoice", "join", "keep", "label", "lead", "lend", "limit", "list", "load", "manage", "mark",
        "measure", "meet", "merge", "move", "nation", "need", "note", "notice", "number", "occur", "offer",
        "open", "operate", "order", "organize", "own", "pack", "pay", "perform", "permit", "place", "plan",
        "post", "prepare", "present", "price", "print", "process", "produce", "profit", "program", "propose",
        "protect", "provide", "publish", "purchase", "quote", "rate", "reach", "read", "receive", "record",
        "reduce", "refer", "register", "regulate", "relate", "release", "remain", "remove", "rent", "repair",
        "report", "request", "require", "reserve", "resolve", "respond", "result", "return", "review", "sale",
        "save", "scan", "schedule", "select", "sell", "send", "serve", "settle", "ship", "sign", "sort",
        "speak", "start", "state", "store", "structure", "submit", "supply", "support", "tax", "test", "total",
        "trade", "train", "transfer", "treat", "use", "value", "verify", "view", "vote", "want", "warrant",
        "work", "write"};
    const char* const suffixes[] = {"",     "s",     "ed",   "ing",  "er",      "ers",   "ment", "ments",
                                    "ly",   "ness",  "al",   "ally", "ation",   "ations", "ive", "ively",
                                    "able", "ably",  "ful",  "fully", "ability", "less",  "ise",  "ize",
                                    "ized", "izing", "ist",  "ism",  "ity",     "ous"};
    std::set<std::string> unique;
    for (const char* root : roots)
      for (const char* suffix : suffixes) unique.insert(std::string(root) + suffix);
    return std::vector<std::string>(unique.begin(), unique.end());
  }();
  return words;
}

// kWords words of the vocabulary, drawn by a fixed pseudo-random sequence,
// separated by blanks (the text) or line ends (stemwords' input).
std::string Words(char Separator) {
  const std::vector<std::string>& vocabulary = Vocabulary();
  std::string out;
  uint32_t seed = 4711;
  for (size_t i = 0; i < kWords; ++i) {
    seed = seed * 1664525u + 1013904223u;
    out += vocabulary[(seed >> 8) % vocabulary.size()];
    out += Separator;
  }
  return out;
}

const UnicodeString& WordText() {
  static const UnicodeString text = ToUtf16(Words(' '));
  return text;
}

std::string WriteFile(const std::string& Stem, const std::string& Content) {
  const std::string path = kx::bench::ScratchName(Stem) + ".txt";
  std::ofstream(path, std::ios::binary) << Content;
  return path;
}

const std::string& WordFile() {
  static const std::string path = WriteFile("bench_stem_words", Words('\n'));
  return path;
}

const std::string& OCRText() {
  static const std::string text = kx::bench::PseudoRandomLines(kOCRBytes, [](auto& next) {
    const char* const pieces[] = {"Rechnung", "Betrag:", "12,50", "\xE2\x82\xAC", "St\xC3\xBC" "ck",
                                  "R E C H", "|", "aaaaa", "Stra\xC3\x9F" "e", "a", "Nr.", "(x)"};
    return std::string(pieces[next() % std::size(pieces)]);
  });
  return text;
}

const std::string& OCRFile() {
  static const std::string path = WriteFile("bench_ocr", OCRText());
  return path;
}

void BM_StemStringW(benchmark::State& state) {
  for (auto _ : state) {
    TStringList stems;
    TkxStrings::StemStringW(WordText(), u"", u"en", false, false, 0, stems, false);
    benchmark::DoNotOptimize(stems.Count());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWords));
}
BENCHMARK(BM_StemStringW)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string StemOutput() { return kx::bench::ScratchName("bench_stem_out") + ".txt"; }

void BM_Stemwords(benchmark::State& state) {
  kx::bench::TimeToolRuns(state, {"stemwords", "-l", "english", "-i", WordFile()}, StemOutput());
  state.SetItemsProcessed(state.iterations() * int64_t(kWords));
}
BENCHMARK(BM_Stemwords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StemProcess(benchmark::State& state) {
  kx::bench::TimeToolRuns(state, {KX_BENCH_TOOL, "stem", "en", WordFile()}, StemOutput());
  state.SetItemsProcessed(state.iterations() * int64_t(kWords));
}
BENCHMARK(BM_StemProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareOCRText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TkxStrings::PrepareOCRText(OCRText()).size());
  state.SetBytesProcessed(state.iterations() * int64_t(OCRText().size()));
}
BENCHMARK(BM_PrepareOCRText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrOCR(benchmark::State& state) {
  const std::string cmd =
      "tr -c 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F ' ' ' < '" +
      OCRFile() + "' | tr -s ' ' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("tr failed");
  state.SetBytesProcessed(state.iterations() * int64_t(OCRText().size()));
}
BENCHMARK(BM_TrOCR)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_StemProcess", "BM_Stemwords", "stemwords"},
       {"BM_StemStringW", "BM_Stemwords", "stemwords (ours in memory, no start-up)"},
       {"BM_PrepareOCRText", "BM_TrOCR", "tr -c | tr -s, no run rules (ours in memory, no start-up)"}},
      [] {
        std::printf("%zu words of %zu distinct\n", kWords, Vocabulary().size());
        // The same stems as the tool's, or the ratio would compare apples and pears.
        return kx::bench::CheckSameOutput({"stemwords", "-l", "english", "-i", WordFile()},
                                          "libstemmer-tools", {KX_BENCH_TOOL, "stem", "en", WordFile()},
                                          StemOutput());
      });
  std::remove(WordFile().c_str());
  std::remove(OCRFile().c_str());
  std::remove(StemOutput().c_str());
  return code;
}
