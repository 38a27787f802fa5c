#include "platform/json/JsonReader.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

#include "platform/rtl/NumberText.h"
#include "platform/rtl/Stream.h"

namespace kx::platform {

namespace {

// Objects with more members than this look for repeated names through a
// hash set; smaller ones compare every pair.
constexpr size_t kPairwiseNames = 16;

// Nodes per block of a document: the first block is small, each next one
// twice the last, up to the largest (512 KiB), so a small document costs
// little and a large one few allocations.
constexpr size_t kFirstBlockNodes = 64;
constexpr size_t kBlockNodes = 16384;

// Strings and member names copied from a stream go into pieces of at least
// this size.
constexpr size_t kTextPiece = size_t{64} << 10;

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The characters a number can hold.
bool IsNumberChar(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }


// Eight bytes at once: a non-zero result when one of them is '"', '\' or
// below 0x20, the bytes a string scan stops at.
inline uint64_t StopBytes(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t quote = w ^ (kOnes * '"');
  const uint64_t slash = w ^ (kOnes * '\\');
  const uint64_t zeroQuote = (quote - kOnes) & ~quote;
  const uint64_t zeroSlash = (slash - kOnes) & ~slash;
  const uint64_t below = (w - kOnes * 0x20) & ~w;
  return (zeroQuote | zeroSlash | below) & kHigh;
}

// Lines and columns (both from 1, columns in characters: UTF-8
// continuation bytes do not count) moved on over Bytes.
void Advance(std::string_view Bytes, size_t& Line, size_t& Column) {
  for (char c : Bytes) {
    if (c == '\n') {
      ++Line;
      Column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++Column;
    }
  }
}

// The decoded units of a raw string (escapes already checked by the parser).
UnicodeString Decode(std::string_view Raw) {
  UnicodeString out;
  out.reserve(Raw.size());
  size_t i = 0;
  while (i < Raw.size()) {
    const size_t slash = Raw.find('\\', i);
    const size_t stop = slash == std::string_view::npos ? Raw.size() : slash;
    if (stop > i) out += ToUtf16(Raw.substr(i, stop - i));
    if (stop == Raw.size()) break;
    const char e = Raw[stop + 1];
    i = stop + 2;
    switch (e) {
      case 'b':
        out += u'\b';
        break;
      case 'f':
        out += u'\f';
        break;
      case 'n':
        out += u'\n';
        break;
      case 'r':
        out += u'\r';
        break;
      case 't':
        out += u'\t';
        break;
      case 'u': {
        char16_t unit = 0;
        for (int k = 0; k < 4; ++k) unit = static_cast<char16_t>(unit * 16 + HexDigitValue(Raw[i + k]));
        out += unit;
        i += 4;
        break;
      }
      default:  // '"', '\', '/'
        out += static_cast<char16_t>(e);
        break;
    }
  }
  return out;
}

std::string_view NameOf(const JsonNode& n) { return std::string_view(n.Name, n.NameLength); }

// A raw name against a name of units: equal when it decodes to them. An
// ASCII name is compared byte by byte (a byte from 0x80 on decodes to a unit
// from U+0080 on, so it can never match).
bool NameIs(const JsonNode& n, std::u16string_view Name) {
  if (!n.NameEscaped) {
    bool ascii = true;
    for (char16_t c : Name) ascii &= c < 0x80;
    if (ascii) {
      if (n.NameLength != Name.size()) return false;
      for (size_t i = 0; i < Name.size(); ++i)
        if (static_cast<unsigned char>(n.Name[i]) != Name[i]) return false;
      return true;
    }
  }
  return Decode(NameOf(n)) == Name;
}

bool SameName(const JsonNode& a, const JsonNode& b) {
  if (!a.NameEscaped && !b.NameEscaped) return NameOf(a) == NameOf(b);  // the codec is lossless
  return Decode(NameOf(a)) == Decode(NameOf(b));
}

// Cuts a raw string, given in pieces of any size, into runs that decode on
// their own: Decode (or ToUtf16 without escapes) of the runs one after the
// other gives what the whole string gives, and so does ToUtf8 of each. A
// run may start where nothing can join what stands before it:
//   - at a byte outside an escape that starts a character (no UTF-8
//     continuation byte); right after an escape only a byte below 0x80, as
//     an escaped high surrogate pairs with the unit U+DCxx of a raw byte;
//   - at an escape that gives no low surrogate, which would pair with a high
//     one before it.
// A string that offers no such place is held until it does. Escapes are
// taken as Decode takes them ("\u" and four bytes, else "\" and one), so a
// run never ends inside one; Finish drops an unfinished one at the end,
// which only a text that changed after parsing can hold.
class RawRuns {
 public:
  explicit RawRuns(bool Escaped) : escaped_(Escaped) {}

