#include "platform/rtl/Text.h"

#include <array>
#include <cstring>
#include <string.h>  // memmem

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/LargeBuffer.h"
#include "platform/rtl/NumberText.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does not
// start one. Rejects overlong forms, encoded surrogates and values above U+10FFFF.
size_t ValidSequenceLength(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The length of the maximal subpart at s[i], where no valid sequence
// starts: the longest start of one there, at least the one byte. The
// second byte's range leaves out overlong forms (after E0 and F0),
// surrogates (after ED) and code points beyond U+10FFFF (after F4).
size_t MaximalSubpart(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const size_t len = b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 1;
  unsigned char low = b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
  unsigned char high = b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
  size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < low || b > high) break;
    low = 0x80;
    high = 0xBF;
  }
  return k;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The number of ASCII units (below 0x80) at the start of the Count units
// at Units.
size_t AsciiPrefix(const char16_t* Units, size_t Count) {
  size_t k = 0;
#if defined(__SSE2__)
  // Eight units at a time: a unit is ASCII when its bits 7-15 are clear.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; k + 8 <= Count; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + k));
    const unsigned ascii = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())));
    if (ascii != 0xFFFF) return k + static_cast<size_t>(__builtin_ctz(~ascii)) / 2;
  }
#endif
  while (k < Count && Units[k] < 0x80) ++k;
  return k;
}

// Count ASCII units at Units as bytes at Out.
void NarrowAscii(const char16_t* Units, size_t Count, char* Out) {
  size_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= Count; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + k + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k), _mm_packus_epi16(a, b));
  }
  if (k + 8 <= Count) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + k));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + k), _mm_packus_epi16(a, a));
    k += 8;
  }
#endif
  for (; k < Count; ++k) Out[k] = static_cast<char>(Units[k]);
}

// Appends the run of ASCII units that starts at text[i] (text[i] < 0x80) to
// out in one piece; answers the index of the run's last unit.
size_t AppendAsciiRun(std::string& out, std::u16string_view text, size_t i) {
  const size_t count = 1 + AsciiPrefix(text.data() + i + 1, text.size() - i - 1);
  const size_t at = out.size();
  out.resize(at + count);
  NarrowAscii(text.data() + i, count, out.data() + at);
  return i + count - 1;
}

// What EncodeTo writes for a lone surrogate (and DecodeTo reads back).
enum class Lone {
  Escapes,   // U+DC80..U+DCFF their raw byte, any other "?"
  Replaced,  // "?" (strictly valid UTF-8)
  Forms,     // the three bytes UTF-8 gives its code point; read back, other
             // bytes that are no UTF-8 become U+FFFD, one per maximal subpart
};

void EncodeTo(std::string& out, std::u16string_view text, Lone lone, bool* replaced = nullptr) {
  if (out.empty()) out.reserve(text.size());  // appends grow geometrically
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u < 0x80) {
      i = AppendAsciiRun(out, text, i);
    } else if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      if (lone == Lone::Forms) {
        AppendUtf8(out, u);
      } else if (lone == Lone::Escapes && u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
        out.push_back(static_cast<char>(u - kEscapeBase));
      } else {
        out.push_back('?');
        if (replaced != nullptr) *replaced = true;
      }
    } else {
      AppendUtf8(out, u);
    }
  }
}

std::string Encode(std::u16string_view text, Lone lone, bool* replaced = nullptr) {
  std::string out;
  EncodeTo(out, text, lone, replaced);
  return out;
}

