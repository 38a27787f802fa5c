// tests/support/RegistryData.h — the data of registry values as tests write
// them down.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/Text.h"

namespace kx::testing {

// A REG_SZ (or REG_EXPAND_SZ) value's data: Text in UTF-16LE and a
// terminating zero unit.
//   Sz(u"A") == std::string("A\0\0\0", 4)
inline std::string Sz(std::u16string_view Text) { return Utf16LeBytes(Text) + std::string(2, '\0'); }

}  // namespace kx::testing