  template <class Emit>
  void Add(std::string_view Piece, Emit&& emit) {
    // Places count from the carry's first byte; Piece follows the carry.
    const size_t base = carry_.size();
    size_t first = kNone;  // the first cut in Piece
    size_t last = kNone;   // the last cut
    auto cut = [&](size_t at) {
      if (at == 0) return;  // where the run starts anyway
      if (at >= base && first == kNone) first = at;
      last = at;
    };
    for (size_t i = 0; i < Piece.size(); ++i) {
      const auto c = static_cast<unsigned char>(Piece[i]);
      if (escapeLeft_ > 0) {
        unit_ = static_cast<char16_t>(unit_ * 16 + HexDigitValue(static_cast<char>(c)));
        if (--escapeLeft_ == 0) EscapeDone(cut);
        continue;
      }
      if (afterBackslash_) {
        afterBackslash_ = false;
        unicode_ = c == 'u';
        if (unicode_) {
          unit_ = 0;
          escapeLeft_ = 4;
        } else {
          EscapeDone(cut);
        }
        continue;
      }
      if (escaped_ && c == '\\') {
        afterBackslash_ = true;
        escapeStart_ = base + i;
        continue;
      }
      if ((c & 0xC0) != 0x80 && (c < 0x80 || !afterEscape_)) cut(base + i);
      afterEscape_ = false;
    }
    if (last == kNone) {
      carry_.append(Piece);
      return;
    }
    if (last < base) {  // a cut inside the carry only
      emit(std::string_view(carry_).substr(0, last));
      carry_.erase(0, last);
      carry_.append(Piece);
    } else {
      size_t from = 0;  // where in Piece the next run starts
      if (base > 0) {
        carry_.append(Piece.substr(0, first - base));
        emit(std::string_view(carry_));
        from = first - base;
      }
      if (last - base > from) emit(Piece.substr(from, last - base - from));
      carry_.assign(Piece.substr(last - base));
    }
    if (afterBackslash_ || escapeLeft_ > 0) escapeStart_ -= last;
  }

  template <class Emit>
  void Finish(Emit&& emit) {
    if (afterBackslash_ || escapeLeft_ > 0) carry_.resize(escapeStart_);
    if (!carry_.empty()) emit(std::string_view(carry_));
    carry_.clear();
    afterBackslash_ = afterEscape_ = false;
    escapeLeft_ = 0;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  template <class Cut>
  void EscapeDone(Cut& cut) {
    afterEscape_ = true;
    if (!unicode_ || unit_ < 0xDC00 || unit_ > 0xDFFF) cut(escapeStart_);
  }

  bool escaped_;
  std::string carry_;           // bytes since the last cut, not yet emitted
  bool afterBackslash_ = false;
  bool unicode_ = false;        // the open escape is "\u"
  int escapeLeft_ = 0;          // its hexadecimal digits still to come
  char16_t unit_ = 0;           // its unit so far
  size_t escapeStart_ = 0;      // its backslash, counted from the carry's first byte
  bool afterEscape_ = false;    // the byte before ended an escape
};

}  // namespace

// ---- The parser -------------------------------------------------------------------

// Reads a text in memory in place, or a stream through a window of bytes
// that moves on block by block. Tokens that must lie side by side (numbers,
// literals, escapes, and strings while they are held) stay in the window
// from keep_ on while it moves. Places in errors are offsets from the start
// of the text.
class JsonParser {
 public:
  JsonParser(std::string_view Text, JsonDocument& Doc)
      : window_(Text.data()), p_(Text.data()), end_(Text.data() + Text.size()), doc_(Doc) {}

