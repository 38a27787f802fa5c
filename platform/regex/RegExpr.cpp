#include "platform/regex/RegExpr.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <list>
#include <mutex>
#include <string>
#include <utility>

namespace {

// The engine's limits for one search (one call of pcre2_match): steps of
// backtracking, and the heap its backtracking frames may take. The step
// limit is the engine's own default; the heap limit is far below its
// default, so that one pathological pattern cannot take a host's memory.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kHeapLimitKiB = 256 * 1024;

// How many compiled patterns the cache keeps.
constexpr size_t kCacheCapacity = 64;

// When a pattern gets machine code (PCRE2's JIT), which matches two to three
// times faster but takes ten times as long to make as the pattern itself: on
// its second use, or at once for a text this long, where the search costs
// far more than the compiling. A pattern used once on a short text never
// pays for it.
constexpr size_t kMachineCodeAfterUses = 2;
constexpr size_t kMachineCodeForUnits = 4096;

using Code = std::shared_ptr<const pcre2_code>;

Code Own(pcre2_code* Compiled) {
  return Code(Compiled, [](const pcre2_code* c) { pcre2_code_free(const_cast<pcre2_code*>(c)); });
}

UnicodeString EngineMessage(int ErrorCode) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(ErrorCode, buffer, std::size(buffer));
  if (length < 0) return u"error " + ToUtf16(std::to_string(ErrorCode));
  return UnicodeString(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(length));
}

// No UTF mode, so one code unit is one character and lone surrogates are
// ordinary units; "." takes line breaks too; nothing else is set.
Code Compile(const UnicodeString& Pattern) {
  if (Pattern.empty()) throw ERegExpr(u"regular expression error: empty pattern");
  int error = 0;
  PCRE2_SIZE where = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.data()), Pattern.size(), PCRE2_DOTALL,
                    &error, &where, nullptr);
  if (code == nullptr) {
    char offset[24];
    const auto end = std::to_chars(offset, offset + sizeof offset, where).ptr;
    throw ERegExpr(u"regular expression error: " + EngineMessage(error) + u" at offset " +
                   ToUtf16(std::string_view(offset, end - offset)) + u" in " + Pattern);
  }
  return Own(code);
}

// A copy of Code with machine code added; Code itself when the engine cannot
// make any (no JIT in this build, or a pattern it does not support): the
// interpreter serves then. Compiled patterns are never changed once handed
// out, so threads that use Code go on undisturbed.
Code WithMachineCode(const Code& Compiled) {
  pcre2_code* copy = pcre2_code_copy(Compiled.get());
  if (copy == nullptr) return Compiled;
  if (pcre2_jit_compile(copy, PCRE2_JIT_COMPLETE) != 0) {
    pcre2_code_free(copy);
    return Compiled;
  }
  return Own(copy);
}

// The most recently used compiled patterns, keyed by pattern text. A
// pattern handed out stays alive while in use even when it is evicted.
class PatternCache {
 public:
  // The compiled Pattern for a search of a text of Units units. A pattern
  // that does not compile raises and is not kept.
  Code Get(const UnicodeString& Pattern, size_t Units) {
    const bool longText = Units >= kMachineCodeForUnits;
    Code code;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (Entry* entry = FindLocked(Pattern)) {
        ++entry->uses;
        if (entry->machineCode || (entry->uses < kMachineCodeAfterUses && !longText)) return entry->code;
        code = entry->code;
      }
    }
    const bool fresh = code == nullptr;
    if (fresh) code = Compile(Pattern);
    const bool machineCode = !fresh || longText;
    if (machineCode) code = WithMachineCode(code);
    std::lock_guard<std::mutex> lock(mutex_);
    Entry* entry = FindLocked(Pattern);
    if (entry == nullptr) {
      entries_.push_front({Pattern, code, 1, machineCode});
      if (entries_.size() > kCacheCapacity) entries_.pop_back();
    } else if (machineCode && !entry->machineCode) {
      entry->code = code;
      entry->machineCode = true;
    } else if (!machineCode) {
      return entry->code;  // another thread was quicker
    }
    return code;
  }

  std::vector<UnicodeString> Patterns() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<UnicodeString> patterns;
    for (const auto& e : entries_) patterns.push_back(e.pattern);
    return patterns;
  }

 private:
  struct Entry {
    UnicodeString pattern;
    Code code;
    size_t uses;
    bool machineCode;  // tried: code has machine code if the engine could make it
  };

  // The entry of Pattern, moved to the front; nullptr when there is none.
  Entry* FindLocked(const UnicodeString& Pattern) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.pattern == Pattern; });
    if (it == entries_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it);
    return &entries_.front();
  }

  std::mutex mutex_;
  std::list<Entry> entries_;
};

PatternCache& Cache() {
  static PatternCache cache;
  return cache;
}

// The limits of every search; made once, only read afterwards.
pcre2_match_context* Limits() {
  static pcre2_match_context* const context = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    if (c != nullptr) {
      pcre2_set_match_limit(c, kMatchLimit);
      pcre2_set_heap_limit(c, kHeapLimitKiB);
    }
    return c;
  }();
  if (context == nullptr) throw ERegExpr(u"regular expression error: out of memory");
  return context;
}

