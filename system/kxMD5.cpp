/*
 * Computes MD5 digests of memory, strings and files as 32 upper-case hex characters, all through
 * Digest, which feeds md5_ and formats its result. The string and file entries first call
 * RequireSelfTest, which throws when MD5SelfTest fails; GetMD5 runs no self test. A process-wide
 * override set through detail replaces the self test's answer.
 */
#include "system/kxMD5.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/file/FileSystem.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Stream.h"

namespace TkxMD5 {
namespace {

// The digest of zero bytes: what MD5SelfTest expects, and what GetMD5FromFile returns when reading
// fails.
constexpr char kEmptyDigest[] = "D41D8CD98F00B204E9800998ECF8427E";

std::function<bool()>& SelfTestOverride() {
  static std::function<bool()> check;
  return check;
}

}  // namespace

// ---- Digest -------------------------------------------------------------------

void Digest::Update(const void* Data, size_t Size) { md5_.Update(Data, Size); }

std::array<uint8_t, 16> Digest::Final() { return md5_.Final(); }

AnsiString Digest::Text() {
  // Nothing is finalized when md5_ is not available; the result is empty text.
  if (!md5_.IsAvailable()) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::array<uint8_t, 16> bytes = Final();
  AnsiString text(32, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // High nibble first: byte 0x9A gives "9A".
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return text;
}

// ---- Class operations --------------------------------------------------------------

AnsiString GetMD5(const void* Buffer, int32_t BufSize) {
  Digest digest;
  // Zero or a negative size feeds nothing, giving the empty digest.
  if (BufSize > 0) digest.Update(Buffer, static_cast<size_t>(BufSize));
  return digest.Text();
}

AnsiString GetMD5FromString(const AnsiString& Text) {
  RequireSelfTest();
  Digest digest;
  digest.Update(Text.data(), Text.size());
  return digest.Text();
}

AnsiString GetMD5FromFile(const UnicodeString& FileName, uint16_t AccessMode) {
  RequireSelfTest();
  kx::platform::FileEntry entry;
  // Looks the name up among plain and hidden files first, so a missing file or a folder throws
  // instead of yielding a digest.
  if (!kx::platform::FindFirstEntry(FileName, kx::platform::kPlainAndHiddenFiles, entry))
    throw Exception(u"file " + FileName + u" not found");
  Digest digest;
  try {
    FileStream file(FileName, AccessMode);
    const int64_t size = file.Size();
    // Small enough that each piece is still in the cache when it is hashed
    // (a 256 KiB piece made a whole-file digest 6% slower), large enough
    // that the calls to read cost little.
    constexpr int64_t kBuffer = 64 * 1024;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBuffer]);
    // Reads until the size taken at open is used up, at most 64 KiB a piece; a 3 MiB file takes 48
    // reads.
    for (int64_t left = size; left > 0;) {
      const int64_t n = file.Read(buffer.get(), std::min(left, kBuffer));
      if (n <= 0) return kEmptyDigest;  // the file shrank under us
      digest.Update(buffer.get(), static_cast<size_t>(n));
      left -= n;
    }
  } catch (const Exception&) {
    // A failed open or read, such as one blocked by a lock, yields the empty digest rather than an
    // exception.
    return kEmptyDigest;
  }
  return digest.Text();
}

bool MD5SelfTest() {
  if (const auto& check = SelfTestOverride()) return check();
  return GetMD5(nullptr, 0) == kEmptyDigest;
}

void RequireSelfTest() {
  if (!MD5SelfTest()) throw Exception(u"MD5 self test failed");
}

namespace detail {

void InitializeModule() {
  if (!MD5SelfTest()) throw Exception(u"MD5 self test failed!");
}

void SetSelfTestOverrideForTesting(std::function<bool()> check) {
  SelfTestOverride() = std::move(check);
}

}  // namespace detail
}  // namespace TkxMD5
