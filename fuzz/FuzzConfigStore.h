// fuzz/FuzzConfigStore.h — a configuration store without a database for the
// targets that drive its cache and its file readers: the connection fails
// at once (no waits between attempts), so each input costs no database work.
#pragma once

#include <cstdint>

#include "config/kxConfigManager.h"

namespace kx::fuzz {

inline TkxConfigManager& StoreWithoutDatabase() {
  static TkxConfigManager* store = [] {
    kxConfigSeams::Seams seams;
    seams.Sleep = [](uint32_t) {};
    kxConfigSeams::SetSeamsForTesting(seams);
    return new TkxConfigManager(false, u"Provider=SQLite;Data Source=/nonexistent/fuzz.db", u"kx_configuration");
  }();
  return *store;
}

}  // namespace kx::fuzz
