// platform/rtl/Text.h — the two kinds of text and the one codec between them.
//
// UTF-16 text is std::u16string (UnicodeString). 8-bit text is std::string
// (AnsiString, RawByteString, UTF8String); the system's 8-bit code page is
// UTF-8. Every conversion between the two kinds in the code base goes through
// the functions below.
//
// The codec is lossless for raw bytes: a byte b that is not part of valid UTF-8
// becomes the unit U+DC00+b (a lone low surrogate), and that unit becomes the
// byte b again on the way back. So file contents and protocol bytes survive a
// trip through UTF-16 unchanged.
//   ToUtf16("a\xFFb") == u"a\xDCFFb";  ToUtf8(u"a\xDCFFb") == "a\xFFb"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using UnicodeString = std::u16string;
using AnsiString = std::string;
using RawByteString = std::string;
using UTF8String = std::string;

// The two halves of a UTF-16 surrogate pair.
constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-8 (or any bytes) to UTF-16. Never fails: invalid, overlong, truncated
// and surrogate-encoding sequences decode byte by byte to U+DC80..U+DCFF.
UnicodeString ToUtf16(std::string_view bytes);

// UTF-16 to UTF-8, the inverse of ToUtf16: U+DC80..U+DCFF standing alone
// become the raw byte again; any other lone surrogate becomes "?".
std::string ToUtf8(std::u16string_view text);
// ToUtf8 appended to bytes (a buffer that is reused).
void AppendToUtf8(std::string& bytes, std::u16string_view text);

// ToUtf8 for names that must reach the system exactly (file paths): false
// when the text holds a lone surrogate that is no byte escape, which ToUtf8
// would write as "?" and so name something else.
//   ToUtf8Exact(u"a\xDCFF", b) -> true, b == "a\xFF";  ToUtf8Exact(u"q\xD800", b) -> false
bool ToUtf8Exact(std::u16string_view text, std::string& bytes);

// UTF-16 to strictly valid UTF-8, for consumers that reject anything else
// (XML, JSON, HTTP headers): every lone surrogate becomes "?".
std::string ToUtf8Strict(std::u16string_view text);

// UTF-16 to the bytes a text is stored as where a lone surrogate must
// survive (the SQLite store): UTF-8, with each lone surrogate as the three
// bytes UTF-8 gives its code point, the bytes SQLite itself writes for one.
// Where a lone surrogate stands they are no valid UTF-8; a text without one
// gives the bytes of ToUtf8. Utf8WithSurrogatesToUtf16 reads them back.
//   AppendToUtf8WithSurrogates(b, u"a\xD800" u"b");  // b == "a\xED\xA0\x80" "b" (b empty before)
void AppendToUtf8WithSurrogates(std::string& bytes, std::u16string_view text);

// The inverse: each such three-byte form read as its surrogate, valid UTF-8
// as ToUtf16 reads it, and any other bytes (another program's) as U+FFFD,
// one for each maximal subpart (the longest start of a valid sequence, at
// least one byte), as the Unicode standard recommends: never as another
// character, nor as a byte escape (this form writes those as surrogates).
//   Utf8WithSurrogatesToUtf16("a\xED\xB3\xBF") == u"a\xDCFF"
//   Utf8WithSurrogatesToUtf16("\xF4\x90\x80\x80" "b\xE2\x82") == u"\uFFFD\uFFFD\uFFFD\uFFFD" u"b\uFFFD"
UnicodeString Utf8WithSurrogatesToUtf16(std::string_view bytes);

// The first place of Needle in Bytes at or after From, or npos (an empty
// Needle is never found). Linear in Bytes' size whatever the two hold, and it
// skips ahead where it can: for protocol bodies a peer sends.
size_t FindBytes(std::string_view Bytes, std::string_view Needle, size_t From = 0);

// True when bytes are valid UTF-8 (so that ToUtf16 escapes nothing).
bool IsValidUtf8(std::string_view bytes);

// A text as an output line or a diagnostic shows it, so that nothing in it
// acts on a terminal or breaks the line: "\\", "\t", "\n", "\r"; "\u0022"
// for a quote; "\uXXXX" (upper-case hex) for the other control characters
// (U+0000 to U+001F, U+007F to U+009F) and for lone surrogates, among them
// the bytes that are no UTF-8 as ToUtf16 carries them (U+DC80..U+DCFF); the
// rest as UTF-8.
//   EscapedText(u"a\"\x1B\xDCFF\u00E4") == "a\\u0022\\u001B\\uDCFF\xC3\xA4"
std::string EscapedText(std::u16string_view text);

// Any bytes (a path, a setting's value) shown in a text: EscapedText of them
// (bytes that are no UTF-8 as \uDCxx); beyond MaxBytes cut at a character's
// start at or before MaxBytes and followed by "... (N bytes)".
//   ShownBytes("12345\xC3\xA4", 6) == "12345... (7 bytes)"
std::string ShownBytes(std::string_view bytes, size_t MaxBytes);

// The UTF-16 little-endian bytes of text, two a unit, lone surrogates as they
// stand: the byte form of registry string values and of UTF-16 files (after
// their byte-order mark).
//   Utf16LeBytes(u"A\u20AC") == std::string("A\0\xAC\x20", 4)
std::string Utf16LeBytes(std::u16string_view text);

// CP850, the OEM code page of console and DOS-era text, which the OEM/ANSI
// conversions use. Every one of the 256 bytes maps to one BMP character
// (0x00-0x7F to ASCII, 0x80-0xFF to accented letters, symbols and box
// drawing), so decoding never fails. Encoding writes "?" for a character that
// has no CP850 byte: a character outside the page, a lone surrogate, a raw
// byte carried as U+DC80..U+DCFF, and a surrogate pair (one "?" for the pair).
// Both directions run over the whole length, embedded zero bytes included.
//   CP850ToUtf16("\x81" "ber") == u"\u00FCber";  Utf16ToCP850(u"\u20AC1") == "?1"
UnicodeString CP850ToUtf16(std::string_view bytes);
std::string Utf16ToCP850(std::u16string_view text);

// Windows-1252, the code page of the 1.2 export file format. Bytes
// 0x00-0x7F are ASCII, 0xA0-0xFF the Latin-1 characters of the same number,
// 0x80-0x9F the page's symbols and letters; its five open bytes (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) stand for the control characters of the same number both
// ways, so every byte decodes and every decoded text encodes back to the same
// bytes. Encoding writes "?" for a character that has no byte (one "?" for a
// surrogate pair) and then clears *Exact when given.
//   Windows1252ToUtf16("\xC3\xA4") == u"\u00C3\u00A4";  Utf16ToWindows1252(u"\u20AC") == "\x80"
UnicodeString Windows1252ToUtf16(std::string_view bytes);
std::string Utf16ToWindows1252(std::u16string_view text, bool* Exact = nullptr);
