// The decoders of enciphered texts that arrive from outside: logon strings,
// private strings, locked scripts and DCW text. DecodeLogon and the DCW
// decoder never raise; the others may raise the platform's errors only. A
// logon or private string that decodes must encode back to a text that
// decodes the same, and a script that unlocks must keep its text when
// locked and unlocked again. The first byte picks the decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "system/internal/kxCipherToolsEvo3.h"
#include "system/internal/kxScriptTools.h"

using namespace kxInternal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      const AnsiString plain = TkxCipher::DecodeLogon(input);
      if (!plain.empty() && TkxCipher::DecodeLogon(TkxCipher::EncodeLogon(plain)) != plain) std::abort();
      break;
    }
    case 1: {
      const size_t cut = input.find('\0');
      const AnsiString key = cut == std::string::npos ? AnsiString("fuzz") : input.substr(0, cut);
      const AnsiString text = cut == std::string::npos ? input : input.substr(cut + 1);
      try {
        const AnsiString plain = TkxCipher::DecodePrivateString(text, key);
        if (!plain.empty() && !key.empty() &&
            TkxCipher::DecodePrivateString(TkxCipher::EncodePrivateString(plain, key), key) != plain)
          std::abort();
      } catch (const Exception&) {
      }
      break;
    }
    case 2: {  // nothing here raises
      (void)TkxScriptTools::UnlockScript(input, false);
      (void)TkxScriptTools::IsScriptProtected(input);
      if (TkxScriptTools::VerifySecuredScript(input)) {
        const AnsiString script = TkxScriptTools::UnlockScript(input, true);
        const AnsiString password = TkxScriptTools::GetScriptPassword(input);
        if (TkxScriptTools::UnlockScript(TkxScriptTools::LockScript(script, password), true) != script)
          std::abort();
      }
      break;
    }
    default:
      (void)TkxCipher::DCWEncDecoder(input);
      break;
  }
  return 0;
}
