// Tagged messages:
//   - reading a com string whose one part is a 100 MB file, Base64-encoded
//     (ParseComAnswer with ParseParVal), against one Base64 decode of that
//     part (TkxBase64::Base64ToStr): the parse should cost at most twice the
//     decode;
//   - asking a server on 127.0.0.1 that answers 100 KB (AskServer, raw and
//     parsed), against tagged_client, a minimal C client built beside this
//     program, asking the same server (goal: at most 1.5x). The client runs
//     as a process of its own that makes kExchanges exchanges and times them
//     itself: its start is left out, as it is on our side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchRatio.h"
#include "environment/kxComTools.h"
#include "system/kxBase64.h"
#include "tests/support/TaggedServer.h"

namespace {

constexpr size_t kBytes = 100u * 1000 * 1000;
constexpr size_t kAnswerBytes = 100u * 1000;
constexpr int kExchanges = 2000;
const AnsiString kQuest = "<Q><enc=none><comp=false><a=1></Q>";

const std::string& EncodedPart() {
  static const std::string part = TkxBase64::StrToBase64("obj(bin)=" + kx::bench::PseudoRandomBytes(kBytes), false);
  return part;
}

void BM_ParseComAnswer(benchmark::State& state) {
  const std::string answer = "<F><enc=mime><comp=false><" + EncodedPart() + "></F>";
  for (auto _ : state) {
    AnsiString type;
    TComResExt records;
    if (!TkxComTools::ParseComAnswer(answer, type, records, true) || records.size() != 1 ||
        records[0].Value.size() != kBytes)
      state.SkipWithError("the answer did not parse");
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(EncodedPart().size()));
}
BENCHMARK(BM_ParseComAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Base64Decode(benchmark::State& state) {
  for (auto _ : state) {
    const AnsiString decoded = TkxBase64::Base64ToStr(EncodedPart());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(EncodedPart().size()));
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

// An answer of kAnswerBytes: one part of printable text.
const std::string& Answer() {
  static const std::string answer = [] {
    const std::string head = "<R><enc=none><comp=false><data=", tail = "></R>";
    std::string a = head;
    for (size_t i = 0; a.size() + tail.size() < kAnswerBytes; ++i) a += static_cast<char>('a' + i * 7 % 26);
    return a + tail;
  }();
  return answer;
}

// The server every client of this program asks.
kx::testing::TaggedServer& Server() {
  static kx::testing::TaggedServer server(
      {kx::testing::TaggedServer::Delivery::Whole, [](const std::string&) { return Answer(); }});
  return server;
}

void BM_AskServerRaw(benchmark::State& state) {
  for (auto _ : state) {
    AnsiString answer;
    if (!TkxComTools::AskServer(u"127.0.0.1", Server().Port(), 2000, 2000, kQuest, answer) ||
        answer.size() != Answer().size())
      state.SkipWithError("no whole answer");
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kAnswerBytes));
}
BENCHMARK(BM_AskServerRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AskServer(benchmark::State& state) {
  for (auto _ : state) {
    AnsiString type;
    TComResExt records;
    if (!TkxComTools::AskServer(u"127.0.0.1", Server().Port(), 2000, 2000, kQuest, type, records) ||
        records.size() != 1)
      state.SkipWithError("no whole answer");
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kAnswerBytes));
}
BENCHMARK(BM_AskServer)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CClient(benchmark::State& state) {
  const std::string report = kx::bench::ScratchName("tagged_client") + ".txt";
  for (auto _ : state) {
    const double seconds =
        kx::bench::RunToolSeconds({KX_TAGGED_CLIENT, std::to_string(Server().Port()),
                                   std::to_string(kExchanges), kQuest, "</R>"},
                                  report) < 0
            ? -1.0
            : std::strtod(kx::bench::ReadWholeFile(report).c_str(), nullptr);
    if (!(seconds > 0)) {
      state.SkipWithError("tagged_client failed");
      break;
    }
    state.SetIterationTime(seconds / kExchanges);
  }
  std::remove(report.c_str());
  state.SetBytesProcessed(state.iterations() * int64_t(kAnswerBytes));
}
BENCHMARK(BM_CClient)->Unit(benchmark::kMicrosecond)->Iterations(5)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return kx::bench::RunWithRatios(argc, argv,
                                  {{"BM_ParseComAnswer", "BM_Base64Decode", "one Base64 decode"},
                                   {"BM_AskServerRaw", "BM_CClient", "a minimal C client"},
                                   {"BM_AskServer", "BM_CClient", "a minimal C client"}});
}