using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;

// Room for the whole match.
MatchData NewMatchData() {
  MatchData data(pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
  if (data == nullptr) throw ERegExpr(u"regular expression error: out of memory");
  return data;
}

bool HasMachineCode(const pcre2_code* Compiled) {
  size_t size = 0;
  return pcre2_pattern_info(Compiled, PCRE2_INFO_JITSIZE, &size) == 0 && size > 0;
}

// One search of Compiled in Text from Offset: true with the match's bounds
// (0-based, Start <= End), false when there is none. A search that stops on
// a limit raises, naming Expression. MachineCode (HasMachineCode) takes the
// engine's direct way into the machine code, which skips the checks that
// our calls never need; when the machine code stops on its own stack or
// step limit, the interpreter searches again, so its limits (those in the
// header) decide whether a search is too costly.
bool SearchOnce(const pcre2_code* Compiled, bool MachineCode, std::u16string_view Text,
                size_t Offset, pcre2_match_data* Data, const UnicodeString& Expression,
                size_t& Start, size_t& End) {
  const auto units = reinterpret_cast<PCRE2_SPTR>(Text.data());
  int rc = MachineCode ? pcre2_jit_match(Compiled, units, Text.size(), Offset, 0, Data, Limits())
                       : pcre2_match(Compiled, units, Text.size(), Offset, 0, Data, Limits());
  if (MachineCode && (rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_MATCHLIMIT))
    rc = pcre2_match(Compiled, units, Text.size(), Offset, PCRE2_NO_JIT, Data, Limits());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  // A return of 0 only says that the groups did not fit; the whole match did.
  if (rc < 0) throw ERegExpr(u"regular expression error: " + EngineMessage(rc) + u" in " + Expression);
  const PCRE2_SIZE* found = pcre2_get_ovector_pointer(Data);
  // \K in a lookahead can put the start after the end; the match is then empty.
  Start = found[0];
  End = std::max(found[0], found[1]);
  return true;
}

// Positions are 32-bit.
void CheckLength(size_t Units) {
  if (Units > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw ERegExpr(u"regular expression error: text too long");
}

}  // namespace

struct TRegExpr::State {
  UnicodeString expression;
  Code code;
  bool machineCode = false;  // code has machine code
  UnicodeString input;
  MatchData data{nullptr, &pcre2_match_data_free};
  bool matched = false;
  size_t start = 0;  // the match, 0-based
  size_t end = 0;
};

TRegExpr::TRegExpr() : state_(std::make_unique<State>()) {}

TRegExpr::~TRegExpr() = default;

void TRegExpr::SetExpression(const UnicodeString& Expression) {
  state_->expression = Expression;
  state_->code.reset();
  state_->input.clear();
  state_->matched = false;
}

const UnicodeString& TRegExpr::Expression() const { return state_->expression; }

bool TRegExpr::Exec(UnicodeString InputString) {
  State& s = *state_;
  s.matched = false;
  s.input.clear();
  if (s.code == nullptr) {
    s.code = Cache().Get(s.expression, InputString.size());
    s.machineCode = HasMachineCode(s.code.get());
  }
  if (s.data == nullptr) s.data = NewMatchData();
  CheckLength(InputString.size());
  s.input = std::move(InputString);
  return Search(0);
}

bool TRegExpr::ExecNext() {
  State& s = *state_;
  if (!s.matched) return false;
  const size_t next = s.end == s.start ? s.end + 1 : s.end;
  s.matched = false;
  if (next > s.input.size()) return false;
  return Search(next);
}

bool TRegExpr::Search(size_t Offset) {
  State& s = *state_;
  s.matched = SearchOnce(s.code.get(), s.machineCode, s.input, Offset, s.data.get(), s.expression,
                         s.start, s.end);
  return s.matched;
}

UnicodeString TRegExpr::Match() const {
  return state_->matched ? state_->input.substr(state_->start, state_->end - state_->start)
                         : UnicodeString();
}

int32_t TRegExpr::MatchPos() const {
  return state_->matched ? static_cast<int32_t>(state_->start + 1) : 0;
}

int32_t TRegExpr::MatchLen() const {
  return state_->matched ? static_cast<int32_t>(state_->end - state_->start) : 0;
}

namespace kx::platform {

void ForEachRegExprMatch(const UnicodeString& Pattern, std::u16string_view Text,
                         const std::function<bool(size_t Start, size_t Length)>& Found) {
  const Code code = Cache().Get(Pattern, Text.size());
  const bool machineCode = HasMachineCode(code.get());
  const MatchData data = NewMatchData();
  CheckLength(Text.size());
  size_t start = 0, end = 0;
  for (size_t offset = 0; offset <= Text.size(); offset = end == start ? end + 1 : end) {
    if (!SearchOnce(code.get(), machineCode, Text, offset, data.get(), Pattern, start, end)) return;
    if (!Found(start, end - start)) return;
  }
}

std::vector<UnicodeString> CachedRegExprsForTesting() { return Cache().Patterns(); }

}  // namespace kx::platform