// The three bytes UTF-8 gives a surrogate's code point (ED A0..BF 80..BF)
// at Bytes[I]: that unit, or 0 for anything else.
char16_t SurrogateForm(std::string_view Bytes, size_t I) {
  if (I + 2 >= Bytes.size() || static_cast<unsigned char>(Bytes[I]) != 0xED) return 0;
  const auto b1 = static_cast<unsigned char>(Bytes[I + 1]);
  const auto b2 = static_cast<unsigned char>(Bytes[I + 2]);
  if (b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
  return static_cast<char16_t>(0xD000 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
}

// UTF-8 to UTF-16 into Out. What is no valid UTF-8 follows Lone: Escapes
// writes each such byte as its escape unit, Forms reads a surrogate's
// three-byte form as that unit and each maximal subpart of anything else as
// one U+FFFD.
void DecodeTo(UnicodeString& out, std::string_view bytes, Lone lone) {
  // Never more units than bytes: the units are written in place and the
  // text is cut to their number at the end.
  kx::platform::ReserveLarge(out, bytes.size());
  out.resize(bytes.size());
  char16_t* const first = out.data();
  char16_t* at = first;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t i = 0;
  while (i < size) {
    // Eight ASCII bytes at a time while there are.
    uint64_t eight;
    while (i + 8 <= size && (std::memcpy(&eight, in + i, 8), (eight & 0x8080808080808080u) == 0)) {
      for (size_t k = 0; k < 8; ++k) at[k] = in[i + k];
      at += 8;
      i += 8;
    }
    if (i == size) break;
    const unsigned char b = in[i];
    if (b < 0x80) {
      *at++ = b;
      ++i;
      continue;
    }
    char32_t cp;
    const size_t len = ValidSequenceLength(bytes, i, cp);
    if (len == 0 && lone == Lone::Forms) {
      const char16_t unit = SurrogateForm(bytes, i);
      *at++ = unit != 0 ? unit : u'\uFFFD';
      i += unit != 0 ? 3 : MaximalSubpart(bytes, i);
    } else if (len == 0) {
      *at++ = static_cast<char16_t>(kEscapeBase + b);
      ++i;
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      *at++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *at++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      i += len;
    } else {
      *at++ = static_cast<char16_t>(cp);
      i += len;
    }
  }
  out.resize(static_cast<size_t>(at - first));
}

}  // namespace

UnicodeString ToUtf16(std::string_view bytes) {
  UnicodeString out;
  DecodeTo(out, bytes, Lone::Escapes);
  return out;
}

std::string ToUtf8(std::u16string_view text) { return Encode(text, Lone::Escapes); }

void AppendToUtf8(std::string& bytes, std::u16string_view text) { EncodeTo(bytes, text, Lone::Escapes); }

std::string ToUtf8Strict(std::u16string_view text) { return Encode(text, Lone::Replaced); }

void AppendToUtf8WithSurrogates(std::string& bytes, std::u16string_view text) {
  EncodeTo(bytes, text, Lone::Forms);
}

UnicodeString Utf8WithSurrogatesToUtf16(std::string_view bytes) {
  UnicodeString out;
  DecodeTo(out, bytes, Lone::Forms);
  return out;
}

bool ToUtf8Exact(std::u16string_view text, std::string& bytes) {
  bool replaced = false;
  bytes = Encode(text, Lone::Escapes, &replaced);
  return !replaced;
}

size_t FindBytes(std::string_view Bytes, std::string_view Needle, size_t From) {
  if (Needle.empty() || From >= Bytes.size()) return std::string_view::npos;
  const void* hit = ::memmem(Bytes.data() + From, Bytes.size() - From, Needle.data(), Needle.size());
  return hit == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(hit) - Bytes.data());
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const size_t len = ValidSequenceLength(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Utf16LeBytes(std::u16string_view text) {
  std::string out(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return out;
}

// --- Single-byte code pages --------------------------------------------------

namespace {

// A single-byte code page: the bytes 0x00-0x7F are ASCII, High[b - 0x80] is
// the character of each byte 0x80-0xFF.
using HighHalf = std::array<char16_t, 128>;

UnicodeString DecodeSingleByte(std::string_view bytes, const HighHalf& High) {
  UnicodeString out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b < 0x80 ? char16_t(b) : High[b - 0x80]);
  }
  return out;
}

// The byte of u (u >= 0x80) in the page, or 0 when the page has none.
unsigned char SingleByte(char16_t u, const HighHalf& High) {
  if (u <= 0xFF && High[u - 0x80] == u) return static_cast<unsigned char>(u);
  for (unsigned k = 0; k < High.size(); ++k)
    if (High[k] == u) return static_cast<unsigned char>(0x80 + k);
  return 0;
}

// "?" for a character that has no byte (one "?" for a surrogate pair), and
// then *Exact cleared when given.
std::string EncodeSingleByte(std::u16string_view text, const HighHalf& High, bool* Exact) {
  std::string out;
  out.reserve(text.size());
  bool exact = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u < 0x80) {
      i = AppendAsciiRun(out, text, i);
      continue;
    }
    const unsigned char b = SingleByte(u, High);
    if (b != 0) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    exact = false;
    out.push_back('?');
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
  }
  if (Exact != nullptr) *Exact = exact;
  return out;
}

constexpr HighHalf kCP850High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // 0xB0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // 0xC8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // 0xD0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // 0xD8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // 0xE0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // 0xE8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // 0xF0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// Windows-1252: the bytes 0x80-0x9F are the page's own, 0xA0-0xFF are
// U+00A0-U+00FF.
constexpr HighHalf Make1252High() {
  constexpr char16_t low[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
  };
  HighHalf high{};
  for (unsigned k = 0; k < 128; ++k) high[k] = k < 32 ? low[k] : char16_t(0x80 + k);
  return high;
}
constexpr HighHalf k1252High = Make1252High();

}  // namespace

std::string EscapedText(std::u16string_view text) {
  std::string out;
  size_t plain = 0;  // where the text not yet written starts
  auto escape = [&](size_t at, std::string_view what) {
    AppendToUtf8(out, text.substr(plain, at - plain));
    out += what;
    plain = at + 1;
  };
  auto hex = [&](size_t at) { escape(at, "\\u" + ToUtf8(IntToHex(int32_t{text[at]}, 4))); };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      hex(i);
    } else if (unit == u'\\') {
      escape(i, "\\\\");
    } else if (unit == u'\t') {
      escape(i, "\\t");
    } else if (unit == u'\n') {
      escape(i, "\\n");
    } else if (unit == u'\r') {
      escape(i, "\\r");
    } else if (unit < 0x20 || unit == u'"' || (unit >= 0x7F && unit <= 0x9F)) {
      hex(i);
    }
  }
  AppendToUtf8(out, text.substr(plain));
  return out;
}

std::string ShownBytes(std::string_view bytes, size_t MaxBytes) {
  if (bytes.size() <= MaxBytes) return EscapedText(ToUtf16(bytes));
  size_t cut = MaxBytes;
  for (size_t back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80; ++back) --cut;
  return EscapedText(ToUtf16(bytes.substr(0, cut))) + "... (" + std::to_string(bytes.size()) + " bytes)";
}

UnicodeString CP850ToUtf16(std::string_view bytes) { return DecodeSingleByte(bytes, kCP850High); }

std::string Utf16ToCP850(std::u16string_view text) { return EncodeSingleByte(text, kCP850High, nullptr); }

UnicodeString Windows1252ToUtf16(std::string_view bytes) { return DecodeSingleByte(bytes, k1252High); }

std::string Utf16ToWindows1252(std::u16string_view text, bool* Exact) {
  return EncodeSingleByte(text, k1252High, Exact);
}