  JsonParser(Stream& Source, const JsonReadSizes& Sizes, JsonDocument& Doc)
      : source_(&Source), doc_(Doc) {
    sizes_.Block = std::max<size_t>(Sizes.Block, 1);
    sizes_.LargeString = std::max<size_t>(Sizes.LargeString, 1);
    Source.Seek(0, soBeginning);
    capacity_ = sizes_.Block;
    own_ = std::make_unique_for_overwrite<char[]>(capacity_);
    window_ = p_ = end_ = own_.get();
  }

  void Run() {
    if (Available(3) && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    SkipWhiteSpace();
    if (!More()) Fail(p_, "the JSON text is empty");
    if (*p_ != '{') Fail(p_, "the top-level value is not an object");
    JsonNode root;
    ParseValue(root, 0);
    SkipWhiteSpace();
    if (More()) Fail(p_, "expected the end of the JSON text");
    doc_.root_ = Append(root);
  }

 private:
  // A parsed string: in memory (Data) or left in the stream (Where).
  struct StringRef {
    const char* Data = "";
    const JsonStreamString* Where = nullptr;
    size_t Length = 0;
    bool Escaped = false;
  };

  // ---- The window

  uint64_t Offset(const char* At) const { return origin_ + static_cast<uint64_t>(At - window_); }

  // Moves the window on: the bytes from keep_ (or p_) on stay, the next
  // block follows them. False at the end of the text (always for a text in
  // memory). Pointers into the window other than p_ and keep_ do not stay
  // valid.
  [[gnu::noinline]] bool Refill() {
    if (source_ == nullptr || atEnd_) return false;
    const char* from = keep_ != nullptr ? keep_ : p_;
    const size_t kept = static_cast<size_t>(end_ - from);
    const size_t moved = static_cast<size_t>(from - window_);
    const size_t pAt = static_cast<size_t>(p_ - from);
    if (capacity_ - kept < sizes_.Block) {
      auto bigger = std::make_unique_for_overwrite<char[]>(kept + sizes_.Block);
      std::memcpy(bigger.get(), from, kept);
      own_ = std::move(bigger);
      capacity_ = kept + sizes_.Block;
    } else if (moved != 0) {
      std::memmove(own_.get(), from, kept);
    }
    origin_ += moved;
    window_ = own_.get();
    p_ = window_ + pAt;
    if (keep_ != nullptr) keep_ = window_;
    end_ = window_ + kept;
    const int64_t read = source_->Read(own_.get() + kept, static_cast<int64_t>(capacity_ - kept));
    if (read <= 0) {
      atEnd_ = true;
      return false;
    }
    end_ += read;
    return true;
  }

  // A byte at p_ (reading on when needed); false at the end of the text.
  bool More() { return p_ < end_ || Refill(); }

  // Count bytes from p_ on in the window; false when the text ends before.
  bool Available(size_t Count) {
    while (static_cast<size_t>(end_ - p_) < Count)
      if (!Refill()) return false;
    return true;
  }

  // ---- Errors

  // "line L, column C" of the byte at Offset.
  std::string Position(uint64_t At) {
    size_t line = 1;
    size_t column = 1;
    if (source_ == nullptr) {
      Advance(std::string_view(window_, static_cast<size_t>(At)), line, column);
    } else {
      source_->Seek(0, soBeginning);
      std::string block(sizes_.Block, '\0');
      for (uint64_t left = At; left > 0;) {
        const uint64_t count = std::min<uint64_t>(left, block.size());
        const int64_t read = source_->Read(block.data(), static_cast<int64_t>(count));
        if (read <= 0) break;
        Advance(std::string_view(block.data(), static_cast<size_t>(read)), line, column);
        left -= static_cast<uint64_t>(read);
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

  [[noreturn]] void FailAt(uint64_t At, std::string_view What) {
    throw EJsonError("JSON syntax error at " + Position(At) + ": " + std::string(What));
  }
  [[noreturn]] void Fail(const char* At, std::string_view What) { FailAt(Offset(At), What); }

  // Member Index of scratch_ has the name of one before it.
  [[noreturn]] void Repeated(size_t Index) {
    std::string name;
    AppendJsonString(name, Decode(NameOf(scratch_[Index])));
    // A name in the text stands right after its quote.
    const uint64_t at = source_ != nullptr ? scratchAt_[Index] : Offset(scratch_[Index].Name) - 1;
    throw EJsonError("JSON member name " + name + " repeated at " + Position(at));
  }

  // ---- The document's storage

  // Room for Count nodes side by side in the document: the rest of the
  // current block, or a new one.
  JsonNode* Place(size_t Count) {
    if (Count > blockFree_) {
      const size_t size = std::max(Count, blockSize_);
      blockSize_ = std::min(blockSize_ * 2, kBlockNodes);
      doc_.blocks_.push_back(std::make_unique_for_overwrite<JsonNode[]>(size));
      blockNext_ = doc_.blocks_.back().get();
      blockFree_ = size;
    }
    JsonNode* at = blockNext_;
    blockNext_ += Count;
    blockFree_ -= Count;
    return at;
  }

  const JsonNode* Append(const JsonNode& Node) {
    JsonNode* at = Place(1);
    *at = Node;
    return at;
  }

  // A copy of Bytes in the document.
  const char* Keep(std::string_view Bytes) {
    if (Bytes.empty()) return "";
    if (Bytes.size() > textFree_) {
      const size_t size = std::max(Bytes.size(), kTextPiece);
      doc_.texts_.push_back(std::make_unique_for_overwrite<char[]>(size));
      textNext_ = doc_.texts_.back().get();
      textFree_ = size;
    }
    char* at = textNext_;
    std::memcpy(at, Bytes.data(), Bytes.size());
    textNext_ += Bytes.size();
    textFree_ -= Bytes.size();
    return at;
  }

  // A child of the open container; At is the offset of a member's name,
  // kept for a stream, whose names are copies.
  void Push(const JsonNode& Node, uint64_t At) {
    scratch_.push_back(Node);
    if (source_ != nullptr) scratchAt_.push_back(At);
  }

  // Moves the children gathered since Mark into the document, in order.
  void Settle(JsonNode& Parent, size_t Mark) {
    const size_t count = scratch_.size() - Mark;
    if (count > std::numeric_limits<uint32_t>::max()) Fail(p_, "too many values");
    JsonNode* at = count == 0 ? nullptr : Place(count);
    if (count != 0) std::copy(scratch_.begin() + static_cast<std::ptrdiff_t>(Mark), scratch_.end(), at);
    Parent.Children.First = at;
    Parent.Children.Count = static_cast<uint32_t>(count);
    scratch_.resize(Mark);
    if (source_ != nullptr) scratchAt_.resize(Mark);
  }

  // ---- The grammar

  void SkipWhiteSpace() {
    do {
      while (p_ < end_ && IsWhiteSpace(*p_)) ++p_;
    } while (p_ == end_ && Refill());
  }

  bool Literal(std::string_view Word) {
    if (!Available(Word.size()) || std::memcmp(p_, Word.data(), Word.size()) != 0) return false;
    p_ += Word.size();
    return true;
  }

  void ParseValue(JsonNode& Out, int Depth) {
    if (!More()) Fail(p_, "unexpected end of the JSON text");
    switch (*p_) {
      case '{':
        ParseObject(Out, Depth + 1);
        return;
      case '[':
        ParseArray(Out, Depth + 1);
        return;
      case '"': {
        const StringRef s = ParseString(true);
        Out.Kind = BsonKind::String;
        Out.Escaped = s.Escaped;
        Out.InStream = s.Where != nullptr;
        if (Out.InStream)
          Out.String.Where = s.Where;
        else
          Out.String.Data = s.Data;
        Out.String.Length = s.Length;
        return;
      }
      case 't':
        if (!Literal("true")) break;
        Out.Kind = BsonKind::Boolean;
        Out.Boolean = true;
        return;
      case 'f':
        if (!Literal("false")) break;
        Out.Kind = BsonKind::Boolean;
        Out.Boolean = false;
        return;
      case 'n':
        if (!Literal("null")) break;
        Out.Kind = BsonKind::Null;
        return;
      case 'N':
        if (!Literal("NaN")) break;
        Out.Kind = BsonKind::Double;
        Out.Double = std::numeric_limits<double>::quiet_NaN();
        return;
      case 'I':
        if (!Literal("Infinity")) break;
        Out.Kind = BsonKind::Double;
        Out.Double = std::numeric_limits<double>::infinity();
        return;
      default:
        if (*p_ == '-' || IsDigit(*p_)) {
          ParseNumber(Out);
          return;
        }
        break;
    }
    Fail(p_, "unexpected character");
  }

  void ParseObject(JsonNode& Out, int Depth) {
    if (Depth > kJsonMaxDepth) Fail(p_, "objects and arrays nest too deep");
    ++p_;  // '{'
    const size_t mark = scratch_.size();
    SkipWhiteSpace();
    if (More() && *p_ == '}') {
      ++p_;
    } else {
      for (;;) {
        if (!More() || *p_ != '"') Fail(p_, "expected a member name");
        const uint64_t nameAt = Offset(p_);
        const StringRef name = ParseString(false);
        SkipWhiteSpace();
        if (!More() || *p_ != ':') Fail(p_, "expected ':'");
        ++p_;
        SkipWhiteSpace();
        JsonNode member;
        ParseValue(member, Depth);
        if (name.Length > std::numeric_limits<uint32_t>::max()) FailAt(nameAt + 1, "member name too long");
        member.Name = name.Data;
        member.NameLength = static_cast<uint32_t>(name.Length);
        member.NameEscaped = name.Escaped;
        Push(member, nameAt);
        SkipWhiteSpace();
        if (More() && *p_ == ',') {
          ++p_;
          SkipWhiteSpace();
          continue;
        }
        if (More() && *p_ == '}') {
          ++p_;
          break;
        }
        Fail(p_, "expected ',' or '}'");
      }
    }
    CheckNames(mark);
    Out.Kind = BsonKind::Document;
    Settle(Out, mark);
  }

  void ParseArray(JsonNode& Out, int Depth) {
    if (Depth > kJsonMaxDepth) Fail(p_, "objects and arrays nest too deep");
    ++p_;  // '['
    const size_t mark = scratch_.size();
    SkipWhiteSpace();
    if (More() && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        JsonNode item;
        ParseValue(item, Depth);
        Push(item, 0);
        SkipWhiteSpace();
        if (More() && *p_ == ',') {
          ++p_;
          SkipWhiteSpace();
          continue;
        }
        if (More() && *p_ == ']') {
          ++p_;
          break;
        }
        Fail(p_, "expected ',' or ']'");
      }
    }
    Out.Kind = BsonKind::Array;
    Settle(Out, mark);
  }

  // The members gathered since Mark must differ in name.
  void CheckNames(size_t Mark) {
    const size_t count = scratch_.size() - Mark;
    if (count < 2) return;
    if (count <= kPairwiseNames) {
      for (size_t i = Mark + 1; i < scratch_.size(); ++i)
        for (size_t k = Mark; k < i; ++k)
          if (SameName(scratch_[k], scratch_[i])) Repeated(i);
      return;
    }
    bool anyEscaped = false;
    for (size_t i = Mark; i < scratch_.size(); ++i) anyEscaped |= scratch_[i].NameEscaped;
    if (!anyEscaped) {
      // Raw bytes decode one way only, so equal names have equal bytes.
      std::unordered_set<std::string_view> seen;
      seen.reserve(count);
      for (size_t i = Mark; i < scratch_.size(); ++i)
        if (!seen.insert(NameOf(scratch_[i])).second) Repeated(i);
    } else {
      std::unordered_set<UnicodeString> seen;
      seen.reserve(count);
      for (size_t i = Mark; i < scratch_.size(); ++i)
        if (!seen.insert(Decode(NameOf(scratch_[i]))).second) Repeated(i);
    }
  }

  // Moves p_ to the first '"', '\' or byte below 0x20 in the window, or to
  // its end.
  void ScanPlain() {
    while (end_ - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, p_, 8);
      if (StopBytes(w) != 0) break;
      p_ += 8;
    }
    while (p_ < end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++p_;
    }
  }

  // A string from its opening quote on. In a stream, one of at least
  // LargeString bytes stays there when MayStay (values, not names); any
  // other is copied into the document.
  StringRef ParseString(bool MayStay) {
    ++p_;  // '"'
    const uint64_t start = Offset(p_);
    const bool mayStay = MayStay && source_ != nullptr;
    keep_ = p_;
    StringRef s;
    for (;;) {
      ScanPlain();
      if (p_ == end_) {
        // Held no longer once it is large: it stays in the stream.
        if (mayStay && keep_ != nullptr && static_cast<size_t>(end_ - keep_) >= sizes_.LargeString)
          keep_ = nullptr;
        if (!Refill()) Fail(p_, "unterminated string");
        continue;
      }
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c < 0x20) Fail(p_, "control character in a string");
      // A backslash.
      s.Escaped = true;
      if (!Available(2)) Fail(p_, "unterminated string");
      switch (p_[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          p_ += 2;
          break;
        case 'u':
          if (!Available(6) || HexDigitValue(p_[2]) < 0 || HexDigitValue(p_[3]) < 0 || HexDigitValue(p_[4]) < 0 ||
              HexDigitValue(p_[5]) < 0)
            Fail(p_, "invalid \\u escape");
          p_ += 6;
          break;
        default:
          Fail(p_, "invalid escape");
      }
    }
    s.Length = static_cast<size_t>(Offset(p_) - start);
    if (mayStay && s.Length >= sizes_.LargeString) {
      doc_.streamStrings_.push_back(
          std::make_unique<JsonStreamString>(JsonStreamString{source_, start, sizes_.Block}));
      s.Where = doc_.streamStrings_.back().get();
    } else {
      const std::string_view raw(keep_, s.Length);
      s.Data = source_ == nullptr ? raw.data() : Keep(raw);
    }
    keep_ = nullptr;
    ++p_;
    return s;
  }

  void ParseNumber(JsonNode& Out) {
    if (*p_ == '-' && Available(2) && p_[1] == 'I') {
      if (!Literal("-Infinity")) Fail(p_, "unexpected character");
      Out.Kind = BsonKind::Double;
      Out.Double = -std::numeric_limits<double>::infinity();
      return;
    }
    if (source_ == nullptr) {
      ReadNumber(Out);
      return;
    }
    // The number's characters side by side in the window; it is read
    // within them.
    keep_ = p_;
    size_t length = 0;
    for (;;) {
      while (p_ + length < end_ && IsNumberChar(p_[length])) ++length;
      if (p_ + length < end_ || !Refill()) break;
    }
    keep_ = nullptr;
    const char* const windowEnd = end_;
    end_ = p_ + length;
    ReadNumber(Out);
    end_ = windowEnd;
  }

  // The number from p_ on, up to end_ at most.
  void ReadNumber(JsonNode& Out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* intStart = p_;
    if (p_ == end_ || !IsDigit(*p_)) Fail(p_, "invalid number");
    if (*p_ == '0') {
      ++p_;
      if (p_ < end_ && IsDigit(*p_)) Fail(start, "leading zero in a number");
    } else {
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    const char* intEnd = p_;
    bool whole = true;
    const char* fracStart = nullptr;
    if (p_ < end_ && *p_ == '.') {
      whole = false;
      ++p_;
      fracStart = p_;
      if (p_ == end_ || !IsDigit(*p_)) Fail(p_, "expected a digit after '.'");
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    int64_t exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      whole = false;
      ++p_;
      bool expNegative = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) expNegative = *p_++ == '-';
      if (p_ == end_ || !IsDigit(*p_)) Fail(p_, "expected a digit in the exponent");
      while (p_ < end_ && IsDigit(*p_)) {
        if (exponent < 1000000000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
      if (expNegative) exponent = -exponent;
    }
    if (whole) {
      // Digits into 64 bits without overflow: at most 19 digits always fit
      // below 10^19; one more digit is checked.
      const size_t digits = static_cast<size_t>(intEnd - intStart);
      if (digits <= 19) {
        uint64_t magnitude = 0;
        for (const char* q = intStart; q < intEnd; ++q) magnitude = magnitude * 10 + static_cast<uint64_t>(*q - '0');
        const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
        if (magnitude <= limit) {
          const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
          if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
            Out.Kind = BsonKind::Int32;
            Out.Int32 = static_cast<int32_t>(value);
          } else {
            Out.Kind = BsonKind::Int64;
            Out.Int64 = value;
          }
          return;
        }
      }
    }
    double value = 0;
    const auto r = std::from_chars(start, p_, value);
    if (r.ec == std::errc::result_out_of_range) {
      // Beyond the range of a double: the decimal exponent of the leading
      // digit tells an overflow (an infinity) from an underflow (zero).
      int64_t lead;
      if (!(intEnd - intStart == 1 && *intStart == '0')) {
        lead = (intEnd - intStart) + exponent;
      } else {
        int64_t zeros = 0;
        const char* q = fracStart;
        while (q != nullptr && q < p_ && *q == '0') ++zeros, ++q;
        lead = exponent - zeros;
      }
      value = lead > 0 ? std::numeric_limits<double>::infinity() : 0.0;
      if (negative) value = -value;
    } else if (r.ec != std::errc() || r.ptr != p_) {
      Fail(start, "invalid number");
    }
    Out.Kind = BsonKind::Double;
    Out.Double = value;
  }

  Stream* source_ = nullptr;
  JsonReadSizes sizes_;
  std::unique_ptr<char[]> own_;  // the window's bytes (a stream)
  size_t capacity_ = 0;
  bool atEnd_ = false;
  const char* window_;  // the window: the text, or own_
  const char* p_;
  const char* end_;
  const char* keep_ = nullptr;  // the window keeps the bytes from here on
  uint64_t origin_ = 0;         // the offset of window_ in the text
  JsonDocument& doc_;
  std::vector<JsonNode> scratch_;     // children of the open containers
  std::vector<uint64_t> scratchAt_;   // offsets of their names (a stream)
  JsonNode* blockNext_ = nullptr;
  size_t blockFree_ = 0;
  size_t blockSize_ = kFirstBlockNodes;
  char* textNext_ = nullptr;
  size_t textFree_ = 0;
};

JsonDocument JsonDocument::Parse(std::string_view Text) {
  JsonDocument doc;
  JsonParser parser(Text, doc);
  parser.Run();
  return doc;
}

JsonDocument JsonDocument::Parse(Stream& Source, const JsonReadSizes& Sizes) {
  JsonDocument doc;
  JsonParser parser(Source, Sizes, doc);
  parser.Run();
  return doc;
}

// ---- Values -----------------------------------------------------------------------

void JsonValue::KindError(const char* Wanted) const {
  throw EJsonError(u"JSON value of kind " + BsonKindName(Kind()) + u" read as " +
                   ToUtf16(std::string_view(Wanted)));
}

BsonKind JsonValue::Kind() const { return Node().Kind; }

bool JsonValue::AsBoolean() const {
  if (Kind() != BsonKind::Boolean) KindError("Boolean");
  return Node().Boolean;
}

int32_t JsonValue::AsInt32() const {
  if (Kind() != BsonKind::Int32) KindError("Int32");
  return Node().Int32;
}

int64_t JsonValue::AsInt64() const {
  if (Kind() != BsonKind::Int64) KindError("Int64");
  return Node().Int64;
}

double JsonValue::AsDouble() const {
  if (Kind() != BsonKind::Double) KindError("Double");
  return Node().Double;
}

namespace {

// The raw bytes of a string node in pieces of at most a block: from memory,
// or read from the stream again.
template <class Sink>
void RawPieces(const JsonNode& Node, Sink&& sink) {
  if (!Node.InStream) {
    const std::string_view raw(Node.String.Data, Node.String.Length);
    for (size_t at = 0; at < raw.size(); at += kJsonReadBlock) sink(raw.substr(at, kJsonReadBlock));
    return;
  }
  const JsonStreamString& where = *Node.String.Where;
  where.Source->Seek(static_cast<int64_t>(where.Offset), soBeginning);
  const size_t block = std::min(where.Block, Node.String.Length);
  const auto bytes = std::make_unique_for_overwrite<char[]>(block);
  for (size_t left = Node.String.Length; left > 0;) {
    const size_t count = std::min(left, block);
    where.Source->ReadBuffer(bytes.get(), static_cast<int64_t>(count));
    sink(std::string_view(bytes.get(), count));
    left -= count;
  }
}

}  // namespace

const JsonNode& JsonValue::StringNode() const {
  if (Kind() != BsonKind::String) KindError("String");
  return Node();
}

size_t JsonValue::RawLength() const { return StringNode().String.Length; }

bool JsonValue::HasEscapes() const { return StringNode().Escaped; }

UnicodeString JsonValue::Text() const {
  const JsonNode& n = StringNode();
  if (!n.InStream) {
    const std::string_view raw(n.String.Data, n.String.Length);
    return n.Escaped ? Decode(raw) : ToUtf16(raw);
  }
  UnicodeString out;
  out.reserve(n.String.Length);
  RawRuns runs(n.Escaped);
  const auto emit = [&](std::string_view run) { out += n.Escaped ? Decode(run) : ToUtf16(run); };
  RawPieces(n, [&](std::string_view piece) { runs.Add(piece, emit); });
  runs.Finish(emit);
  return out;
}

std::string JsonValue::Bytes() const {
  const JsonNode& n = StringNode();
  if (!n.InStream) {
    const std::string_view raw(n.String.Data, n.String.Length);
    return n.Escaped ? ToUtf8(Decode(raw)) : std::string(raw);
  }
  std::string out;
  out.reserve(n.String.Length);
  BytePieces([&](std::string_view piece) { out += piece; });
  return out;
}

void JsonValue::BytePieces(const std::function<void(std::string_view)>& Sink) const {
  const JsonNode& n = StringNode();
  if (!n.Escaped) {
    RawPieces(n, Sink);
    return;
  }
  RawRuns runs(true);
  std::string bytes;
  const auto emit = [&](std::string_view run) {
    bytes.clear();
    AppendToUtf8(bytes, Decode(run));
    Sink(bytes);
  };
  RawPieces(n, [&](std::string_view piece) { runs.Add(piece, emit); });
  runs.Finish(emit);
}

size_t JsonValue::Count() const {
  if (Kind() != BsonKind::Document && Kind() != BsonKind::Array) KindError("Document or Array");
  return Node().Children.Count;
}

JsonValue JsonValue::Item(size_t Index) const {
  if (Index >= Count()) throw EJsonError("JSON item index out of range");
  return JsonValue(Node().Children.First + Index);
}

UnicodeString JsonValue::MemberName(size_t Index) const {
  if (Kind() != BsonKind::Document) KindError("Document");
  const JsonNode& member = *Item(Index).node_;
  return member.NameEscaped ? Decode(NameOf(member)) : ToUtf16(NameOf(member));
}

std::optional<JsonValue> JsonValue::Find(std::u16string_view Name) const {
  if (Kind() != BsonKind::Document) KindError("Document");
  const JsonNode& n = Node();
  for (uint32_t i = 0; i < n.Children.Count; ++i)
    if (NameIs(n.Children.First[i], Name)) return JsonValue(n.Children.First + i);
  return std::nullopt;
}

BsonValue ToBsonValue(const JsonValue& Value) {
  switch (Value.Kind()) {
    case BsonKind::Boolean:
      return BsonValue::Boolean(Value.AsBoolean());
    case BsonKind::Int32:
      return BsonValue::Int32(Value.AsInt32());
    case BsonKind::Int64:
      return BsonValue::Int64(Value.AsInt64());
    case BsonKind::Double:
      return BsonValue::Double(Value.AsDouble());
    case BsonKind::String:
      return BsonValue::String(Value.Text());
    case BsonKind::Document: {
      std::vector<BsonElement> members;
      members.reserve(Value.Count());
      for (size_t i = 0; i < Value.Count(); ++i)
        members.push_back({Value.MemberName(i), ToBsonValue(Value.Item(i))});
      return BsonValue::Document(std::move(members));
    }
    case BsonKind::Array: {
      std::vector<BsonValue> items;
      items.reserve(Value.Count());
      for (size_t i = 0; i < Value.Count(); ++i) items.push_back(ToBsonValue(Value.Item(i)));
      return BsonValue::Array(std::move(items));
    }
    default:
      return BsonValue::Null();
  }
}

BsonValue ParseJsonToBson(std::string_view Text) {
  const JsonDocument doc = JsonDocument::Parse(Text);
  return ToBsonValue(doc.Root());
}

}  // namespace kx::platform
